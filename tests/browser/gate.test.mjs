// Headless Chromium against a zebsrv on loopback: login by the launch link,
// the cookies it sets, and a page of another loopback origin that tries to
// reach zebsrv with the user's cookies.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { startProcess, privateHome, launchBrowser } from './zebsrv.mjs';

const home = privateHome('browser-');
const env = { ...process.env };
delete env.ZEBSRV_TOKEN;
for (const name of ['XDG_RUNTIME_DIR', 'XDG_STATE_HOME', 'XDG_CONFIG_HOME', 'XDG_DATA_HOME']) {
  env[name] = join(home, name.toLowerCase());
  mkdirSync(env[name], { mode: 0o700 });
}
mkdirSync(join(env.XDG_CONFIG_HOME, 'zebsrv'), { mode: 0o700 });
writeFileSync(join(env.XDG_CONFIG_HOME, 'zebsrv', 'zebsrv.ini'), '[Server]\nListen=127.0.0.1:0\n');

let server, attacker, browser, base, loginUrl, attackerBase;
const accessLog = () =>
  readFileSync(join(env.XDG_STATE_HOME, 'zebsrv', 'log', 'access.log'), 'utf8');

before(async () => {
  const started = await startProcess(process.env.ZEBSRV, [], { env }, (l) => l.length >= 2);
  server = started.child;
  base = started.lines[0].replace('zebsrv listening on ', '').replace(/\/$/, '');
  loginUrl = started.lines[1];
  const port = new URL(base).port;

  // The other origin: a plain static server on another loopback port.
  const site = join(home, 'site');
  mkdirSync(site);
  writeFileSync(join(site, 'attack.html'), `<!DOCTYPE html><html><body>
<form id="f" method="POST" action="${base}/startcnxs"><input name="op" value="open"></form>
<img id="i" src="${base}/startcnxs?img=1">
<script>
window.results = {};
fetch('${base}/startcnxs?fetch=1', { method: 'POST', credentials: 'include', mode: 'no-cors',
  body: 'op=open' }).then(() => { results.fetch = 'sent'; }, () => { results.fetch = 'failed'; });
const ws = new WebSocket('ws://127.0.0.1:${port}/ws/x');
ws.onopen = () => { results.ws = 'open'; };
ws.onerror = () => { results.ws = 'refused'; };
document.getElementById('f').submit();
</script></body></html>`);
  const started2 = await startProcess('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1',
    '--directory', site], {}, (l) => l.some((x) => /Serving HTTP/.test(x)));
  attacker = started2.child;
  const servingLine = started2.lines.find((l) => /Serving HTTP/.test(l));
  attackerBase = `http://127.0.0.1:${servingLine.match(/port (\d+)/)[1]}`;

  browser = await launchBrowser({
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  if (browser) await browser.close();
  for (const child of [server, attacker]) if (child) child.kill('SIGTERM');
  rmSync(home, { recursive: true, force: true });
});

test('login, cookies, and a page of another origin refused', async (t) => {
  const context = await browser.newContext();
  const page = await context.newPage();
  const violations = [];
  page.on('console', (msg) => {
    if (/Content Security Policy/i.test(msg.text())) violations.push(msg.text());
  });

  const response = await page.goto(loginUrl);
  assert.equal(page.url(), `${base}/default.htm`);
  assert.equal(response.status(), 200);
  assert.match(await page.content(), /zebsrv/);
  const cookies = await context.cookies();
  const byName = Object.fromEntries(cookies.map((c) => [c.name, c]));
  for (const name of ['zeb_auth', 'zeb_sid']) {
    assert.ok(byName[name], `${name} is set`);
    assert.equal(byName[name].httpOnly, true);
    assert.equal(byName[name].sameSite, 'Strict');
  }
  const image = await page.evaluate(() => document.querySelector('img').naturalWidth);
  assert.equal(image, 64);
  assert.deepEqual(violations, []);
  const sessionBefore = byName.zeb_sid.value;
  // The splash page moves on to the home page by itself after 3 s: close it,
  // so that only the other origin's requests follow in the log.
  await page.close();
  const linesBefore = accessLog().trim().split('\n').length;

  const evil = await context.newPage();
  await evil.goto(`${attackerBase}/attack.html`);
  let kinds = [], hits = [];
  for (let i = 0; i < 100; i++) {
    await evil.waitForTimeout(100);
    const lines = accessLog().trim().split('\n').slice(linesBefore);
    hits = lines.filter((l) => l.includes('/startcnxs') || l.includes('/ws/x'));
    kinds = hits.map((l) => l.split(' ').slice(1, 4).join(' '));
    if (hits.length >= 4 && kinds.some((k) => k.startsWith('GET /ws/x'))) break;
  }
  assert.ok(kinds.some((k) => k.startsWith('POST /startcnxs')), `form and fetch: ${kinds}`);
  assert.ok(kinds.some((k) => k.startsWith('GET /startcnxs')), `image: ${kinds}`);
  assert.ok(kinds.some((k) => k.startsWith('GET /ws/x')), `WebSocket: ${kinds}`);
  t.diagnostic(`refused: ${kinds.join(', ')}`);
  assert.ok(hits.length >= 4, `four attempts logged: ${kinds}`);
  for (const kind of kinds) assert.match(kind, / (401|403)$/, kind);
  // No framework session was made: nothing was set, the old one stays.
  const after = Object.fromEntries((await context.cookies()).map((c) => [c.name, c.value]));
  assert.equal(after.zeb_sid, sessionBefore);
  await context.close();
});
