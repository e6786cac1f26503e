// Pause, resume, the one-second clock with its sleep detection, and boot.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { loadPanel, MEMBER } = require("./harness");

const member = { member_id: MEMBER.id };

test("pausarAgora keeps the running task as the last one; a failed pause changes nothing", async () => {
  const page = await loadPanel({ storage: member });
  page.tracker.startTimer("t-15");
  await page.call("atualizarStatus");
  page.tracker.override("timer_pause", () => page.tracker.reply({ status: 500 }));
  assert.equal(await page.call("pausarAgora"), false);
  assert.equal(page.get("correndo"), true);
  page.tracker.clear("timer_pause");
  page.set("ultimaTarefa", "outra");
  assert.equal(await page.call("pausarAgora"), true);
  assert.equal(page.get("correndo"), false);
  assert.equal(page.get("ultimaTarefa"), "t-15");
  assert.deepEqual(page.tracker.calls("timer_pause").at(-1).body, { p_member_id: MEMBER.id });
  page.close();
});

test("Retomar resumes the last task, else the first of the member's list", async (t) => {
  const cases = [
    { name: "no last task: the first of the list", last: null, list: null, started: "t-12" },
    { name: "the last task", last: "t-20", list: null, started: "t-20" },
    { name: "empty list: nothing starts", last: null, list: () => [], started: null },
    { name: "list unreadable: nothing starts", last: null, list: (T) => T.reply({ status: 500 }), started: null },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await loadPanel({ storage: member });
      if (c.list) page.tracker.override("timer_minhas_tarefas", () => c.list(page.tracker));
      page.set("ultimaTarefa", c.last);
      const reads = page.tracker.calls("timer_status").length;
      await page.call("togglePrincipal");
      const starts = page.tracker.calls("timer_start");
      assert.deepEqual(starts.map((r) => r.body), c.started ? [{ p_task_id: c.started, p_member_id: MEMBER.id }] : []);
      assert.equal(page.tracker.calls("timer_status").length, reads + 1, "the status is read all the same");
      assert.equal(page.$("btnPrincipal").textContent, c.started ? "Pausar" : "Retomar");
      page.close();
    });
  }
});

test("Pausar tudo sends one pause; the first of the three is then on show as paused", async () => {
  const page = await loadPanel({ storage: member });
  for (const id of ["t-12", "t-15", "t-20"]) page.tracker.startTimer(id, 60);
  await page.advance(20000);
  await page.advance(1000);
  assert.equal(page.$("btnPrincipal").textContent, "Pausar tudo");
  await page.call("togglePrincipal");
  assert.equal(page.tracker.calls("timer_pause").length, 1);
  assert.equal(page.tracker.open.length, 0);
  assert.equal(page.$("lblTarefa").textContent, "PAUSADA: #12 Ajustar relatório");
  assert.equal(page.$("lblTempo").textContent, "1:01:21");
  page.close();
});

test("the main button stays disabled for the whole action, also when a call fails", async () => {
  const page = await loadPanel({ storage: member });
  let release;
  page.tracker.override("timer_start", () => new Promise((r) => (release = r)));
  const btn = page.$("btnPrincipal");
  btn.click();
  await page.settle();
  assert.equal(btn.disabled, true);
  btn.click(); // a second click while disabled is not handled
  release(page.tracker.NETWORK);
  await page.settle();
  assert.equal(btn.disabled, false);
  assert.equal(page.tracker.calls("timer_start").length, 1);
  // The read after the failed start shows what the tracker holds.
  assert.equal(page.$("lblTarefa").textContent, "Nenhuma tarefa (botao direito escolhe)");
  page.close();
});

test("a gap of more than two minutes between ticks pauses a running clock", async (t) => {
  const cases = [
    { name: "exactly 120000 ms while running", running: true, gap: 120000, pauses: 0 },
    { name: "120001 ms while running", running: true, gap: 120001, pauses: 1 },
    { name: "a long gap with nothing running", running: false, gap: 600000, pauses: 0 },
    { name: "the clock set back while running", running: true, gap: -600000, pauses: 0 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await loadPanel({ storage: member });
      if (c.running) page.tracker.startTimer("t-12");
      await page.advance(20000); // the refresh reads the state; ticks run each second
      const pauses = page.tracker.calls("timer_pause").length;
      page.clock.jump(c.gap);
      await page.advance(1000);
      assert.equal(page.tracker.calls("timer_pause").length - pauses, c.pauses);
      if (c.pauses) {
        assert.equal(page.get("correndo"), false);
        assert.equal(page.$("lblTarefa").textContent.startsWith("PAUSADA:"), true);
      }
      page.close();
    });
  }
});

test("ticks during a pending sleep pause send no more pauses, and a failed one is not retried", async () => {
  const page = await loadPanel({ storage: member });
  page.tracker.startTimer("t-12");
  await page.advance(20000);
  let release;
  page.tracker.override("timer_pause", () => new Promise((r) => (release = r)));
  page.clock.jump(300000);
  await page.advance(5000);
  assert.equal(page.tracker.calls("timer_pause").length, 1);
  release(page.tracker.NETWORK);
  await page.advance(5000);
  assert.equal(page.tracker.calls("timer_pause").length, 1);
  assert.equal(page.get("correndo"), true);
  assert.equal(page.tracker.open.length, 1, "the timer stays open at the tracker");
  assert.match(page.$("lblTarefa").textContent, /^#12 /);
  page.close();
});

test("boot: pinned state first, then the first read and paint, then the two timers", async () => {
  const page = await loadPanel({ storage: { ...member, fixada: "1" } });
  assert.equal(page.$("btnFixar").classList.contains("travada"), true);
  assert.deepEqual(page.tracker.requests.map((r) => r.name), ["timer_status"]);
  assert.equal(page.$("lblTempo").textContent, "--:--");
  assert.deepEqual(page.bridge.sizes(), [[360, 92]]);
  page.tracker.startTimer("t-15", 0);
  await page.advance(19999);
  assert.equal(page.tracker.calls("timer_status").length, 1, "the refresh comes after twenty seconds");
  await page.advance(1);
  assert.equal(page.tracker.calls("timer_status").length, 2);
  assert.equal(page.$("btnPrincipal").textContent, "Retomar", "the refresh itself does not paint");
  await page.advance(1000);
  assert.equal(page.$("btnPrincipal").textContent, "Pausar");
  page.close();
});

test("a failed first read shows the mark, and the refresh brings the panel up to date", async () => {
  const tracker = require("./harness").createTracker();
  tracker.offline = true;
  tracker.open.push({ task_id: "t-12", since: Date.UTC(2026, 2, 2, 12, 0, 0) });
  const page = await loadPanel({ tracker, storage: member });
  assert.equal(page.$("lblTarefa").textContent, "SEM CONEXAO Nenhuma tarefa (botao direito escolhe)");
  assert.equal(page.$("painel").classList.contains("offline"), true);
  tracker.offline = false;
  await page.advance(21000);
  assert.equal(page.$("lblTarefa").textContent, "#12 Ajustar relatório");
  assert.equal(page.$("painel").classList.contains("offline"), false);
  page.close();
});
