'use strict';
// The procedures, invariants and access rules, called directly on the real PostgreSQL.
const test = require('node:test');
const assert = require('node:assert/strict');
const { connect, asAnon, fixture, pastSegment, randomUUID } = require('./lib');

let db;
test.before(async () => { db = await connect(); });
test.after(async () => { await db.end(); });

const call = (sql, params) => db.query(sql, params).then((r) => r.rows);
const status = (m) => call('select * from timer_status($1)', [m]);
const mine = (m) => call('select * from timer_minhas_tarefas($1)', [m]);
const openSegments = (m) =>
  call('select task_id from task_time_entries where member_id = $1 and ended_at is null order by task_id', [m]);

test('start, status and pause keep one open segment per task and count whole seconds', async () => {
  const { members: [m], tasks: [a, b] } = await fixture(db, { tasks: [{}, {}] });
  await pastSegment(db, a.id, m, 90.7);
  await pastSegment(db, a.id, m, 30.5, 7200);
  await call('select timer_start($1, $2)', [a.id, m]);
  await call('select timer_start($1, $2)', [a.id, m]); // idempotent
  await call(`update task_time_entries set started_at = started_at - interval '5 seconds'
               where member_id = $1 and ended_at is null`, [m]);
  await call('select timer_start($1, $2)', [b.id, m]);

  const rows = await status(m);
  assert.deepEqual(rows.map((r) => r.task_id), [b.id, a.id], 'most recently started first');
  const ra = rows[1];
  assert.equal(ra.task_number, a.number);
  assert.ok(Number(ra.segundos_agora) >= 5 && Number(ra.segundos_agora) < 60);
  // 90.7 + 30.5 closed seconds round down to 121 as a whole.
  assert.equal(Number(ra.segundos_total) - Number(ra.segundos_agora), 121);
  assert.equal((await openSegments(m)).length, 2);

  await call('select timer_pausar_tarefa($1, $2)', [b.id, m]);
  assert.deepEqual((await openSegments(m)).map((r) => r.task_id), [a.id]);
  await call('select timer_pause($1)', [m]);
  assert.deepEqual(await openSegments(m), []);
  assert.deepEqual(await status(m), []);
  // Pausing again, or for a member with nothing open, does nothing.
  await call('select timer_pause($1)', [m]);
  await call('select timer_pause($1)', [randomUUID()]);

  const [{ bad }] = await call(
    'select count(*)::int as bad from task_time_entries where member_id = $1 and ended_at < started_at', [m]);
  assert.equal(bad, 0);
});

test('starting refuses unknown members and tasks, concluded tasks and missing arguments', async () => {
  const { members: [m], tasks: [open, done] } = await fixture(db, {
    tasks: [{}, { status: 'Concluído' }],
  });
  const cases = [
    [[open.id, randomUUID()], /Membro nao encontrado/],
    [[randomUUID(), m], /Tarefa nao encontrada/],
    [[done.id, m], new RegExp(`#${done.number} ja esta concluida`)],
    [[null, m], /obrigatorios/],
    [[open.id, null], /obrigatorios/],
  ];
  for (const [args, message] of cases) {
    await assert.rejects(call('select timer_start($1, $2)', args), (e) => {
      assert.equal(e.code, 'P0001');
      assert.match(e.message, message);
      return true;
    });
  }
  assert.deepEqual(await openSegments(m), []);
});

test('reads for an unknown or missing member give empty lists', async () => {
  for (const m of [randomUUID(), null]) {
    assert.deepEqual(await status(m), []);
    assert.deepEqual(await mine(m), []);
  }
});

test('two sessions starting the same task at once leave one open segment', async () => {
  const { members: [m], tasks: [t] } = await fixture(db, { tasks: [{}] });
  const other = await connect();
  try {
    for (let round = 0; round < 10; round++) {
      await Promise.all([
        db.query('select timer_start($1, $2)', [t.id, m]),
        other.query('select timer_start($1, $2)', [t.id, m]),
      ]);
      assert.equal((await openSegments(m)).length, 1);
      await Promise.all([db.query('select timer_pause($1)', [m]), other.query('select timer_pause($1)', [m])]);
      assert.equal((await openSegments(m)).length, 0);
    }
  } finally {
    await other.end();
  }
});

