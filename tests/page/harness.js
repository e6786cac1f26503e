// Shared fixture for the page unit tests: the real src/index.html, styles.css and
// app.js in jsdom, with a scripted tracker behind `fetch`, a recording host bridge,
// a controllable clock and pre-seeded local storage.
//
//   const { loadPanel } = require("./harness");
//   const page = await loadPanel({ storage: { member_id: MEMBER.id } });
//   page.tracker.startTimer(TASKS[0].task_id);       // service-side state
//   await page.advance(1000);                        // fire timers, let answers land
//   page.$("lblTempo").textContent; page.get("correndo"); page.bridge.sizes();
//   await page.call("togglePrincipal");              // run a page function to its end
//
// loadPanel(options), all optional:
//   storage     local-storage items set before the script runs ({key: text})
//   now         the clock's start, ms since the epoch (default 2026-03-02 12:00 UTC)
//   bridge      true (default): a fake hostBridge; false: no bridge at all (plain
//               browser); or {setSize, minimize, close}: functions replacing the
//               default answers (return a value or a promise; throw/reject to fail)
//   tracker     a Tracker (see createTracker) to share or pre-build; default new one
//   members, tasks   passed to createTracker when no tracker is given
//   beforeParse(window, page)  extra set-up before any page script runs (clipboard...)
//
// The page object:
//   window, document, $(id)     the jsdom window and document
//   get(name) / set(name, v)    read or write a top-level variable of app.js (`let`s
//                               are not window properties, so this evaluates in the page)
//   call(name, ...args)         call a page function, settle, and give its result (an
//                               async one is awaited: for one that waits on a frame
//                               or a held answer, call page.window[name] directly
//                               and drive frame()/advance()/settle() yourself)
//   clock: now, jump(ms)        move the clock without firing timers (a sleep)
//   advance(ms)                 move the clock, firing due timers in order and
//                               settling after each one
//   frame()                     let a pending animation frame run (advance 16 ms)
//   settle()                    let pending promises and tracker answers complete
//   tracker                     the fake tracker (requests, overrides, state)
//   bridge.calls                [["setSize", w, h] | ["minimize"] | ["close"]]
//   bridge.sizes()              the setSize calls as [w, h]
//   closedByPage                true once the page called window.close()
//   errors                      uncaught script errors reported by jsdom
//   logs                        console output of the page ([level, text])
//   close()                     end the jsdom window
// plain(v) turns a value from the page's realm into a plain one for deepStrictEqual.
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const { JSDOM, ResourceLoader, VirtualConsole } = require("jsdom");

const SRC = path.join(__dirname, "..", "..", "src");
const BASE = "http://app.zelkora.test/";

/** Deployment settings the tests pack into app.js. */
const SETTINGS = {
  SUPABASE_URL: "http://tracker.zelkora.test",
  SUPABASE_KEY: "sb_publishable_TestKeyForThePageHarness0000001",
  REV_OSMARO: "6f1c2a10-0000-4000-8000-000000000001",
  REV_VALDRIN: "6f1c2a10-0000-4000-8000-000000000002",
};

const MEMBER = { id: "0b9c7d3e-1111-4000-8000-0000000000aa", name: "Ana Souza", role: "dev" };

const MEMBERS = [
  MEMBER,
  { id: SETTINGS.REV_OSMARO, name: "Osmaro", role: "revisor" },
  { id: SETTINGS.REV_VALDRIN, name: "Valdrin", role: "revisor" },
];

const TASKS = [
  { task_id: "t-12", task_number: 12, titulo: "Ajustar relatório", status: "Em andamento", produto: "Portal", papel: "dev", revisores: "", tracked_seconds: 3600 },
  { task_id: "t-15", task_number: 15, titulo: "Corrigir login", status: "Em andamento", produto: "App", papel: "dev", revisores: "", tracked_seconds: 120 },
  { task_id: "t-20", task_number: 20, titulo: "Revisar <b>PR</b>", status: "Aguardando Revisão", produto: "", papel: "revisor", revisores: "Osmaro", tracked_seconds: 0 },
];

