// Keys as a user types them, with the built-in 3270 keyboard, against the
// scripted host:
// - each key of the table sends its AID (or none), and the page stays put:
//   no navigation, no new window, no reload;
// - left Ctrl alone is Reset (it clears X-LOCK); held over F3 it gives PA3,
//   and its release then is no Reset;
// - keypad 8 moves the cursor up with Num Lock off and types "8" with it on;
// - the pushed key set: empty until connected, the built-in keyboard's
//   combinations after;
// - /kbdimport.cgi turns keyboard files into KeyboardMap documents that
//   xmllint accepts, or names the file in its error;
// - with real X key events (Xvfb, xdotool, Chromium with a window): a user
//   map that puts PF12 on left Ctrl+W gets it in an app window (the window
//   stays), and in a browser tab the widget names Ctrl+W in its notice.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, execFileSync, spawn } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { promisify } from 'node:util';
import { chromium } from 'playwright-core';
import { launchBrowser, finishServers, onPath, privateHome, launchZebsrv, children, exited, stopChild } from './zebsrv.mjs';
import {
  startAx, openAx, waitScreen, mirror, panels, scriptHost, fixtureScript, userRecords, sleep, until,
  noDialogs, captureSockets, axUserFiles, roundTrip, SIM_AX_ID,
} from './axemu.mjs';

const logon = /^send (\S+)$/m.exec(fixtureScript('logon'))[1];

// [what is pressed, the AID record the host expects ('..' any byte), or null for none]
const table = [
  ['F3', 'f3....'], ['ShiftLeft+F1', 'c1....'], ['ShiftRight+F1', null], ['Pause', '6d'],
  ['NumpadEnter', '7d....'], ['Enter', '7d....'], ['F1', 'f1....'], ['F5', 'f5....'],
];
// The script: the table's AIDs, PA3 (left Ctrl held over F3), then an Enter
// after the keys refused while locked.
const script = ['mode tn3270', `send ${logon}`,
  ...table.filter(([, aid]) => aid).flatMap(([, aid]) => [`expect ${aid}`, `send ${logon}`]),
  'expect 6b', `send ${logon}`, 'expect 7d....', `send ${logon}`, 'quiet 60', ''].join('\n');

let browser;
let ax;
let host;
let home;

before(async () => {
  browser = await launchBrowser();
  home = privateHome('kbdmaps-');
  host = await scriptHost(home, 'keys', script, { timeout: 30 });
  ax = await startAx(browser, home, [{ name: 'SIM-AX', id: SIM_AX_ID, port: host.port, extended: false }]);
});

after(async () => {
  assert.deepEqual(await finishServers(browser), [], 'every zebsrv ends cleanly');
});

const records = () => userRecords(host.capture);

// The restored logon screen (keyboard free) before the next key.
const restored = (page, what) => waitScreen(page, (m, p) => m.rows[0].includes('LOGON MENU') && p[1] === ''
  && m.inhibit === '0', { timeout: 5000, what: `the restored logon screen ${what}` });

// A key event as a real keyboard gives it, through the browser's input
// layer (Playwright's Numpad8 is the Num Lock on key).
async function rawKey(page, code, key, keyCode) {
  const cdp = await page.context().newCDPSession(page);
  const base = { code, key, windowsVirtualKeyCode: keyCode, nativeVirtualKeyCode: keyCode, location: 3 };
  await cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', ...base });
  await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', ...base });
  await cdp.detach();
}

