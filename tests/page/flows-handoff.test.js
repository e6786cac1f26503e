// Concluding a task and sending it for review.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { loadPanel, plain, MEMBER, SETTINGS } = require("./harness");

const TITLE = "Ajustar relatório";

/** A panel with task t-12 (number 57) paused on show. */
async function pausedPanel(opts = {}) {
  const page = await loadPanel({ storage: { member_id: MEMBER.id, member_name: "Ana Souza" }, ...opts });
  page.set("ultimaTarefa", "t-12");
  page.set("titulo", opts.titulo || TITLE);
  page.set("numero", "numero" in opts ? opts.numero : 57);
  page.set("baseSeg", 3600);
  page.window.pintar();
  return page;
}

function dialog(page) {
  const $ = page.$;
  if ($("modalDlg").hidden) return null;
  return {
    kind: $("dlgBox").className.replace("modal-box modal--", ""),
    title: $("dlgTitulo").textContent,
    subtitle: $("dlgSubtitulo").textContent,
    text: $("dlgTexto").textContent,
    command: $("dlgComandoBox").hidden ? null : $("dlgComando").textContent,
    buttons: [...($("dlgNao").hidden ? [] : [$("dlgNao").textContent]), $("dlgSim").textContent],
  };
}

async function press(page, id) {
  page.$(id).click();
  await page.settle();
}

/** The requests made since `from`, by name. */
const namesSince = (page, from) => page.tracker.requests.slice(from).map((r) => r.name);

test("concluir: the question, the booking and the notice by the tracker's answer", async (t) => {
  const KANBAN = "Ja esta no Kanban.";
  const RECORD = "Falta so registrar o que foi feito. Copie o comando abaixo e mande para o seu Claude.";
  const cases = [
    { name: "horas 0", answer: { horas: 0, registro_pendente: false }, subtitle: "0h lancadas", text: KANBAN, command: null },
    { name: "horas 2", answer: { horas: 2, registro_pendente: false }, subtitle: "2h lancadas", text: KANBAN, command: null },
    { name: "horas as text", answer: { horas: "2.50", registro_pendente: false }, subtitle: "2.50h lancadas", text: KANBAN, command: null },
    { name: "horas null", answer: { horas: null, registro_pendente: false }, subtitle: "Horas lancadas", text: KANBAN, command: null },
    { name: "no horas", answer: { registro_pendente: false }, subtitle: "Horas lancadas", text: KANBAN, command: null },
    { name: "an empty answer", answer: "empty", subtitle: "Horas lancadas", text: KANBAN, command: null },
    { name: "1.5, record missing", answer: { horas: 1.5, registro_pendente: true }, subtitle: "1.5h lancadas", text: RECORD, command: "registra e fecha a #57" },
    { name: "record missing, no task number", numero: null, answer: { horas: 1, registro_pendente: true }, subtitle: "1h lancadas", text: RECORD, command: "registra e fecha a" },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await pausedPanel({ numero: "numero" in c ? c.numero : 57 });
      page.tracker.override("task_finalizar", () => (c.answer === "empty" ? page.tracker.reply({ status: 200, text: "" }) : c.answer));
      const from = page.tracker.requests.length;
      const done = page.window.concluir();
      await page.settle();
      assert.deepEqual(dialog(page), {
        kind: "confirm", title: "Concluir esta tarefa?", subtitle: "",
        text: `"${TITLE}"\n\nEla vai para Concluido no ZELKORA e as horas medidas serao lancadas.`,
        command: null, buttons: ["Não", "Sim"],
      });
      await press(page, "dlgSim");
      assert.deepEqual(dialog(page), { kind: "success", title: "Tarefa concluida", subtitle: c.subtitle, text: c.text, command: c.command, buttons: ["Entendi"] });
      assert.equal(page.$("btnConcluir").disabled, true, "disabled for the whole flow");
      assert.deepEqual(page.tracker.calls("task_finalizar").map((r) => r.body), [{ p_task_id: "t-12" }]);
      assert.deepEqual(plain(page.tracker.audit), [{ task_id: "t-12", action: "status_changed", details: { comment: "Concluida pela janelinha do zeridizora" } }]);
      // Reset before the notice, so the repaint behind it already shows no task.
      assert.deepEqual(["ultimaTarefa", "titulo", "numero", "baseSeg"].map(page.get), [null, "Nenhuma tarefa", null, 0]);
      await press(page, "dlgSim");
      await done;
      assert.deepEqual(namesSince(page, from), ["task_finalizar", "task_audit_log", "timer_status"]);
      assert.equal(page.$("btnConcluir").disabled, false);
      assert.equal(page.$("lblTarefa").textContent, "Nenhuma tarefa (botao direito escolhe)");
      page.close();
    });
  }
});

