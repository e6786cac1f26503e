// Minimising, pausing and closing, and the header controls' bindings.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { loadPanel, MEMBER } = require("./harness");

/** A panel whose clock runs on t-12 (or is paused when running is false). */
async function panel(running, opts = {}) {
  const page = await loadPanel({ storage: { member_id: MEMBER.id }, ...opts });
  if (running) {
    page.tracker.startTimer("t-12", 60);
    await page.advance(20000);
    assert.equal(page.get("correndo"), true);
  }
  return page;
}

/** Requests and window operations in the order they happened. */
function timeline(page) {
  const events = [];
  const fetch = page.window.fetch;
  page.window.fetch = (url, init) => {
    events.push(new URL(url).pathname.split("/").pop());
    return fetch(url, init);
  };
  if (page.bridge) {
    const calls = page.bridge.calls;
    const push = calls.push.bind(calls);
    calls.push = (c) => (events.push(c[0]), push(c));
  }
  return events;
}

test("closing pauses a running clock at the tracker first, then closes the window", async (t) => {
  const ways = {
    "the close control": (page) => page.$("btnFechar").click(),
    'the menu\'s "Pausar e fechar"': async (page) => {
      page.window.abrirMenuTarefas(10);
      await page.settle();
      await page.frame();
      page.$("menu").lastElementChild.click();
    },
  };
  const cases = [
    { name: "running", running: true, want: ["timer_pause", "close"] },
    { name: "paused: closes at once, no call", running: false, want: ["close"] },
    { name: "running, the pause fails: closes all the same", running: true, fail: true, want: ["timer_pause", "close"] },
  ];
  for (const [way, act] of Object.entries(ways)) {
    for (const c of cases) {
      await t.test(`${way}, ${c.name}`, async () => {
        const page = await panel(c.running);
        if (c.fail) page.tracker.override("timer_pause", () => page.tracker.NETWORK);
        const events = timeline(page);
        await act(page);
        await page.settle();
        assert.deepEqual(events.filter((e) => e !== "timer_minhas_tarefas" && e !== "setSize"), c.want);
        page.close();
      });
    }
  }
  await t.test("without the host the page asks the web view to close its window", async () => {
    const page = await panel(true, { bridge: false });
    page.$("btnFechar").click();
    await page.settle();
    assert.equal(page.tracker.calls("timer_pause").length, 1);
    assert.equal(page.closedByPage, true);
    page.close();
  });
  await t.test("a close the host refuses is ignored", async () => {
    const page = await panel(false, { bridge: { close: () => Promise.reject(new Error("Command close not allowed by ACL")) } });
    page.$("btnFechar").click();
    await page.settle();
    assert.deepEqual(page.bridge.calls.filter((c) => c[0] === "close"), [["close"]]);
    assert.deepEqual(page.errors, []);
    assert.equal(page.$("modalDlg").hidden, true);
    page.close();
  });
});

test("minimising sends no pause and the clock keeps counting", async (t) => {
  await t.test("with the host", async () => {
    const page = await panel(true);
    const from = page.tracker.requests.length;
    page.$("btnMinimizar").click();
    await page.settle();
    assert.deepEqual(page.bridge.calls.filter((c) => c[0] === "minimize"), [["minimize"]]);
    const shown = page.$("lblTempo").textContent;
    await page.advance(5 * 60 * 1000); // minimised for five minutes
    assert.equal(page.tracker.calls("timer_pause").length, 0);
    assert.notEqual(page.$("lblTempo").textContent, shown);
    assert.equal(page.tracker.requests.slice(from).some((r) => r.name.startsWith("timer_pa")), false);
    page.close();
  });
  await t.test("refused by the host, or without one: nothing happens", async () => {
    for (const bridge of [{ minimize: () => { throw new Error("refused"); } }, false]) {
      const page = await panel(false, { bridge });
      page.$("btnMinimizar").click();
      await page.settle();
      assert.deepEqual(page.errors, []);
      assert.equal(page.closedByPage, false);
      page.close();
    }
  });
});

test("the panel's buttons are bound once when the script loads", async () => {
  const page = await panel(false);
  page.set("ultimaTarefa", "t-12");
  page.set("titulo", "Ajustar relatório");
  page.$("btnConcluir").click();
  await page.settle();
  assert.equal(page.$("dlgTitulo").textContent, "Concluir esta tarefa?");
  page.$("dlgNao").click();
  await page.settle();
  assert.equal(page.$("modalDlg").hidden, true, "bound once: no second question waits");
  page.$("btnRevisao").click();
  await page.settle();
  await page.frame();
  assert.deepEqual([...page.$("menuRev").children].map((e) => e.textContent), ["Osmaro", "Valdrin", "Os dois"]);
  page.$("btnFechar").click();
  await page.settle();
  assert.deepEqual(page.bridge.calls.filter((c) => c[0] === "close"), [["close"]]);
  page.close();
});
