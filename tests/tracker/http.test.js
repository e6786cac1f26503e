'use strict';
// The REST front: CORS, the key check, the answer shapes the panel relies on, and requests that
// try to smuggle SQL through names.
const test = require('node:test');
const assert = require('node:assert/strict');
const { KEY, URL_BASE, connect, api, rpc, fixture } = require('./lib');

let db;
test.before(async () => { db = await connect(); });
test.after(async () => { await db.end(); });

test('a preflight is answered without a key and allows what the panel sends', async () => {
  const res = await fetch(`${URL_BASE}/rest/v1/rpc/timer_status`, {
    method: 'OPTIONS',
    headers: {
      Origin: 'zelkora://app',
      'Access-Control-Request-Method': 'POST',
      'Access-Control-Request-Headers': 'apikey,authorization,content-type',
    },
  });
  assert.equal(res.status, 200);
  assert.equal(res.headers.get('access-control-allow-origin'), '*');
  assert.equal(res.headers.get('access-control-allow-headers'), 'apikey,authorization,content-type');
  assert.match(res.headers.get('access-control-allow-methods'), /GET, POST, OPTIONS/);
  assert.ok(Number(res.headers.get('access-control-max-age')) > 0);
});

test('requests without the right key get 401 with a JSON error', async () => {
  const cases = [
    {},
    { apikey: 'wrong' },
    { apikey: KEY.slice(0, -1) },
    { apikey: `${KEY}x` },
    { apikey: KEY, Authorization: 'Bearer wrong' },
    { apikey: KEY, Authorization: KEY },
    { Authorization: `Bearer ${KEY}` },
  ];
  for (const headers of cases) {
    for (const [path, method] of [['/rest/v1/rpc/timer_status', 'POST'], ['/rest/v1/members_safe', 'GET']]) {
      const res = await api(path, { method, headers, body: method === 'POST' ? {} : undefined });
      assert.equal(res.status, 401, JSON.stringify(headers));
      assert.equal(res.headers.get('access-control-allow-origin'), '*');
      assert.equal(res.json.message, 'Invalid API key');
    }
  }
  // apikey alone, without Authorization, is enough.
  const ok = await api('/rest/v1/members_safe', { method: 'GET', headers: { apikey: KEY } });
  assert.equal(ok.status, 200);
});

test('answers have the shapes the panel relies on', async () => {
  const { members: [m, rev], tasks: [t, u] } = await fixture(db, { members: 2, tasks: [{}, {}] });

  let res = await rpc('timer_start', { p_task_id: t.id, p_member_id: m });
  assert.deepEqual([res.status, res.text], [204, '']);
  res = await rpc('timer_status', { p_member_id: m });
  assert.equal(res.status, 200);
  assert.match(res.headers.get('content-type'), /application\/json/);
  assert.deepEqual(Object.keys(res.json[0]).sort(),
    ['segundos_agora', 'segundos_total', 'task_id', 'task_number', 'titulo']);
  assert.equal(res.json[0].task_id, t.id);
  res = await rpc('timer_minhas_tarefas', { p_member_id: m });
  assert.deepEqual(Object.keys(res.json[0]).sort(), ['correndo', 'papel', 'produto', 'revisores',
    'status', 'task_id', 'task_number', 'titulo', 'tracked_seconds']);
  res = await rpc('timer_status', { p_member_id: rev });
  assert.deepEqual([res.status, res.text], [200, '[]']);

  res = await rpc('task_enviar_revisao', { p_task_id: u.id, p_revisores: [rev] });
  assert.equal(res.status, 204);
  res = await rpc('task_finalizar', { p_task_id: t.id });
  assert.equal(res.status, 200);
  assert.deepEqual(res.json, { horas: 0, registro_pendente: true });

  res = await api('/rest/v1/notifications', {
    body: { recipient_id: rev, type: 'task_review_requested', task_id: u.id, message: 'M enviou a tarefa.' },
  });
  assert.deepEqual([res.status, res.text], [201, '']);
  res = await api('/rest/v1/task_audit_log', {
    body: { task_id: t.id, action: 'status_changed', details: { comment: 'Concluida pela janelinha do zeridizora' } },
  });
  assert.equal(res.status, 201);
  const { rows } = await db.query('select action, details from task_audit_log where task_id = $1', [t.id]);
  assert.deepEqual(rows, [{ action: 'status_changed', details: { comment: 'Concluida pela janelinha do zeridizora' } }]);

  res = await api('/rest/v1/members_safe?select=id,name,role&order=name', { method: 'GET' });
  assert.equal(res.status, 200);
  const names = res.json.map((r) => r.name);
  assert.deepEqual(names, [...names].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0)));
  assert.deepEqual(Object.keys(res.json[0]), ['id', 'name', 'role']);
  res = await api('/rest/v1/members_safe?select=name&order=name.desc&limit=2', { method: 'GET' });
  assert.deepEqual(res.json.map((r) => r.name), [...names].reverse().slice(0, 2));
});

