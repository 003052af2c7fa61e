// The emulator widget with hosts that stretch the terminal:
// - a z/VM logon recorded at 43 rows, on a connection set to 3278-2: the
//   status line and zebsrv.log say what the host wrote and which model fits,
//   a dialog offers to reconnect with it, and its button brings the 43-row
//   logon up on the same session;
// - host blue in the built-in style is drawn readably (not #0000FF on black);
// - Page Up and Page Down on 3270 send PF7 and PF8 to the host.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, finishServers, privateHome } from './zebsrv.mjs';
import {
  startAx, openAx, waitScreen, startHost, scriptHost, fixtureScript, userRecords, canvasShot, pixel,
  cellCentre, hex6, until, noDialogs, hostsDir,
} from './axemu.mjs';

const here = new URL('.', import.meta.url).pathname;
const trace = join(here, '..', 'peer-data', 'x3270-traces', 's3270_Test_sruvm-attn.trc');
// Pictures of the dialog and screens for a person to look at.
const shots = process.env.ZEB_SHOTS_DIR || join(process.env.ZEB_WORK_DIR || process.cwd(), 'shots-axhostsize');
const zvmId = '{A7E30000-0000-4000-8000-000000043270}';
const colourId = '{A7E30000-0000-4000-8000-0000000C0270}';

// The colours screen; PF7 and PF8 are each answered with a Write that
// restores the keyboard.
const colours = /^send (\S+)$/m.exec(fixtureScript('colours'))[1];
const colourScript = ['mode tn3270', `send ${colours}`, 'expect f7....', 'send F1C3', 'expect f8....',
  'send F1C3', 'quiet 60', ''].join('\n');

let browser;
let ax;
let zvm;
let colourHost;

before(async () => {
  mkdirSync(shots, { recursive: true });
  browser = await launchBrowser();
  const home = privateHome('axhostsize-');
  // Two connections: the first as 3278-2, the second after the reconnect.
  zvm = await startHost(home, [join(hostsDir, 'zebhost.py'), 'replay', trace, '--connections', '2',
    '--stop-at-aid', '--timeout', '1', '--linger', '120', '--accept-timeout', '170']);
  colourHost = await scriptHost(home, 'colours', colourScript, { timeout: 30 });
  ax = await startAx(browser, home, [
    { name: 'z/VM logon', id: zvmId, port: zvm.port, type: 'IBM-3278-2-E', extended: true },
    { name: 'Colours', id: colourId, port: colourHost.port, type: 'IBM-3278-2-E', extended: true },
  ]);
});

after(async () => {
  assert.deepEqual(await finishServers(browser), [], 'every zebsrv ends cleanly');
});

