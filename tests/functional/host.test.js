// The real host under Xvfb with openbox: the window main, its look, closing, the content policy.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const http = require("node:http");
const path = require("node:path");
const lib = require("./lib");

const { CARD } = lib;

test("the panel opens as one frameless window above the others and closing it ends with 0", async (t) => {
  const host = lib.startHost(t);
  const win = await host.window();
  assert.deepEqual(lib.windowsOf(host.pid), [win], "exactly one visible window");
  assert.match(lib.property(win, "_NET_WM_NAME"), /= "Zeridizora ZELKORA"$/);
  // The height is the page's to change (its first-run dialog may already have sized the
  // window); the opening size itself is checked below with a page that asks for none.
  assert.equal(lib.geometry(win).size[0], 360);
  assert.ok(lib.windowState(win).includes("_NET_WM_STATE_ABOVE"), lib.windowState(win).join());
  assert.ok(!lib.windowState(win).includes("_NET_WM_STATE_SKIP_TASKBAR"));
  assert.ok(lib.isUndecorated(win), lib.property(win, "_MOTIF_WM_HINTS"));
  assert.match(lib.property(win, "_NET_WM_ICON"), /Icon \(32 x 32\)/);

  // The page paints its card and the stripe on its left edge once it has loaded and knows who
  // uses it.
  await lib.passFirstRun(win);
  const shot = await lib.waitFor(
    () => {
      const image = lib.capture(win);
      // The card fills most of the window (its height follows the page: 92 or 138).
      const cardShare = image.count(CARD) / (image.width * image.height);
      return cardShare > 0.4 && lib.panelShown(image) ? image : null;
    },
    { what: "the panel card and its stripe on screen", window: win },
  );
  shot.save(path.join(host.home.dir, "panel.png"));
  await lib.waitFor(() => ["360x92", "360x138"].includes(lib.geometry(win).size.join("x")), {
    what: "one of the panel's own sizes",
    window: win,
  });

  // The web profile is persistent, in folders named after the identifier.
  assert.ok(fs.existsSync(path.join(host.home.env.XDG_DATA_HOME, "top.zelkora.zeridizora")));

  lib.closeWindow(win);
  assert.deepEqual(await host.exited, { code: 0, signal: null });
});

// The same host with a test page that never asks for a size, so the window keeps the size it
// opened with (the panel's page resizes it for its first-run dialog whenever it gets there).
const QUIET_PAGE = "zeridizora-bridge-probe";

test("the window opens at 360 by 138", async (t) => {
  const host = lib.startHost(t, { binary: QUIET_PAGE });
  const win = await host.window();
  assert.deepEqual(lib.geometry(win).size, [360, 138]);
});

test("at scale factor 2 the window measures 720 by 276 device pixels", async (t) => {
  const host = lib.startHost(t, { binary: QUIET_PAGE, env: { GDK_SCALE: "2" } });
  const win = await host.window();
  await lib.waitFor(() => lib.geometry(win).size.join("x") === "720x276", {
    what: `720x276, have ${lib.geometry(win).size.join("x")}`,
    timeout: 10000,
  });
});

test("without a display the host ends with 101 and says why", () => {
  const home = lib.makeHome();
  const env = { ...process.env, ...home.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const result = require("node:child_process").spawnSync(path.join(lib.BUILD, "zeridizora"), [], {
    env,
    encoding: "utf8",
  });
  home.remove();
  assert.equal(result.status, 101);
  assert.match(result.stderr, /^erro ao rodar o Zeridizora ZELKORA: cannot open the display/m);
});

test("a web process that dies before the page loads gives the Error dialog, then 101", async (t) => {
  // The probe page holds its load back for two seconds after the document has been committed.
  const host = lib.startHost(t, { binary: "zeridizora-policy-probe", env: { ZELKORA_TIMING: "1" } });
  await lib.waitFor(() => host.output().includes("zelkora-timing page-committed"), {
    interval: 10,
    what: "the probe page to start loading",
  });
  const [webProcess] = lib.childProcesses(host.pid, "WebKitWebProces");
  assert.ok(webProcess, "the web process runs");
  process.kill(webProcess, "SIGKILL");
  const dialog = await host.window({ title: "Error" });
  lib.run("xdotool", ["windowactivate", "--sync", dialog]);
  lib.run("xdotool", ["key", "Return"]);
  assert.deepEqual(await host.exited, { code: 101, signal: null });
  assert.match(host.output(), /erro ao rodar o Zeridizora ZELKORA: the web process crashed/);
  assert.doesNotMatch(host.output(), /page-loaded/);
});

/** A loopback HTTP server on port (0: any free one); records every request it gets. */
async function server(t, port, answer) {
  const requests = [];
  const srv = http.createServer((req, res) => {
    let body = "";
    req.on("data", (chunk) => (body += chunk));
    req.on("end", () => {
      requests.push({ method: req.method, url: req.url, origin: req.headers.origin, body });
      res.setHeader("Access-Control-Allow-Origin", "*");
      answer(req, res, body);
    });
  });
  await new Promise((resolve, reject) => {
    srv.once("error", reject);
    srv.listen(port, "127.0.0.1", resolve);
  });
  t.after(() => new Promise((resolve) => srv.close(resolve)));
  return { port: srv.address().port, requests };
}

test("the content policy admits the service origin and refuses any other", async (t) => {
  // Anyone may answer from a foreign origin; the page must never even ask.
  const foreign = await server(t, 0, (req, res) => res.end("{}"));
  let report = null;
  // The probe build's packed policy names http://127.0.0.1:47811 as its service.
  await server(t, 47811, (req, res, body) => {
    if (req.url === "/probe-config") {
      res.setHeader("Content-Type", "application/json");
      res.end(JSON.stringify({ foreign: `http://127.0.0.1:${foreign.port}` }));
    } else {
      if (req.url === "/probe-report") report = JSON.parse(body);
      res.end();
    }
  });
  const host = lib.startHost(t, { binary: "zeridizora-policy-probe" });
  await lib.waitFor(() => report, { what: "the probe page's report" });

  assert.equal(report.allowed, "ok");
  assert.equal(report.foreign, "refused");
  assert.equal(report.image, "refused");
  assert.ok(report.violations.some((v) => v.startsWith("connect-src")), report.violations.join("; "));
  assert.ok(report.violations.some((v) => v.startsWith("img-src")), report.violations.join("; "));
  assert.deepEqual(foreign.requests, []);
  // The page learnt its settings from the packer.
  assert.deepEqual(report.settings, [46, "6f1c2a10-0000-4000-8000-000000000001", "6f1c2a10-0000-4000-8000-000000000002"]);
  await host.stop();
});
