// The task menu: its structure, the product filter, the entries' actions, overlapping
// openings and the three ways to dismiss it.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { loadPanel, MEMBER } = require("./harness");

const task = (n, status, more = {}) => ({
  task_id: "t-" + n, task_number: n, titulo: "Tarefa " + n, status, produto: "P",
  papel: "responsavel", revisores: "", correndo: false, tracked_seconds: 0, ...more,
});

/** The menu's children as [class, text]. */
function structure(page) {
  return [...page.$("menu").children].map((e) => [e.className, e.textContent]);
}

const END = [["sep", ""], ["item", "Pausar e fechar"]];

async function openMenu(page, x = 40) {
  page.window.abrirMenuTarefas(x);
  await page.settle();
  await page.frame();
}

/** A held answer: the test decides when the tracker answers. */
function held() {
  let release;
  const promise = new Promise((r) => (release = r));
  return { promise, release };
}

function mouse(page, type, target, init = {}) {
  const e = new page.window.MouseEvent(type, { bubbles: true, cancelable: true, composed: true, ...init });
  target.dispatchEvent(e);
  return e;
}

/** A right-click as the web view delivers it: the press, then the context-menu event. */
async function rightClick(page, target, clientX = 30) {
  mouse(page, "pointerdown", target, { button: 2, clientX });
  const e = mouse(page, "contextmenu", target, { button: 2, clientX });
  await page.settle();
  await page.frame();
  return e;
}

