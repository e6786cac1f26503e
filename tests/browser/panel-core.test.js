'use strict';
// The timer's own path in Chromium against the real local tracker: first run, painting,
// resume and pause checked in the database, the lost connection and its return, and the
// panel's computed look (heights and colours).

const test = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const lib = require('./lib');

const ANA = { member_id: lib.DEMO.member, member_name: lib.DEMO.memberName };
const GREEN = 'rgb(34, 197, 94)';
const SLATE = 'rgb(71, 85, 105)';
const YELLOW = 'rgb(234, 179, 8)';
const RED = 'rgb(220, 38, 38)';

/**
 * A loopback relay in front of the tracker. The page is packed with the relay's address,
 * so taking the relay down is, for the page, the tracker going away: every connection is
 * cut until it comes back up.
 */
function startRelay(target) {
  const up = new URL(target);
  const sockets = new Set();
  let down = false;
  const server = http.createServer((req, res) => {
    const fwd = http.request(
      { host: up.hostname, port: up.port, path: req.url, method: req.method, headers: req.headers },
      (answer) => {
        res.writeHead(answer.statusCode, answer.headers);
        answer.pipe(res);
      },
    );
    fwd.on('error', () => res.destroy());
    req.pipe(fwd);
  });
  server.on('connection', (s) => {
    if (down) return s.destroy();
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({
        url: `http://127.0.0.1:${server.address().port}`,
        setDown(value) {
          down = value;
          if (down) for (const s of sockets) s.destroy();
        },
        close: () => new Promise((r) => { for (const s of sockets) s.destroy(); server.close(() => r()); }),
      });
    });
  });
}

/** What the panel shows and how it looks. */
function look(page) {
  return page.evaluate(() => {
    const css = (id) => getComputedStyle(document.getElementById(id));
    return {
      label: document.getElementById('lblTarefa').textContent,
      time: document.getElementById('lblTempo').textContent,
      button: document.getElementById('btnPrincipal').textContent,
      height: css('painel').height,
      stripe: css('borda').backgroundColor,
      buttonColour: css('btnPrincipal').backgroundColor,
      bottomRow: css('linhaFechar').display,
    };
  });
}

function openSegments() {
  return lib.db.query(`select t.number from task_time_entries e join tasks t on t.id = e.task_id
    where e.member_id = '${lib.DEMO.member}' and e.ended_at is null`);
}

async function open(t, srv, storage) {
  const p = await lib.openPanel(srv, storage);
  t.after(async () => {
    assert.deepEqual(p.violations, [], 'content-policy violations');
    assert.deepEqual(p.errors, [], 'uncaught page errors');
    await p.close();
  });
  return p.page;
}

test('first run: the member is chosen, saved, and the panel paints their state', { skip: !lib.haveTracker() }, async (t) => {
  lib.db.reseed();
  const srv = await lib.servePage();
  t.after(() => srv.close());
  const page = await open(t, srv, {});
  await lib.until(page, () => document.getElementById('selMembro').options.length > 0);
  assert.equal(await page.isVisible('#modalMembro'), true);
  assert.equal(await page.isVisible('#modalDlg'), false, 'the hidden general dialog never covers the member choice');
  const options = await page.evaluate(() => [...document.getElementById('selMembro').options].map((o) => o.textContent));
  assert.equal(options[0], 'Ana Beatriz  (Desenvolvedora)');
  assert.ok(options.includes('Osmaro  (Tech Lead)'));
  // The panel behind the dialog keeps the markup's first look.
  assert.equal(await page.textContent('#lblTarefa'), 'Nenhuma tarefa (botão direito escolhe)');

  await page.selectOption('#selMembro', lib.DEMO.member);
  await page.click('#btnComecar');
  await lib.until(page, () => document.getElementById('modalMembro').hidden
    && document.getElementById('lblTarefa').textContent === 'Nenhuma tarefa (botao direito escolhe)');
  assert.deepEqual(await look(page), {
    label: 'Nenhuma tarefa (botao direito escolhe)', time: '--:--', button: 'Retomar',
    height: '92px', stripe: SLATE, buttonColour: GREEN, bottomRow: 'none',
  });
  const saved = await page.evaluate(() => [localStorage.getItem('member_id'), localStorage.getItem('member_name')]);
  assert.deepEqual(saved, [lib.DEMO.member, 'Ana Beatriz']);
});

test('Retomar opens a segment and the clock runs; Pausar closes it and shows the task paused', { skip: !lib.haveTracker() }, async (t) => {
  lib.db.reseed();
  const srv = await lib.servePage();
  t.after(() => srv.close());
  const page = await open(t, srv, ANA);
  await lib.until(page, () => document.getElementById('lblTarefa').textContent === 'Nenhuma tarefa (botao direito escolhe)');

  await page.click('#btnPrincipal');
  await lib.until(page, () => document.getElementById('btnPrincipal').textContent === 'Pausar');
  const opened = openSegments();
  assert.equal(opened.length, 1);
  const running = await look(page);
  assert.match(running.label, new RegExp(`^#${opened[0].number} `));
  assert.deepEqual({ ...running, label: undefined, time: undefined }, {
    label: undefined, time: undefined, button: 'Pausar', height: '92px', stripe: GREEN, buttonColour: RED, bottomRow: 'none',
  });
  await lib.until(page, (before) => document.getElementById('lblTempo').textContent !== before, running.time, 5000);

  await page.click('#btnPrincipal');
  await lib.until(page, () => document.getElementById('btnPrincipal').textContent === 'Retomar');
  assert.deepEqual(openSegments(), []);
  const paused = await look(page);
  assert.ok(paused.label.startsWith(`PAUSADA: #${opened[0].number} `), paused.label);
  assert.match(paused.time, /^\d+:\d\d(:\d\d)?$/);
  assert.deepEqual({ ...paused, label: undefined, time: undefined }, {
    label: undefined, time: undefined, button: 'Retomar', height: '138px', stripe: SLATE, buttonColour: GREEN, bottomRow: 'flex',
  });
});