test('keys of the built-in 3270 keyboard reach the host as its table says; the page stays put', async () => {
  const { page, ws, dialogs } = ax;
  const keySets = () => ws.received('keyset').map((e) => e.msg.k);
  const { frame } = await openAx(page, SIM_AX_ID, 'LOGON MENU');
  await frame.waitForFunction(() => document.activeElement?.classList.contains('nimbem-input'), null,
    { timeout: 10000 });
  // The key set: none before the connection, the built-in keyboard's after.
  assert.ok(await until(() => keySets().some((k) => k.length > 0), 5000), 'a key set after the connect');
  assert.deepEqual(keySets()[0], [], 'the first key set (not connected yet) is empty');
  const set = keySets().at(-1);
  for (const entry of [[61, 0, 2], [59, 1, 2], [69, 0, 2], [284, 0, 2], [29, 4, 2], [72, 0, 0], [61, 4, 2]])
    assert.ok(set.some((e) => `${e}` === `${entry}`), `${entry} in the key set`);
  assert.ok(!set.some((e) => e[0] === 72 && e[2] !== 0), 'keypad 8 only with Num Lock off');

  const url = page.url();
  const frameUrl = frame.url();
  await frame.evaluate(() => { window.__stayed = true; });
  const pagesBefore = ax.context.pages().length;
  let expected = 0;
  // A key that sends nothing: the next key's record, the host's next one,
  // shows it.
  let silent = null;
  for (const [name, aid] of table) {
    await restored(page, `before ${name}`);
    await page.keyboard.press(name);
    if (aid) {
      expected++;
      assert.ok(await until(() => records().length >= expected, 5000), `${name} reached the host: ${records()}`);
      assert.match(records()[expected - 1], new RegExp(`^${aid}$`),
        silent ? `${name}'s record next: ${silent} sends nothing` : `${name}'s record`);
      silent = null;
    } else {
      silent = name;
    }
  }
  // Left Ctrl held over F3: PA3.
  await restored(page, 'before ControlLeft+F3');
  await page.keyboard.down('ControlLeft');
  await page.keyboard.press('F3');
  await page.keyboard.up('ControlLeft');
  assert.ok(await until(() => records().length > expected, 5000), 'PA3 reached the host');
  assert.equal(records()[expected], '6b', 'PA3 is a short read');
  assert.equal(page.url(), url, 'no navigation');
  assert.equal(frame.url(), frameUrl, 'the widget page stays');
  assert.equal(await frame.evaluate(() => window.__stayed === true), true, 'no reload');
  assert.equal(ax.context.pages().length, pagesBefore, 'no new window (help, search)');
  noDialogs(dialogs);
  assert.equal(host.errors(), '');
});

test('left Ctrl alone is Reset; held over a mapped key its release is not', async () => {
  const { page } = ax;
  await restored(page, 'for the lock');
  // ACCOUNT (R5C15) is numeric: a letter there locks the keyboard.
  const lock = async () => {
    for (let i = 0; i < 4 && `${(await mirror(page.frame({ name: 'mainscreen' }))).cursor}` !== '5,15'; i++) {
      const cursor = `${(await mirror(page.frame({ name: 'mainscreen' }))).cursor}`;
      await page.keyboard.press('Tab');
      await waitScreen(page, (m) => `${m.cursor}` !== cursor, { timeout: 3000, what: `Tab from ${cursor}` });
    }
    await waitScreen(page, (m) => `${m.cursor}` === '5,15', { timeout: 3000, what: 'the cursor in ACCOUNT' });
    await page.keyboard.type('A');
    const shown = await waitScreen(page, (m, p) => p[1] !== '' && m.inhibit === '1', { timeout: 3000, what: 'the lock' });
    return shown.panels[1];
  };
  const lockText = await lock();
  assert.match(lockText, /^X/, 'an operator lock shows');
  await page.keyboard.press('ControlLeft');
  await waitScreen(page, (m, p) => p[1] === '' && m.inhibit === '0', { timeout: 3000, what: 'Reset' });

  // Held over F3 (mapped: PA3, refused while locked), the release does not reset.
  const sent = records().length;
  assert.equal(await lock(), lockText);
  await page.keyboard.down('ControlLeft');
  await page.keyboard.press('F3');
  await page.keyboard.up('ControlLeft');
  // Once the server has taken those keys, the lock as it is now.
  const frame = page.frame({ name: 'mainscreen' });
  await roundTrip(frame, { whole: true });
  assert.equal((await panels(frame))[1], lockText, 'still locked after the release');
  await page.keyboard.press('ControlLeft');
  await waitScreen(page, (m, p) => p[1] === '' && m.inhibit === '0', { timeout: 3000, what: 'Reset again' });
  // An Enter, which the host gets, is its next record.
  await page.keyboard.press('Enter');
  assert.ok(await until(() => records().length > sent, 5000), `Enter reached the host: ${records()}`);
  assert.match(records()[sent], /^7d....$/, 'nothing went to the host while locked');
  await restored(page, 'after Enter');
});

