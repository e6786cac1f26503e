// The page bridge in the real host: a test build packs tests/functional/bridge-probe, whose page
// takes steps from this file's server and runs them through `hostBridge`.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const http = require("node:http");
const lib = require("./lib");

const PROBE_PORT = 47812; // fixed in bridge-probe/probe.env, so the packed policy admits it

/** The probe page's server: step(s) sends one step and resolves with the page's result. */
async function probeServer(t) {
  const queue = [];
  let heldNext = null;
  let pendingResult = null;
  const srv = http.createServer((req, res) => {
    let body = "";
    req.on("data", (chunk) => (body += chunk));
    req.on("end", () => {
      res.setHeader("Access-Control-Allow-Origin", "*");
      res.setHeader("Content-Type", "application/json");
      if (req.url === "/next") {
        if (queue.length) res.end(JSON.stringify(queue.shift()));
        else heldNext = res;
      } else if (req.url === "/result") {
        res.end("{}");
        if (pendingResult) pendingResult(JSON.parse(body));
      } else {
        res.statusCode = 404;
        res.end("{}");
      }
    });
  });
  // The port is fixed at build time; another run of these tests on this machine may hold it
  // for a while, so wait for it rather than fail.
  await lib.waitFor(
    () =>
      new Promise((resolve, reject) => {
        const failed = (error) => (error.code === "EADDRINUSE" ? resolve(false) : reject(error));
        srv.once("error", failed);
        srv.listen(PROBE_PORT, "127.0.0.1", () => {
          srv.off("error", failed);
          resolve(true);
        });
      }),
    { timeout: 180000, interval: 250, what: `port ${PROBE_PORT} to be free` },
  );
  t.after(() => {
    srv.closeAllConnections();
    return new Promise((resolve) => srv.close(resolve));
  });
  return {
    step(step, { timeout = 30000 } = {}) {
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`no result for step ${JSON.stringify(step)}`)), timeout);
        pendingResult = (result) => {
          clearTimeout(timer);
          pendingResult = null;
          resolve(result);
        };
        if (heldNext) {
          heldNext.end(JSON.stringify(step));
          heldNext = null;
        } else {
          queue.push(step);
        }
      });
    },
  };
}

async function startProbe(t, env = {}) {
  const probe = await probeServer(t);
  const host = lib.startHost(t, { binary: "zeridizora-bridge-probe", env });
  const win = await host.window();
  const hello = await probe.step({ op: "hello" });
  assert.deepEqual(hello, { bridge: "object", label: "main" });
  return { probe, host, win };
}

const sizeOf = (win) => lib.geometry(win).size;

async function expectSize(win, size) {
  await lib.waitFor(() => String(sizeOf(win)) === String(size), {
    timeout: 10000,
    what: `window size ${size} (now ${sizeOf(win)})`,
  });
}

test("setSize changes the window, keeps the minimum, and minimise iconifies", async (t) => {
  const { probe, host, win } = await startProbe(t);
  assert.deepEqual(await probe.step({ op: "setSize", width: 360, height: 92 }), { ok: true });
  await expectSize(win, [360, 92]);
  assert.deepEqual(await probe.step({ op: "setSize", width: 360, height: 138 }), { ok: true });
  await expectSize(win, [360, 138]);
  assert.deepEqual(await probe.step({ op: "setSize", width: 100, height: 20 }), { ok: true });
  await expectSize(win, [360, 92]);

  const refused = await probe.step({ op: "invoke", cmd: "window.setTitle", args: { label: "main", value: "x" } });
  assert.deepEqual(refused, { ok: false, error: "Command window.setTitle not allowed by ACL" });
  assert.match(lib.property(win, "WM_NAME"), /"Zeridizora ZELKORA"$/);
  const unknown = await probe.step({ op: "invoke", cmd: "tray.new", args: {} });
  assert.deepEqual(unknown, { ok: false, error: "Command tray.new not found" });
  const scale = await probe.step({ op: "invoke", cmd: "window.scaleFactor", args: { label: "main" } });
  assert.deepEqual(scale, { ok: true, value: 1 });

  // A sender without this page's key gets no answer, and the host says so once without the key.
  assert.deepEqual(await probe.step({ op: "wrongKey" }), { ok: true, answered: false });
  assert.equal(host.output().match(/wrong request key/g).length, 1, host.output());
  assert.doesNotMatch(host.output(), /[0-9a-f]{64}/);

  // All of this went over the endpoint: no policy violation, no switch of channel.
  assert.deepEqual(await probe.step({ op: "presses" }), { presses: [], violations: [], warnings: [] });

  assert.deepEqual(await probe.step({ op: "minimize" }), { ok: true });
  await lib.waitFor(() => lib.windowState(win).includes("_NET_WM_STATE_HIDDEN"), { what: "an iconified window" });
  // The page keeps running while minimised.
  assert.deepEqual(await probe.step({ op: "hello" }), { bridge: "object", label: "main" });
  await host.stop();
});

test("logical sizes are scaled by the window's scale factor", async (t) => {
  const { probe, host, win } = await startProbe(t, { GDK_SCALE: "2" });
  await probe.step({ op: "setSize", width: 360, height: 92 });
  await expectSize(win, [720, 184]);
  await probe.step({ op: "setSize", width: 360, height: 138 });
  await expectSize(win, [720, 276]);
  const size = await probe.step({ op: "invoke", cmd: "window.innerSize", args: { label: "main" } });
  assert.deepEqual(size, { ok: true, value: { width: 720, height: 276 } });
  await host.stop();
});