test('errors map to PostgREST statuses with a JSON body', async () => {
  const { members: [m], tasks: [t] } = await fixture(db, { tasks: [{ status: 'Concluído' }] });
  const cases = [
    ['unknown function', () => rpc('no_such_function', {}), 404, 'PGRST202'],
    ['missing argument', () => rpc('timer_start', { p_member_id: m }), 404, 'PGRST202'],
    ['extra argument', () => rpc('timer_pause', { p_member_id: m, p_x: 1 }), 404, 'PGRST202'],
    ['not granted', () => rpc('gen_random_uuid', {}), 404, 'PGRST202'],
    ['raised by the procedure', () => rpc('timer_start', { p_task_id: t.id, p_member_id: m }), 400, 'P0001'],
    ['bad uuid', () => rpc('timer_status', { p_member_id: 'abc' }), 400, '22P02'],
    ['not JSON', () => api('/rest/v1/rpc/timer_status', { body: '{"p_member_id": ' }), 400, 'PGRST102'],
    ['JSON array', () => api('/rest/v1/rpc/timer_status', { body: '[1]' }), 400, 'PGRST102'],
    ['too deep', () => api('/rest/v1/rpc/timer_status', { body: `{"a":${'['.repeat(100)}${']'.repeat(100)}}` }), 400, 'PGRST102'],
    ['too large', () => api('/rest/v1/rpc/timer_status', { body: JSON.stringify({ p_member_id: 'x'.repeat(2 << 20) }) }), 400, 'PGRST102'],
    ['unknown table', () => api('/rest/v1/no_such_table', { method: 'GET' }), 404, 'PGRST205'],
    ['table not readable', () => api('/rest/v1/members', { method: 'GET' }), 401, '42501'],
    ['unknown column', () => api('/rest/v1/members_safe?select=email', { method: 'GET' }), 400, '42703'],
    ['unknown parameter', () => api('/rest/v1/members_safe?name=eq.x', { method: 'GET' }), 400, 'PGRST100'],
    ['insert refused by policy', () => api('/rest/v1/task_audit_log', { body: { task_id: t.id, action: 'x', details: {} } }), 401, '42501'],
    ['insert into unknown row', () => api('/rest/v1/notifications', { body: { recipient_id: m, type: 'task_review_requested', task_id: '00000000-0000-4000-8000-000000000000', message: 'x' } }), 409, '23503'],
    ['insert not granted', () => api('/rest/v1/tasks', { body: { title: 'x' } }), 401, '42501'],
    ['empty row', () => api('/rest/v1/task_audit_log', { body: {} }), 400, 'PGRST102'],
    ['unknown method', () => api('/rest/v1/tasks', { method: 'DELETE' }), 405, 'PGRST117'],
    ['outside the API', () => api('/elsewhere', { method: 'GET' }), 404, 'PGRST125'],
  ];
  for (const [name, send, status, code] of cases) {
    const res = await send();
    assert.equal(res.status, status, `${name}: ${res.text}`);
    assert.equal(res.json?.code, code, name);
    assert.deepEqual(Object.keys(res.json).sort(), ['code', 'details', 'hint', 'message'], name);
    assert.equal(res.headers.get('access-control-allow-origin'), '*', name);
  }
});