test("concluir: a failure at the tracker shows its text and changes nothing", async () => {
  const page = await pausedPanel();
  const body = '{"code":"P0001","message":"A tarefa #57 ja esta concluida"}';
  page.tracker.override("task_finalizar", () => page.tracker.reply({ status: 400, text: body }));
  const done = page.window.concluir();
  await page.settle();
  await press(page, "dlgSim");
  assert.deepEqual(dialog(page), { kind: "error", title: "Nao consegui concluir", subtitle: "A tarefa continua como estava", text: body, command: null, buttons: ["OK"] });
  await press(page, "dlgSim");
  await done;
  assert.deepEqual(page.tracker.audit, []);
  assert.deepEqual(["ultimaTarefa", "titulo", "numero"].map(page.get), ["t-12", TITLE, 57]);
  assert.equal(page.$("btnConcluir").disabled, false);
  page.close();
});

test("a clock started elsewhere during the question is paused before the task is concluded", async () => {
  const page = await pausedPanel();
  page.window.concluir();
  await page.settle();
  // The twenty-second refresh finds a timer opened on another computer, on another task.
  page.tracker.startTimer("t-15", 5);
  await page.advance(20000);
  assert.equal(page.get("correndo"), true);
  const from = page.tracker.requests.length;
  await press(page, "dlgSim");
  assert.deepEqual(namesSince(page, from).slice(0, 2), ["timer_pause", "task_finalizar"]);
  // The target was taken before the question.
  assert.deepEqual(page.tracker.calls("task_finalizar").map((r) => r.body.p_task_id), ["t-12"]);
  page.close();
});

test("Não at either question sends nothing", async (t) => {
  for (const [name, start] of [
    ["concluir", (w) => w.concluir()],
    ["enviarRevisao", (w) => w.enviarRevisao([SETTINGS.REV_OSMARO], "Osmaro")],
  ]) {
    await t.test(name, async () => {
      const page = await pausedPanel();
      page.tracker.startTimer("t-12");
      page.set("correndo", true);
      page.window.abrirMenuRevisao(10);
      await page.frame();
      const from = page.tracker.requests.length;
      const done = start(page.window);
      await page.settle();
      if (name === "enviarRevisao") assert.equal(page.$("menuRev").hidden, true, "closed before the question");
      await press(page, "dlgNao");
      await done;
      assert.deepEqual(namesSince(page, from), []);
      assert.equal(dialog(page), null);
      assert.equal(page.get("ultimaTarefa"), "t-12");
      page.close();
    });
  }
});

test("the reviewer menu offers the two reviewers and both, and replaces the task menu", async () => {
  const page = await pausedPanel();
  page.window.abrirMenuTarefas(10);
  await page.settle();
  await page.frame();
  assert.equal(page.$("menu").hidden, false);
  page.$("btnRevisao").click();
  await page.settle();
  await page.frame();
  assert.deepEqual([...page.$("menuRev").children].map((e) => [e.className, e.textContent]), [["item", "Osmaro"], ["item", "Valdrin"], ["item", "Os dois"]]);
  assert.equal(page.$("menuRev").hidden, false);
  assert.equal(page.$("menu").hidden, true);
  page.close();
});