test('a host screen larger than the model: said on the status line and in the log, reconnect offered',
  async () => {
    const { page, dialogs, logDir } = ax;
    const start = page.frame({ name: 'mainscreen' });
    await start.waitForSelector('a.new', { timeout: 10000 });
    await start.locator(`a.new[data-cnx="${zvmId}"][data-type="Screen"]`).click();
    // The status line can name the rows before the screen's first frame
    // comes: wait for both.
    const shown = await waitScreen(page, (m, p) => m.seq > 0 && /The host wrote 43 rows/.test(p.join(' ')),
      { timeout: 20000, what: 'the first frame and the status line naming the 43 rows' });
    const status = shown.panels.join(' | ');
    assert.match(status, /this 3278-2 screen has 24\./, status);
    assert.match(status, /Model 3278-4 \(43x80\) fits/, status);
    assert.equal(shown.mirror.rows.length, 24, 'the session is still a 3278-2');

    const frame = shown.frame;
    const dialog = frame.locator('dialog.nimbem-dlg-hostsize');
    await dialog.waitFor({ state: 'visible', timeout: 10000 });
    assert.match(await dialog.textContent(), /43 rows.*3278-4 \(43x80\)/s);
    const button = dialog.getByRole('button', { name: 'Reconnect as 3278-4' });
    assert.ok(await button.evaluate((b) => b === document.activeElement), 'the reconnect button has the focus');
    await page.screenshot({ path: join(shots, 'hostsize-dialog.png') });

    const log = readFileSync(join(logDir, 'zebsrv.log'), 'utf8');
    assert.match(log, /z\/VM logon: the host wrote past the 24x80 screen of IBM-3278-2-E .*row 43.*IBM-3278-4-E \(43x80\) fits/,
      log.slice(-2000));

    // The model is kept in the connection too.
    const keep = dialog.getByRole('checkbox', { name: 'Keep 3278-4 for this connection' });
    await keep.check();
    await button.click();
    const again = await waitScreen(page, (m) => m.rows.length === 43 && m.rows.some((r) => r.includes('z/VM')),
      { timeout: 20000, what: 'the 43-row logon after the reconnect' });
    assert.match(again.mirror.rows[42], /RUNNING/, 'the last row the host wrote');
    assert.equal(await dialog.count(), 0, 'the dialog is gone');
    assert.ok(!/The host wrote/.test(again.panels.join(' ')), 'the status line no longer warns');
    await page.screenshot({ path: join(shots, 'hostsize-reconnected.png') });
    const stored = readFileSync(join(ax.userDir, 'connections.xml'), 'utf8');
    const profile = stored.slice(stored.indexOf(zvmId));
    assert.match(profile.slice(0, profile.indexOf('</Connection>')), /<DisplayTerminal Type="IBM-3278-4-E"/,
      'the connection keeps the model');
    // Only a 3270 model is taken.
    const refused = await again.frame.evaluate(async () => (await fetch('keepmodel.cgi', {
      method: 'POST', body: new URLSearchParams({ CnxId: String(window.NimbEm.ID), Type: 'IBM-3179-2' }),
    })).status);
    assert.equal(refused, 400);
    noDialogs(dialogs);
  });

test('host blue is drawn readably; Page Up and Page Down send PF7 and PF8', async () => {
  const { page, ws, dialogs } = ax;
  await page.goto(`${ax.base}/index.htm`);
  const { frame, mirror: m } = await openAx(page, colourId, 'BLUE TEXT');
  assert.match(m.rows[0], /^ BLUE TEXT/);
  const png = await canvasShot(frame, 'hostsize-colours');
  await page.screenshot({ path: join(shots, 'hostsize-colours.png') });
  // The colours of the "BLUE TEXT" cells (R1C2..R1C10) other than the
  // background, by pixel count.
  const layout = ws.last('layout');
  const inks = new Map();
  for (let col = 1; col <= 9; col++) {
    const c = cellCentre(layout, 0, col);
    for (let y = Math.ceil(c.y - layout.ch / 2); y < c.y + layout.ch / 2 - 1; y++) {
      for (let x = Math.ceil(c.x - layout.cw / 2); x < c.x + layout.cw / 2 - 1; x++) {
        const p = pixel(png, x, y);
        if (p !== layout.back) inks.set(p, (inks.get(p) || 0) + 1);
      }
    }
  }
  const seen = [...inks.entries()].sort((a, b) => b[1] - a[1]);
  assert.ok(seen.length > 0, 'the blue text has ink');
  assert.equal(hex6(seen[0][0]), '0x7890F0',
    `host blue's ink: ${seen.slice(0, 5).map(([c, n]) => `${hex6(c)} x${n}`).join(', ')}`);
  assert.ok(!inks.has(0x0000FF), 'no pure blue on black');

  // Page Up and Page Down reach the host as PF7 and PF8.
  await frame.waitForFunction(() => document.activeElement?.classList.contains('nimbem-input'), null,
    { timeout: 10000 });
  const records = () => userRecords(colourHost.capture);
  await page.keyboard.press('PageUp');
  assert.ok(await until(() => records().length >= 1, 10000), 'PF7 reached the host');
  await waitScreen(page, (mm) => mm.inhibit === '0', { timeout: 10000, what: 'the keyboard free after PF7' });
  await page.keyboard.press('PageDown');
  assert.ok(await until(() => records().length >= 2, 10000), 'PF8 reached the host');
  assert.deepEqual(records().map((r) => r.slice(0, 2)), ['f7', 'f8']);
  noDialogs(dialogs);
});
