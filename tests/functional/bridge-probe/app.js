// Bridge probe: a page packed into a test build of the host. It takes steps from the functional
// test's server (a long poll on /next), runs each through `hostBridge`, and posts the outcome to
// /result. It also records which presses reached the page's own listeners.
"use strict";

const SUPABASE_URL = "{{SUPABASE_URL}}";
const SUPABASE_KEY = "{{SUPABASE_KEY}}";
const REV_OSMARO = "{{REV_OSMARO}}";
const REV_VALDRIN = "{{REV_VALDRIN}}";
void [SUPABASE_KEY, REV_OSMARO, REV_VALDRIN];

const presses = [];
const violations = [];
document.addEventListener("mousedown", (e) => presses.push(e.target.id || e.target.tagName));
document.addEventListener("securitypolicyviolation", (e) => {
  violations.push(e.violatedDirective + " " + e.blockedURI);
});

// The bridge warns on the console when it leaves the endpoint for the message channel.
const warnings = [];
const consoleWarn = console.warn.bind(console);
console.warn = (...args) => {
  warnings.push(args.join(" "));
  consoleWarn(...args);
};

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Adds a second policy that leaves the bridge endpoint out of connect-src, as a stricter
// deployment policy would; the test server stays reachable.
function blockEndpoint() {
  const meta = document.createElement("meta");
  meta.httpEquiv = "Content-Security-Policy";
  meta.content = "connect-src 'self' " + SUPABASE_URL;
  document.head.appendChild(meta);
}

async function run(step) {
  const win = window.hostBridge ? window.hostBridge.thisWindow() : null;
  switch (step.op) {
    case "hello":
      return { bridge: typeof window.hostBridge, label: win && win.label };
    case "setSize":
      await win.setSize(step.width, step.height);
      return { ok: true };
    case "minimize":
      await win.minimize();
      return { ok: true };
    case "close":
      win.close();
      return { ok: true };
    case "invoke":
      return { ok: true, value: await window.hostBridge.invoke(step.cmd, step.args) };
    case "blockEndpoint":
      blockEndpoint();
      return { ok: true };
    case "wrongKey":
      // A sender without the key: the host drops it without an answer.
      try {
        await fetch("zelkora-ipc://localhost/window.minimize", {
          method: "POST",
          headers: { "Content-Type": "application/json", "Zelkora-Key": "0".repeat(64),
                     "Zelkora-Callback": "1", "Zelkora-Error": "2" },
          body: JSON.stringify({ label: "main" }),
        });
        return { ok: true, answered: true };
      } catch (e) {
        return { ok: true, answered: false };
      }
    case "reload":
      setTimeout(() => location.reload(), 100);
      return { ok: true };
    case "presses":
      return { presses: presses.splice(0), violations: violations.slice(), warnings: warnings.slice() };
    default:
      return { ok: false, error: "unknown step " + step.op };
  }
}

async function loop() {
  for (;;) {
    let step;
    try {
      step = await (await fetch(SUPABASE_URL + "/next")).json();
    } catch (e) {
      await sleep(200);
      continue;
    }
    let result;
    try {
      result = await run(step);
    } catch (e) {
      result = { ok: false, error: String(e) };
    }
    try {
      await fetch(SUPABASE_URL + "/result", { method: "POST", body: JSON.stringify(result) });
    } catch (e) {
      await sleep(200);
    }
  }
}

loop();
