// Headless Chromium works the scripted TN5250 host through the HTML
// emulation: the start page opens the 5250 display session, the sign-on
// screen shows, the user types a user name and presses Enter, and the host
// checks the exact record it gets. A connection whose user and password are
// stored through the connection editor signs on by itself: the host checks
// the RFC 4777 substitute and the page draws its main menu.
// Text the host writes ahead of the screen's first attribute is drawn like
// text after a normal attribute.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  startProcess, startZebsrv, openDisplay, privateHome, useBrowser, connectionsXml, sleep, drawnScreen, rowDiff,
  open5250Record,
} from './zebsrv.mjs';
import { xpath } from './configpages.mjs';
import { host5250 } from './axemu.mjs';

const hosts = join(dirname(fileURLToPath(import.meta.url)), '..', 'hosts');
const profileId = '{00000000-5250-5250-5250-525052505250}';
const browser = useBrowser();

// The sign-on screen and the expected user record of the zebscreen test
// against the same host.
const fromHostTest = (name) => execFileSync('python3', ['-c',
  `import test_tn5250 as t; print(t.${name})`], { cwd: hosts, encoding: 'utf8' }).trim();

test('5250 sign-on: type the user, Enter; the host gets the exact record', async () => {
  const signon = fromHostTest('SIGNON');
  // The cursor stands after the typed user name (row 6, column 60).
  const userRecord = `001712a0 0000 04 0000 03 063c f1 110635 ${fromHostTest('QSECOFR')}`;
  const home = privateHome('html5250-');
  const script = join(home, 'host.script');
  // After the user record the host shows the screen again, lets nothing
  // else through for a second and hangs up.
  writeFileSync(script, ['terminal IBM-3179-2', signon, `expect ${userRecord}`, signon, 'quiet 1', 'close', '']
    .join('\n'));
  const log = join(home, 'host.log');
  const host = await startProcess('python3', ['-u', join(hosts, 'tn5250_host.py'), script, '--log', log,
    '--timeout', '10'], {}, (l) => l.length >= 1);
  let hostErrors = '';
  host.child.stderr.on('data', (d) => { hostErrors += d; });
  const hostExit = new Promise((resolve) => {
    if (host.child.exitCode !== null) resolve(host.child.exitCode);
    else host.child.once('exit', (code) => resolve(code));
  });
  const port = Number(host.lines[0]);
  const connections = connectionsXml([{ name: 'SIM5250', kind: 'TN5250', id: profileId, port, type: 'IBM-3179-2' }]);
  const { page, dialogs, context } = await startZebsrv(browser(), home, connections);
  const main = await openDisplay(page, profileId, 'Sign On');
  const rows = (await main.locator('pre').textContent()).split('\n');
  assert.equal(rows[0].trimEnd(), `${' '.repeat(35)}Sign On`);
  assert.equal(rows[5].slice(0, 20), `${' '.repeat(16)}User`);
  assert.equal(rows[6].slice(0, 24), `${' '.repeat(16)}Password`);
  assert.equal(await main.evaluate(() => document.activeElement.name), 'hR6C53');
  assert.equal(await main.evaluate(() => document.forms.ZebForm.hR7C53.type), 'password');
  await page.keyboard.type('QSECOFR');
  await page.keyboard.press('Enter');
  assert.equal(await hostExit, 0, hostErrors);
  const sent = readFileSync(log, 'utf8').split('\n').filter((l) => l.startsWith('> ') && !/^> ff/.test(l));
  assert.deepEqual(sent, [`> ${userRecord.replace(/ /g, '')}ffef`]);
  assert.deepEqual(dialogs, []);
  await context.close();
});