test('a start that waited for a pause of the same member still ends after it began', async () => {
  // The pause's transaction starts first and waits on the member's lock while a start commits;
  // the segment's end must come from the clock after the lock, not from the pause's now().
  const { members: [m], tasks: [t] } = await fixture(db, { tasks: [{}] });
  const starter = await connect();
  const pauser = await connect();
  try {
    await pauser.query('begin');
    await pauser.query('select now()');
    await new Promise((r) => setTimeout(r, 50));
    await starter.query('begin');
    await starter.query('select timer_start($1, $2)', [t.id, m]);
    const pausing = pauser.query('select timer_pause($1)', [m]);
    await new Promise((r) => setTimeout(r, 200));
    await starter.query('commit');
    await pausing;
    await pauser.query('commit');
    assert.deepEqual(await openSegments(m), []);
  } finally {
    await starter.end();
    await pauser.end();
  }
});

test('the member list groups statuses, puts the last worked task first and names reviewers', async () => {
  const { members: [me, rev1, rev2], tasks } = await fixture(db, {
    members: 3,
    tasks: [
      { status: 'A Fazer', product: 'P1' },                                  // 0
      { status: 'Em Andamento', product: 'P2' },                             // 1
      { status: 'Aguardando Revisão', reviewers: [1, 2] },                   // 2 sent by me
      { status: 'Aguardando Revisão', workers: [1], reviewers: [0] },        // 3 for my review
      { status: 'Concluído' },                                               // 4
      { status: 'Em Andamento' },                                            // 5
      { status: 'A Fazer' },                                                 // 6
      { status: 'Em Andamento', workers: [1], reviewers: [0] },              // 7 review ended
    ],
  });
  await pastSegment(db, tasks[1].id, me, 600, 7200);
  await pastSegment(db, tasks[2].id, me, 300, 60);  // sent for review: never the default
  await pastSegment(db, tasks[6].id, me, 100, 1800); // worked on last
  await call('select timer_start($1, $2)', [tasks[5].id, me]);
  await call('select timer_pause($1)', [me]);
  await call(`update task_time_entries set started_at = now() - interval '3 hours',
               ended_at = now() - interval '2 hours 30 minutes' where task_id = $1`, [tasks[5].id]);

  const rows = await mine(me);
  const ids = rows.map((r) => r.task_id);
  assert.deepEqual(new Set(ids), new Set([0, 1, 2, 3, 5, 6].map((i) => tasks[i].id)));
  assert.equal(ids[0], tasks[6].id, 'the task worked on last comes first');
  const statuses = rows.map((r) => r.status);
  for (const s of new Set(statuses)) {
    const first = statuses.indexOf(s);
    const last = statuses.lastIndexOf(s);
    assert.ok(statuses.slice(first, last + 1).every((x) => x === s), `rows of ${s} adjacent`);
  }
  const byId = Object.fromEntries(rows.map((r) => [r.task_id, r]));
  const names = (await call('select name from members where id = any($1) order by name', [[rev1, rev2]]))
    .map((r) => r.name).join(', ');
  assert.deepEqual(
    [byId[tasks[2].id].papel, byId[tasks[2].id].revisores],
    ['responsavel', names]);
  assert.equal(byId[tasks[3].id].papel, 'revisor');
  assert.equal(byId[tasks[1].id].revisores, '');
  assert.equal(byId[tasks[1].id].produto, 'P2');
  assert.equal(byId[tasks[5].id].produto, null);
  assert.equal(Number(byId[tasks[1].id].tracked_seconds), 600);
  assert.equal(Number(byId[tasks[0].id].tracked_seconds), 0);
  assert.ok(rows.every((r) => r.correndo === false));

  await call('select timer_start($1, $2)', [tasks[0].id, me]);
  const after = await mine(me);
  assert.equal(after[0].task_id, tasks[0].id, 'a running task is the latest work');
  assert.equal(after[0].correndo, true);
});

