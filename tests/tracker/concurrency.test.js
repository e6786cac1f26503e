'use strict';
// Bounded load over loopback: 50 clients x 200 random start/pause/status calls. Forty clients
// each own a member and keep a model of its open timers, which every status answer must match;
// ten clients share two members, so the per-member lock is contended. Afterwards nothing was
// lost: every call succeeded, each owned member's segments are exactly the ones its client
// opened, no (member, task) has two open segments, and every segment ends after it starts.
const test = require('node:test');
const assert = require('node:assert/strict');
const { connect, rpc, fixture } = require('./lib');

const CLIENTS = 50;
const CALLS = 200;
const OWNED = 40;

// A small deterministic generator, so a failing run can be repeated.
function generator(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

test('50 clients x 200 calls keep every invariant', { timeout: 300000 }, async () => {
  const db = await connect();
  try {
    const { members, tasks } = await fixture(db, {
      members: OWNED + 2,
      tasks: Array.from({ length: 5 }, () => ({ workers: [] })),
    });
    const taskIds = tasks.map((t) => t.id);
    const failures = [];
    const opened = new Map();

    async function client(index) {
      const random = generator(index + 1);
      const owned = index < OWNED;
      const member = owned ? members[index] : members[OWNED + (index % 2)];
      const open = new Set();
      let segments = 0;
      for (let i = 0; i < CALLS; i++) {
        const r = random();
        const task = taskIds[Math.floor(random() * taskIds.length)];
        let res;
        if (r < 0.4) {
          res = await rpc('timer_start', { p_task_id: task, p_member_id: member });
          if (!open.has(task)) segments++;
          open.add(task);
        } else if (r < 0.55) {
          res = await rpc('timer_pause', { p_member_id: member });
          open.clear();
        } else if (r < 0.7) {
          res = await rpc('timer_pausar_tarefa', { p_task_id: task, p_member_id: member });
          open.delete(task);
        } else {
          res = await rpc('timer_status', { p_member_id: member });
          if (owned && res.status === 200) {
            const seen = res.json.map((row) => row.task_id).sort();
            if (JSON.stringify(seen) !== JSON.stringify([...open].sort())) {
              failures.push(`client ${index} call ${i}: status ${seen} but open ${[...open]}`);
            }
          }
        }
        if (res.status !== 200 && res.status !== 204) {
          failures.push(`client ${index} call ${i}: HTTP ${res.status} ${res.text}`);
        }
      }
      if (owned) opened.set(member, { segments, open });
    }

    await Promise.all(Array.from({ length: CLIENTS }, (_, i) => client(i)));
    assert.deepEqual(failures.slice(0, 5), []);

    for (const [member, model] of opened) {
      const { rows } = await db.query(
        `select count(*)::int as n,
                coalesce(array_agg(task_id order by task_id) filter (where ended_at is null), '{}') as open
           from task_time_entries where member_id = $1`, [member]);
      assert.equal(rows[0].n, model.segments, `segments of ${member}`);
      assert.deepEqual(rows[0].open, [...model.open].sort());
    }
    const { rows: [bad] } = await db.query(
      `select (select count(*)::int from task_time_entries where member_id = any($1) and ended_at < started_at) as backwards,
              (select count(*)::int from (select 1 from task_time_entries where member_id = any($1) and ended_at is null
                                           group by member_id, task_id having count(*) > 1) d) as doubled`,
      [members]);
    assert.deepEqual(bad, { backwards: 0, doubled: 0 });

    // Totals stay the sum of the segments for the contended members too.
    for (const member of members.slice(OWNED)) {
      const res = await rpc('timer_minhas_tarefas', { p_member_id: member });
      const { rows } = await db.query(
        `select task_id, floor(sum(extract(epoch from coalesce(ended_at, clock_timestamp()) - started_at)))::bigint as s
           from task_time_entries where member_id = $1 group by task_id`, [member]);
      for (const row of rows) {
        const listed = res.json.find((r) => r.task_id === row.task_id);
        assert.ok(Math.abs(Number(listed.tracked_seconds) - Number(row.s)) <= 1);
      }
    }
  } finally {
    await db.end();
  }
});
