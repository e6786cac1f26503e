// Local settings, run state and the small utilities.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { loadPanel, plain, MEMBER } = require("./harness");

test("settings load once from local storage", async (t) => {
  const cases = [
    { name: "nothing stored", storage: {}, cfg: { member_id: null, member_name: "", produto: "", fixada: false } },
    { name: "an empty member id counts as none", storage: { member_id: "", fixada: "1" }, cfg: { member_id: null, member_name: "", produto: "", fixada: true } },
    { name: "fixada other than 1 is loose", storage: { member_id: MEMBER.id, member_name: "Ana", produto: "Portal", fixada: "true" }, cfg: { member_id: MEMBER.id, member_name: "Ana", produto: "Portal", fixada: false } },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await loadPanel({ storage: c.storage });
      assert.deepEqual(plain(page.get("cfg")), c.cfg);
      page.close();
    });
  }
});

test("salvarCfg writes all four keys and never erases a stored member id", async () => {
  const page = await loadPanel({ storage: { member_id: "", fixada: "0" } });
  const ls = page.window.localStorage;
  ls.setItem("member_id", "guardado");
  page.window.eval('cfg.member_id = null; cfg.member_name = null; cfg.produto = "App"; cfg.fixada = true;');
  page.window.salvarCfg();
  assert.deepEqual(
    ["member_id", "member_name", "produto", "fixada"].map((k) => ls.getItem(k)),
    ["guardado", "", "App", "1"]
  );
  page.window.eval('cfg.member_id = "novo"; cfg.fixada = false;');
  page.window.salvarCfg();
  assert.equal(ls.getItem("member_id"), "novo");
  assert.equal(ls.getItem("fixada"), "0");
  page.close();
});

test("the run state starts as documented", async () => {
  // No member: boot waits at the first-run dialog, so nothing has been read yet.
  const page = await loadPanel({ now: 1_700_000_000_000 });
  const state = {};
  for (const v of ["online", "ultimoErro", "correndo", "emParalelo", "tarefaAtual", "ultimaTarefa", "titulo", "numero", "baseSeg", "inicioMs", "numeros", "ultimoTick", "ultimoPodeFechar", "avisouRevisores", "LARGURA"]) {
    state[v] = page.get(v);
  }
  assert.deepEqual(state, {
    online: true, ultimoErro: "", correndo: false, emParalelo: 0, tarefaAtual: null, ultimaTarefa: null,
    titulo: "Nenhuma tarefa", numero: null, baseSeg: 0, inicioMs: null, numeros: "",
    ultimoTick: 1_700_000_000_000, ultimoPodeFechar: null, avisouRevisores: true, LARGURA: 360,
  });
  page.close();
});

test("esc and tituloCurto", async (t) => {
  const page = await loadPanel({ storage: { member_id: MEMBER.id } });
  const w = page.window;
  await t.test("esc", () => {
    const cases = [
      [null, ""],
      [undefined, ""],
      [0, "0"],
      [`<img src=x onerror="a('&')">`, "&lt;img src=x onerror=&quot;a(&#39;&amp;&#39;)&quot;&gt;"],
    ];
    for (const [input, want] of cases) assert.equal(w.esc(input), want);
  });
  await t.test("tituloCurto", () => {
    const cases = [
      ["", "tarefa"],
      ["Curto", "Curto"],
      ["x".repeat(40), "x".repeat(40)],
      ["y".repeat(41), "y".repeat(40)],
    ];
    for (const [titulo, want] of cases) {
      page.set("titulo", titulo);
      assert.equal(w.tituloCurto(), want);
    }
  });
  page.close();
});

test("without the host bridge the page reads, paints and acts, and sizes nothing", async () => {
  const page = await loadPanel({ bridge: false, storage: { member_id: MEMBER.id } });
  page.tracker.startTimer("t-12", 5);
  await page.advance(20000);
  await page.advance(1000);
  assert.equal(page.get("win"), null);
  assert.match(page.$("lblTarefa").textContent, /#12 Ajustar relatório/);
  await page.call("togglePrincipal");
  assert.equal(page.$("btnPrincipal").textContent, "Retomar");
  assert.equal(page.$("painel").classList.contains("sem-fechar"), false);
  assert.deepEqual(page.errors, []);
  page.close();
});
