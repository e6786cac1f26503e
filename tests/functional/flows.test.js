// The task menu, a dialog and "Pausar e fechar" in the real host against the local tracker:
// the window grows around the menu and the dialog and takes its normal height back, and closing
// pauses the member's clock at the tracker before the process ends.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const lib = require("./lib");

const SHOTS = path.resolve(__dirname, "../../out/functional");
// Ana Beatriz, the first member by name in the demo data: the first-run choice picks her.
const ANA = "6f1c2a10-0000-4000-8000-000000000003";

// Panel coordinates, in window pixels, fixed by the panel's styles (360 wide).
const MAIN_BUTTON = [234, 59];
const CONCLUDE = [98, 96];
const MINIMISE_CONTROL = [320, 13];
const CLOSE_CONTROL = [345, 13];

function sql(query) {
  const conninfo = process.env.ZELKORA_PG_CONNINFO;
  assert.ok(conninfo, "ZELKORA_PG_CONNINFO comes from scripts/local-tracker env");
  return lib.run("psql", ["-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-d", conninfo, "-c", query]).trim();
}

const openSegments = () => Number(sql(`select count(*) from task_time_entries where member_id = '${ANA}' and ended_at is null`));

/** Starts the host on a fresh home, past the first-run choice, with Ana's clock stopped. */
async function startPanel(t) {
  // Other tests may have left Ana's clock running; this one starts from a stopped clock.
  sql(`update task_time_entries set ended_at = greatest(started_at, now()) where member_id = '${ANA}' and ended_at is null`);
  const host = lib.startHost(t);
  const win = await host.window();
  // The first-run dialog is up once the page has sized the window for it (the initial window is
  // 138 high and shows the panel's markup before the page's first paint).
  await expectHeight(win, (h) => h !== 138, "sized for the first-run dialog");
  await lib.passFirstRun(win);
  await expectHeight(win, (h) => h === 92, "92 (no task on show)");
  return { host, win };
}

const heightOf = (win) => lib.geometry(win).size[1];

async function expectHeight(win, ok, what) {
  return lib.waitFor(
    () => {
      const [w, h] = lib.geometry(win).size;
      return w === 360 && ok(h) ? h : null;
    },
    { timeout: 30000, what: `window height ${what} (now ${lib.geometry(win).size})` },
  );
}

function click(win, [x, y], button = 1) {
  lib.run("xdotool", ["mousemove", "--window", win, String(x), String(y), "click", String(button)]);
}

function key(win, name) {
  lib.run("xdotool", ["windowactivate", "--sync", win]);
  lib.run("xdotool", ["key", name]);
}

test("the window grows for the task menu and for a dialog, and returns to its normal height", async (t) => {
  const { host, win } = await startPanel(t);
  fs.mkdirSync(SHOTS, { recursive: true });

  // The task menu: a right-click on the label.
  click(win, [180, 25], 3);
  const withMenu = await expectHeight(win, (h) => h > 200 && h <= 600, "grown for the menu");
  lib.capture(win).save(path.join(SHOTS, "task-menu.png"));
  key(win, "Escape");
  await expectHeight(win, (h) => h === 92, "92 again after Escape");

  // Resume the member's default task, pause it: a task on show that can be concluded.
  click(win, MAIN_BUTTON);
  await lib.waitFor(() => openSegments() === 1, { what: "the resumed segment at the tracker" });
  click(win, MAIN_BUTTON);
  await lib.waitFor(() => openSegments() === 0, { what: "the pause at the tracker" });
  await expectHeight(win, (h) => h === 138, "138 (a paused task on show)");

  // The conclude question: the window takes the dialog's size, then 138 again on "Não".
  click(win, CONCLUDE);
  const withDialog = await expectHeight(win, (h) => h !== 138 && h >= 150 && h <= 520, "sized for the dialog");
  const shot = lib.capture(win);
  shot.save(path.join(SHOTS, "conclude-question.png"));
  const yes = lib.findColour(shot, "#2563eb");
  assert.ok(yes && yes.width > 20, "the dialog's primary button is on screen");
  assert.ok(yes.y + yes.height <= withDialog, "the buttons lie inside the window");
  // "Não" stands just left of "Sim".
  click(win, [yes.x - 30, yes.y + Math.floor(yes.height / 2)]);
  await expectHeight(win, (h) => h === 138, "138 again after the answer");
  assert.notEqual(withMenu, withDialog);

  lib.closeWindow(win);
  assert.equal((await host.exited).code, 0);
});

test('minimising keeps the clock running; "Pausar e fechar" pauses it at the tracker, then the process exits 0', async (t) => {
  const { host, win } = await startPanel(t);
  click(win, MAIN_BUTTON);
  await lib.waitFor(() => openSegments() === 1, { what: "the resumed segment at the tracker" });
  await expectHeight(win, (h) => h === 92, "92 while running");

  click(win, MINIMISE_CONTROL);
  await lib.waitFor(() => lib.windowState(win).includes("_NET_WM_STATE_HIDDEN"), { what: "the window to be minimised" });
  await lib.sleep(1500);
  assert.equal(openSegments(), 1, "minimising sends no pause");
  lib.run("xdotool", ["windowactivate", "--sync", win]);
  await lib.waitFor(() => !lib.windowState(win).includes("_NET_WM_STATE_HIDDEN"), { what: "the window to come back" });

  click(win, CLOSE_CONTROL);
  const { code } = await lib.waitFor(async () => (host.isRunning() ? null : host.exited), { what: "the host to exit" });
  assert.equal(code, 0);
  assert.equal(openSegments(), 0, "paused before the window closed");
});
