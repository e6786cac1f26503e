// Shared helpers for the host's functional tests (node:test files in this folder, run by
// tests/functional/run inside a private Xvfb display with openbox).
//
// Typical use:
//
//   const lib = require("./lib");
//   test("...", async (t) => {
//     const host = lib.startHost(t);             // real $ZELKORA_BUILD/zeridizora, private home
//     const win = await host.window();           // the visible window of that process
//     assert.deepEqual(lib.geometry(win).size, [360, 138]);
//     lib.closeWindow(win);                      // a close request, as from the window manager
//     assert.equal((await host.exited).code, 0);
//   });
//
// Every host runs with its own temporary HOME and XDG_* folders (never the user's own), which
// are removed when the test ends; `startHost(t, { home })` shares one home between two starts
// (a second copy, or a restart that reads what the first one wrote). A fresh home starts with
// the first-run member choice on screen: `await lib.passFirstRun(win)` gets past it.

"use strict";

const { spawn, execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");

const BUILD = process.env.ZELKORA_BUILD || path.resolve(__dirname, "../../build");
const TITLE = "Zeridizora ZELKORA";
// The panel card's background colour, and its state stripe's (running, stopped, offline).
const CARD = "#111821";
const STRIPES = ["#22c55e", "#475569", "#eab308"];

/** Runs a command and returns its standard output as text; throws when it fails. */
function run(command, args, options = {}) {
  return execFileSync(command, args, { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"], ...options });
}

/** Like run, but gives "" instead of throwing (xdotool search exits 1 when nothing matches). */
function tryRun(command, args, options = {}) {
  try {
    return run(command, args, options);
  } catch {
    return "";
  }
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * Polls `check` until it returns a truthy value and returns that value. Fails after `timeout`
 * ms with a message naming `what` (and a screenshot of `window`, when given). Generous
 * defaults: the machine may be busy.
 */
async function waitFor(check, { timeout = 30000, interval = 100, what = "a condition", window } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) {
      let message = `timed out after ${timeout} ms waiting for ${what}`;
      // With `window` (an X id) the screen at that moment is kept for the reader of the failure.
      if (window) {
        const file = path.join(os.tmpdir(), `zelkora-functional-${Date.now()}.png`);
        try {
          capture(window).save(file);
          message += `; the window then: ${file}`;
        } catch {}
      }
      throw new Error(message);
    }
    await sleep(interval);
  }
}

/**
 * A private home: { dir, env, remove() } where env sets HOME, XDG_CONFIG_HOME, XDG_DATA_HOME,
 * XDG_CACHE_HOME and XDG_RUNTIME_DIR (0700) below dir. Removed when test t ends (after the
 * hosts started in it have ended), or by remove() when made without t.
 */
function makeHome(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zelkora-home-"));
  const env = {
    HOME: dir,
    XDG_CONFIG_HOME: path.join(dir, "config"),
    XDG_DATA_HOME: path.join(dir, "data"),
    XDG_CACHE_HOME: path.join(dir, "cache"),
    XDG_RUNTIME_DIR: path.join(dir, "runtime"),
  };
  for (const folder of Object.values(env).slice(1)) fs.mkdirSync(folder, { recursive: true });
  fs.chmodSync(env.XDG_RUNTIME_DIR, 0o700);
  const home = { dir, env, hosts: [] };
  // The hosts started in this home end first: they write into it until they exit.
  home.remove = async () => {
    await Promise.all(home.hosts.map((host) => host.stop()));
    // The host's web and network processes outlive a killed host for a while and keep writing
    // their caches into this home; they inherited its HOME, which is how they are found.
    for (let i = 0; i < 100 && processesWithHome(dir).length; i++) await sleep(100);
    for (const pid of processesWithHome(dir)) {
      try {
        process.kill(pid, "SIGKILL");
      } catch {}
    }
    fs.rmSync(dir, { recursive: true, force: true, maxRetries: 20, retryDelay: 50 });
  };
  if (t) t.after(home.remove);
  return home;
}

/**
 * Starts the host. Options: binary (file name in the build folder, default "zeridizora"),
 * home (from makeHome; a new one by default), env (extra variables), args.
 * Returns { proc, pid, home, output(), exited, window(), stop() }:
 *   output()  everything the host wrote to stdout and stderr so far;
 *   exited    a promise of { code, signal } when the process ends;
 *   window()  waits for the process's one visible top-level window and returns its X id;
 *   stop()    ends the process (SIGTERM, then SIGKILL) if it still runs; also done when t ends.
 */
function startHost(t, { binary = "zeridizora", home, env = {}, args = [] } = {}) {
  home = home || makeHome(t);
  const proc = spawn(path.join(BUILD, binary), args, {
    env: { ...process.env, ...home.env, ...env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  proc.stdout.on("data", (chunk) => (output += chunk));
  proc.stderr.on("data", (chunk) => (output += chunk));
  const exited = new Promise((resolve) => proc.on("exit", (code, signal) => resolve({ code, signal })));
  let done = false;
  exited.then(() => (done = true));

  const host = {
    proc,
    pid: proc.pid,
    home,
    exited,
    output: () => output,
    isRunning: () => !done,
    window: (options = {}) => waitForWindow(proc.pid, { ...options, isRunning: () => !done, output: () => output }),
    async stop() {
      if (done) return exited;
      proc.kill("SIGTERM");
      const timer = setTimeout(() => proc.kill("SIGKILL"), 5000);
      await exited;
      clearTimeout(timer);
      return exited;
    },
  };
  home.hosts.push(host);
  if (t) t.after(() => host.stop());
  return host;
}

/** X ids of the visible windows of process pid (optionally with the given title). */
function windowsOf(pid, title) {
  const args = ["search", "--onlyvisible", "--pid", String(pid)];
  if (title !== undefined) args.push("--name", `^${title}$`);
  return tryRun("xdotool", args).split("\n").filter(Boolean);
}

/** Waits until process pid shows a visible window (with the title, when given); its X id. */
async function waitForWindow(pid, { title, timeout = 30000, isRunning = () => true, output = () => "" } = {}) {
  return waitFor(
    () => {
      if (!isRunning()) throw new Error(`the host ended before showing a window:\n${output()}`);
      const ids = windowsOf(pid, title);
      return ids.length ? ids[0] : null;
    },
    { timeout, what: `a window of process ${pid}` },
  );
}

/** Position and size of a window from xwininfo: { position: [x, y], size: [w, h], depth }. */
function geometry(id) {
  const info = run("xwininfo", ["-id", id]);
  const field = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(info)[1]);
  return {
    position: [field("Absolute upper-left X"), field("Absolute upper-left Y")],
    size: [field("Width"), field("Height")],
    depth: field("Depth"),
  };
}

/** The raw xprop text of one property of a window ("NAME:  not found." when unset). */
function property(id, name) {
  return run("xprop", ["-id", id, name]).trim();
}

/** The atoms of _NET_WM_STATE, e.g. ["_NET_WM_STATE_ABOVE"]. */
function windowState(id) {
  const text = property(id, "_NET_WM_STATE");
  return text.includes("=") ? text.split("=")[1].split(",").map((s) => s.trim()) : [];
}

/** Whether the window asked for no frame (_MOTIF_WM_HINTS with decorations 0). */
function isUndecorated(id) {
  const match = /=\s*(.*)$/.exec(property(id, "_MOTIF_WM_HINTS"));
  if (!match) return false;
  const [flags, , decorations] = match[1].split(",").map((s) => Number(s.trim()));
  return (flags & 2) !== 0 && decorations === 0;
}

/**
 * A screenshot of what the screen shows where the window is (the composited result, as the
 * user sees it): { width, height, rgba: Buffer, pixel(x, y) -> "#rrggbb", save(path) }.
 */
function capture(id) {
  const { position, size } = geometry(id);
  const [x, y] = position;
  const [width, height] = size;
  const crop = `${width}x${height}+${x}+${y}`;
  const rgba = execFileSync("import", ["-window", "root", "-crop", crop, "+repage", "-depth", "8", "rgba:-"], {
    maxBuffer: 64 * 1024 * 1024,
  });
  const hex = (v) => v.toString(16).padStart(2, "0");
  return {
    width,
    height,
    rgba,
    pixel(px, py) {
      const i = (py * width + px) * 4;
      return `#${hex(rgba[i])}${hex(rgba[i + 1])}${hex(rgba[i + 2])}`;
    },
    /** How many pixels have exactly this colour ("#rrggbb"). */
    count(colour) {
      let n = 0;
      for (let py = 0; py < height; py++) for (let px = 0; px < width; px++) if (this.pixel(px, py) === colour) n++;
      return n;
    },
    save(file) {
      execFileSync("convert", ["-size", `${width}x${height}`, "-depth", "8", "rgba:-", file], { input: rgba });
      return file;
    },
  };
}

/** Bounding box { x, y, width, height } of the pixels of exactly this colour, or null. */
function findColour(image, colour) {
  let left = Infinity, top = Infinity, right = -1, bottom = -1;
  for (let py = 0; py < image.height; py++) {
    for (let px = 0; px < image.width; px++) {
      if (image.pixel(px, py) !== colour) continue;
      left = Math.min(left, px);
      right = Math.max(right, px);
      top = Math.min(top, py);
      bottom = Math.max(bottom, py);
    }
  }
  return right < 0 ? null : { x: left, y: top, width: right - left + 1, height: bottom - top + 1 };
}

/** A primary-button click at (x, y) inside the window (window pixels). */
function clickAt(id, x, y) {
  run("xdotool", ["mousemove", "--window", id, String(x), String(y), "click", "1"]);
}

/**
 * Gets past the first-run member choice of a fresh home: waits until the dialog is up (the
 * panel darkened, its "Começar" button the one primary-blue area in view), clicks the button
 * (so the first member of the list is saved) and waits until the panel is back at its own
 * height. Only for a home that has no member yet; needs the tracker (tests/functional/run
 * starts one).
 */
async function passFirstRun(id) {
  const PRIMARY = "#2563eb";
  // The panel at one of its own heights with its stripe in view: the dialog has gone.
  const panelBack = () => geometry(id).size[1] <= 138 && panelShown(capture(id));
  await waitFor(
    async () => {
      // Only a dialog on screen (darkened panel, its blue button in view) can be answered.
      const image = capture(id);
      const box = findColour(image, PRIMARY);
      if (panelShown(image) || !box || box.width < 20 || box.height < 10) return false;
      // A click while the team list is still being read (or the tracker failed) only starts
      // over, so click again until the dialog has gone.
      clickAt(id, box.x + Math.floor(box.width / 2), box.y + Math.floor(box.height / 2));
      run("xdotool", ["mousemove", "0", "0"]);
      for (let i = 0; i < 30 && !panelBack(); i++) await sleep(100);
      return panelBack();
    },
    { what: "getting past the first-run dialog", window: id },
  );
}

/**
 * Whether a capture shows the bare panel: the state stripe in its own colour on the left edge
 * (a dialog or menu over the panel darkens it).
 */
function panelShown(image) {
  return STRIPES.includes(image.pixel(1, Math.floor(image.height / 2)));
}

/** Asks the window to close the way the window manager's close command does (Alt+F4). */
function closeWindow(id) {
  run("xdotool", ["windowactivate", "--sync", id]);
  run("xdotool", ["key", "alt+F4"]);
}

/** Process ids of the processes whose environment has HOME set to dir. */
function processesWithHome(dir) {
  const mark = Buffer.from(`\0HOME=${dir}\0`);
  const pids = [];
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    try {
      const environ = Buffer.concat([Buffer.from([0]), fs.readFileSync(`/proc/${entry}/environ`)]);
      if (environ.includes(mark)) pids.push(Number(entry));
    } catch {}
  }
  return pids;
}

/** Process ids of the direct children of pid whose command name starts with prefix. */
function childProcesses(pid, prefix) {
  return tryRun("ps", ["-o", "pid=,comm=", "--ppid", String(pid)])
    .split("\n")
    .map((line) => line.trim().split(/\s+/))
    .filter(([child, comm]) => child && comm && comm.startsWith(prefix))
    .map(([child]) => Number(child));
}

module.exports = {
  BUILD,
  TITLE,
  CARD,
  STRIPES,
  run,
  tryRun,
  sleep,
  waitFor,
  makeHome,
  startHost,
  windowsOf,
  waitForWindow,
  geometry,
  property,
  windowState,
  isUndecorated,
  capture,
  findColour,
  clickAt,
  passFirstRun,
  panelShown,
  closeWindow,
  childProcesses,
};
