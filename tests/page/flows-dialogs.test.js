// The general dialog, its two shorthands and copying.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { loadPanel, MEMBER } = require("./harness");

/** What the dialog shows, as the user sees it. */
function shown(page) {
  const $ = page.$;
  return {
    open: !$("modalDlg").hidden,
    kind: $("dlgBox").className,
    title: $("dlgTitulo").textContent,
    subtitle: $("dlgSubtitulo").textContent,
    text: $("dlgTexto").textContent,
    command: $("dlgComandoBox").hidden ? null : $("dlgComando").textContent,
    buttons: [...($("dlgNao").hidden ? [] : [$("dlgNao").textContent]), $("dlgSim").textContent],
  };
}

/** Records what a promise settles to, without waiting for it. */
function track(promise) {
  const r = { done: false, value: undefined };
  promise.then((v) => Object.assign(r, { done: true, value: v }));
  return r;
}

async function press(page, id) {
  page.$(id).click();
  await page.settle();
}

test("each request shows its texts as plain text with its kind and buttons", async (t) => {
  const page = await loadPanel({ storage: { member_id: MEMBER.id } });
  const w = page.window;
  const cases = [
    {
      name: "confirmar: yes/no, default title",
      open: () => w.confirmar("Apagar <b>tudo</b>?"),
      want: { kind: "modal-box modal--confirm", title: "Confirmar", subtitle: "", text: "Apagar <b>tudo</b>?", command: null, buttons: ["Não", "Sim"] },
    },
    {
      name: "simNao shows Sim whatever okTexto says",
      open: () => w.mostrarDialogo({ tipo: "confirm", titulo: "T", simNao: true, okTexto: "Entendi" }),
      want: { kind: "modal-box modal--confirm", title: "T", subtitle: "", text: "", command: null, buttons: ["Não", "Sim"] },
    },
    {
      name: "avisar: empty title and OK text take their defaults",
      open: () => w.avisar("Feito.", { titulo: "", okTexto: "" }),
      want: { kind: "modal-box modal--success", title: "Pronto", subtitle: "", text: "Feito.", command: null, buttons: ["OK"] },
    },
    {
      name: "an error notice with markup in its title and a command",
      open: () => w.avisar("um\n\ndois", { tipo: "error", titulo: "<i>#57</i>", subtitulo: "S & <s>", comando: "registra e fecha a #57", okTexto: "Entendi" }),
      want: { kind: "modal-box modal--error", title: "<i>#57</i>", subtitle: "S & <s>", text: "um\n\ndois", command: "registra e fecha a #57", buttons: ["Entendi"] },
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const answer = track(c.open());
      await page.settle();
      assert.deepEqual(shown(page), { open: true, ...c.want });
      // Text only: no element was made from the request's fields.
      for (const id of ["dlgTitulo", "dlgSubtitulo", "dlgTexto", "dlgComando"]) assert.equal(page.$(id).children.length, 0);
      await press(page, "dlgSim");
      assert.deepEqual(answer, { done: true, value: true });
      // Back at rest: hidden, "Não" visible again.
      assert.equal(page.$("modalDlg").hidden, true);
      assert.equal(page.$("dlgNao").hidden, false);
    });
  }
  page.close();
});

test("the answer, the window around the dialog and the actions detached after closing", async () => {
  const page = await loadPanel({ storage: { member_id: MEMBER.id } });
  await page.advance(1000);
  const before = page.bridge.sizes().length;
  const answer = track(page.window.confirmar("Seguir?"));
  await page.frame();
  // jsdom measures the box as 0 high: the window takes the 150-pixel floor.
  assert.deepEqual(page.bridge.sizes().slice(before), [[360, 150]]);
  await page.advance(3000); // repaints while open leave the size alone
  assert.equal(page.bridge.sizes().length, before + 1);

  await press(page, "dlgNao");
  assert.deepEqual(answer, { done: true, value: false });
  assert.deepEqual(page.bridge.sizes().slice(before + 1), [[360, 92]]);

  // A stale press after closing answers nothing and opens nothing.
  for (const id of ["dlgSim", "dlgNao", "dlgCopiar"]) page.$(id).click();
  await page.settle();
  assert.equal(page.$("modalDlg").hidden, true);
  assert.deepEqual(page.errors, []);
  page.close();
});