test('keypad 8: up with Num Lock off, "8" with it on', async () => {
  const { page } = ax;
  const frame = page.frame({ name: 'mainscreen' });
  // USERID (R3C15), then one row up.
  await page.keyboard.press('Home');
  await waitScreen(page, (m) => `${m.cursor}` === '3,15', { timeout: 3000, what: 'the cursor at USERID' });
  const rows = (await mirror(frame)).rows;
  await rawKey(page, 'Numpad8', 'ArrowUp', 38);
  const up = await waitScreen(page, (m) => `${m.cursor}` === '2,15', { timeout: 3000, what: 'keypad 8 up' });
  assert.deepEqual(up.mirror.rows, rows, 'nothing typed');
  await page.keyboard.press('Home');
  await waitScreen(page, (m) => `${m.cursor}` === '3,15', { timeout: 3000, what: 'back at USERID' });
  await rawKey(page, 'Numpad8', '8', 104);
  await waitScreen(page, (m) => m.rows[2].slice(14, 15) === '8' && `${m.cursor}` === '3,16',
    { timeout: 3000, what: '"8" in USERID' });
});

// Keyboard files posted to the import action: [file name, text, status, what the answer holds].
const kbdFixtures = [
  ['lower.KBD', '[Profile]\nid=kbd\nDescription=Lower\n[Functions]\nPF13=PF13\n[PF13]\nSendToHost=1\nCount=1\nMap0=1,0,0,0,0,0,0,0,59\n',
    200, /<MappedKeys LShift="True" RShift="False"[^>]* ScanCode="59"\/>/],
  ['plain.kbd', '[Profile]\nid=KBD\n[Functions]\nPF1=Help key\n[Help key]\nCount=1\nMap0=59\n',
    200, /Name="Halvern Keyboard"[\s\S]*FunctionName="Help key" AidKey="PF1"[\s\S]*LShift="False"[^>]* ScanCode="59"/],
  ['C:\\dir\\noprofile.kbd', '[Functions]\nPF1=PF1\n', 400, /^"noprofile\.kbd" is not a valid Halvern keyboard file$/],
  ['huge.kbd', '[Profile]\nid=KBD\nDescription=Huge <&">\n[Functions]\nEnter=Enter\n[Enter]\nCount=2000000000\nMap0=28\n',
    200, /Name="Huge &lt;&amp;&quot;&gt;"[\s\S]*ScanCode="28"/],
  ['clash.kbd', '[Profile]\nid=KBD\nDescription=Halvern 3270\n', 200, /Name="Halvern 3270 \([2-9]\)"/],
];

test('keyboard files: a KeyboardMap document or the named error', { skip: !onPath('xmllint') && 'xmllint missing' },
  async () => {
    const { page, base } = ax;
    for (const [name, text, status, want] of kbdFixtures) {
      const started = Date.now();
      const answer = await page.evaluate(async ([url, body]) => {
        const r = await fetch(url, { method: 'POST', body, credentials: 'same-origin' });
        return { status: r.status, type: r.headers.get('content-type'), text: await r.text() };
      }, [`${base}/kbdimport.cgi?Kind=TN3270&Name=${encodeURIComponent(name)}`, text]);
      const ms = Date.now() - started;
      assert.equal(answer.status, status, `${name}: ${answer.text}`);
      assert.match(answer.text, want, name);
      if (status === 200) {
        const file = join(home, 'answer.xml');
        writeFileSync(file, answer.text);
        execFileSync('xmllint', ['--noout', file]);
        assert.doesNotMatch(answer.text, / Id=| VirtualKey=/, `${name}: no Id, no VirtualKey`);
      }
      assert.ok(ms < 2000, `${name} answered in ${ms} ms`);
    }
  });

// --- Real key events: Chromium with a window on an X server of the test's own.

const headfulMissing = ['Xvfb', 'xdotool'].filter((p) => !onPath(p));
const USER_KBD_ID = '{A7E30000-0000-4000-8000-0000000C7717}';
const TAB_ID = '{A7E30000-0000-4000-8000-00000000070B}';