test('a stored user and password sign on by themselves in the HTML emulation', async () => {
  const USER = 'QSECOFR';
  const PASSWORD = 'Secret7';
  const id = '{00000000-5250-5250-5250-5250525052A1}';
  const home = privateHome('html5250-signon-');
  const host = await host5250(home, 'signon', ['terminal IBM-3179-2', `signon ${USER} ${PASSWORD}`,
    fromHostTest('MAIN_MENU'), 'quiet 60', ''].join('\n'), { timeout: 90 });
  const connections = connectionsXml([{ name: 'AS-HTML', kind: 'TN5250', id, port: host.port, type: 'IBM-3179-2',
    extended: true }]);
  const { page, base, dialogs, context } = await startZebsrv(browser(), home, connections);

  // Stored through the connection editor, as a user does: the password sealed.
  const waitMain = async (re) => {
    for (let i = 0; i < 300; i++) {
      const frame = page.frame({ name: 'mainscreen' });
      if (frame && re.test(frame.url())) {
        await frame.waitForLoadState('load');
        return frame;
      }
      await sleep(50);
    }
    assert.fail(`mainscreen did not reach ${re}`);
  };
  await page.frame({ name: 'contents' }).locator('a[href="listcnxs"]').first().click();
  const list = await waitMain(/\/listcnxs$/i);
  await list.click(`tr.item[data-id="${id}"] img.act[data-act="edit"]`);
  const editor = await waitMain(/editcnxs\?/);
  await editor.click('.tabbar [data-tab="host"]');
  await editor.fill('#UserId', USER);
  await editor.fill('#Password', PASSWORD);
  await editor.click('#btnSave');
  await waitMain(/\/listcnxs$/i);
  const file = join(home, 'connections.xml');
  assert.equal(xpath(file, `//Connection[@Id="${id}"]/DisplayTerminal/@UserId`), USER);
  assert.match(xpath(file, `//Connection[@Id="${id}"]/DisplayTerminal/@Password`), /^enc:v1:/);

  // Opened from the start page: the host's main menu, drawn, no sign-on screen.
  await page.goto(`${base}/index.htm`);
  await page.frame({ name: 'contents' }).locator('a[href="startcnxs"]').first().click();
  await waitMain(/startcnxs/);
  const main = await openDisplay(page, id, 'Main Menu');
  const rows = (await main.locator('pre').innerText()).split('\n');
  assert.equal(rows[0].trimEnd(), `  MAIN${' '.repeat(29)}Main Menu`);
  assert.ok(!rows.join('\n').includes('Sign On'), 'no sign-on screen');
  const shots = process.env.ZEB_SHOTS_DIR;
  if (shots) {
    mkdirSync(shots, { recursive: true });
    await page.screenshot({ path: join(shots, 'html5250-signon.png') });
  }
  // The host found USER, the client's seed and the right substitute; the
  // password never went as it is.
  assert.equal(host.errors(), '');
  const sent = readFileSync(host.log, 'utf8').split('\n').filter((l) => l.startsWith('> ')).join('');
  assert.ok(sent.includes(Buffer.from('IBMSUBSPW').toString('hex')), 'a substitute was sent');
  assert.ok(!sent.includes(Buffer.from(PASSWORD).toString('hex')), 'the password in clear');
  assert.ok(!(await main.content()).includes(PASSWORD), 'the password in the page');
  assert.deepEqual(dialogs, []);
  await context.close();
});

test('5250 text ahead of the first attribute: drawn in the normal colour, not underlined', async () => {
  // Transparent Data at row 1 column 2 and text at row 2 column 2 before any
  // attribute, a normal attribute (20) at row 2 column 40, text on row 3.
  const record = ['record 03 cu', 'wtd 00 08', 'sba 1 2', 'hex 10 00 0b', 'text "TRANSPARENT"', 'sba 2 2',
    'text "BEFORE ANY ATTR"', 'sba 2 40', 'attr 20', 'text "ATTR"', 'sba 3 2', 'text "AFTER FIRST ATTR"']
    .join('; ');
  const { page, main, dialogs, context } = await open5250Record(browser(), privateHome('html5250-lead-'), record,
    { name: 'LEAD5250', id: '{00000000-5250-5250-5250-52505250aaaa}', text: 'ATTR' });
  const expected = Array.from({ length: 24 }, () => '');
  expected[0] = ' TRANSPARENT';
  expected[1] = ` BEFORE ANY ATTR${' '.repeat(24)}ATTR`;
  expected[2] = ' AFTER FIRST ATTR';
  const drawn = await drawnScreen(main, 24, 80);
  const report = [...rowDiff(expected.map((r) => r.padEnd(80)), drawn.rows), ...drawn.problems.slice(0, 20)];
  assert.ok(report.length === 0, `the screen as drawn:\n${report.join('\n')}`);
  // The colour and line of what is drawn at the first letter of each text:
  // the text ahead of the attribute like the text after it.
  const looks = await main.evaluate((cells) => {
    const pre = document.querySelector('pre');
    const probe = document.createElement('span');
    probe.style.cssText = 'position:absolute;visibility:hidden;display:block;white-space:pre;padding:0;border:0;'
      + 'margin:0;width:auto;left:0;top:0';
    probe.textContent = Array(10).fill('MMMMMMMMMM').join('\n');
    pre.appendChild(probe);
    const w = probe.getBoundingClientRect().width / 10, h = probe.getBoundingClientRect().height / 10;
    probe.remove();
    const st = getComputedStyle(pre), box = pre.getBoundingClientRect();
    const left = box.left + pre.clientLeft + parseFloat(st.paddingLeft);
    const top = box.top + pre.clientTop + parseFloat(st.paddingTop);
    return cells.map(([row, col]) => {
      const el = document.elementFromPoint(left + (col - 0.5) * w, top + (row - 0.5) * h);
      const cs = getComputedStyle(el);
      return { color: cs.color, line: cs.textDecorationLine, hidden: cs.visibility !== 'visible' };
    });
  }, [[1, 2], [2, 2], [2, 41], [3, 2]]);
  const normal = looks[2];
  const [r, g, b] = normal.color.match(/\d+/g).map(Number);
  assert.ok(g > r && g > b, `the normal attribute draws green, not ${normal.color}`);
  assert.equal(normal.line, 'none', 'the normal attribute draws no underline');
  assert.equal(normal.hidden, false);
  assert.deepEqual(looks, [normal, normal, normal, normal]);
  if (process.env.ZEB_SHOTS_DIR) await page.screenshot({ path: join(process.env.ZEB_SHOTS_DIR, 'html5250-lead.png') });
  assert.deepEqual(dialogs, []);
  await context.close();
});