test("a press and move on the panel moves the window; a press on its button does not", async (t) => {
  const { probe, host, win } = await startProbe(t);
  lib.run("xdotool", ["windowactivate", "--sync", win]);
  const drag = async (x, y) => {
    const before = lib.geometry(win).position;
    lib.run("xdotool", ["mousemove", "--window", win, String(x), String(y)]);
    lib.run("xdotool", ["mousedown", "1"]);
    await lib.sleep(300);
    for (let i = 1; i <= 8; i++) {
      lib.run("xdotool", ["mousemove_relative", "--", "10", "5"]);
      await lib.sleep(50);
    }
    lib.run("xdotool", ["mouseup", "1"]);
    await lib.sleep(500);
    return [before, lib.geometry(win).position];
  };

  const [start, moved] = await drag(250, 70);
  assert.deepEqual(moved, [start[0] + 80, start[1] + 40], `the panel press moved ${start} to ${moved}`);
  assert.deepEqual((await probe.step({ op: "presses" })).presses, [], "a drag press is not the page's");

  const [before, after] = await drag(20, 20);
  assert.deepEqual(after, before, "a press on the button leaves the window where it was");
  assert.deepEqual((await probe.step({ op: "presses" })).presses, ["btnTeste"]);

  // A double press starts a drag, then asks to toggle maximise, which the panel may not do.
  const still = lib.geometry(win);
  lib.run("xdotool", ["mousemove", "--window", win, "250", "70"]);
  lib.run("xdotool", ["click", "--repeat", "2", "--delay", "80", "1"]);
  await lib.sleep(500);
  assert.deepEqual(lib.geometry(win), still);
  assert.ok(!lib.windowState(win).some((s) => s.startsWith("_NET_WM_STATE_MAXIMIZED")));
  await host.stop();
});

test("the bridge is injected anew after a reload", async (t) => {
  const { probe, host, win } = await startProbe(t);
  assert.deepEqual(await probe.step({ op: "reload" }), { ok: true });
  assert.deepEqual(await probe.step({ op: "hello" }), { bridge: "object", label: "main" });
  assert.deepEqual(await probe.step({ op: "setSize", width: 360, height: 92 }), { ok: true });
  await expectSize(win, [360, 92]);
  await host.stop();
});

test("with the endpoint blocked by policy the message channel carries the requests", async (t) => {
  const { probe, host, win } = await startProbe(t);
  assert.deepEqual(await probe.step({ op: "blockEndpoint" }), { ok: true });
  assert.deepEqual(await probe.step({ op: "setSize", width: 360, height: 92 }), { ok: true });
  await expectSize(win, [360, 92]);
  const refused = await probe.step({ op: "invoke", cmd: "window.setTitle", args: { label: "main", value: "x" } });
  assert.deepEqual(refused, { ok: false, error: "Command window.setTitle not allowed by ACL" });
  const { violations, warnings } = await probe.step({ op: "presses" });
  assert.ok(violations.some((v) => /^connect-src zelkora-ipc:/.test(v)), violations.join("; "));
  assert.equal(warnings.filter((w) => /bridge endpoint blocked/.test(w)).length, 1, warnings.join("; "));
  await host.stop();
});

test("the other granted window operations reach the window", async (t) => {
  const { probe, host, win } = await startProbe(t);
  const invoke = (cmd, args = {}) => probe.step({ op: "invoke", cmd, args: { label: "main", ...args } });

  assert.ok(lib.windowState(win).includes("_NET_WM_STATE_ABOVE"));
  assert.deepEqual(await invoke("window.setAlwaysOnTop", { value: false }), { ok: true, value: null });
  assert.deepEqual(await invoke("window.setSkipTaskbar", { value: true }), { ok: true, value: null });
  await lib.waitFor(() => {
    const state = lib.windowState(win);
    return !state.includes("_NET_WM_STATE_ABOVE") && state.includes("_NET_WM_STATE_SKIP_TASKBAR");
  }, { what: "keep-above off and no taskbar entry" });

  await invoke("window.setPosition", { position: { physical: { x: 123, y: 45 } } });
  await lib.waitFor(() => String(lib.geometry(win).position) === "123,45", { what: "the window at 123,45" });
  assert.deepEqual((await invoke("window.outerPosition")).value, { x: 123, y: 45 });

  lib.run("xdotool", ["mousemove", "17", "29"]);
  assert.deepEqual((await invoke("window.cursorPosition")).value, { x: 17, y: 29 });
  const screen = lib.run("xdpyinfo").match(/dimensions:\s+(\d+)x(\d+)/).slice(1).map(Number);
  const { value: monitors } = await invoke("window.monitors");
  assert.equal(monitors.length, 1);
  assert.deepEqual(monitors[0].size, { width: screen[0], height: screen[1] });

  await invoke("window.hide");
  await lib.waitFor(() => lib.windowsOf(host.pid).length === 0, { what: "the window hidden" });
  await invoke("window.show");
  await lib.waitFor(() => lib.windowsOf(host.pid).length === 1, { what: "the window shown again" });
  await host.stop();
});

test("close through the bridge ends the program normally", async (t) => {
  const { probe, host } = await startProbe(t);
  assert.deepEqual(await probe.step({ op: "close" }), { ok: true });
  assert.deepEqual(await host.exited, { code: 0, signal: null });
});