test("enviarRevisao to both reviewers, the second notification failing", async () => {
  const long = "Uma tarefa de titulo bem comprido que passa de quarenta";
  const page = await pausedPanel({ titulo: long });
  let n = 0;
  page.tracker.override("notifications", (row) => {
    page.tracker.notifications.push(row);
    return page.tracker.reply({ status: ++n === 2 ? 409 : 201, text: "" });
  });
  page.window.abrirMenuRevisao(10);
  await page.frame();
  const from = page.tracker.requests.length;
  page.$("menuRev").children[2].click(); // "Os dois"
  await page.settle();
  assert.equal(page.$("menuRev").hidden, true, "the menu closes before the question");
  const short = long.slice(0, 40);
  assert.deepEqual(dialog(page), {
    kind: "confirm", title: "Enviar para Os dois?", subtitle: "",
    text: `"${short}"\n\nEla vai para Aguardando Revisao e Os dois recebe a notificacao.`, command: null, buttons: ["Não", "Sim"],
  });
  await press(page, "dlgSim");
  assert.deepEqual(page.tracker.calls("task_enviar_revisao").map((r) => r.body), [{ p_task_id: "t-12", p_revisores: [SETTINGS.REV_OSMARO, SETTINGS.REV_VALDRIN] }]);
  const message = `Ana Souza enviou a tarefa "${short}" para sua revisao.`;
  assert.deepEqual(plain(page.tracker.notifications), [
    { recipient_id: SETTINGS.REV_OSMARO, type: "task_review_requested", task_id: "t-12", message },
    { recipient_id: SETTINGS.REV_VALDRIN, type: "task_review_requested", task_id: "t-12", message },
  ]);
  assert.deepEqual(plain(page.tracker.audit), [{ task_id: "t-12", action: "review_requested", details: { comment: "Enviada para revisao pela janelinha" } }]);
  assert.equal(page.get("avisouRevisores"), false);
  assert.deepEqual(dialog(page), {
    kind: "success", title: "Enviada para revisao", subtitle: "Os dois",
    text: "Se ainda nao houver o registro do que Os dois precisa olhar, copie o comando abaixo e mande para o seu Claude."
      + "\n\nATENCAO: a tarefa aparece na fila de Os dois, mas nao consegui disparar a notificacao. Avise por mensagem.",
    command: "registra pro revisor a #57", buttons: ["Entendi"],
  });
  assert.equal(page.get("ultimaTarefa"), null);
  await press(page, "dlgSim");
  assert.deepEqual(namesSince(page, from), ["task_enviar_revisao", "notifications", "notifications", "task_audit_log", "timer_status"]);
  page.close();
});

test("enviarRevisao: one reviewer, all notified, no task number", async () => {
  const page = await pausedPanel({ numero: null });
  const done = page.window.enviarRevisao([SETTINGS.REV_VALDRIN], "Valdrin");
  await page.settle();
  await press(page, "dlgSim");
  const d = dialog(page);
  assert.equal(d.text, "Se ainda nao houver o registro do que Valdrin precisa olhar, copie o comando abaixo e mande para o seu Claude.");
  assert.equal(d.command, "registra pro revisor a");
  assert.equal(page.get("avisouRevisores"), true);
  assert.deepEqual(page.tracker.notifications.map((r) => r.recipient_id), [SETTINGS.REV_VALDRIN]);
  await press(page, "dlgSim");
  await done;
  page.close();
});

test("enviarRevisao: the message names the task sent, even after a refresh put another on show", async () => {
  const page = await pausedPanel();
  page.window.enviarRevisao([SETTINGS.REV_OSMARO], "Osmaro");
  await page.settle();
  page.tracker.startTimer("t-15", 5); // "Corrigir login", started on another computer
  await page.advance(20000);
  assert.equal(page.get("titulo"), "Corrigir login");
  await press(page, "dlgSim");
  assert.deepEqual(page.tracker.calls("timer_pause").length, 1, "the running clock is paused first");
  assert.deepEqual(plain(page.tracker.notifications).map((r) => [r.task_id, r.message]), [
    ["t-12", `Ana Souza enviou a tarefa "${TITLE}" para sua revisao.`],
  ]);
  page.close();
});

test("enviarRevisao: a failure at the tracker shows its text, writes no row and changes nothing", async () => {
  const page = await pausedPanel();
  page.tracker.override("task_enviar_revisao", () => page.tracker.NETWORK);
  page.window.enviarRevisao([SETTINGS.REV_OSMARO], "Osmaro");
  await page.settle();
  await press(page, "dlgSim");
  assert.deepEqual(dialog(page), { kind: "error", title: "Nao consegui enviar", subtitle: "A tarefa continua como estava", text: "Failed to fetch", command: null, buttons: ["OK"] });
  await press(page, "dlgSim");
  assert.deepEqual([page.tracker.notifications, page.tracker.audit], [[], []]);
  assert.equal(page.get("ultimaTarefa"), "t-12");
  page.close();
});

test("with no task on show neither flow does anything", async () => {
  const page = await loadPanel({ storage: { member_id: MEMBER.id } });
  page.window.abrirMenuRevisao(10);
  await page.frame();
  const from = page.tracker.requests.length;
  await page.call("concluir");
  await page.call("enviarRevisao", [SETTINGS.REV_OSMARO], "Osmaro");
  assert.equal(page.$("modalDlg").hidden, true);
  assert.equal(page.$("menuRev").hidden, false, "the reviewer menu stays open");
  assert.deepEqual(namesSince(page, from), []);
  page.close();
});