test('a lost tracker shows SEM CONEXAO and the yellow stripe, and the refresh brings the panel back', { skip: !lib.haveTracker(), timeout: 60000 }, async (t) => {
  lib.db.reseed();
  const relay = await startRelay(lib.trackerUrl());
  t.after(() => relay.close());
  const srv = await lib.servePage({ trackerUrl: relay.url });
  t.after(() => srv.close());
  const page = await open(t, srv, ANA);
  await lib.until(page, () => document.getElementById('lblTarefa').textContent === 'Nenhuma tarefa (botao direito escolhe)');

  relay.setDown(true);
  await page.click('#btnPrincipal');
  await lib.until(page, () => document.getElementById('lblTarefa').textContent.startsWith('SEM CONEXAO '));
  const lost = await look(page);
  assert.equal(lost.label, 'SEM CONEXAO Nenhuma tarefa (botao direito escolhe)');
  assert.equal(lost.stripe, YELLOW);
  assert.equal(lost.height, '92px');
  assert.equal(await page.evaluate(() => document.getElementById('painel').classList.contains('offline')), true);

  relay.setDown(false);
  // Nothing is pressed: the twenty-second refresh finds the tracker again.
  await lib.until(page, () => !document.getElementById('lblTarefa').textContent.startsWith('SEM CONEXAO'), undefined, 30000);
  assert.equal((await look(page)).stripe, SLATE);
});

test('the panel look: state classes, the hidden rule, clipping and disabled buttons', async (t) => {
  // Pure layout: a tracker address that nobody answers is enough.
  const srv = await lib.servePage({ trackerUrl: 'http://127.0.0.1:9' });
  t.after(() => srv.close());
  const p = await lib.openPanel(srv, { member_id: lib.DEMO.member });
  t.after(() => p.close());
  const page = p.page;
  await lib.until(page, () => document.getElementById('painel').classList.contains('offline'));
  const cases = [
    { name: 'before any paint', classes: '', height: '138px', stripe: GREEN, buttonColour: GREEN, bottomRow: 'flex' },
    { name: 'running', classes: 'correndo', height: '138px', stripe: GREEN, buttonColour: RED, bottomRow: 'flex' },
    { name: 'stopped', classes: 'parado', height: '138px', stripe: SLATE, buttonColour: GREEN, bottomRow: 'flex' },
    { name: 'stopped and offline', classes: 'parado offline', height: '138px', stripe: YELLOW, buttonColour: GREEN, bottomRow: 'flex' },
    { name: 'nothing to conclude', classes: 'parado sem-fechar', height: '92px', stripe: SLATE, buttonColour: GREEN, bottomRow: 'none' },
  ];
  for (const c of cases) {
    const got = await page.evaluate((classes) => {
      // Set and measured in one synchronous step: the script's own painting cannot interleave.
      const painel = document.getElementById('painel');
      painel.className = classes;
      const css = (id) => getComputedStyle(document.getElementById(id));
      return {
        height: css('painel').height, stripe: css('borda').backgroundColor,
        buttonColour: css('btnPrincipal').backgroundColor, bottomRow: css('linhaFechar').display,
      };
    }, c.classes);
    assert.deepEqual(got, { height: c.height, stripe: c.stripe, buttonColour: c.buttonColour, bottomRow: c.bottomRow }, c.name);
  }

  const misc = await page.evaluate(() => {
    const el = (id) => document.getElementById(id);
    const css = (id) => getComputedStyle(el(id));
    el('modalDlg').style.display = 'block';
    el('menu').style.display = 'block';
    const lbl = el('lblTarefa');
    lbl.textContent = 'Um título muito longo '.repeat(12);
    el('btnConcluir').disabled = true;
    const head = el('cabecalho').getBoundingClientRect();
    const text = lbl.getBoundingClientRect();
    return {
      hiddenModal: css('modalDlg').display, hiddenMenu: css('menu').display,
      labelHeight: lbl.offsetHeight, labelClips: lbl.scrollHeight > lbl.clientHeight,
      textRight: text.right - parseFloat(css('lblTarefa').paddingRight), headLeft: head.left,
      disabled: [css('btnConcluir').opacity, css('btnConcluir').cursor],
      card: css('painel').backgroundColor, radius: css('painel').borderTopLeftRadius, width: css('painel').width,
    };
  });
  assert.equal(misc.hiddenModal, 'none');
  assert.equal(misc.hiddenMenu, 'none');
  assert.equal(misc.labelHeight, 32);
  assert.equal(misc.labelClips, true);
  assert.ok(misc.textRight <= misc.headLeft, `the title stays clear of the header controls: ${JSON.stringify(misc)}`);
  assert.deepEqual(misc.disabled, ['0.6', 'default']);
  assert.deepEqual([misc.card, misc.radius, misc.width], ['rgb(17, 24, 33)', '12px', '360px']);
});
