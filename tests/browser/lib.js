'use strict';
// Shared fixtures for the browser tests: the real page in Debian's Chromium, served the way the
// host serves it, talking to the private local tracker that tests/browser/run started.
//
//   const lib = require('./lib');
//   const srv = await lib.servePage();              // http://127.0.0.1:<port>/index.html
//   const p = await lib.openPanel(srv, { member_id: lib.DEMO.member }); // fresh profile
//   await p.page.click('#btnPrincipal');
//   const rows = await lib.db.query('select * from task_audit_log');
//   await p.close(); await srv.close();
//
// The page server substitutes the deployment placeholders of app.js (the tracker's address from
// the environment, the key and the reviewer ids from deploy/local.env) and answers index.html with
// the same Content-Security-Policy shape the host sends, so a request the host's policy would
// refuse fails here too. Chromium runs headless with a fresh user-data folder per panel, so
// local storage never leaks from one test to the next.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const http = require('node:http');
const crypto = require('node:crypto');
const { execFileSync } = require('node:child_process');
const { chromium } = require('playwright-core');

const ROOT = path.resolve(__dirname, '..', '..');
const SRC = path.join(ROOT, 'src');

const CHROMIUM = '/usr/bin/chromium';
const CHROMIUM_FLAGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

/** Reads KEY=VALUE lines of a settings file (comments and blank lines skipped). */
function readEnvFile(file) {
  const out = {};
  for (const line of fs.readFileSync(file, 'utf8').split(/\r?\n/)) {
    const m = /^\s*([A-Z_][A-Z0-9_]*)\s*=\s*(.*?)\s*$/.exec(line);
    if (m) out[m[1]] = m[2];
  }
  return out;
}

const SETTINGS = readEnvFile(path.join(ROOT, 'deploy', 'local.env'));

/** The tracker's origin: the private instance's port when the run script set one. */
function trackerUrl() {
  if (process.env.ZELKORA_TRACKER_URL) return process.env.ZELKORA_TRACKER_URL;
  if (process.env.ZELKORA_TRACKER_PORT) return `http://127.0.0.1:${process.env.ZELKORA_TRACKER_PORT}`;
  return SETTINGS.SUPABASE_URL;
}

/** The demo data the local tracker seeds (tracker/sql/seed-demo.sql); the reviewers are the settings'. */
const DEMO = {
  // Ana Beatriz, the seed's plain worker: tasks in three products, one sent for review.
  member: '6f1c2a10-0000-4000-8000-000000000003',
  memberName: 'Ana Beatriz',
  key: SETTINGS.SUPABASE_KEY,
  osmaro: SETTINGS.REV_OSMARO,
  valdrin: SETTINGS.REV_VALDRIN,
};

/** app.js with the deployment placeholders filled in, as the packer does. */
function buildScript(url = trackerUrl()) {
  const values = {
    SUPABASE_URL: url,
    SUPABASE_KEY: SETTINGS.SUPABASE_KEY,
    REV_OSMARO: SETTINGS.REV_OSMARO,
    REV_VALDRIN: SETTINGS.REV_VALDRIN,
  };
  const text = fs.readFileSync(path.join(SRC, 'app.js'), 'utf8');
  return text.replace(/\{\{(SUPABASE_URL|SUPABASE_KEY|REV_OSMARO|REV_VALDRIN)\}\}/g, (_, k) => values[k]);
}

/** The policy the host gives index.html: script hash over the LF form of the script. */
function contentPolicy(script, url = trackerUrl()) {
  const digest = crypto.createHash('sha256').update(script.replace(/\r\n/g, '\n'), 'utf8').digest('base64');
  const u = new URL(url);
  const ws = `${u.protocol === 'https:' ? 'wss:' : 'ws:'}//${u.host}`;
  return [
    "default-src 'self'",
    `script-src 'self' 'sha256-${digest}'`,
    "style-src 'self' 'unsafe-inline'",
    "img-src 'self' data:",
    `connect-src 'self' ${u.origin} ${ws}`,
  ].join('; ');
}

const TYPES = { '.html': 'text/html', '.css': 'text/css', '.js': 'text/javascript' };

/**
 * Starts a loopback server for the page. Files are read on every request, so a test sees the
 * working tree as it is. Resolves to { url, origin, close }.
 */
