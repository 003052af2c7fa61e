// Automatic 5250 sign-on in Chromium: three TN5250 connections whose user
// and password are stored through the connection editor, each opened in the
// emulator widget against the scripted TN5250 host, which offers its
// IBMRSEED and checks the substitute it computes itself from the same
// inputs (it sends its next screen only after that check):
// - a password of up to 10 characters: the DES substitute; the host's main
//   menu is drawn, no sign-on screen;
// - a password of 11+ characters: the SHA-1 substitute; the main menu;
// - a wrong password: the host's sign-on screen with its message.
// What the client sent never holds the password itself, in any encoding.
// Pictures go to ZEB_SHOTS_DIR when it is set.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { finishServers, launchBrowser, privateHome, sleep } from './zebsrv.mjs';
import { xpath } from './configpages.mjs';
import { ebcdicHex, host5250, hostsDir, startAx, waitScreen } from './axemu.mjs';

const shots = process.env.ZEB_SHOTS_DIR;
const fromHostTest = (name) => execFileSync('python3', ['-c', `import test_tn5250 as t; print(t.${name})`],
  { cwd: hostsDir, encoding: 'utf8' }).trim();
const MAIN_MENU = fromHostTest('MAIN_MENU');
const NOT_SIGNED_ON = fromHostTest('NOT_SIGNED_ON');
const MESSAGE = 'CPF1107 Password not correct for user profile.';

// name, profile id, the password stored, the host's password and whether
// the two differ.
const CASES = [
  { name: 'AS-DES', id: '{5A9F0001-0000-4000-8000-0000000000D1}', password: 'Secret7', host: 'Secret7' },
  { name: 'AS-SHA', id: '{5A9F0001-0000-4000-8000-0000000000D2}', password: 'Long-Passphrase-2026',
    host: 'Long-Passphrase-2026' },
  { name: 'AS-BAD', id: '{5A9F0001-0000-4000-8000-0000000000D3}', password: 'Secret8', host: 'Secret7', wrong: true },
];
const USER = 'QSECOFR';

let browser, ax, home;
const hosts = {};

before(async () => {
  browser = await launchBrowser();
  home = privateHome('signon-');
  for (const c of CASES) {
    hosts[c.name] = await host5250(home, c.name, [
      'terminal IBM-3179-2', `signon ${USER} ${c.host}${c.wrong ? ' wrong' : ''}`,
      c.wrong ? NOT_SIGNED_ON : MAIN_MENU, 'quiet 60', ''].join('\n'), { timeout: 90 });
  }
  ax = await startAx(browser, home, CASES.map((c) => ({ name: c.name, kind: 'TN5250', id: c.id, extended: true,
    port: hosts[c.name].port })));
});

after(async () => {
  assert.deepEqual(await finishServers(browser), [], 'zebsrv ends cleanly');
});

const main = (page) => page.frame({ name: 'mainscreen' });

// Waits until "mainscreen" holds a page whose address matches re, loaded.
async function waitMain(page, re) {
  for (let i = 0; i < 300; i++) {
    const frame = main(page);
    if (frame && re.test(frame.url())) {
      await frame.waitForLoadState('load');
      return frame;
    }
    await sleep(50);
  }
  assert.fail(`mainscreen did not reach ${re}: ${main(page)?.url()}`);
}

// Stores the user and password of profile id through the connection
// editor, as a user does.
async function storeSignOn(page, id, password) {
  await page.frame({ name: 'contents' }).locator('a[href="listcnxs"]').first().click();
  const list = await waitMain(page, /\/listcnxs$/i);
  await list.click(`tr.item[data-id="${id}"] img.act[data-act="edit"]`);
  const ed = await waitMain(page, /editcnxs\?/);
  await ed.click('.tabbar [data-tab="host"]');
  await ed.fill('#UserId', USER);
  await ed.fill('#Password', password);
  await ed.click('#btnSave');
  await waitMain(page, /\/listcnxs$/i);
}

// The widget's text rows once the screen shows `text`.
async function openSession(page, id, text) {
  await page.goto(`${ax.base}/index.htm`);
  await page.frame({ name: 'contents' }).locator('a[href="startcnxs"]').first().click();
  const start = await waitMain(page, /startcnxs/);
  await start.waitForSelector('a.new');
  await start.locator(`a.new[data-cnx="${id}"][data-type="Screen"]`).click();
  const { mirror } = await waitScreen(page, (m) => m.seq > 0 && m.rows.some((r) => r.includes(text)),
    { timeout: 30000, what: `a screen with "${text}"` });
  return mirror.rows;
}

// The password as the client could have sent it: ASCII/UTF-8, EBCDIC (as
// typed and upper case) and UTF-16, in hex.
const clearForms = (password) => [Buffer.from(password, 'utf8').toString('hex'), ebcdicHex(password),
  ebcdicHex(password.toUpperCase()), Buffer.from(password, 'utf16le').swap16().toString('hex')];

test('a stored user and password sign on by the substitute; a wrong one brings the host\'s message', async () => {
  const { page, userDir, dialogs } = ax;
  for (const c of CASES) await storeSignOn(page, c.id, c.password);
  const file = join(userDir, 'connections.xml');
  for (const c of CASES) {
    assert.equal(xpath(file, `//Connection[@Id="${c.id}"]/DisplayTerminal/@UserId`), USER);
    assert.match(xpath(file, `//Connection[@Id="${c.id}"]/DisplayTerminal/@Password`), /^enc:v1:/);
  }

  for (const c of CASES) {
    const rows = await openSession(page, c.id, c.wrong ? 'Sign On' : 'Main Menu');
    if (c.wrong) {
      assert.equal(rows[0].trimEnd(), `${' '.repeat(35)}Sign On`, c.name);
      assert.equal(rows[23].trim(), MESSAGE, c.name);
    } else {
      assert.equal(rows[0].trimEnd(), `  MAIN${' '.repeat(29)}Main Menu`, c.name);
      assert.ok(!rows.join('\n').includes('Sign On'), `${c.name}: no sign-on screen`);
    }
    if (shots) {
      mkdirSync(shots, { recursive: true });
      await page.screenshot({ path: join(shots, `signon-${c.name}.png`) });
    }
    // The host found what it expected (it checks the substitute and the
    // absence of the password before its screen); nothing sent held the
    // password in clear.
    assert.equal(hosts[c.name].errors(), '', c.name);
    const sent = readFileSync(hosts[c.name].log, 'utf8').split('\n').filter((l) => l.startsWith('> '))
      .join('').replace(/[> ]/g, '');
    assert.ok(sent.includes(Buffer.from('IBMSUBSPW').toString('hex')), `${c.name}: a substitute was sent`);
    for (const form of clearForms(c.password)) assert.ok(!sent.includes(form), `${c.name}: the password in clear`);
  }
  assert.deepEqual(dialogs, []);
});