test("menu structure by the tasks received", async (t) => {
  const page = await loadPanel({ storage: { member_id: MEMBER.id } });
  const cfg = page.get("cfg");
  const cases = [
    {
      name: "one product: no filter entries",
      tasks: [task(1, "Em Andamento"), task(2, "Em Andamento")],
      want: [["cab", "EM ANDAMENTO"], ["item", "#1 Tarefa 1"], ["item", "#2 Tarefa 2"], ...END],
    },
    {
      name: "products B and A, none saved",
      tasks: [task(1, "A Fazer", { produto: "B" }), task(2, "A Fazer", { produto: "A" }), task(3, "A Fazer", { produto: "B" }), task(4, "A Fazer", { produto: "" })],
      want: [
        ["item ativa", " • Todos os produtos"], ["item", "   A (1)"], ["item", "   B (2)"], ["sep", ""],
        ["cab", "A FAZER"], ["item", "#1 Tarefa 1"], ["item", "#2 Tarefa 2"], ["item", "#3 Tarefa 3"], ["item", "#4 Tarefa 4"], ...END,
      ],
    },
    {
      name: "code-unit order: capitals, then small letters, then accents",
      tasks: [task(1, "X", { produto: "Água" }), task(2, "X", { produto: "bolo" }), task(3, "X", { produto: "Zeta" })],
      want: [
        ["item ativa", " • Todos os produtos"], ["item", "   Zeta (1)"], ["item", "   bolo (1)"], ["item", "   Água (1)"], ["sep", ""],
        ["cab", "X"], ["item", "#1 Tarefa 1"], ["item", "#2 Tarefa 2"], ["item", "#3 Tarefa 3"], ...END,
      ],
    },
    {
      name: "the saved product keeps its tasks only",
      produto: "B",
      tasks: [task(1, "X", { produto: "B" }), task(2, "X", { produto: "A" })],
      want: [["item", "   Todos os produtos"], ["item", "   A (1)"], ["item ativa", " • B (1)"], ["sep", ""], ["cab", "X"], ["item", "#1 Tarefa 1"], ...END],
    },
    {
      name: "a saved product none carries, two products: filter, then two separators",
      produto: "Velho",
      tasks: [task(1, "X", { produto: "B" }), task(2, "X", { produto: "A" })],
      want: [["item", "   Todos os produtos"], ["item", "   A (1)"], ["item", "   B (1)"], ["sep", ""], ...END],
    },
    {
      name: "a saved product none carries, one product: the way back to all products",
      produto: "Velho",
      tasks: [task(1, "X", { produto: "A" }), task(2, "X", { produto: null })],
      want: [["item", "   Todos os produtos"], ["sep", ""], ...END],
    },
    {
      name: "a status that comes again opens a new group",
      tasks: [task(1, "Em Andamento"), task(2, "Aguardando Revisão", { papel: "revisor" }), task(3, "Em Andamento")],
      want: [
        ["cab", "EM ANDAMENTO"], ["item", "#1 Tarefa 1"], ["sep", ""], ["cab", "PARA EU REVISAR"], ["item", "#2 Tarefa 2"],
        ["sep", ""], ["cab", "EM ANDAMENTO"], ["item", "#3 Tarefa 3"], ...END,
      ],
    },
    {
      name: "sent for review, with and without reviewers; accents kept in capitals",
      tasks: [
        task(1, "Aguardando Revisão", { revisores: "Osmaro, Valdrin" }), task(2, "Aguardando Revisão", { revisores: "" }),
        task(3, "revisão técnica"),
      ],
      want: [
        ["cab", "ENVIEI PARA REVISAO · Osmaro, Valdrin"], ["item", "#1 Tarefa 1"], ["sep", ""],
        ["cab", "ENVIEI PARA REVISAO"], ["item", "#2 Tarefa 2"], ["sep", ""], ["cab", "REVISÃO TÉCNICA"], ["item", "#3 Tarefa 3"], ...END,
      ],
    },
    {
      name: "running entry, recorded times and a title with markup",
      tasks: [
        task(1, "X", { correndo: true, tracked_seconds: 3725 }), task(2, "X", { tracked_seconds: 59 }),
        task(3, "X", { tracked_seconds: "0" }), task(4, "X", { titulo: '<img src=x onerror="alert(1)"><b>oi</b>', tracked_seconds: -5 }),
      ],
      want: [
        ["cab", "X"], ["item ativa", "• #1 Tarefa 1  [1:02:05]"], ["item", "#2 Tarefa 2  [00:59]"], ["item", "#3 Tarefa 3"],
        ["item", '#4 <img src=x onerror="alert(1)"><b>oi</b>'], ...END,
      ],
    },
    { name: "an empty list", answer: [], want: [["cab", "(nenhuma tarefa em andamento)"], ...END] },
    { name: "an answer that is no list", answer: { a: 1 }, want: [["cab", "(nenhuma tarefa em andamento)"], ...END] },
    { name: "the call fails", answer: "fail", want: [["cab", "(sem conexao com o tracker)"], ...END] },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      cfg.produto = c.produto || "";
      const answer = c.answer ?? c.tasks;
      page.tracker.override("timer_minhas_tarefas", () => (answer === "fail" ? page.tracker.reply({ status: 500, text: "x" }) : answer));
      await openMenu(page);
      assert.deepEqual(structure(page), c.want);
      assert.equal(page.$("menu").hidden, false);
      page.window.fecharPopups();
    });
  }
  await t.test("numbers and titles are escaped; the tooltip is the whole title", async () => {
    const titulo = '<img src=x onerror="alert(1)">';
    page.tracker.override("timer_minhas_tarefas", () => [task('5"><i>', "X", { titulo })]);
    await openMenu(page);
    const entry = page.$("menu").querySelector(".item");
    assert.deepEqual([...entry.querySelectorAll("*")].map((e) => e.className), ["num"]);
    assert.equal(entry.title, titulo);
    page.window.fecharPopups();
  });
  page.close();
});

test("a product choice is saved and rebuilds the open menu in place", async () => {
  const tasks = [task(1, "X", { produto: "B" }), task(2, "X", { produto: "A" })];
  const page = await loadPanel({ storage: { member_id: MEMBER.id }, tasks });
  await openMenu(page, 50);
  const calls = page.tracker.calls("timer_minhas_tarefas").length;
  page.$("menu").children[1].click(); // "   A (1)"
  assert.equal(page.$("menu").children.length, 0, "emptied while the tracker answers");
  await page.settle();
  await page.frame();
  assert.equal(page.tracker.calls("timer_minhas_tarefas").length, calls + 1);
  assert.equal(page.$("menu").hidden, false);
  assert.deepEqual(structure(page).slice(0, 5), [["item", "   Todos os produtos"], ["item ativa", " • A (1)"], ["item", "   B (1)"], ["sep", ""], ["cab", "X"]]);
  assert.deepEqual(structure(page).filter(([, x]) => x.startsWith("#")), [["item", "#2 Tarefa 2"]]);
  assert.equal(page.window.localStorage.getItem("produto"), "A");

  page.$("menu").children[0].click(); // all products again
  await page.settle();
  await page.frame();
  assert.equal(page.window.localStorage.getItem("produto"), "");
  assert.equal(structure(page)[0][0], "item ativa");
  page.close();
});

