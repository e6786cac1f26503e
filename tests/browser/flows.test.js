'use strict';
// The task menu, the conclude flow and the review flow in Chromium against the real local
// tracker, checked in its database. Screenshots of the menu and the dialogs go to out/browser/.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const lib = require('./lib');

const SHOTS = path.join(lib.ROOT, 'out', 'browser');
const taskId = (n) => `7a5e0000-0000-4000-8000-000000000${n}`;
const ANA = { member_id: lib.DEMO.member, member_name: lib.DEMO.memberName };

let srv;
test.before(async () => {
  srv = await lib.servePage();
  fs.mkdirSync(SHOTS, { recursive: true });
});
test.after(() => srv && srv.close());

/** Opens the panel for the demo member on fresh demo data and waits for its first paint. */
async function openAna(t, opts) {
  lib.db.reseed();
  const p = await lib.openPanel(srv, ANA, opts);
  t.after(async () => {
    assert.deepEqual(p.violations, [], 'content-policy violations');
    assert.deepEqual(p.errors, [], 'uncaught page errors');
    await p.close();
  });
  await lib.until(p.page, () => document.getElementById('lblTarefa').textContent === 'Nenhuma tarefa (botao direito escolhe)');
  return p.page;
}

/** The task menu's children as [class, text] pairs. */
function menuStructure(page) {
  return page.evaluate(() => [...document.querySelectorAll('#menu > *')].map((e) => [e.className, e.textContent]));
}

async function openTaskMenu(page) {
  await page.mouse.click(200, 40, { button: 'right' });
  await lib.until(page, () => {
    const m = document.getElementById('menu');
    return !m.hidden && m.lastElementChild && m.lastElementChild.textContent === 'Pausar e fechar';
  });
}

async function chooseTask(page, number) {
  await openTaskMenu(page);
  await page.locator('#menu .item', { hasText: `#${number} ` }).click();
  await lib.until(page, () => document.getElementById('menu').hidden);
  await lib.until(page, (n) => document.getElementById('btnPrincipal').textContent === 'Pausar'
    && document.getElementById('lblTarefa').textContent.includes(`#${n}`), number);
}

async function pauseAndWait(page) {
  await page.click('#btnPrincipal');
  await lib.until(page, () => document.getElementById('lblTarefa').textContent.startsWith('PAUSADA:')
    && getComputedStyle(document.getElementById('linhaFechar')).display !== 'none');
}

async function dialog(page) {
  await lib.until(page, () => !document.getElementById('modalDlg').hidden);
  return page.evaluate(() => {
    const txt = (id) => document.getElementById(id).textContent;
    const shown = (id) => !document.getElementById(id).hidden;
    return {
      kind: document.getElementById('dlgBox').className,
      title: txt('dlgTitulo'), subtitle: txt('dlgSubtitulo'), text: txt('dlgTexto'),
      command: shown('dlgComandoBox') ? txt('dlgComando') : null,
      buttons: [...(shown('dlgNao') ? ['dlgNao'] : []), 'dlgSim'].map(txt),
    };
  });
}

async function answer(page, id) {
  const title = await page.textContent('#dlgTitulo');
  await page.click(`#${id}`);
  // A flow's next dialog can show within one poll of this one closing (the tracker answers in a
  // few milliseconds here), so a dialog with another title also counts as this one answered.
  await lib.until(
    page,
    (t) => document.getElementById('modalDlg').hidden || document.getElementById('dlgTitulo').textContent !== t,
    title,
  );
}

async function waitForRows(sql, count) {
  for (let i = 0; i < 100; i++) {
    const rows = lib.db.query(sql);
    if (rows.length >= count) return rows;
    await new Promise((r) => setTimeout(r, 50));
  }
  return lib.db.query(sql);
}

