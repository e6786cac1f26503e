'use strict';
// Shared helpers of the tracker tests: a superuser database session, requests to the front,
// and small fixtures of members and tasks with fresh ids (so the test files never depend on the
// demo data or on each other).
const { Client } = require('pg');
const { randomUUID } = require('node:crypto');

const URL_BASE = process.env.ZELKORA_TRACKER_URL;
const KEY = process.env.ZELKORA_TRACKER_KEY;

function conninfo() {
  const text = process.env.ZELKORA_PG_CONNINFO;
  if (!text) throw new Error('ZELKORA_PG_CONNINFO is not set: run through tests/tracker/run');
  const cfg = {};
  for (const part of text.trim().split(/\s+/)) {
    const [k, v] = part.split('=');
    cfg[{ host: 'host', port: 'port', user: 'user', dbname: 'database' }[k]] = v;
  }
  cfg.port = Number(cfg.port);
  return cfg;
}

async function connect() {
  const client = new Client(conninfo());
  await client.connect();
  return client;
}

// Runs fn(client) in a transaction as the role every panel request uses, then rolls back.
async function asAnon(client, fn) {
  await client.query('begin; set local role anon');
  try {
    return await fn(client);
  } finally {
    await client.query('rollback');
  }
}

// A request to the front with the right key unless headers say otherwise.
async function api(path, { method = 'POST', body, headers } = {}) {
  const h = headers ?? { apikey: KEY, Authorization: `Bearer ${KEY}` };
  const init = { method, headers: { ...h } };
  if (body !== undefined) {
    init.headers['Content-Type'] = 'application/json';
    init.body = typeof body === 'string' ? body : JSON.stringify(body);
  }
  const res = await fetch(`${URL_BASE}${path}`, init);
  const text = await res.text();
  let json;
  try {
    json = text ? JSON.parse(text) : undefined;
  } catch {
    json = undefined;
  }
  return { status: res.status, headers: res.headers, text, json };
}

const rpc = (name, args) => api(`/rest/v1/rpc/${name}`, { body: args ?? {} });

// Members and tasks for one test: fixture(db, { members: 2, tasks: [{ status, product,
// workers: [0], reviewers: [1], record }] }) gives { members: [id...], tasks: [{ id, number }] }.
async function fixture(db, { members = 1, tasks = [] } = {}) {
  const tag = randomUUID().slice(0, 8);
  const memberIds = [];
  for (let i = 0; i < members; i++) {
    const id = randomUUID();
    await db.query('insert into members (id, name, role, email) values ($1, $2, $3, $4)', [
      id, `M${i} ${tag}`, 'Teste', `m${i}.${tag}@example.test`,
    ]);
    memberIds.push(id);
  }
  const taskRows = [];
  for (const [i, t] of tasks.entries()) {
    const { rows } = await db.query(
      `insert into tasks (title, status, product, work_record) values ($1, $2, $3, $4)
       returning id, number`,
      [t.title ?? `T${i} ${tag}`, t.status ?? 'Em Andamento', t.product ?? null, t.record ?? null]);
    for (const w of t.workers ?? [0]) {
      await db.query("insert into task_members values ($1, $2, 'responsavel')", [rows[0].id, memberIds[w]]);
    }
    for (const r of t.reviewers ?? []) {
      await db.query("insert into task_members values ($1, $2, 'revisor')", [rows[0].id, memberIds[r]]);
    }
    taskRows.push(rows[0]);
  }
  return { members: memberIds, tasks: taskRows };
}

// A closed segment of exactly `seconds` that ended `agoSeconds` ago.
async function pastSegment(db, taskId, memberId, seconds, agoSeconds = 3600) {
  await db.query(
    `insert into task_time_entries (task_id, member_id, started_at, ended_at)
     values ($1, $2, now() - make_interval(secs => $3::float8 + $4::float8),
             now() - make_interval(secs => $4::float8))`,
    [taskId, memberId, seconds, agoSeconds]);
}

module.exports = { KEY, URL_BASE, connect, asAnon, api, rpc, fixture, pastSegment, randomUUID };
