// First run (the member choice) and pinning.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { loadPanel, MEMBER, MEMBERS } = require("./harness");

function storageOf(page) {
  const ls = page.window.localStorage;
  return Object.fromEntries(["member_id", "member_name", "produto", "fixada"].filter((k) => ls.getItem(k) !== null).map((k) => [k, ls.getItem(k)]));
}

test("first run: the team is listed as name, two blanks, role; Começar takes the selected member", async (t) => {
  const cases = [
    { name: "untouched list chooses the first by name", pick: null, want: MEMBERS[0] },
    { name: "another member picked", pick: MEMBERS[2].id, want: MEMBERS[2] },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await loadPanel();
      const sel = page.$("selMembro");
      assert.equal(page.$("modalMembro").hidden, false);
      assert.equal(page.$("erroMembro").hidden, true);
      assert.deepEqual(Array.from(sel.options, (o) => [o.value, o.textContent]), MEMBERS.map((m) => [m.id, `${m.name}  (${m.role})`]));
      assert.equal(page.tracker.calls("timer_status").length, 0, "no status before the choice");
      await page.frame();
      assert.deepEqual(page.bridge.sizes(), [[360, 150]], "the window grew around the dialog");
      if (c.pick) sel.value = c.pick;
      page.$("btnComecar").click();
      await page.settle();
      assert.equal(page.$("modalMembro").hidden, true);
      assert.deepEqual(storageOf(page), { member_id: c.want.id, member_name: c.want.name, produto: "", fixada: "0" });
      assert.deepEqual(page.tracker.calls("timer_status").map((r) => r.body), [{ p_member_id: c.want.id }]);
      assert.deepEqual(page.bridge.sizes().at(-1), [360, 92]);
      await page.advance(20000);
      assert.equal(page.tracker.calls("timer_status").length, 2, "the refresh runs");
      page.close();
    });
  }
});

test("first run with the team unreadable: the error line, and nothing else starts", async (t) => {
  const cases = [
    { name: "error status", reply: (T) => T.reply({ status: 503, text: "fora do ar" }), line: "Nao consegui falar com o ZELKORA: nao consegui listar a equipe" },
    { name: "network error", reply: (T) => T.NETWORK, line: "Nao consegui falar com o ZELKORA: Failed to fetch" },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const tracker = require("./harness").createTracker();
      tracker.override("members_safe", () => c.reply(tracker));
      const page = await loadPanel({ tracker });
      assert.equal(page.$("modalMembro").hidden, false);
      assert.equal(page.$("erroMembro").hidden, false);
      assert.equal(page.$("erroMembro").textContent, c.line);
      assert.equal(page.$("selMembro").options.length, 0);
      await page.advance(60000);
      assert.equal(page.tracker.calls("timer_status").length, 0);
      assert.equal(page.$("lblTarefa").textContent, "Nenhuma tarefa (botão direito escolhe)");
      assert.equal(page.$("lblTempo").textContent, "--:--");
      page.close();
    });
  }
});

test("after a failed first run, Começar tries again and the start goes on", async () => {
  const tracker = require("./harness").createTracker();
  tracker.offline = true;
  const page = await loadPanel({ tracker });
  tracker.offline = false;
  page.$("btnComecar").click();
  await page.settle();
  assert.equal(page.$("erroMembro").hidden, true);
  assert.equal(page.$("selMembro").options.length, MEMBERS.length);
  page.$("btnComecar").click();
  await page.settle();
  assert.equal(page.$("modalMembro").hidden, true);
  assert.equal(page.tracker.calls("timer_status").length, 1);
  page.close();
});

test("an empty team leaves Começar without effect", async () => {
  const page = await loadPanel({ members: [] });
  page.$("btnComecar").click();
  await page.settle();
  assert.equal(page.$("modalMembro").hidden, false);
  assert.equal(page.get("cfg").member_id, null);
  page.close();
});

test("minutes spent choosing the member are no sleep: a running timer is not paused", async () => {
  const page = await loadPanel();
  page.tracker.startTimer("t-12");
  page.clock.jump(10 * 60 * 1000);
  page.$("btnComecar").click();
  await page.settle();
  await page.advance(3000);
  assert.equal(page.tracker.calls("timer_pause").length, 0);
  assert.equal(page.$("lblTempo").textContent, "1:10:03");
  page.close();
});

test("the pin toggles the look, the tooltips and the drag regions, and survives a restart", async () => {
  const regions = (page) => ["painel", "lblTarefa", "lblTempo"].map((id) => page.$(id).getAttribute("data-drag-region"));
  const page = await loadPanel({ storage: { member_id: MEMBER.id } });
  const pin = page.$("btnFixar");
  assert.equal(pin.title, "Solta: pode arrastar. Clique para fixar aqui.");
  assert.deepEqual(regions(page), ["", "", ""]);
  pin.click();
  assert.equal(pin.classList.contains("travada"), true);
  assert.equal(pin.title, "Fixada no lugar. Clique para soltar e poder arrastar.");
  assert.deepEqual(regions(page), [null, null, null]);
  assert.equal(page.window.localStorage.getItem("fixada"), "1");
  assert.equal(pin.textContent, "📌");

  const again = await loadPanel({ storage: storageOf(page) });
  page.close();
  assert.equal(again.$("btnFixar").classList.contains("travada"), true);
  assert.deepEqual(regions(again), [null, null, null]);
  again.$("btnFixar").click();
  assert.equal(again.$("btnFixar").classList.contains("travada"), false);
  assert.deepEqual(regions(again), ["", "", ""]);
  assert.equal(again.window.localStorage.getItem("fixada"), "0");
  again.close();
});
