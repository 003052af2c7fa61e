// s3270 and the HTML emulation in Chromium show the same screens of the
// scripted TN3270 host: 24 x 80, a 27 x 132 model-5 screen, and a screen with
// all colours and an input that wraps onto the next row (the fixture screens
// of tests/webapp/fixture_screens.py, which the render goldens also use).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, chmodSync, existsSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startProcess, killChildren, stopServers, startZebsrv, openDisplay, screenRows, s3270Rows } from './zebsrv.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const zebhost = join(here, '..', 'hosts', 'zebhost.py');
const fixtureScreens = join(here, '..', 'webapp', 'fixture_screens.py');
const workDir = process.env.ZEB_WORK_DIR || process.cwd();
const profileId = '{00000000-5270-5270-5270-527052705270}';
const onPath = (name) => (process.env.PATH || '').split(':').some((d) => existsSync(join(d, name)));
const skip = onPath('s3270') ? false : 's3270 missing';
let browser;

before(async () => {
  if (skip) return;
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
});

after(async () => {
  if (browser) await browser.close();
  const unclean = await stopServers();
  killChildren();
  assert.deepEqual(unclean, [], 'every zebsrv ends cleanly');
});

const screens = [
  // name, terminal type, s3270 model, rows, columns, a text of the screen
  ['logon', 'IBM-3278-2-E', '3278-2', 24, 80, 'LOGON MENU'],
  ['model5', 'IBM-3278-5-E', '3278-5', 27, 132, 'MODEL 5 SCREEN'],
  ['colours', 'IBM-3278-2-E', '3278-2', 24, 80, 'WRAPPED'],
];

for (const [name, type, model, rows, cols, text] of screens) {
  test(`${name}: s3270 and the page show the same rows`, { skip }, async () => {
    const home = mkdtempSync(join(workDir, `differential-${name}-`));
    chmodSync(home, 0o700);
    const script = join(home, 'host.script');
    writeFileSync(script, execFileSync('python3', [fixtureScreens, name], { encoding: 'utf8' }));
    // One host, the same script for both clients, one after the other.
    const host = await startProcess('python3', ['-u', zebhost, 'script', script, '--connections', '2',
      '--linger', '60'], {}, (l) => l.length >= 1);
    const port = Number(host.lines[0]);
    const ref = s3270Rows(port, model, 'InputField');
    assert.equal(ref.length, rows, ref.join('\n'));
    assert.ok(ref.every((r) => r.length === cols), 'full s3270 rows');

    const connections = `<?xml version="1.0" encoding="UTF-8"?>
<Connections>
 <Connection Name="DIFF" Kind="TN3270" Types="Screen" Id="${profileId}">
  <Host Address="127.0.0.1" Port="${port}" Extended="false"/>
  <DisplayTerminal Type="${type}"/>
  <ConnPrefs EmulationKind="HTML"/>
 </Connection>
</Connections>
`;
    const { page, dialogs, context } = await startZebsrv(browser, home, connections);
    const main = await openDisplay(page, profileId, text);
    const shown = await screenRows(main);
    assert.equal(shown.length, rows, shown.join('\n'));
    for (let r = 0; r < rows; r++) {
      assert.ok(shown[r].length <= cols, `row ${r + 1} is wider than the screen: ${shown[r]}`);
      assert.equal(shown[r].padEnd(cols), ref[r], `row ${r + 1}`);
    }
    assert.deepEqual(dialogs, []);
    await context.close();
  });
}
