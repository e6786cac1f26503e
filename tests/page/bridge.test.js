// The injected bridge script in jsdom: the drag walk, the request channels and the queue.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { JSDOM, VirtualConsole } = require("jsdom");

const SCRIPT = fs
  .readFileSync(path.join(__dirname, "..", "..", "host", "platform", "gtk", "bridge.js"), "utf8")
  .replace("@ZELKORA_BRIDGE_KEY@", "k".repeat(64))
  .replace("@ZELKORA_WINDOW_LABEL@", "main");

// A press-sized panel: the regions and controls the real page marks, plus the odd values.
const PANEL = `
<div id="painel" data-drag-region>
  <div id="cabecalho"><button id="btnFixar"><span id="btnFixarIcone">p</span></button><span id="titulo">t</span></div>
  <div id="lblTarefa" data-drag-region><b id="lblNumero">#12</b></div>
  <button id="btnPrincipal" data-drag-region="">go</button>
  <div id="area" data-drag-region="deep">
    <p id="fundo"><i id="fundoNeto">x</i></p>
    <span id="bloqueio" data-drag-region="false"><em id="bloqueioFilho">y</em></span>
    <a id="link">l</a><div id="papel" role="menuitem">m</div><div id="foco" tabindex="0">f</div>
    <div id="semFoco" tabindex="-1">n</div><div id="editavel" contenteditable="">e</div>
    <div id="naoEditavel" contenteditable="false">n</div><div id="outroValor" data-drag-region="maybe">o</div>
    <button id="botaoOutroValor" data-drag-region="maybe">b</button>
  </div>
  <div id="verdadeiro" data-drag-region="true"><span id="verdadeiroFilho">v</span></div>
</div>`;

function load({ fetch, messages = true } = {}) {
  const logs = [];
  const virtualConsole = new VirtualConsole();
  virtualConsole.on("warn", (text) => logs.push(text));
  virtualConsole.on("jsdomError", (e) => logs.push("error: " + e.message));
  const dom = new JSDOM(`<!doctype html><body>${PANEL}</body>`, {
    runScripts: "outside-only",
    url: "zelkora://app/index.html",
    virtualConsole,
  });
  const w = dom.window;
  const posted = [];
  const fetched = [];
  if (messages) {
    w.webkit = { messageHandlers: { zelkoraIpc: { postMessage: (text) => posted.push(JSON.parse(text)) } } };
  }
  if (fetch) {
    w.fetch = (url, init) => {
      fetched.push({ url, init });
      return fetch(url, init);
    };
  }
  w.eval(SCRIPT);
  const seen = [];
  w.document.addEventListener("mousedown", () => seen.push("document"));
  w.addEventListener("mousedown", () => seen.push("window"));
  return { w, logs, posted, fetched, seen, close: () => w.close() };
}

const settle = () => new Promise((r) => setTimeout(r, 0));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function answerWith(result, type, body) {
  return () => Promise.resolve(new Response(body, { headers: { "Zelkora-Result": result, "Content-Type": type } }));
}

test("the drag walk decides per press", async () => {
  // [target id, button, click count, command sent or null]
  const rows = [
    ["painel", 0, 1, "window.startDragging"],
    ["painel", 0, 2, "window.toggleMaximize"],
    ["painel", 0, 3, null], // third press of a triple click
    ["painel", 2, 1, null], // right button
    ["painel", 1, 1, null],
    ["btnFixar", 0, 1, null], // a control inside the panel
    ["btnFixarIcone", 0, 1, null],
    ["titulo", 0, 1, null], // header child without the attribute: empty value covers direct presses only
    ["lblTarefa", 0, 1, "window.startDragging"],
    ["lblNumero", 0, 1, null], // child of a labelled region
    ["btnPrincipal", 0, 1, "window.startDragging"], // a button may opt in on itself
    ["fundo", 0, 1, "window.startDragging"], // "deep" covers descendants
    ["fundoNeto", 0, 1, "window.startDragging"],
    ["bloqueio", 0, 1, null], // "false" blocks for all ancestors
    ["bloqueioFilho", 0, 1, null],
    ["link", 0, 1, null],
    ["papel", 0, 1, null],
    ["foco", 0, 1, null],
    ["semFoco", 0, 1, "window.startDragging"],
    ["editavel", 0, 1, null],
    ["naoEditavel", 0, 1, "window.startDragging"],
    ["outroValor", 0, 1, "window.startDragging"], // an unknown value passes the decision on
    ["botaoOutroValor", 0, 1, null],
    ["verdadeiro", 0, 1, "window.startDragging"],
    ["verdadeiroFilho", 0, 1, null],
  ];
  for (const [id, button, detail, command] of rows) {
    const page = load({ fetch: answerWith("ok", "application/json", "null") });
    const event = new page.w.MouseEvent("mousedown", { bubbles: true, cancelable: true, button, detail });
    page.w.document.getElementById(id).dispatchEvent(event);
    await settle();
    const sent = page.fetched.map((f) => decodeURIComponent(f.url.slice("zelkora-ipc://localhost/".length)));
    const label = `${id} button ${button} count ${detail}`;
    assert.deepEqual(sent, command ? [command] : [], label);
    assert.equal(event.defaultPrevented, Boolean(command), label);
    assert.deepEqual(page.seen, command ? [] : ["document", "window"], label);
    if (command) assert.deepEqual(JSON.parse(page.fetched[0].init.body), { label: "main" }, label);
    page.close();
  }
});