test('SQL in a function, table, column, select or order name changes nothing', async () => {
  const { members: [m], tasks: [t] } = await fixture(db, { tasks: [{}] });
  const counts = async () => (await db.query(
    `select (select count(*) from members) m, (select count(*) from tasks) t,
            (select count(*) from task_audit_log) a, (select count(*) from task_time_entries) e`)).rows[0];
  const before = await counts();
  const drop = encodeURIComponent('; delete from task_time_entries; --');
  const attempts = [
    () => api(`/rest/v1/rpc/timer_pause${drop}`, { body: { p_member_id: m } }),
    () => api(`/rest/v1/rpc/${encodeURIComponent('timer_pause"(null); delete from tasks; --')}`, { body: {} }),
    () => api('/rest/v1/rpc/timer_pause', { body: { 'p_member_id uuid); delete from tasks; --': m } }),
    () => api(`/rest/v1/task_audit_log${drop}`, { body: { task_id: t.id, action: 'status_changed', details: { comment: 'x' } } }),
    () => api('/rest/v1/task_audit_log', { body: { task_id: t.id, 'action") select 1; delete from tasks; --': 'x' } }),
    () => api(`/rest/v1/members_safe?select=${encodeURIComponent('id,(select email from members)')}`, { method: 'GET' }),
    () => api(`/rest/v1/members_safe?select=${encodeURIComponent('id from members; --')}`, { method: 'GET' }),
    () => api(`/rest/v1/members_safe?order=${encodeURIComponent('name; delete from tasks')}`, { method: 'GET' }),
    () => api(`/rest/v1/members_safe?order=${encodeURIComponent('name.desc, (select 1)')}`, { method: 'GET' }),
    () => api(`/rest/v1/members_safe?limit=${encodeURIComponent('1; delete from tasks')}`, { method: 'GET' }),
    () => api(`/rest/v1/${encodeURIComponent('members_safe"; delete from tasks; --')}`, { method: 'GET' }),
  ];
  for (const attempt of attempts) {
    const res = await attempt();
    assert.ok(res.status >= 400 && res.status < 500, `${res.status} ${res.text}`);
  }
  assert.deepEqual(await counts(), before);
});

test('a value that looks like SQL is stored as text', async () => {
  const { members: [m], tasks: [t] } = await fixture(db, { tasks: [{}] });
  const message = "x'); delete from tasks; --";
  const res = await api('/rest/v1/notifications', {
    body: { recipient_id: m, type: 'task_review_requested', task_id: t.id, message },
  });
  assert.equal(res.status, 201);
  const { rows } = await db.query('select message from notifications where task_id = $1', [t.id]);
  assert.deepEqual(rows, [{ message }]);
});

test('functions created after the front started are found', async () => {
  await db.query(`create function public.zz_probe() returns int language sql as 'select 7';
                  grant execute on function public.zz_probe() to anon`);
  try {
    await new Promise((r) => setTimeout(r, 1100));
    const res = await rpc('zz_probe');
    assert.deepEqual([res.status, res.json], [200, 7]);
  } finally {
    await db.query('drop function public.zz_probe()');
  }
});

test('requests survive the database dropping the pooled connections', async () => {
  const { members: [m] } = await fixture(db);
  // Several requests at once, so that more than one pooled connection exists.
  await Promise.all(Array.from({ length: 6 }, () => rpc('timer_status', { p_member_id: m })));
  const { rows } = await db.query(
    "select count(pg_terminate_backend(pid))::int as n from pg_stat_activity where usename = 'authenticator'");
  assert.ok(rows[0].n >= 1);
  for (let i = 0; i < 3; i++) {
    const res = await rpc('timer_status', { p_member_id: m });
    assert.deepEqual([res.status, res.text], [200, '[]']);
  }
});