test("a request made while a dialog is open waits its turn; both get their answers", async () => {
  const page = await loadPanel({ storage: { member_id: MEMBER.id } });
  const w = page.window;
  const first = track(w.confirmar("Primeira?", "Um"));
  const second = track(w.avisar("Segunda.", { titulo: "Dois", comando: "registra pro revisor a #9" }));
  await page.settle();
  assert.equal(shown(page).title, "Um");

  await press(page, "dlgSim");
  assert.deepEqual(first, { done: true, value: true });
  assert.equal(second.done, false);
  // After a yes/no question the next notice has a single button.
  assert.deepEqual(shown(page), {
    open: true, kind: "modal-box modal--success", title: "Dois", subtitle: "", text: "Segunda.",
    command: "registra pro revisor a #9", buttons: ["OK"],
  });
  await press(page, "dlgSim");
  assert.deepEqual(second, { done: true, value: true });
  assert.equal(page.$("modalDlg").hidden, true);
  page.close();
});

/** Sets up a clipboard and a copy command that succeed or refuse, and records what they got. */
function copyEnvironment({ clipboard, command, selection = true }) {
  const got = { clipboard: [], command: [] };
  return {
    got,
    beforeParse(window) {
      if (clipboard !== undefined) {
        Object.defineProperty(window.navigator, "clipboard", {
          value: {
            writeText: (t) => (clipboard ? (got.clipboard.push(t), Promise.resolve()) : Promise.reject(new window.Error("NotAllowedError"))),
          },
        });
      }
      if (command !== undefined) {
        window.document.execCommand = (name) => {
          const field = window.document.querySelector("textarea");
          got.command.push([name, field && field.value, field && field.selectionEnd - field.selectionStart]);
          if (command === "throws") throw new window.Error("refused");
          return command;
        };
      }
      if (!selection) window.getSelection = () => null;
    },
  };
}

test("copying tries the clipboard, then the copy command, then selects the text on screen", async (t) => {
  const CMD = "registra e fecha a #57";
  const cases = [
    { name: "clipboard accepts", env: { clipboard: true, command: true }, label: "Copiado", clipboard: [CMD], command: [] },
    { name: "clipboard refuses, command accepts", env: { clipboard: false, command: true }, label: "Copiado", clipboard: [], command: [["copy", CMD, CMD.length]] },
    { name: "no clipboard interface, command refuses", env: { command: false }, label: "Ctrl+C", clipboard: [], command: [["copy", CMD, CMD.length]], selected: CMD },
    { name: "both throw", env: { clipboard: false, command: "throws" }, label: "Ctrl+C", clipboard: [], command: [["copy", CMD, CMD.length]], selected: CMD },
    { name: "nothing works at all", env: { clipboard: false, command: false, selection: false }, label: "Copiado", clipboard: [], command: [["copy", CMD, CMD.length]] },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const env = copyEnvironment(c.env);
      const page = await loadPanel({ storage: { member_id: MEMBER.id }, beforeParse: env.beforeParse });
      page.window.avisar("x", { comando: CMD });
      await page.settle();
      await press(page, "dlgCopiar");
      assert.equal(page.$("dlgCopiar").textContent, c.label);
      assert.deepEqual(env.got, { clipboard: c.clipboard, command: c.command });
      assert.equal(page.document.querySelector("textarea"), null, "the helper field is removed");
      if (c.selected) assert.equal(String(page.window.getSelection()), c.selected);
      // No error is ever shown: the dialog is the same notice.
      assert.equal(page.$("dlgTitulo").textContent, "Pronto");
      await page.advance(1799);
      assert.equal(page.$("dlgCopiar").textContent, c.label);
      await page.advance(1);
      assert.equal(page.$("dlgCopiar").textContent, "Copiar");
      page.close();
    });
  }
});

test("a copy pressed just before closing leaves the next dialog's button reading Copiar", async () => {
  const env = copyEnvironment({ clipboard: true });
  const page = await loadPanel({ storage: { member_id: MEMBER.id }, beforeParse: env.beforeParse });
  page.window.avisar("a", { comando: "um" });
  await page.settle();
  await press(page, "dlgCopiar");
  await page.advance(500);
  await press(page, "dlgSim");
  page.window.avisar("b", { comando: "dois" });
  await page.settle();
  assert.equal(page.$("dlgCopiar").textContent, "Copiar");
  await page.advance(1300); // the first press's return fires now
  assert.equal(page.$("dlgCopiar").textContent, "Copiar");
  assert.equal(page.$("dlgComando").textContent, "dois");
  page.close();
});