test("an entry starts its task, or pauses it when it was running, and then closes the menu", async (t) => {
  await t.test("a stopped task is started and becomes the last task, even when the start fails", async () => {
    const page = await loadPanel({ storage: { member_id: MEMBER.id }, tasks: [task(1, "X"), task(2, "X")] });
    const answer = held();
    page.tracker.override("timer_start", () => answer.promise.then(() => page.tracker.reply({ status: 500, text: "falhou" })));
    await openMenu(page);
    page.$("menu").children[2].click(); // "#2"
    await page.settle();
    // Open and unchanged while the call is under way.
    assert.equal(page.$("menu").hidden, false);
    assert.equal(page.$("menu").children.length, 5);
    const reads = page.tracker.calls("timer_status").length;
    answer.release();
    await page.settle();
    assert.deepEqual(page.tracker.calls("timer_start").map((r) => r.body), [{ p_task_id: "t-2", p_member_id: MEMBER.id }]);
    assert.equal(page.get("ultimaTarefa"), "t-2");
    assert.equal(page.$("menu").hidden, true);
    assert.equal(page.tracker.calls("timer_status").length, reads + 1);
    assert.equal(page.$("modalDlg").hidden, true, "no dialog for a failed start");
    page.close();
  });
  await t.test("a running task is paused alone", async () => {
    const page = await loadPanel({ storage: { member_id: MEMBER.id }, tasks: [task(1, "X"), task(2, "X")] });
    page.tracker.startTimer("t-1", 30);
    page.tracker.startTimer("t-2", 30);
    await openMenu(page);
    assert.equal(structure(page)[1][1], "• #1 Tarefa 1  [00:30]");
    page.$("menu").children[1].click();
    await page.settle();
    assert.deepEqual(page.tracker.calls("timer_pausar_tarefa").map((r) => r.body), [{ p_task_id: "t-1", p_member_id: MEMBER.id }]);
    assert.equal(page.tracker.calls("timer_pause").length, 0);
    assert.deepEqual(page.tracker.open.map((o) => o.task_id), ["t-2"]);
    assert.equal(page.$("menu").hidden, true);
    page.close();
  });
});

test("overlapping openings fill the menu once; a menu dismissed while loading stays closed", async (t) => {
  await t.test("two openings: the later answer wins whatever the order of the answers", async () => {
    const page = await loadPanel({ storage: { member_id: MEMBER.id } });
    const first = held();
    page.tracker.override("timer_minhas_tarefas", () => first.promise.then(() => [task(1, "Velho")]));
    page.window.abrirMenuTarefas(10);
    await page.settle();
    page.tracker.override("timer_minhas_tarefas", () => [task(2, "Novo")]);
    await openMenu(page, 20);
    first.release();
    await page.settle();
    await page.frame();
    assert.deepEqual(structure(page), [["cab", "NOVO"], ["item", "#2 Tarefa 2"], ...END]);
    page.close();
  });
  await t.test("Escape before the answer", async () => {
    const page = await loadPanel({ storage: { member_id: MEMBER.id } });
    const answer = held();
    page.tracker.override("timer_minhas_tarefas", () => answer.promise.then(() => [task(1, "X")]));
    page.window.abrirMenuTarefas(10);
    await page.settle();
    page.window.dispatchEvent(new page.window.KeyboardEvent("keydown", { key: "Escape" }));
    answer.release();
    await page.settle();
    await page.frame();
    assert.equal(page.$("menu").hidden, true);
    assert.equal(page.$("menu").children.length, 0);
    page.close();
  });
  await t.test("a notice shown before the answer: no menu behind it, the window keeps the notice's size", async () => {
    const page = await loadPanel({ storage: { member_id: MEMBER.id } });
    const answer = held();
    page.tracker.override("timer_minhas_tarefas", () => answer.promise.then(() => [task(1, "X")]));
    page.window.abrirMenuTarefas(10);
    await page.settle();
    page.window.avisar("pronto");
    await page.frame();
    const sizes = page.bridge.sizes().length;
    answer.release();
    await page.settle();
    await page.frame();
    assert.equal(page.$("menu").hidden, true);
    assert.equal(page.bridge.sizes().length, sizes, "no size request while the notice is open");
    page.$("dlgSim").click();
    await page.settle();
    assert.deepEqual(page.bridge.sizes().at(-1), [360, 92]);
    page.close();
  });
});