/** app.js with the placeholders replaced; a missing placeholder is a fault. */
function packedScript() {
  let text = fs.readFileSync(path.join(SRC, "app.js"), "utf8");
  for (const [name, value] of Object.entries(SETTINGS)) {
    const placeholder = `"{{${name}}}"`;
    if (!text.includes(placeholder)) throw new Error(`app.js lacks the placeholder ${placeholder}`);
    text = text.split(placeholder).join(JSON.stringify(value));
  }
  return text;
}

class SrcLoader extends ResourceLoader {
  fetch(url) {
    if (!url.startsWith(BASE)) return Promise.reject(new Error(`outside resource refused: ${url}`));
    const name = url.slice(BASE.length);
    if (name === "app.js") return Promise.resolve(Buffer.from(packedScript()));
    return fs.promises.readFile(path.join(SRC, name));
  }
}

// ---- the clock ----

/** Timers and time under the test's control. Intervals fire once per step, as after a sleep. */
function createClock(start) {
  const clock = { now: start, timers: new Map(), seq: 0 };
  clock.add = (fn, delay, repeat) => {
    const id = ++clock.seq;
    const ms = Math.max(0, Number(delay) || 0);
    clock.timers.set(id, { fn, at: clock.now + ms, every: repeat ? Math.max(1, ms) : 0, order: id });
    return id;
  };
  clock.remove = (id) => clock.timers.delete(id);
  clock.jump = (ms) => {
    clock.now += ms;
  };
  clock.next = (limit) => {
    let best = null;
    for (const [id, t] of clock.timers) {
      if (t.at > limit) continue;
      if (!best || t.at < best.t.at || (t.at === best.t.at && t.order < best.t.order)) best = { id, t };
    }
    return best;
  };
  return clock;
}

function installClock(window, clock) {
  const RealDate = window.Date;
  class FakeDate extends RealDate {
    constructor(...args) {
      if (args.length === 0) super(clock.now);
      else super(...args);
    }
    static now() {
      return clock.now;
    }
  }
  window.Date = FakeDate;
  window.setTimeout = (fn, delay) => clock.add(fn, delay, false);
  window.setInterval = (fn, delay) => clock.add(fn, delay, true);
  window.clearTimeout = window.clearInterval = (id) => clock.remove(id);
  window.requestAnimationFrame = (fn) => clock.add(() => fn(clock.now), 16, false);
  window.cancelAnimationFrame = (id) => clock.remove(id);
}

/** Lets promise chains and immediately answered requests complete. */
async function settle(rounds = 12) {
  for (let i = 0; i < rounds; i++) await new Promise((r) => setImmediate(r));
}

// ---- the tracker ----

function networkError() {
  return new TypeError("Failed to fetch");
}

/** A minimal fetch answer: status, text() and json(); `unreadable` makes reading fail. */
function makeResponse({ status = 200, text = "", unreadable = false }) {
  const read = () => (unreadable ? Promise.reject(new TypeError("body stream failed")) : Promise.resolve(text));
  return {
    status,
    ok: status >= 200 && status <= 299,
    text: read,
    json: () => read().then((t) => JSON.parse(t)),
  };
}

/**
 * A scripted tracker that answers like the real one for one member: open segments,
 * tasks, the RPCs, the two tables and the member list. Answers can be replaced per
 * name with override(name, handler): the handler gets (args, request) and returns
 * a reply or a promise of one. Replies: a plain value (200, JSON body), or
 * reply({status, text, unreadable}), or tracker.NETWORK (the request fails).
 * `offline = true` makes every request fail at the network. Every request is kept
 * in `requests` as {method, url, name, headers, body}.
 */
