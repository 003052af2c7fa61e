// s3270 and the HTML emulation in Chromium show the same screens of the
// scripted TN3270 host: 24 x 80, a 27 x 132 model-5 screen, and a screen with
// all colours and an input that wraps onto the next row (the fixture screens
// of tests/webapp/fixture_screens.py, which the render goldens also use).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  startProcess, startZebsrv, openDisplay, screenRows, s3270Rows, onPath, privateHome, useBrowser, connectionsXml,
} from './zebsrv.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const zebhost = join(here, '..', 'hosts', 'zebhost.py');
const fixtureScreens = join(here, '..', 'webapp', 'fixture_screens.py');
const profileId = '{00000000-5270-5270-5270-527052705270}';
const skip = onPath('s3270') ? false : 's3270 missing';
const browser = useBrowser({ skip });

const screens = [
  // name, terminal type, s3270 model, rows, columns, a text of the screen
  ['logon', 'IBM-3278-2-E', '3278-2', 24, 80, 'LOGON MENU'],
  ['model5', 'IBM-3278-5-E', '3278-5', 27, 132, 'MODEL 5 SCREEN'],
  ['colours', 'IBM-3278-2-E', '3278-2', 24, 80, 'WRAPPED'],
];

for (const [name, type, model, rows, cols, text] of screens) {
  test(`${name}: s3270 and the page show the same rows`, { skip }, async () => {
    const home = privateHome(`differential-${name}-`);
    const script = join(home, 'host.script');
    writeFileSync(script, execFileSync('python3', [fixtureScreens, name], { encoding: 'utf8' }));
    // One host, the same script for both clients, one after the other.
    const host = await startProcess('python3', ['-u', zebhost, 'script', script, '--connections', '2',
      '--linger', '60', '--timeout', '60', '--accept-timeout', '170'], {}, (l) => l.length >= 1);
    const port = Number(host.lines[0]);
    const ref = s3270Rows(port, model, 'InputField');
    assert.equal(ref.length, rows, ref.join('\n'));
    assert.ok(ref.every((r) => r.length === cols), 'full s3270 rows');

    const connections = connectionsXml([{ name: 'DIFF', id: profileId, port, type, extended: false }]);
    const { page, dialogs, context } = await startZebsrv(browser(), home, connections);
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