test('timing a task one has no part in makes one its worker', async () => {
  const { members: [owner, helper], tasks: [t] } = await fixture(db, { members: 2, tasks: [{}] });
  await call('select timer_start($1, $2)', [t.id, helper]);
  const rows = await mine(helper);
  assert.deepEqual(rows.map((r) => [r.task_id, r.papel, r.correndo]), [[t.id, 'responsavel', true]]);
  assert.equal((await mine(owner)).length, 1);
});

test('concluding closes every open segment, books all time and flags a missing record', async () => {
  const { members: [a, b], tasks: [t, withRecord, blank] } = await fixture(db, {
    members: 2,
    tasks: [{ workers: [0, 1] }, { record: 'Feito e testado.' }, { record: '   ' }],
  });
  // 3600 + 1818 seconds = 1.505 hours, booked as 1.51.
  await pastSegment(db, t.id, a, 3600);
  await pastSegment(db, t.id, b, 1818);
  await call('select timer_start($1, $2)', [t.id, a]);
  await call('select timer_start($1, $2)', [t.id, b]);
  await call(`update task_time_entries set started_at = clock_timestamp() where task_id = $1 and ended_at is null`, [t.id]);

  const [{ r }] = await call('select task_finalizar($1) as r', [t.id]);
  assert.deepEqual(r, { horas: 1.51, registro_pendente: true });
  const [task] = await call('select status, booked_hours, record_pending, concluded_at from tasks where id = $1', [t.id]);
  assert.equal(task.status, 'Concluído');
  assert.equal(task.booked_hours, '1.51');
  assert.equal(task.record_pending, true);
  assert.ok(task.concluded_at);
  const [{ open }] = await call('select count(*)::int as open from task_time_entries where task_id = $1 and ended_at is null', [t.id]);
  assert.equal(open, 0);
  assert.ok(!(await mine(a)).some((r) => r.task_id === t.id), 'a concluded task leaves the list');

  const [{ r: r2 }] = await call('select task_finalizar($1) as r', [withRecord.id]);
  assert.deepEqual(r2, { horas: 0, registro_pendente: false });
  const [{ r: r3 }] = await call('select task_finalizar($1) as r', [blank.id]);
  assert.equal(r3.registro_pendente, true);

  for (const [id, message] of [[t.id, /ja esta concluida/], [randomUUID(), /Tarefa nao encontrada/]]) {
    await assert.rejects(call('select task_finalizar($1)', [id]), message);
  }
  await assert.rejects(call('select timer_start($1, $2)', [t.id, a]), /ja esta concluida/);
});

test('sending for review sets exactly the given reviewers and checks them first', async () => {
  const { members: [me, r1, r2], tasks: [t, done] } = await fixture(db, {
    members: 3, tasks: [{ reviewers: [1] }, { status: 'Concluído' }],
  });
  await call('select task_enviar_revisao($1, $2)', [t.id, [r2, r2]]);
  const reviewers = async () =>
    (await call("select member_id from task_members where task_id = $1 and papel = 'revisor'", [t.id]))
      .map((r) => r.member_id);
  assert.deepEqual(await reviewers(), [r2]);
  assert.equal((await call('select status from tasks where id = $1', [t.id]))[0].status, 'Aguardando Revisão');
  assert.equal((await mine(r2))[0].papel, 'revisor');
  assert.deepEqual(await mine(r1), []);
  assert.equal((await mine(me))[0].papel, 'responsavel');

  const refused = [
    [[t.id, [r1, randomUUID()]], /Revisor nao encontrado/],
    [[t.id, []], /ao menos um revisor/],
    [[t.id, null], /ids de membros/],
    [[t.id, [r1, null]], /ids de membros/],
    [[done.id, [r1]], /ja esta concluida/],
    [[randomUUID(), [r1]], /Tarefa nao encontrada/],
  ];
  for (const [args, message] of refused) {
    await assert.rejects(call('select task_enviar_revisao($1, $2)', args), message);
  }
  assert.deepEqual(await reviewers(), [r2], 'a refused request changes nothing');
});

