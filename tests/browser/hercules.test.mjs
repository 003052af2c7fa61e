// Headless Chromium opens a real TN3270 host through the HTML emulation:
// Hercules with 3270 consoles on a loopback port shows its logo screen, and
// the page shows it as s3270 does.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  startProcess, startZebsrv, openDisplay, screenRows, s3270Rows, onPath, privateHome, useBrowser, connectionsXml,
} from './zebsrv.mjs';

const hosts = join(dirname(fileURLToPath(import.meta.url)), '..', 'hosts');
const profileId = '{00000000-3270-3270-3270-327032703270}';
const skip = !onPath('hercules') || !onPath('s3270') ? 'hercules or s3270 missing' : false;
const browser = useBrowser({ skip });

// A loopback port nobody listens on (the kernel's pick, so it stays clear of
// the fixed console port of the other Hercules test).
const freePort = () => new Promise((resolve, reject) => {
  const server = createServer();
  server.on('error', reject);
  server.listen(0, '127.0.0.1', () => {
    const { port } = server.address();
    server.close(() => resolve(port));
  });
});

test('Hercules logo screen in the HTML emulation matches s3270', { skip }, async () => {
  const home = privateHome('hercules-');
  const port = await freePort();
  const config = join(home, 'hercules.cnf');
  writeFileSync(config, readFileSync(join(hosts, 'hercules.cnf'), 'utf8')
    .replace(/^CNSLPORT\s+.*$/m, `CNSLPORT  127.0.0.1:${port}`));
  await startProcess('hercules', ['-d', '-f', config], { cwd: home, stdio: ['ignore', 'pipe', 'inherit'] },
    (lines) => lines.some((l) => l.includes(`Waiting for console connection on port ${port}`)));

  // The same screen through s3270: Connect, Wait(Output), Ascii().
  const ref = s3270Rows(port, '3278-2', 'Output');
  assert.equal(ref.length, 24, ref.join('\n'));

  const connections = connectionsXml([{ name: 'HERCULES', id: profileId, port }]);
  const { page, dialogs, context } = await startZebsrv(browser(), home, connections);
  const main = await openDisplay(page, profileId, "My PC thinks it's a MAINFRAME");
  const rows = await screenRows(main);
  assert.equal(rows.length, 24, rows.join('\n'));
  assert.match(rows.join('\n'), /HHHHHHHHHHHHHHHH/);
  // The two clients sit on different consoles, so those lines differ.
  const perConsole = /Device number|Subchannel/;
  for (let r = 0; r < 24; r++) {
    if (perConsole.test(ref[r])) continue;
    assert.equal(rows[r].padEnd(80), ref[r], `row ${r + 1}`);
  }
  assert.deepEqual(dialogs, []);
  await context.close();
});