test("dismissing the menus", async (t) => {
  const page = await loadPanel({ storage: { member_id: MEMBER.id }, tasks: [task(1, "X")] });
  const $ = page.$;
  const calls = () => page.tracker.calls("timer_minhas_tarefas").length;

  await t.test("a right-click opens the menu and the web view's own menu never shows", async () => {
    const e = await rightClick(page, $("lblTarefa"), 77);
    assert.equal(e.defaultPrevented, true);
    assert.equal($("menu").hidden, false);
  });
  await t.test("a right-click inside the open menu closes it and opens nothing", async () => {
    const before = calls();
    const e = await rightClick(page, $("menu").querySelector(".item"));
    assert.equal(e.defaultPrevented, true);
    assert.equal($("menu").hidden, true);
    assert.equal(calls(), before);
  });
  await t.test("a right-click outside the open menu opens it again where the pointer is", async () => {
    await rightClick(page, $("lblTarefa"));
    const before = calls();
    await rightClick(page, $("painel"));
    assert.equal($("menu").hidden, false);
    assert.equal(calls(), before + 1);
  });
  await t.test("Escape closes it", async () => {
    page.window.dispatchEvent(new page.window.KeyboardEvent("keydown", { key: "Escape" }));
    assert.equal($("menu").hidden, true);
  });
  await t.test("a press outside closes it; a press inside or on Revisão does not", async () => {
    await rightClick(page, $("lblTarefa"));
    mouse(page, "pointerdown", $("menu").querySelector(".cab"));
    assert.equal($("menu").hidden, false);
    mouse(page, "pointerdown", $("btnRevisao"));
    assert.equal($("menu").hidden, false);
    mouse(page, "pointerdown", $("lblTempo"));
    assert.equal($("menu").hidden, true);
  });
  await t.test("pressing the main button with the menu open closes the menu and the button acts", async () => {
    await rightClick(page, $("lblTarefa"));
    mouse(page, "pointerdown", $("btnPrincipal"), { button: 0 });
    $("btnPrincipal").click();
    await page.settle();
    assert.equal($("menu").hidden, true);
    assert.deepEqual(page.tracker.calls("timer_start").map((r) => r.body.p_task_id), ["t-1"]);
  });
  await t.test("Escape with nothing open asks for the normal size again; with a dialog open it changes nothing", async () => {
    const sizes = page.bridge.sizes().length;
    page.window.dispatchEvent(new page.window.KeyboardEvent("keydown", { key: "Escape" }));
    assert.equal(page.bridge.sizes().length, sizes + 1);
    page.window.avisar("aberto");
    await page.frame();
    const withDialog = page.bridge.sizes().length;
    page.window.dispatchEvent(new page.window.KeyboardEvent("keydown", { key: "Escape" }));
    const before = calls();
    const e = await rightClick(page, $("modalDlg"));
    assert.equal(e.defaultPrevented, true);
    assert.equal($("modalDlg").hidden, false, "the dialog closes only through its buttons");
    // Nothing opens behind the dialog, and its window keeps its size.
    assert.equal(calls(), before);
    assert.equal($("menu").hidden, true);
    assert.equal(page.bridge.sizes().length, withDialog);
    $("dlgSim").click();
    await page.settle();
    assert.deepEqual(page.bridge.sizes().at(-1), [360, 92]);
  });
  page.close();
});