test('anon reaches only the seven procedures, members_safe and the panel rows', async () => {
  const fns = await call(`select p.proname, p.prosecdef, p.proconfig
                            from pg_proc p join pg_namespace n on n.oid = p.pronamespace
                           where n.nspname = 'public' and has_function_privilege('anon', p.oid, 'EXECUTE')
                           order by 1`);
  assert.deepEqual(fns.map((f) => f.proname), [
    'task_enviar_revisao', 'task_finalizar', 'timer_minhas_tarefas', 'timer_pausar_tarefa',
    'timer_pause', 'timer_start', 'timer_status']);
  assert.ok(fns.every((f) => f.prosecdef && f.proconfig.includes('search_path=""')));

  const { members: [m, rev], tasks: [t] } = await fixture(db, { members: 2, tasks: [{}] });
  const denied = [
    'select * from members', 'select * from tasks', 'select * from task_time_entries',
    'select * from task_members', 'select * from task_audit_log', 'select * from notifications',
    `update tasks set title = 'x'`, 'delete from task_time_entries', `delete from members`,
    `insert into task_time_entries (task_id, member_id, started_at) values ('${t.id}', '${m}', now())`,
    `insert into task_audit_log (task_id, action, details, created_at) values ('${t.id}', 'status_changed', '{"comment":"x"}', now())`,
  ];
  for (const sql of denied) {
    await asAnon(db, async (c) => {
      await assert.rejects(c.query(sql), (e) => e.code === '42501', sql);
    });
  }
  await asAnon(db, async (c) => {
    const { rows, fields } = await c.query('select * from members_safe');
    assert.deepEqual(fields.map((f) => f.name), ['id', 'name', 'role']);
    assert.ok(rows.some((r) => r.id === m));
  });

  const audit = (action, details) => asAnon(db, (c) => c.query(
    'insert into task_audit_log (task_id, action, details) values ($1, $2, $3)', [t.id, action, details]));
  const notify = (type, recipient, task) => asAnon(db, (c) => c.query(
    'insert into notifications (recipient_id, type, task_id, message) values ($1, $2, $3, $4)',
    [recipient, type, task, 'M enviou a tarefa "T" para sua revisao.']));
  await audit('status_changed', { comment: 'Concluida pela janelinha do zeridizora' });
  await audit('review_requested', { comment: 'Enviada para revisao pela janelinha' });
  await notify('task_review_requested', rev, t.id);
  const refusedRows = [
    [() => audit('deleted', { comment: 'x' }), '42501'],
    [() => audit('status_changed', { note: 1 }), '42501'],
    [() => audit('status_changed', { comment: 'x'.repeat(501) }), '42501'],
    [() => notify('anything', rev, t.id), '42501'],
    [() => notify('task_review_requested', rev, null), '42501'],
    [() => notify('task_review_requested', randomUUID(), t.id), '23503'],
    [() => asAnon(db, (c) => c.query(
      `insert into task_audit_log (task_id, action, details) values ($1, 'status_changed', '{"comment":"x"}')`,
      [randomUUID()])), '23503'],
  ];
  for (const [fn, code] of refusedRows) {
    await assert.rejects(fn(), (e) => e.code === code);
  }
});

test('the demo data names the reviewers of the local settings and gives Ana a mix of tasks', async () => {
  const settings = require('node:fs').readFileSync(require('node:path').join(__dirname, '../../deploy/local.env'), 'utf8');
  const setting = (name) => settings.match(new RegExp(`^${name}=(.*)$`, 'm'))[1].trim();
  const names = await call('select id, name from members_safe where id = any($1) order by name',
    [[setting('REV_OSMARO'), setting('REV_VALDRIN')]]);
  assert.deepEqual(names, [
    { id: setting('REV_OSMARO'), name: 'Osmaro' },
    { id: setting('REV_VALDRIN'), name: 'Valdrin' },
  ]);
  const ana = '6f1c2a10-0000-4000-8000-000000000003';
  const rows = await mine(ana);
  assert.ok(new Set(rows.map((r) => r.status)).size >= 3);
  assert.ok(rows.some((r) => r.status === 'Aguardando Revisão' && r.revisores === 'Osmaro'));
  assert.ok(new Set(rows.map((r) => r.produto)).size >= 2);
  const osmaro = await mine(setting('REV_OSMARO'));
  assert.ok(osmaro.some((r) => r.papel === 'revisor'));
});
