// The panel reopens where it was left: the state file written at a normal exit, read at the
// next start, ignored when unusable and left alone by a killed process.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const lib = require("./lib");

const MEMBERS = ["width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated", "fullscreen"];

const stateFile = (home) =>
  path.join(home.env.XDG_CONFIG_HOME, "top.zelkora.zeridizora", ".window-state.json");

function writeState(home, text) {
  fs.mkdirSync(path.dirname(stateFile(home)), { recursive: true });
  fs.writeFileSync(stateFile(home), text);
}

function record(fields) {
  const main = { width: 360, height: 138, x: 0, y: 0, prev_x: 0, prev_y: 0, maximized: false, visible: true, decorated: false, fullscreen: false, ...fields };
  return JSON.stringify({ main }, null, 2);
}

// The same host with a test page that never asks for a size of its own: the panel's page sizes
// the window for its first-run dialog at a moment of its own choosing, which would race every
// size checked here. Only the geometry store decides the size in these tests.
const QUIET_PAGE = "zeridizora-bridge-probe";
const start = (t, options = {}) => lib.startHost(t, { binary: QUIET_PAGE, ...options });

async function moveTo(win, x, y) {
  lib.run("xdotool", ["windowmove", win, String(x), String(y)]);
  await lib.waitFor(() => lib.geometry(win).position.join() === `${x},${y}`, {
    what: `the window at ${x},${y}`,
  });
}

async function closeAndWait(host, win) {
  lib.closeWindow(win);
  assert.deepEqual(await host.exited, { code: 0, signal: null }, host.output());
}

test("a normal close writes the one record main; the next start opens at that place and size", async (t) => {
  const first = start(t);
  const win = await first.window();
  assert.ok(!fs.existsSync(stateFile(first.home)));
  await moveTo(win, 300, 210);
  const size = lib.geometry(win).size;
  await closeAndWait(first, win);

  const text = fs.readFileSync(stateFile(first.home), "utf8");
  assert.match(text, /^\{\n  "main": \{\n    "width": \d+,\n    "height": /, text);
  const state = JSON.parse(text);
  assert.deepEqual(Object.keys(state), ["main"]);
  assert.deepEqual(Object.keys(state.main), MEMBERS);
  assert.deepEqual([state.main.width, state.main.height, state.main.x, state.main.y], [...size, 300, 210]);
  assert.equal(state.main.decorated, false, "the frameless window is saved undecorated");
  assert.equal(state.main.visible, true);

  const next = start(t, { home: first.home });
  const again = await next.window();
  assert.deepEqual(lib.geometry(again).position, [300, 210]);
  assert.deepEqual(lib.geometry(again).size, size);
  assert.ok(lib.isUndecorated(again));
  await closeAndWait(next, again);
});

test("sizes and positions in the file are physical pixels", async (t) => {
  const home = lib.makeHome(t);
  writeState(home, record({ width: 720, height: 276, x: 400, y: 300 }));
  const host = start(t, { home, env: { GDK_SCALE: "2" } });
  const win = await host.window();
  assert.deepEqual(lib.geometry(win), { position: [400, 300], size: [720, 276], depth: lib.geometry(win).depth });
  await moveTo(win, 500, 320);
  await closeAndWait(host, win);
  const { main } = JSON.parse(fs.readFileSync(stateFile(home), "utf8"));
  assert.deepEqual([main.width, main.height, main.x, main.y], [720, 276, 500, 320]);
  assert.deepEqual([main.prev_x, main.prev_y], [400, 300], "a move shifts x/y into prev");
});

test("a record whose corners lie on no monitor keeps its size and the system places the window", async (t) => {
  const home = lib.makeHome(t);
  writeState(home, record({ width: 500, height: 300, x: 5000, y: 4000 }));
  const host = start(t, { home });
  const win = await host.window();
  const { position, size } = lib.geometry(win);
  assert.deepEqual(size, [500, 300]);
  assert.ok(position[0] >= 0 && position[0] < 1280 && position[1] >= 0 && position[1] < 800, position.join());
});

test("a corrupt state file is ignored and replaced at the next exit", async (t) => {
  const cases = {
    "not JSON": '{"main": {"width": 400',
    "a member missing": record({ x: 100, y: 100 }).replace(/\s*"prev_y": 0,/, ""),
    "a member of the wrong type": record({ x: 100, y: 100, visible: "yes" }),
  };
  for (const [name, text] of Object.entries(cases)) {
    const home = lib.makeHome(t);
    writeState(home, text);
    const host = start(t, { home });
    const win = await host.window();
    assert.notDeepEqual(lib.geometry(win).position, [100, 100], name);
    await moveTo(win, 222, 111);
    await closeAndWait(host, win);
    const { main } = JSON.parse(fs.readFileSync(stateFile(home), "utf8"));
    assert.deepEqual([main.x, main.y], [222, 111], name);
  }
});

test("kill -9 leaves the state file as it was", async (t) => {
  const home = lib.makeHome(t);
  const saved = record({ x: 100, y: 120, prev_x: 7, prev_y: 8 });
  writeState(home, saved);
  const host = start(t, { home });
  const win = await host.window();
  await moveTo(win, 400, 300);
  host.proc.kill("SIGKILL");
  await host.exited;
  assert.equal(fs.readFileSync(stateFile(home), "utf8"), saved);
  assert.deepEqual(fs.readdirSync(path.dirname(stateFile(home))), [".window-state.json"], "no temporary file left");
});

test("a stop signal closes the panel as the system would: the place is saved and the exit is 0", async (t) => {
  for (const signal of ["SIGTERM", "SIGHUP"]) {
    const host = start(t);
    const win = await host.window();
    await moveTo(win, 260, 140);
    host.proc.kill(signal);
    assert.deepEqual(await host.exited, { code: 0, signal: null }, signal + "\n" + host.output());
    const { main } = JSON.parse(fs.readFileSync(stateFile(host.home), "utf8"));
    assert.deepEqual([main.x, main.y], [260, 140], signal);
  }
});