// The base keyboard maps and a user's 3270 map: the built-in one with left
// Ctrl+W (scan code 17) on PF12 too.
function userKeyboards() {
  const base = readFileSync(new URL('../../web/basekbmap.xml', import.meta.url), 'utf8');
  const m = /\n(\s*)<KeyboardMap Name="Halvern 3270"[\s\S]*?<\/KeyboardMap>/.exec(base);
  assert.ok(m, 'the built-in 3270 map in basekbmap.xml');
  let user = m[0].replace(/Name="Halvern 3270"/, 'Name="User 3270"').replace(/Id="[^"]*"/, `Id="${USER_KBD_ID}"`);
  const pf12 = /(<HostKey FunctionName="PF12" AidKey="PF12"\/>)/;
  assert.match(user, pf12, 'PF12 in the built-in 3270 map');
  user = user.replace(pf12, '$1\n\t\t\t<MappedKeys LShift="False" RShift="False" LControl="True" RControl="False" '
    + 'LMenu="False" RMenu="False" NumLock="False" ScanCode="17"/>');
  return base.replace('</KeyboardMaps>', `${user}\n</KeyboardMaps>`);
}

// An X server for the test: { display, child }. It listens on its abstract
// socket only, so nothing of it lands in /tmp.
async function startXvfb() {
  const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x900x24', '-nolisten', 'tcp',
    '-nolisten', 'unix'], { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  children.push(child);
  const display = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('Xvfb gave no display')), 30000);
    child.stdio[3].once('data', (d) => { clearTimeout(timer); resolve(`:${String(d).trim()}`); });
    child.once('exit', (code) => { clearTimeout(timer); reject(new Error(`Xvfb exited with ${code}`)); });
  });
  return { display, child };
}

// Chromium on `display` as a user starts it: `--app=URL` (an app window) or
// URL (a tab of a normal window), with its own profile folder, reached over
// the DevTools protocol. Returns { browser, child, page } with the window's
// page (its WebSocket frames captured).
async function startWindow(display, home, name, url, app) {
  const args = [app ? `--app=${url}` : url, '--remote-debugging-port=0', `--user-data-dir=${join(home, name)}`,
    '--no-first-run', '--no-default-browser-check', '--no-sandbox', '--password-store=basic',
    '--window-position=0,0', '--window-size=1200,860'];
  const child = spawn('/usr/bin/chromium', args, { env: { ...process.env, DISPLAY: display },
    stdio: ['ignore', 'ignore', 'pipe'] });
  children.push(child);
  const endpoint = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('chromium gave no DevTools address')), 60000);
    createInterface({ input: child.stderr }).on('line', (line) => {
      const m = /DevTools listening on (ws:\S+)/.exec(line);
      if (m) { clearTimeout(timer); resolve(m[1]); }
    });
    child.once('exit', (code) => { clearTimeout(timer); reject(new Error(`chromium exited with ${code}`)); });
  });
  const browser = await chromium.connectOverCDP(endpoint);
  const page = await until(() => browser.contexts()[0]?.pages().find((p) => p.url().startsWith('http')), 30000);
  assert.ok(page, `${name}: a page on zebsrv`);
  return { browser, child, page, ws: captureSockets(page) };
}

// Closes the window's browser as a user quits it (Browser.close), so that it
// removes its own files; a browser that does not end is stopped.
async function closeWindow(win) {
  if (!win) return;
  await win.browser.newBrowserCDPSession().then((s) => s.send('Browser.close')).catch(() => {});
  if (!(await exited(win.child, 10000))) await stopChild(win.child);
}

const xdotool = (display, ...args) => promisify(execFile)('xdotool', args, { env: { ...process.env, DISPLAY: display },
  timeout: 30000 }).then((r) => r.stdout.trim());

// The widget page on profile `id`, its keyboard held by the hidden input of a
// focused window, and the user map's key set pushed.
async function widgetReady(win, display, id) {
  const { page, ws } = win;
  await page.goto(`${new URL(page.url()).origin}/index.htm`);
  const { frame } = await openAx(page, id, 'LOGON MENU', { timeout: 30000 });
  const ctrlW = (k) => k.some((e) => `${e}` === '17,4,2');
  assert.ok(await until(() => ws.received('keyset').some((e) => ctrlW(e.msg.k)), 15000),
    'the user map\'s key set (left Ctrl+W) reaches the widget');
  const [window] = (await xdotool(display, 'search', '--sync', '--onlyvisible', '--class', 'chromium')).split('\n');
  await xdotool(display, 'windowfocus', '--sync', window);
  assert.ok(await until(() => frame.evaluate(() => document.hasFocus()
    && document.activeElement?.classList.contains('nimbem-input')), 15000), 'the widget has the keyboard');
  return { frame, window };
}

