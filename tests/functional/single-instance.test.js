// One copy per user: later starts hand over to the running copy and end with 0, before any
// window exists; the running copy brings its panel back.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const lib = require("./lib");

const stateFile = (home) =>
  path.join(home.env.XDG_CONFIG_HOME, "top.zelkora.zeridizora", ".window-state.json");

/** X ids of every visible window titled like the panel, whichever process shows it. */
function panelWindows() {
  return lib
    .tryRun("xdotool", ["search", "--onlyvisible", "--name", `^${lib.TITLE}$`])
    .split("\n")
    .filter(Boolean);
}

const isHidden = (win) => lib.windowState(win).includes("_NET_WM_STATE_HIDDEN");
const activeWindow = () => lib.tryRun("xdotool", ["getactivewindow"]).trim();

test("a second start ends with 0 without a window and the minimised panel comes back", async (t) => {
  const first = lib.startHost(t);
  const win = await first.window();
  const before = lib.geometry(win).position;
  lib.run("xdotool", ["windowminimize", win]);
  await lib.waitFor(() => isHidden(win), { what: "the panel to be minimised" });

  // An argument holding "|" must not disturb the hand-over.
  const second = lib.startHost(t, { home: first.home, args: ["a|b", "--x"] });
  assert.deepEqual(await second.exited, { code: 0, signal: null }, second.output());

  await lib.waitFor(() => !isHidden(win) && lib.windowsOf(first.pid).includes(win), {
    what: "the panel back from the taskbar",
  });
  await lib.waitFor(() => activeWindow() === win, { what: "the panel to take the focus" });
  // The page may size itself meanwhile (its first-run dialog); the place is the host's.
  assert.deepEqual(lib.geometry(win).position, before, "it comes back where it was");
  assert.deepEqual(panelWindows(), [win], "one panel on screen");
  assert.ok(first.isRunning());
  assert.ok(!fs.existsSync(stateFile(first.home)), "the second copy wrote no state file");
});

test("twenty starts at once give one window; the other nineteen hand over and end with 0", async (t) => {
  const home = lib.makeHome(t);
  const started = Date.now();
  const hosts = Array.from({ length: 20 }, () => lib.startHost(t, { home }));
  await lib.waitFor(() => hosts.filter((h) => !h.isRunning()).length >= 19, {
    timeout: 120000,
    what: "nineteen of the twenty starts to end",
  });
  const handedOver = Date.now() - started;
  const running = hosts.filter((h) => h.isRunning());
  assert.equal(running.length, 1, "exactly one copy keeps running");
  const win = await running[0].window();
  const ended = await Promise.all(hosts.filter((h) => h !== running[0]).map((h) => h.exited));
  assert.deepEqual(
    ended.filter((e) => e.code !== 0 || e.signal !== null),
    [],
    "every other start ends with 0",
  );
  // Give any copy that went its own way time to show a window, then count.
  await lib.sleep(1000);
  assert.deepEqual(panelWindows(), [win], "exactly one window");
  t.diagnostic(`twenty starts: the nineteen later ones had ended after ${handedOver} ms`);
});

test("after the first copy has ended, the next start is the first copy, even after kill -9", async (t) => {
  const first = lib.startHost(t);
  lib.closeWindow(await first.window());
  assert.deepEqual(await first.exited, { code: 0, signal: null });

  const next = lib.startHost(t, { home: first.home });
  await next.window();
  // A killed copy leaves its socket file behind; the lock goes with the process.
  next.proc.kill("SIGKILL");
  await next.exited;
  const runtime = fs.readdirSync(first.home.env.XDG_RUNTIME_DIR);
  assert.ok(runtime.includes("top.zelkora.zeridizora-siw"), runtime.join());

  const last = lib.startHost(t, { home: first.home });
  await last.window();
  const later = lib.startHost(t, { home: first.home });
  assert.deepEqual(await later.exited, { code: 0, signal: null }, "hands over to the new first copy");
  assert.ok(last.isRunning());

  lib.closeWindow(await last.window());
  assert.deepEqual(await last.exited, { code: 0, signal: null });
  assert.deepEqual(
    fs.readdirSync(first.home.env.XDG_RUNTIME_DIR).filter((f) => f.endsWith("-siw")),
    [],
    "the socket is removed at a normal exit",
  );
});
