// Status sync and painting: the read of the open timers and what the panel shows.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { loadPanel, MEMBER } = require("./harness");

const row = (task_id, task_number, titulo, segundos_agora, segundos_total) => ({ task_id, task_number, titulo, segundos_agora, segundos_total });

async function panelWith(timerStatus) {
  const page = await loadPanel({ storage: { member_id: MEMBER.id } });
  page.tracker.override("timer_status", timerStatus);
  await page.call("atualizarStatus");
  page.window.pintar();
  return page;
}

function shown(page) {
  const p = page.$("painel");
  return {
    label: page.$("lblTarefa").textContent,
    time: page.$("lblTempo").textContent,
    button: page.$("btnPrincipal").textContent,
    classes: ["correndo", "parado", "offline", "sem-fechar"].filter((c) => p.classList.contains(c)).join(" "),
  };
}

test("fmt writes hours:mm:ss or mm:ss", async () => {
  const page = await loadPanel({ storage: { member_id: MEMBER.id } });
  const cases = [
    [0, "00:00"], [59, "00:59"], [60, "01:00"], [3599, "59:59"], [3600, "1:00:00"],
    [90061, "25:01:01"], [59.9, "00:59"], [-5, "00:00"], ["125", "02:05"], [NaN, "00:00"],
  ];
  for (const [seg, want] of cases) assert.equal(page.window.fmt(seg), want, `fmt(${seg})`);
  page.close();
});

test("one open timer shows the whole tracked time, running from the read", async () => {
  // Numeric text is accepted for the counts.
  const page = await panelWith(() => [row("t-12", 12, "Ajustar relatório", "100", "3700")]);
  assert.deepEqual(shown(page), { label: "#12 Ajustar relatório", time: "1:01:40", button: "Pausar", classes: "correndo sem-fechar" });
  assert.equal(page.get("ultimaTarefa"), "t-12");
  await page.advance(10000);
  assert.equal(page.$("lblTempo").textContent, "1:01:50");
  page.close();
});

test("three open timers show the count, the numbers and the first segment", async () => {
  const page = await panelWith(() => [row("t-12", 12, "A", 30, 5000), row("t-15", 15, "B", 10, 10), row("t-20", 20, "C", 5, 5)]);
  assert.deepEqual(shown(page), { label: "3 em paralelo · #12 #15 #20", time: "00:30", button: "Pausar tudo", classes: "correndo sem-fechar" });
  assert.equal(page.$("lblTarefa").querySelector(".num").textContent, "3");
  assert.equal(page.get("tarefaAtual"), "t-12");
  assert.equal(page.get("titulo"), "Nenhuma tarefa", "several timers leave the title alone");
  page.close();
});

test("nothing open: no task, or the last task looked up as paused", async (t) => {
  await t.test("no last task", async () => {
    const page = await panelWith(() => []);
    assert.deepEqual(shown(page), { label: "Nenhuma tarefa (botao direito escolhe)", time: "--:--", button: "Retomar", classes: "parado sem-fechar" });
    assert.equal(page.tracker.calls("timer_minhas_tarefas").length, 0);
    page.close();
  });
  await t.test("last task found in the member's list", async () => {
    const page = await panelWith(() => []);
    page.set("ultimaTarefa", "t-15");
    await page.call("atualizarStatus");
    page.window.pintar();
    assert.deepEqual(shown(page), { label: "PAUSADA: #15 Corrigir login", time: "02:00", button: "Retomar", classes: "parado" });
    assert.deepEqual(page.tracker.calls("timer_minhas_tarefas").at(-1).body, { p_member_id: MEMBER.id });
    page.close();
  });
  await t.test("last task gone from the list or the list fails: the values on show stay", async () => {
    const page = await panelWith(() => [row("t-12", 12, "Ajustar relatório", 0, 50)]);
    page.tracker.override("timer_status", () => []);
    page.tracker.override("timer_minhas_tarefas", () => [{ task_id: "outra", titulo: "x", tracked_seconds: 1 }]);
    await page.call("atualizarStatus");
    page.window.pintar();
    assert.deepEqual(shown(page), { label: "PAUSADA: #12 Ajustar relatório", time: "00:50", button: "Retomar", classes: "parado" });
    page.tracker.override("timer_minhas_tarefas", () => page.tracker.reply({ status: 500 }));
    await page.call("atualizarStatus");
    page.window.pintar();
    assert.deepEqual(shown(page), { label: "SEM CONEXAO PAUSADA: #12 Ajustar relatório", time: "00:50", button: "Retomar", classes: "parado offline sem-fechar" });
    page.close();
  });
});

test("an answer that is no list counts as nothing open", async () => {
  const page = await panelWith(() => ({ erro: "x" }));
  assert.equal(page.get("correndo"), false);
  assert.equal(shown(page).label, "Nenhuma tarefa (botao direito escolhe)");
  page.close();
});

test("a failed read while running keeps the clock and adds the mark once", async () => {
  const page = await panelWith(() => [row("t-12", 12, "Ajustar relatório", 0, 0)]);
  page.tracker.override("timer_status", () => page.tracker.NETWORK);
  await page.advance(20000); // refresh fails
  await page.advance(3000);
  assert.deepEqual(shown(page), { label: "SEM CONEXAO #12 Ajustar relatório", time: "00:23", button: "Pausar", classes: "correndo offline sem-fechar" });
  assert.equal(page.$("lblTarefa").querySelectorAll(".pref").length, 1);
  assert.equal(page.$("lblTarefa").querySelector(".pref").textContent, "SEM CONEXAO");
  page.close();
});

test("titles and numbers are shown as text; a number of 0 or null shows no number", async (t) => {
  const cases = [
    { name: "markup in the title", row: row("t", 7, '<img src=x onerror="alert(1)">', 0, 0), label: '#7 <img src=x onerror="alert(1)">', num: "#7" },
    { name: "number 0", row: row("t", 0, "Sem número", 0, 0), label: "Sem número", num: null },
    { name: "number null", row: row("t", null, "Sem número", 0, 0), label: "Sem número", num: null },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await panelWith(() => [c.row]);
      const lbl = page.$("lblTarefa");
      assert.equal(lbl.textContent, c.label);
      assert.equal(lbl.querySelector("img"), null);
      assert.equal(lbl.querySelector(".num")?.textContent ?? null, c.num);
      page.close();
    });
  }
});

test("a stale look-up of the last task does not overwrite a task started meanwhile", async () => {
  const page = await panelWith(() => []);
  page.set("ultimaTarefa", "t-12");
  let release;
  page.tracker.override("timer_minhas_tarefas", () => new Promise((r) => (release = r)));
  const slow = page.window.atualizarStatus(); // the refresh: nothing open, looks up t-12
  await page.settle();
  page.tracker.clear("timer_status");
  page.tracker.startTimer("t-15", 10);
  await page.call("atualizarStatus"); // an action's read finds t-15 running
  release([
    { task_id: "t-12", task_number: 12, titulo: "Ajustar relatório", tracked_seconds: 3600 },
    { task_id: "t-15", task_number: 15, titulo: "Corrigir login", tracked_seconds: 999 },
  ]);
  await slow;
  page.window.pintar();
  assert.deepEqual(shown(page), { label: "#15 Corrigir login", time: "02:10", button: "Pausar", classes: "correndo sem-fechar" });
  page.close();
});
