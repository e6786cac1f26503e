// The timer in the real host against the local tracker: the window takes the height the
// panel's state demands, "Retomar" and "Pausar" pressed with the pointer open and close a
// segment at the tracker, and a clock left running by a close from the window manager is
// found running again at the next start.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const lib = require("./lib");

// Ana Beatriz, the first member by name in the demo data: the first-run choice picks her.
const ANA = "6f1c2a10-0000-4000-8000-000000000003";
// The main button, in window pixels, fixed by the panel's styles.
const MAIN_BUTTON = [234, 59];
const [RUNNING_STRIPE, STOPPED_STRIPE] = lib.STRIPES;

function sql(query) {
  const conninfo = process.env.ZELKORA_PG_CONNINFO;
  assert.ok(conninfo, "ZELKORA_PG_CONNINFO comes from scripts/local-tracker env");
  return lib.run("psql", ["-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-d", conninfo, "-c", query]).trim();
}

const openSegments = () => Number(sql(`select count(*) from task_time_entries where member_id = '${ANA}' and ended_at is null`));

/** Waits until the window is 360 wide and `height` high, with the stripe in `stripe`. */
async function expectPanel(win, height, stripe, what) {
  return lib.waitFor(
    () => {
      const [w, h] = lib.geometry(win).size;
      if (w !== 360 || h !== height) return false;
      const image = lib.capture(win);
      return image.pixel(1, Math.floor(image.height / 2)) === stripe;
    },
    { timeout: 20000, what: `${what}: 360x${height} with the stripe ${stripe} (now ${lib.geometry(win).size})` },
  );
}

function pressMainButton(win) {
  lib.clickAt(win, ...MAIN_BUTTON);
  lib.run("xdotool", ["mousemove", "0", "0"]);
}

test("the window follows the timer's state, and the main button drives the tracker", async (t) => {
  // Start from a stopped clock, whatever other tests left behind.
  sql(`update task_time_entries set ended_at = greatest(started_at, now()) where member_id = '${ANA}' and ended_at is null`);
  const home = lib.makeHome(t);

  const first = lib.startHost(t, { home });
  const win = await first.window();
  // The first window is 138 high and shows the bare markup until the team has been read and
  // the first-run dialog is up, sized for itself; only then is there a dialog to pass.
  await lib.waitFor(() => lib.geometry(win).size[1] !== 138, { what: "the window sized for the first-run dialog" });
  await lib.passFirstRun(win);
  await expectPanel(win, 92, STOPPED_STRIPE, "no task on show");

  pressMainButton(win); // "Retomar": the first task of the member's list
  await lib.waitFor(() => openSegments() === 1, { what: "the segment opened at the tracker" });
  await expectPanel(win, 92, RUNNING_STRIPE, "running");

  pressMainButton(win); // "Pausar"
  await lib.waitFor(() => openSegments() === 0, { what: "the segment closed at the tracker" });
  await expectPanel(win, 138, STOPPED_STRIPE, "a paused task that can be concluded");

  pressMainButton(win); // "Retomar" again, then a close by the window manager, which does not pause
  await lib.waitFor(() => openSegments() === 1, { what: "the segment opened again" });
  await expectPanel(win, 92, RUNNING_STRIPE, "running again");
  lib.closeWindow(win);
  assert.equal((await first.exited).code, 0);
  assert.equal(openSegments(), 1, "the clock keeps running at the tracker");

  // The member is saved: no first-run dialog, and the running clock is on show at once.
  const second = lib.startHost(t, { home });
  const again = await second.window();
  await expectPanel(again, 92, RUNNING_STRIPE, "running after the restart");
  pressMainButton(again);
  await lib.waitFor(() => openSegments() === 0, { what: "the pause after the restart" });
  await expectPanel(again, 138, STOPPED_STRIPE, "paused after the restart");
});
