// Headless Chromium works the scripted TN5250 host through the HTML
// emulation: the start page opens the 5250 display session, the sign-on
// screen shows, the user types a user name and presses Enter, and the host
// checks the exact record it gets.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startProcess, startZebsrv, openDisplay, privateHome, useBrowser, connectionsXml } from './zebsrv.mjs';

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
