// Headless Chromium opens a real TN3270 host through the HTML emulation:
// Hercules with 3270 consoles on a loopback port shows its logo screen, and
// the page shows it as s3270 does.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, writeFileSync, chmodSync, existsSync } from 'node:fs';
import { createServer } from 'node:net';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startProcess, killChildren, stopServers, startZebsrv, openDisplay, screenRows, s3270Rows } from './zebsrv.mjs';

const hosts = join(dirname(fileURLToPath(import.meta.url)), '..', 'hosts');
const workDir = process.env.ZEB_WORK_DIR || process.cwd();
const profileId = '{00000000-3270-3270-3270-327032703270}';
const onPath = (name) => (process.env.PATH || '').split(':').some((d) => existsSync(join(d, name)));
const skip = !onPath('hercules') || !onPath('s3270') ? 'hercules or s3270 missing' : false;
let browser;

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

test('Hercules logo screen in the HTML emulation matches s3270', { skip }, async () => {
  const home = mkdtempSync(join(workDir, 'hercules-'));
  chmodSync(home, 0o700);
  const port = await freePort();
  const config = join(home, 'hercules.cnf');
  writeFileSync(config, readFileSync(join(hosts, 'hercules.cnf'), 'utf8')
    .replace(/^CNSLPORT\s+.*$/m, `CNSLPORT  127.0.0.1:${port}`));
  await startProcess('hercules', ['-d', '-f', config], { cwd: home, stdio: ['ignore', 'pipe', 'inherit'] },
    (lines) => lines.some((l) => l.includes(`Waiting for console connection on port ${port}`)));

  // The same screen through s3270: Connect, Wait(Output), Ascii().
  const ref = s3270Rows(port, '3278-2', 'Output');
  assert.equal(ref.length, 24, ref.join('\n'));

  const connections = `<?xml version="1.0" encoding="UTF-8"?>
<Connections>
 <Connection Name="HERCULES" Kind="TN3270" Types="Screen" Id="${profileId}">
  <Host Address="127.0.0.1" Port="${port}"/>
  <DisplayTerminal Type="IBM-3278-2-E"/>
  <ConnPrefs EmulationKind="HTML"/>
 </Connection>
</Connections>
`;
  const { page, dialogs, context } = await startZebsrv(browser, home, connections);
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
