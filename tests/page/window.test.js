// Window fitting: the normal size, and the window grown around dialogs and menus.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { loadPanel, MEMBER } = require("./harness");

const member = { member_id: MEMBER.id };

/** jsdom lays nothing out: give an element the measurements a browser would. */
function measure(el, sizes) {
  for (const [k, v] of Object.entries(sizes)) Object.defineProperty(el, k, { value: v, configurable: true });
}

test("the normal size follows podeFechar and is asked only when it changes", async () => {
  const page = await loadPanel({ storage: member });
  page.tracker.startTimer("t-12");
  await page.call("togglePrincipal"); // running: nothing to conclude
  await page.advance(5000);
  assert.deepEqual(page.bridge.sizes(), [[360, 92]]);
  await page.call("togglePrincipal"); // paused with a last task: conclude possible
  await page.advance(5000);
  assert.deepEqual(page.bridge.sizes(), [[360, 92], [360, 138]]);
  page.tracker.offline = true; // the tracker goes away while paused
  await page.advance(20000);
  assert.deepEqual(page.bridge.sizes().at(-1), [360, 92]);
  assert.equal(page.bridge.sizes().length, 3);
  assert.equal(page.$("painel").classList.contains("sem-fechar"), true);
  page.close();
});

test("nothing is resized while a dialog is open; closing it gives the normal size at once", async () => {
  const page = await loadPanel({ storage: member });
  page.tracker.startTimer("t-12");
  await page.advance(21000);
  const dlg = page.$("modalDlg");
  dlg.hidden = false;
  page.window.janelaParaModal(true);
  await page.frame();
  const opened = page.bridge.sizes().length;
  await page.call("togglePrincipal"); // the state changes under the dialog
  await page.advance(3000);
  assert.equal(page.bridge.sizes().length, opened);
  dlg.hidden = true;
  page.window.janelaParaModal(false);
  assert.deepEqual(page.bridge.sizes().at(-1), [360, 138], "asked before the first wait");
  page.close();
});

test("a dialog's window is min(520, max(150, B + 40))", async (t) => {
  const cases = [
    { name: "box of 100", box: 100, want: 150 },
    { name: "box of 200", box: 200, want: 240 },
    { name: "box of 480", box: 480, want: 520 },
    { name: "box capped by the small window, its middle band scrolling", box: 76, hidden: 150, want: 266 },
    { name: "no visible box", box: null, want: 260 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await loadPanel({ storage: member });
      const dlg = page.$("modalDlg");
      if (c.box !== null) {
        dlg.hidden = false;
        measure(page.$("dlgBox"), { offsetHeight: c.box });
        measure(dlg.querySelector(".modal-conteudo"), { scrollHeight: 40 + (c.hidden || 0), clientHeight: 40 });
      }
      page.window.janelaParaModal(true);
      await page.frame();
      assert.deepEqual(page.bridge.sizes().at(-1), [360, c.want]);
      page.close();
    });
  }
});

test("the member dialog comes before the general one when both show", async () => {
  const page = await loadPanel({ storage: member });
  page.$("modalMembro").hidden = false;
  page.$("modalDlg").hidden = false;
  measure(page.$("modalMembro").querySelector(".modal-box"), { offsetHeight: 300 });
  measure(page.$("dlgBox"), { offsetHeight: 100 });
  page.window.janelaParaModal(true);
  await page.frame();
  assert.deepEqual(page.bridge.sizes().at(-1), [360, 340]);
  page.close();
});

test("a menu's window is min(600, P + M + 14), P 128 when the panel measures 0", async (t) => {
  const cases = [
    { name: "full menu under the tall panel", panel: 138, menu: 430, want: 582 },
    { name: "panel measuring 0", panel: 0, menu: 100, want: 242 },
    { name: "capped", panel: 138, menu: 500, want: 600 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await loadPanel({ storage: member });
      const menu = page.$("menu");
      menu.hidden = false;
      measure(page.$("painel"), { offsetHeight: c.panel });
      measure(menu, { offsetHeight: c.menu });
      const done = page.window.janelaParaPopup(menu);
      await page.frame();
      await done;
      assert.deepEqual(page.bridge.sizes().at(-1), [360, c.want]);
      page.close();
    });
  }
});

test("a menu is placed under the panel, inside the window", async (t) => {
  const cases = [
    { name: "x = 0", x: 0, width: 270, panel: 138, left: "4px", top: "142px" },
    { name: "width 270 at x = 300", x: 300, width: 270, panel: 138, left: "86px", top: "142px" },
    { name: "in the middle, panel measuring 0", x: 40, width: 270, panel: 0, left: "40px", top: "132px" },
  ];
  const page = await loadPanel({ bridge: false, storage: member });
  for (const c of cases) {
    await t.test(c.name, () => {
      const menu = page.$("menuRev");
      menu.hidden = true;
      measure(menu, { offsetWidth: c.width });
      measure(page.$("painel"), { offsetHeight: c.panel });
      page.window.posicionarPopup(menu, c.x);
      assert.equal(menu.hidden, false);
      assert.equal(menu.style.left, c.left);
      assert.equal(menu.style.top, c.top);
    });
  }
  page.close();
});

test("without the bridge nothing is sized and closing a dialog does not repaint", async () => {
  const page = await loadPanel({ bridge: false, storage: member });
  page.$("lblTempo").textContent = "marca";
  await page.window.janelaParaModal(false);
  await page.window.janelaParaPopup(page.$("menu"));
  assert.equal(page.$("lblTempo").textContent, "marca");
  assert.equal(page.get("ultimoPodeFechar"), false, "the normal-size rule still records its value");
  page.close();
});

test("a refused size is ignored", async () => {
  const page = await loadPanel({
    storage: member,
    bridge: { setSize: () => Promise.reject(new Error("Command plugin:window|set_size not allowed by ACL")) },
  });
  page.tracker.startTimer("t-12");
  await page.call("togglePrincipal");
  await page.advance(2000);
  assert.equal(page.$("btnPrincipal").textContent, "Pausar");
  assert.deepEqual(page.errors, []);
  page.close();
});