function servePage(opts = {}) {
  const url = opts.trackerUrl || trackerUrl();
  const server = http.createServer((req, res) => {
    let name = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '');
    if (name === '') name = 'index.html';
    if (!['index.html', 'styles.css', 'app.js'].includes(name)) {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      res.end('not found');
      return;
    }
    const script = buildScript(url);
    const body = name === 'app.js' ? script : fs.readFileSync(path.join(SRC, name), 'utf8');
    const headers = { 'Content-Type': TYPES[path.extname(name)], 'Cache-Control': 'no-store' };
    if (name === 'index.html') headers['Content-Security-Policy'] = contentPolicy(script, url);
    res.writeHead(200, headers);
    res.end(body);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const origin = `http://127.0.0.1:${server.address().port}`;
      resolve({
        origin,
        url: `${origin}/index.html`,
        close: () => new Promise((r) => server.close(() => r())),
      });
    });
  });
}

/**
 * Opens the panel in a fresh Chromium profile. `storage` seeds the page's local storage before
 * its script runs (keys "member_id", "member_name", "produto", "fixada"). The page reports
 * every content-policy violation into `violations` and every uncaught error into `errors`.
 * Options: viewport ({width, height}), permissions (granted to the page's origin, for
 * instance ["clipboard-read", "clipboard-write"]).
 */
async function openPanel(srv, storage = {}, opts = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zelkora-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_FLAGS,
    viewport: opts.viewport || { width: 360, height: 640 },
    deviceScaleFactor: 1,
  });
  if (opts.permissions) await context.grantPermissions(opts.permissions, { origin: srv.origin });
  const violations = [];
  const errors = [];
  const page = context.pages()[0] || (await context.newPage());
  page.on('pageerror', (e) => errors.push(String(e && e.message ? e.message : e)));
  await page.exposeFunction('__zelkoraViolation', (v) => violations.push(v));
  await page.addInitScript((seed) => {
    // Seed once per profile, so a reload keeps what the page itself saved.
    if (!localStorage.getItem('__seeded')) {
      for (const [k, v] of Object.entries(seed)) localStorage.setItem(k, v);
      localStorage.setItem('__seeded', '1');
    }
    document.addEventListener('securitypolicyviolation', (e) => {
      window.__zelkoraViolation(`${e.violatedDirective} ${e.blockedURI}`);
    });
  }, storage);
  await page.goto(srv.url);
  return {
    context, page, violations, errors,
    async close() {
      await context.close().catch(() => {});
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

/** Waits until `fn` (run in the page) returns a truthy value. */
async function until(page, fn, arg, timeout = 10000) {
  return page.waitForFunction(fn, arg, { timeout, polling: 50 });
}

// ---- database checks -------------------------------------------------------------------------
// The tracker's PostgreSQL, reached with psql as the superuser whose connection the run script
// exported (PG* variables or ZELKORA_PG_CONNINFO from `scripts/local-tracker env`).

function psqlArgs() {
  const args = ['-X', '-q', '-A', '-t', '-v', 'ON_ERROR_STOP=1'];
  if (process.env.ZELKORA_PG_CONNINFO) args.push('-d', process.env.ZELKORA_PG_CONNINFO);
  return args;
}

const db = {
  /** Runs one SELECT and gives its rows as objects. */
  query(sql) {
    const out = execFileSync('psql', [...psqlArgs(), '-c', `select coalesce(json_agg(t), '[]') from (${sql}) t`], {
      encoding: 'utf8',
    });
    return JSON.parse(out.trim() || '[]');
  },
  /** Runs statements whose output is not needed. */
  exec(sql) {
    execFileSync('psql', [...psqlArgs(), '-c', sql], { encoding: 'utf8' });
  },
  /** Runs a SQL file. */
  file(file) {
    execFileSync('psql', [...psqlArgs(), '-f', file], { encoding: 'utf8' });
  },
  /** Puts the demo data back as the tracker first loaded it, for tests that change it. */
  reseed() {
    db.exec('truncate table public.notifications, public.task_audit_log, public.task_time_entries, '
      + 'public.task_members, public.tasks, public.members restart identity cascade');
    db.file(path.join(ROOT, 'tracker', 'sql', 'seed-demo.sql'));
  },
};

/** True when the run script exported a tracker to test against. */
function haveTracker() {
  return Boolean(process.env.ZELKORA_TRACKER_PORT || process.env.ZELKORA_TRACKER_URL);
}

module.exports = {
  ROOT, DEMO, SETTINGS, CHROMIUM, CHROMIUM_FLAGS,
  trackerUrl, buildScript, contentPolicy, servePage, openPanel, until, db, haveTracker,
};