const notice = (frame) => frame.evaluate(() => {
  const n = document.querySelector('.nimbem-notice');
  return n && !n.hidden ? n.textContent : '';
});

test('real key events: left Ctrl+W of a user map is PF12 in an app window; a tab names it',
  { skip: headfulMissing.length > 0 && `${headfulMissing.join(' and ')} missing: no X server for real key events` },
  async () => {
    const home = privateHome('kbdmaps-x-');
    const appHost = await scriptHost(home, 'app', ['mode tn3270', `send ${logon}`, 'expect 7c....', `send ${logon}`,
      'quiet 60', ''].join('\n'), { timeout: 30 });
    const tabHost = await scriptHost(home, 'tab', ['mode tn3270', `send ${logon}`, 'quiet 60', ''].join('\n'),
      { timeout: 30 });
    const { env, userDir } = axUserFiles(home, [
      { name: 'SIM-AX', id: SIM_AX_ID, port: appHost.port, extended: false },
      { name: 'SIM-TAB', id: TAB_ID, port: tabHost.port, extended: false }]);
    writeFileSync(join(userDir, 'keyboards.xml'), userKeyboards());
    // Each connection's own keyboard map is the user's.
    const connections = join(userDir, 'connections.xml');
    writeFileSync(connections, readFileSync(connections, 'utf8')
      .replaceAll('</Connection>', ` <ConnPrefs KeyboardMap="${USER_KBD_ID}"/>\n </Connection>`));
    const server = await launchZebsrv(env);
    const xvfb = await startXvfb();
    const { display } = xvfb;
    const shots = process.env.ZEB_SHOTS_DIR || home;
    mkdirSync(shots, { recursive: true });
    let win;
    try {
      // An app window, as zebsrv's third line starts it.
      win = await startWindow(display, home, 'app', server.login, true);
      let { frame } = await widgetReady(win, display, SIM_AX_ID);
      assert.equal(await frame.evaluate(() => matchMedia('(display-mode: standalone)').matches), true,
        'the page knows it runs in an app window');
      const url = win.page.url();
      const frameUrl = frame.url();
      await frame.evaluate(() => { window.__stayed = true; });
      await xdotool(display, 'key', 'ctrl+w');
      assert.ok(await until(() => userRecords(appHost.capture).length >= 1, 15000),
        `Ctrl+W reached the host: ${userRecords(appHost.capture)}`);
      assert.match(userRecords(appHost.capture)[0], /^7c....$/, 'Ctrl+W is PF12 (AID 7C)');
      await sleep(1000);  // a window for an absence: the browser leaves the window open (no event marks that)
      assert.equal(win.child.exitCode, null, 'the app window\'s browser still runs');
      assert.equal(win.page.isClosed(), false, 'the app window stays');
      assert.equal(win.page.url(), url, 'no navigation');
      assert.equal(frame.url(), frameUrl, 'the widget page stays');
      assert.equal(await frame.evaluate(() => window.__stayed === true), true, 'no reload');
      assert.equal(await notice(frame), '', 'no tab notice in an app window');
      await win.page.screenshot({ path: join(shots, 'kbd-appwindow.png') });
      await closeWindow(win);
      win = null;

      // A tab of a normal window, on the other connection (the user's next login).
      const login = readFileSync(join(env.XDG_RUNTIME_DIR, 'zebsrv', 'launch'), 'utf8').trim();
      win = await startWindow(display, home, 'tab', login, false);
      ({ frame } = await widgetReady(win, display, TAB_ID));
      assert.equal(await frame.evaluate(() => matchMedia('(display-mode: browser)').matches), true,
        'the page knows it runs in a tab');
      const text = await until(() => notice(frame), 15000);
      assert.match(text, /Ctrl\+W/, `the tab notice names Ctrl+W: ${text}`);
      assert.match(text, /--app/, 'and tells how to open an app window');
      await win.page.screenshot({ path: join(shots, 'kbd-tab-notice.png') });
      assert.equal(appHost.errors(), '');
      assert.equal(tabHost.errors(), '');
    } finally {
      await closeWindow(win);
      xvfb.child.kill('SIGTERM');
    }
  });