test('the right-click menu lists the member\'s tasks by status, filters by product and starts the chosen task', async (t) => {
  const page = await openAna(t);
  await openTaskMenu(page);
  assert.deepEqual(await menuStructure(page), [
    ['item ativa', ' • Todos os produtos'],
    ['item', '   App Campo (1)'],
    ['item', '   Faturamento (2)'],
    ['item', '   Portal Cliente (3)'],
    ['sep', ''],
    ['cab', 'EM ANDAMENTO'],
    ['item', '#101 Ajustar layout da tela de login  [2:35:00]'],
    ['item', '#102 Corrigir exportação de notas em CSV  [50:00]'],
    ['sep', ''],
    ['cab', 'ENVIEI PARA REVISAO · Osmaro'],
    ['item', '#105 Relatório mensal de faturamento por cliente  [3:10:00]'],
    ['sep', ''],
    ['cab', 'A FAZER'],
    ['item', '#103 Revisar textos da central de ajuda'],
    ['item', '#104 Sincronização offline de pedidos'],
    ['sep', ''],
    ['cab', 'BACKLOG'],
    ['item', '#106 Estudar troca da biblioteca de gráficos'],
    ['sep', ''],
    ['item', 'Pausar e fechar'],
  ]);
  // Placed just under the panel and inside the page's width.
  const box = await page.evaluate(() => {
    const r = document.getElementById('menu').getBoundingClientRect();
    return { top: r.top, left: r.left, right: r.right, panel: document.getElementById('painel').offsetHeight };
  });
  assert.equal(box.top, box.panel + 4);
  assert.ok(box.left >= 4 && box.right <= 360, JSON.stringify(box));
  await page.screenshot({ path: path.join(SHOTS, 'task-menu.png') });

  // A product choice rebuilds the menu in place and is remembered.
  await page.locator('#menu .item', { hasText: 'Faturamento (2)' }).click();
  await lib.until(page, () => document.querySelector('#menu .item.ativa')?.textContent === ' • Faturamento (2)');
  const filtered = await menuStructure(page);
  assert.deepEqual(filtered.slice(0, 5), [
    ['item', '   Todos os produtos'],
    ['item', '   App Campo (1)'],
    ['item ativa', ' • Faturamento (2)'],
    ['item', '   Portal Cliente (3)'],
    ['sep', ''],
  ]);
  assert.deepEqual(filtered.map(([, x]) => x).filter((x) => x.startsWith('#')), [
    '#102 Corrigir exportação de notas em CSV  [50:00]',
    '#105 Relatório mensal de faturamento por cliente  [3:10:00]',
  ]);
  assert.equal(await page.evaluate(() => localStorage.getItem('produto')), 'Faturamento');

  await page.locator('#menu .item', { hasText: '#102 ' }).click();
  await lib.until(page, () => document.getElementById('menu').hidden);
  await lib.until(page, () => document.getElementById('btnPrincipal').textContent === 'Pausar');
  const open = lib.db.query(`select task_id from task_time_entries where member_id = '${lib.DEMO.member}' and ended_at is null`);
  assert.deepEqual(open, [{ task_id: taskId(102) }]);
  assert.match(await page.textContent('#lblTarefa'), /#102 Corrigir exportação de notas em CSV/);

  // The running task's entry is marked, and pressing it pauses that task only.
  await openTaskMenu(page);
  const running = page.locator('#menu .item.ativa', { hasText: '#102 ' });
  assert.match(await running.textContent(), /^• #102 /);
  await running.click();
  await lib.until(page, () => document.getElementById('btnPrincipal').textContent === 'Retomar');
  assert.deepEqual(lib.db.query(`select 1 from task_time_entries where member_id = '${lib.DEMO.member}' and ended_at is null`), []);
});

test('concluding a paused task books its hours, writes the audit row and offers the record command', async (t) => {
  const page = await openAna(t, { permissions: ['clipboard-read', 'clipboard-write'] });
  // An hour and a half already on the task, so the booked hours read 1.5.
  lib.db.exec(`insert into task_time_entries (task_id, member_id, started_at, ended_at)
    values ('${taskId(103)}', '${lib.DEMO.member}', now() - interval '3 hours', now() - interval '90 minutes')`);
  await chooseTask(page, 103);
  await pauseAndWait(page);

  await page.click('#btnConcluir');
  assert.deepEqual(await dialog(page), {
    kind: 'modal-box modal--confirm',
    title: 'Concluir esta tarefa?',
    subtitle: '',
    text: '"Revisar textos da central de ajuda"\n\nEla vai para Concluido no ZELKORA e as horas medidas serao lancadas.',
    command: null,
    buttons: ['Não', 'Sim'],
  });
  await page.screenshot({ path: path.join(SHOTS, 'conclude-question.png') });
  await answer(page, 'dlgSim');

  assert.deepEqual(await dialog(page), {
    kind: 'modal-box modal--success',
    title: 'Tarefa concluida',
    subtitle: '1.5h lancadas',
    text: 'Falta so registrar o que foi feito. Copie o comando abaixo e mande para o seu Claude.',
    command: 'registra e fecha a #103',
    buttons: ['Entendi'],
  });
  await page.screenshot({ path: path.join(SHOTS, 'conclude-notice.png') });
  // The copy button puts the command on the browser's real clipboard.
  await page.click('#dlgCopiar');
  await lib.until(page, () => document.getElementById('dlgCopiar').textContent === 'Copiado');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'registra e fecha a #103');

  const task = lib.db.query(`select status, booked_hours::text as hours, record_pending from tasks where id = '${taskId(103)}'`);
  assert.deepEqual(task, [{ status: 'Concluído', hours: '1.50', record_pending: true }]);
  const audit = await waitForRows(`select action, details from task_audit_log where task_id = '${taskId(103)}'`, 1);
  assert.deepEqual(audit, [{ action: 'status_changed', details: { comment: 'Concluida pela janelinha do zeridizora' } }]);

  await answer(page, 'dlgSim');
  await lib.until(page, () => document.getElementById('lblTarefa').textContent === 'Nenhuma tarefa (botao direito escolhe)');
  assert.equal(await page.isEnabled('#btnConcluir'), true);
});

test('sending to both reviewers writes one notification per reviewer, in order, and the audit row', async (t) => {
  const page = await openAna(t);
  await chooseTask(page, 101);
  await pauseAndWait(page);

  await page.click('#btnRevisao');
  await lib.until(page, () => !document.getElementById('menuRev').hidden);
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#menuRev > *')].map((e) => e.textContent)),
    ['Osmaro', 'Valdrin', 'Os dois']);
  await page.screenshot({ path: path.join(SHOTS, 'review-menu.png') });
  await page.locator('#menuRev .item', { hasText: 'Os dois' }).click();

  const question = await dialog(page);
  assert.equal(question.title, 'Enviar para Os dois?');
  assert.equal(question.text, '"Ajustar layout da tela de login"\n\nEla vai para Aguardando Revisao e Os dois recebe a notificacao.');
  assert.equal(await page.evaluate(() => document.getElementById('menuRev').hidden), true);
  await answer(page, 'dlgSim');

  const notice = await dialog(page);
  assert.deepEqual(notice, {
    kind: 'modal-box modal--success',
    title: 'Enviada para revisao',
    subtitle: 'Os dois',
    text: 'Se ainda nao houver o registro do que Os dois precisa olhar, copie o comando abaixo e mande para o seu Claude.',
    command: 'registra pro revisor a #101',
    buttons: ['Entendi'],
  });
  await page.screenshot({ path: path.join(SHOTS, 'review-notice.png') });

  const notes = lib.db.query(`select recipient_id, type, message from notifications where task_id = '${taskId(101)}' order by id`);
  const message = 'Ana Beatriz enviou a tarefa "Ajustar layout da tela de login" para sua revisao.';
  assert.deepEqual(notes, [
    { recipient_id: lib.DEMO.osmaro, type: 'task_review_requested', message },
    { recipient_id: lib.DEMO.valdrin, type: 'task_review_requested', message },
  ]);
  const audit = await waitForRows(`select action, details from task_audit_log where task_id = '${taskId(101)}'`, 1);
  assert.deepEqual(audit, [{ action: 'review_requested', details: { comment: 'Enviada para revisao pela janelinha' } }]);
  assert.deepEqual(lib.db.query(`select status from tasks where id = '${taskId(101)}'`), [{ status: 'Aguardando Revisão' }]);

  await answer(page, 'dlgSim');
  await lib.until(page, () => document.getElementById('lblTarefa').textContent === 'Nenhuma tarefa (botao direito escolhe)');
});

test('the menu closes on a right-click inside it, and on a press of the main button, which also acts', async (t) => {
  const page = await openAna(t);
  await openTaskMenu(page);
  await page.locator('#menu .cab', { hasText: 'A FAZER' }).click({ button: 'right' });
  await lib.until(page, () => document.getElementById('menu').hidden);

  await openTaskMenu(page);
  await page.click('#btnPrincipal');
  await lib.until(page, () => document.getElementById('menu').hidden
    && document.getElementById('btnPrincipal').textContent === 'Pausar');
  // "Retomar" with no last task starts the member's first task in the tracker's order.
  assert.deepEqual(lib.db.query(`select task_id from task_time_entries where member_id = '${lib.DEMO.member}' and ended_at is null`),
    [{ task_id: taskId(101) }]);
});