test("requests go to the endpoint with ids and key in headers; answers settle the promise", async () => {
  const page = load({ fetch: answerWith("ok", "application/json", "null") });
  const win = page.w.hostBridge.thisWindow();
  assert.equal(win.label, "main");
  assert.equal(await win.setSize(360, 92), undefined);
  const { url, init } = page.fetched[0];
  assert.equal(url, "zelkora-ipc://localhost/window.setSize");
  assert.equal(init.method, "POST");
  assert.deepEqual(JSON.parse(init.body), { label: "main", size: { logical: { width: 360, height: 92 } } });
  assert.equal(init.headers["Content-Type"], "application/json");
  assert.equal(init.headers["Zelkora-Key"], "k".repeat(64));
  const ids = [init.headers["Zelkora-Callback"], init.headers["Zelkora-Error"]];
  for (const id of ids) assert.match(id, /^\d+$/);
  assert.notEqual(ids[0], ids[1]);

  const refused = load({ fetch: answerWith("error", "text/plain", "Command window.setTitle not allowed by ACL") });
  await assert.rejects(refused.w.hostBridge.invoke("window.setTitle", { label: "main", value: "x" }), (e) => {
    assert.equal(e, "Command window.setTitle not allowed by ACL");
    return true;
  });
  assert.equal(refused.fetched[0].url, "zelkora-ipc://localhost/window.setTitle");
  const named = load({ fetch: answerWith("ok", "application/json", "null") });
  named.w.hostBridge.invoke("plugin:a|b", {});
  assert.equal(named.fetched[0].url, "zelkora-ipc://localhost/plugin%3Aa%7Cb");
  const bytes = load({ fetch: answerWith("ok", "application/x-thing", "AB") });
  const value = await bytes.w.hostBridge.invoke("image.fromBytes", [1, 2, 3]);
  assert.equal(bytes.fetched[0].init.headers["Content-Type"], "application/octet-stream");
  assert.deepEqual(Array.from(bytes.fetched[0].init.body), [1, 2, 3]);
  assert.equal(value.byteLength, 2);
  for (const p of [page, refused, named, bytes]) p.close();
});

test("a blocked endpoint moves the page to the message channel for good", async () => {
  const page = load({ fetch: () => Promise.reject(new TypeError("Load failed")) });
  const win = page.w.hostBridge.thisWindow();
  const first = win.minimize();
  await settle();
  assert.equal(page.fetched.length, 1);
  assert.equal(page.posted.length, 1, "the failed request is resent at once");
  const message = page.posted[0];
  assert.equal(message.cmd, "window.minimize");
  assert.equal(message.key, "k".repeat(64));
  assert.deepEqual(message.payload, { label: "main" });
  assert.equal(message.options.primaryBlocked, true);
  assert.equal(page.fetched[0].init.headers["Zelkora-Callback"], String(message.callback));
  assert.ok(page.logs.some((l) => /blocked/.test(l)), "a console warning names the switch");

  page.w.__zelkoraIpcAnswer(message.callback, null);
  assert.equal(await first, undefined);

  const second = win.setSize(360, 138);
  await settle();
  assert.equal(page.fetched.length, 1, "the endpoint is not tried again");
  assert.equal(page.posted.length, 2);
  page.w.__zelkoraIpcAnswer(page.posted[1].error, "Command window.setSize not found");
  await assert.rejects(second, (e) => e === "Command window.setSize not found");

  // Late or repeated answers find no callback.
  page.w.__zelkoraIpcAnswer(page.posted[1].callback, null);
  assert.ok(page.logs.some((l) => /unknown callback id/.test(l)));
  assert.ok(!page.logs.some((l) => l.startsWith("error")), page.logs.join("\n"));
  page.close();
});

test("requests wait in order until the channel exists", async () => {
  const page = load({});
  const win = page.w.hostBridge.thisWindow();
  const done = [];
  win.setSize(360, 92).then(() => done.push("a"));
  win.minimize().then(() => done.push("b"));
  await sleep(120);
  assert.equal(page.fetched.length, 0);
  page.w.fetch = (url, init) => {
    page.fetched.push({ url, init });
    return answerWith("ok", "application/json", "null")();
  };
  await sleep(120);
  assert.deepEqual(
    page.fetched.map((f) => f.url),
    ["zelkora-ipc://localhost/window.setSize", "zelkora-ipc://localhost/window.minimize"]
  );
  await settle();
  assert.deepEqual(done, ["a", "b"]);
  page.close();
});