function createTracker({ members = MEMBERS, tasks = TASKS, clock = null } = {}) {
  const tracker = {
    NETWORK: Symbol("network error"),
    members: members.map((m) => ({ ...m })),
    tasks: tasks.map((t) => ({ ...t })),
    open: [], // {task_id, since (ms)}
    audit: [],
    notifications: [],
    requests: [],
    overrides: new Map(),
    offline: false,
    clock,
  };
  const now = () => (tracker.clock ? tracker.clock.now : Date.now());
  const task = (id) => tracker.tasks.find((t) => t.task_id === id);
  const openSeconds = (o) => Math.max(0, Math.floor((now() - o.since) / 1000));
  const close = (o) => {
    const t = task(o.task_id);
    if (t) t.tracked_seconds = Number(t.tracked_seconds) + openSeconds(o);
  };

  tracker.reply = (r) => ({ __reply: true, ...r });
  tracker.override = (name, handler) => tracker.overrides.set(name, handler);
  tracker.clear = (name) => tracker.overrides.delete(name);
  tracker.calls = (name) => tracker.requests.filter((r) => r.name === name);
  /** Opens a segment on a task, `secondsAgo` seconds old. */
  tracker.startTimer = (taskId, secondsAgo = 0) => {
    tracker.open.push({ task_id: taskId, since: now() - secondsAgo * 1000 });
  };

  const rpcs = {
    timer_status: () =>
      tracker.open.map((o) => {
        const t = task(o.task_id) || {};
        const agora = openSeconds(o);
        return {
          task_id: o.task_id,
          task_number: t.task_number,
          titulo: t.titulo,
          segundos_agora: agora,
          segundos_total: Number(t.tracked_seconds || 0) + agora,
        };
      }),
    timer_minhas_tarefas: () =>
      tracker.tasks.map((t) => {
        const o = tracker.open.find((x) => x.task_id === t.task_id);
        return { ...t, correndo: !!o, tracked_seconds: Number(t.tracked_seconds) + (o ? openSeconds(o) : 0) };
      }),
    timer_start: (a) => {
      if (!task(a.p_task_id)) return tracker.reply({ status: 400, text: '{"message":"tarefa inexistente"}' });
      if (!tracker.open.some((o) => o.task_id === a.p_task_id)) tracker.open.push({ task_id: a.p_task_id, since: now() });
      return tracker.reply({ status: 200, text: "" });
    },
    timer_pause: () => {
      tracker.open.forEach(close);
      tracker.open = [];
      return tracker.reply({ status: 200, text: "" });
    },
    timer_pausar_tarefa: (a) => {
      tracker.open.filter((o) => o.task_id === a.p_task_id).forEach(close);
      tracker.open = tracker.open.filter((o) => o.task_id !== a.p_task_id);
      return tracker.reply({ status: 200, text: "" });
    },
    task_finalizar: (a) => {
      const t = task(a.p_task_id);
      if (!t) return tracker.reply({ status: 400, text: '{"message":"tarefa inexistente"}' });
      t.status = "Concluída";
      return { horas: Math.round((Number(t.tracked_seconds) / 3600) * 100) / 100, registro_pendente: false };
    },
    task_enviar_revisao: (a) => {
      const t = task(a.p_task_id);
      if (!t) return tracker.reply({ status: 400, text: '{"message":"tarefa inexistente"}' });
      t.status = "Aguardando Revisão";
      return tracker.reply({ status: 200, text: "" });
    },
  };
  const tables = {
    task_audit_log: (row) => tracker.audit.push(row),
    notifications: (row) => tracker.notifications.push(row),
  };

  async function answer(req) {
    const override = tracker.overrides.get(req.name);
    if (override) return override(req.body, req);
    if (req.method === "GET" && req.name === "members_safe") {
      return [...tracker.members].sort((a, b) => a.name.localeCompare(b.name)).map(({ id, name, role }) => ({ id, name, role }));
    }
    if (req.rpc && rpcs[req.name]) return rpcs[req.name](req.body || {});
    if (!req.rpc && req.method === "POST" && tables[req.name]) {
      tables[req.name](req.body);
      return tracker.reply({ status: 201, text: "" });
    }
    return tracker.reply({ status: 404, text: `{"message":"not found: ${req.name}"}` });
  }

  /** The page's fetch. */
  tracker.fetch = async (url, init = {}) => {
    const u = new URL(url);
    const rest = u.pathname.replace(/^\/rest\/v1\//, "");
    const rpc = rest.startsWith("rpc/");
    let body = null;
    if (typeof init.body === "string") {
      try {
        body = JSON.parse(init.body);
      } catch (_) {
        body = init.body;
      }
    }
    const req = {
      method: (init.method || "GET").toUpperCase(),
      url: String(url),
      origin: u.origin,
      rpc,
      name: rpc ? rest.slice(4) : rest,
      query: u.search,
      headers: { ...(init.headers || {}) },
      rawBody: init.body,
      body,
    };
    tracker.requests.push(req);
    if (tracker.offline) throw networkError();
    const r = await answer(req);
    if (r === tracker.NETWORK) throw networkError();
    if (r && r.__reply) return makeResponse(r);
    return makeResponse({ status: 200, text: r === undefined ? "" : JSON.stringify(r) });
  };
  return tracker;
}

// ---- the host bridge ----

function createBridge(window, overrides) {
  const calls = [];
  const answer = (name, fn, args) => {
    calls.push([name, ...args]);
    try {
      return window.Promise.resolve(fn ? fn(...args) : undefined);
    } catch (e) {
      return window.Promise.reject(e);
    }
  };
  const handle = {
    label: "main",
    setSize: (w, h) => answer("setSize", overrides.setSize, [w, h]),
    minimize: () => answer("minimize", overrides.minimize, []),
    close: () => answer("close", overrides.close, []),
  };
  return {
    calls,
    sizes: () => calls.filter((c) => c[0] === "setSize").map((c) => [c[1], c[2]]),
    object: { thisWindow: () => handle },
  };
}

// ---- loading the page ----

async function loadPanel(options = {}) {
  const clock = createClock(options.now ?? Date.UTC(2026, 2, 2, 12, 0, 0));
  const tracker = options.tracker || createTracker({ members: options.members, tasks: options.tasks });
  tracker.clock = clock;

  const page = { clock, tracker, errors: [], logs: [], closedByPage: false, bridge: null };
  const virtualConsole = new VirtualConsole();
  virtualConsole.on("jsdomError", (e) => page.errors.push(e));
  for (const level of ["log", "info", "warn", "error"]) {
    virtualConsole.on(level, (...args) => page.logs.push([level, args.join(" ")]));
  }

  const html = fs.readFileSync(path.join(SRC, "index.html"), "utf8");
  const dom = new JSDOM(html, {
    url: BASE + "index.html",
    runScripts: "dangerously",
    resources: new SrcLoader(),
    pretendToBeVisual: true,
    virtualConsole,
    beforeParse(window) {
      installClock(window, clock);
      window.fetch = tracker.fetch;
      page.realClose = window.close.bind(window);
      window.close = () => {
        page.closedByPage = true;
      };
      for (const [k, v] of Object.entries(options.storage || {})) window.localStorage.setItem(k, v);
      const bridgeOption = options.bridge ?? true;
      if (bridgeOption) {
        page.bridge = createBridge(window, bridgeOption === true ? {} : bridgeOption);
        window.hostBridge = page.bridge.object;
      }
      if (options.beforeParse) options.beforeParse(window, page);
    },
  });
  const { window } = dom;
  await new Promise((resolve) => {
    if (window.document.readyState === "complete") resolve();
    else window.addEventListener("load", () => resolve());
  });
  await settle();

  Object.assign(page, {
    window,
    document: window.document,
    $: (id) => window.document.getElementById(id),
    get: (name) => window.eval(name),
    set: (name, value) => {
      window.__harnessValue = value;
      window.eval(`${name} = window.__harnessValue`);
      delete window.__harnessValue;
    },
    async call(name, ...args) {
      const result = window[name](...args);
      await settle();
      return result;
    },
    settle,
    async advance(ms) {
      const end = clock.now + ms;
      for (;;) {
        const due = clock.next(end);
        if (!due) break;
        clock.now = Math.max(clock.now, due.t.at);
        if (due.t.every) due.t.at = clock.now + due.t.every;
        else clock.timers.delete(due.id);
        due.t.fn();
        await settle();
      }
      clock.now = end;
      await settle();
    },
    frame: () => page.advance(16),
    /** Ends the jsdom window (the page's own window.close is a recorder). */
    close: () => page.realClose(),
  });
  return page;
}

/** A value from the page's realm as a plain Node value, for deepStrictEqual. */
function plain(value) {
  return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
}

module.exports = { loadPanel, createTracker, settle, plain, SETTINGS, MEMBER, MEMBERS, TASKS };
