// The tracker client: request form, the outcome table of rpc, inserir, listarEquipe.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { loadPanel, plain, SETTINGS, MEMBER, MEMBERS } = require("./harness");

const HEADERS = { apikey: SETTINGS.SUPABASE_KEY, Authorization: "Bearer " + SETTINGS.SUPABASE_KEY };
const JSON_HEADERS = { ...HEADERS, "Content-Type": "application/json" };

function parserMessage(text) {
  try {
    JSON.parse(text);
  } catch (e) {
    return e.message;
  }
  throw new Error("parses");
}

test("rpc sends a POST with the key headers and the JSON body, or {} without arguments", async () => {
  const page = await loadPanel({ storage: { member_id: MEMBER.id } });
  await page.window.rpc("timer_start", { p_task_id: "t-12", p_member_id: MEMBER.id });
  await page.window.rpc("timer_pause");
  const [start, pause] = page.tracker.requests.slice(-2);
  assert.equal(start.url, SETTINGS.SUPABASE_URL + "/rest/v1/rpc/timer_start");
  assert.equal(start.method, "POST");
  assert.deepEqual(start.headers, JSON_HEADERS);
  assert.deepEqual(start.body, { p_task_id: "t-12", p_member_id: MEMBER.id });
  assert.equal(pause.rawBody, "{}");
  page.close();
});

test("rpc records every outcome in online and ultimoErro and never throws", async (t) => {
  const cases = [
    { name: "success, empty body", reply: (T) => T.reply({ status: 200, text: "" }), online: true, erro: "antes", ok: true, dados: null },
    { name: "success, JSON body", reply: () => [{ a: 1 }], online: true, erro: "antes", ok: true, dados: [{ a: 1 }] },
    { name: "success, body not JSON", reply: (T) => T.reply({ status: 200, text: "<html>" }), online: false, erro: parserMessage("<html>"), ok: false },
    { name: "failure status with text", reply: (T) => T.reply({ status: 400, text: '{"message":"nope"}' }), online: false, erro: '{"message":"nope"}', ok: false },
    { name: "failure status, empty body", reply: (T) => T.reply({ status: 503, text: "" }), online: false, erro: "HTTP 503", ok: false },
    { name: "failure status, unreadable body", reply: (T) => T.reply({ status: 500, unreadable: true }), online: false, erro: "HTTP 500", ok: false },
    { name: "network error", reply: (T) => T.NETWORK, online: false, erro: "Failed to fetch", ok: false },
    { name: "success, unreadable body", reply: (T) => T.reply({ status: 200, unreadable: true }), online: false, erro: "body stream failed", ok: false },
    { name: "a thrown value without message", reply: () => { throw "sem rede"; }, online: false, erro: "sem rede", ok: false },
  ];
  const page = await loadPanel({ storage: { member_id: MEMBER.id } });
  for (const c of cases) {
    await t.test(c.name, async () => {
      page.set("online", !c.online);
      page.set("ultimoErro", "antes");
      page.tracker.override("prova", () => c.reply(page.tracker));
      const r = plain(await page.window.rpc("prova", {}));
      assert.deepEqual(r, { ok: c.ok, dados: c.ok ? c.dados : null });
      assert.equal(page.get("online"), c.online);
      assert.equal(page.get("ultimoErro"), c.erro);
    });
  }
  page.close();
});

test("a success after a failure brings online back and keeps the old failure text", async () => {
  const page = await loadPanel({ storage: { member_id: MEMBER.id } });
  page.tracker.override("prova", () => page.tracker.reply({ status: 503 }));
  await page.window.rpc("prova");
  page.tracker.override("prova", () => ({}));
  await page.window.rpc("prova");
  assert.equal(page.get("online"), true);
  assert.equal(page.get("ultimoErro"), "HTTP 503");
  page.close();
});

test("inserir answers whether the row was accepted and never touches online", async (t) => {
  const cases = [
    { name: "accepted, body never read", reply: (T) => T.reply({ status: 201, unreadable: true }), want: true },
    { name: "refused", reply: (T) => T.reply({ status: 409, text: "dup" }), want: false },
    { name: "network error", reply: (T) => T.NETWORK, want: false },
  ];
  const page = await loadPanel({ storage: { member_id: MEMBER.id } });
  for (const c of cases) {
    await t.test(c.name, async () => {
      page.set("online", true);
      page.set("ultimoErro", "");
      page.tracker.override("notifications", () => c.reply(page.tracker));
      assert.equal(await page.window.inserir("notifications", { recipient_id: "x" }), c.want);
      assert.equal(page.get("online"), true);
      assert.equal(page.get("ultimoErro"), "");
      const req = page.tracker.requests.at(-1);
      assert.equal(req.url, SETTINGS.SUPABASE_URL + "/rest/v1/notifications");
      assert.equal(req.method, "POST");
      assert.deepEqual(req.headers, JSON_HEADERS);
      assert.deepEqual(req.body, { recipient_id: "x" });
    });
  }
  page.close();
});

test("listarEquipe reads the team by name with the key headers only", async () => {
  const page = await loadPanel({ storage: { member_id: MEMBER.id } });
  const lista = plain(await page.window.listarEquipe());
  assert.deepEqual(lista.map((m) => m.name), ["Ana Souza", "Osmaro", "Valdrin"]);
  const req = page.tracker.requests.at(-1);
  assert.equal(req.method, "GET");
  assert.equal(req.url, SETTINGS.SUPABASE_URL + "/rest/v1/members_safe?select=id,name,role&order=name");
  assert.deepEqual(req.headers, HEADERS);
  assert.equal(req.rawBody, undefined);
  assert.equal(MEMBERS.length, lista.length);
  page.close();
});

test("listarEquipe throws on every failure and leaves online alone", async (t) => {
  const cases = [
    { name: "400 with a body", reply: (T) => T.reply({ status: 400, text: '{"message":"detalhe"}' }), message: "nao consegui listar a equipe" },
    { name: "401", reply: (T) => T.reply({ status: 401, text: "" }), message: "nao consegui listar a equipe" },
    { name: "503", reply: (T) => T.reply({ status: 503, text: "fora" }), message: "nao consegui listar a equipe" },
    { name: "network error", reply: (T) => T.NETWORK, message: "Failed to fetch" },
    { name: "body not JSON", reply: (T) => T.reply({ status: 200, text: "oops" }), message: parserMessage("oops") },
    { name: "JSON that is no list", reply: () => ({ message: "x" }), message: "nao consegui listar a equipe" },
  ];
  const page = await loadPanel({ storage: { member_id: MEMBER.id } });
  for (const c of cases) {
    await t.test(c.name, async () => {
      page.tracker.override("members_safe", () => c.reply(page.tracker));
      await assert.rejects(page.window.listarEquipe(), (e) => e.message === c.message);
      assert.equal(page.get("online"), true);
    });
  }
  page.close();
});
