// The emulator widget on a real TN3270 host: Hercules with 3270 consoles on a
// loopback port shows its logo screen, and the widget's text mirror equals
// s3270's rows for it (Connect, Wait(Output), Ascii()), except the lines that
// name the console device, which differ per client.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { launchBrowser, finishServers, onPath, privateHome, s3270Rows, startProcess } from './zebsrv.mjs';
import { startAx, openAx, waitScreen, hostsDir, noDialogs } from './axemu.mjs';

const skip = !onPath('hercules') || !onPath('s3270') ? 'hercules or s3270 missing' : false;
const profileId = '{A7E30000-0000-4000-8000-0000000000E5}';
let browser;

before(async () => {
  if (!skip) browser = await launchBrowser();
});

after(async () => {
  assert.deepEqual(await finishServers(browser), [], 'zebsrv ends cleanly');
});

// A loopback port nobody listens on (the kernel's pick, clear of the fixed
// console port of the other Hercules tests).
const freePort = () => new Promise((resolve, reject) => {
  const server = createServer();
  server.on('error', reject);
  server.listen(0, '127.0.0.1', () => {
    const { port } = server.address();
    server.close(() => resolve(port));
  });
});

test('Hercules logo screen in the widget matches s3270', { skip }, async () => {
  const home = privateHome('axhercules-');
  const port = await freePort();
  const config = join(home, 'hercules.cnf');
  writeFileSync(config, readFileSync(join(hostsDir, 'hercules.cnf'), 'utf8')
    .replace(/^CNSLPORT\s+.*$/m, `CNSLPORT  127.0.0.1:${port}`));
  await startProcess('hercules', ['-d', '-f', config], { cwd: home, stdio: ['ignore', 'pipe', 'inherit'] },
    (lines) => lines.some((l) => l.includes(`Waiting for console connection on port ${port}`)));

  const ref = s3270Rows(port, '3278-2', 'Output');
  assert.equal(ref.length, 24, ref.join('\n'));

  const ax = await startAx(browser, home, [{ name: 'HERCULES', id: profileId, port }]);
  await openAx(ax.page, profileId, "My PC thinks it's a MAINFRAME");
  const perConsole = /Device number|Subchannel/;
  const same = (rows) => rows.length === 24
    && ref.every((line, r) => perConsole.test(line) || rows[r] === line);
  const { mirror, panels } = await waitScreen(ax.page, (m) => same(m.rows),
    { timeout: 10000, what: `s3270's rows\n${ref.join('\n')}\n` });
  assert.match(mirror.rows.join('\n'), /HHHHHHHHHHHHHHHH/);
  assert.match(panels[0], /^(ON LINE|IN SESSION)$/);
  noDialogs(ax.dialogs);
  await ax.context.close();
});
