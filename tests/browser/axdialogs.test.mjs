// The emulator widget's dialogs against zebsrv and scripted hosts: the
// connecting dialog (cancelled while a slow SOCKS proxy holds the connect),
// the connection settings (shown values, refused values that keep the
// dialog open on their field, a new port that reaches another host), System
// Request on TN5250 (one SYSREQ per key press, the command typed on the
// host's system request line) and the character table (a swap shown on the
// screen and in the downloaded table), and the print dialog (Enter in its
// printer list prints, as its default button does). With ZEB_SHOTS_DIR set,
// each dialog is saved there as a picture.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { useBrowser, privateHome, startProcess, signon5250 } from './zebsrv.mjs';
import {
  SIM_AX_ID, AX5250_ID, hostsDir, startAx, openAx, scriptHost, fixtureScript, host5250, waitScreen,
  mirror, panels, until, ebcdicHex, noDialogs, axFrame,
} from './axemu.mjs';
import { cellPoint, pageShot } from './axemu2.mjs';

const browser = useBrowser();
const LOGON = fixtureScript('logon').match(/^send (\S+)/m)[1];

// The widget's open dialog named `name` (its accessible name).
const dialog = (frame, name) => frame.getByRole('dialog', { name });

// Opens the widget's context menu on cell (row, col) and picks `item`.
async function menu(page, frame, layout, item, row = 10, col = 40) {
  const p = await cellPoint(frame, layout, row, col);
  await page.mouse.click(p.x, p.y, { button: 'right' });
  await frame.getByRole('menuitem', { name: item }).click();
}

test('connecting and connection settings: cancel, refused values, another host', async () => {
  const home = privateHome('axdlg-conn-');
  const first = await scriptHost(home, 'first', `mode tn3270\nsend ${LOGON}\n`, { timeout: 60 });
  const second = await scriptHost(home, 'second',
    `mode tn3270\nsend F5C31140401D60${ebcdicHex('SECOND HOST')}\n`, { timeout: 60 });
  const proxy = await startProcess('python3', ['-u', join(hostsDir, 'socks4a.py'), '--delay', '60', '--delayed', '1'], {},
    (l) => l.length >= 1);
  const proxyPort = Number(proxy.lines[0]);
  const { page, context, dialogs, ws } = await startAx(browser(), home,
    [{ name: 'SIM-AX', id: SIM_AX_ID, port: first.port, socks: proxyPort }]);
  const start = page.frame({ name: 'mainscreen' });
  await start.locator(`a.new[data-cnx="${SIM_AX_ID}"][data-type="Screen"]`).click();

  // The connecting dialog, while the proxy holds the first connect (a minute,
  // however slow the machine); Cancel ends the connect.
  await until(() => axFrame(page), 15000);
  const frame = axFrame(page);
  const connecting = dialog(frame, 'Connecting...');
  await connecting.waitFor({ timeout: 10000 });
  assert.match(await connecting.innerText(), /Connecting to SIM-AX/);
  await pageShot(page, 'axdialogs-connecting');
  await connecting.getByRole('button', { name: 'Cancel' }).click();
  assert.ok(await until(() => proxy.lines.some((l) => l.startsWith('cancelled ')), 5000),
    `the proxy saw the client leave: ${proxy.lines}`);
  assert.ok(!proxy.lines.some((l) => l.startsWith('relaying ')), 'the proxy never relayed');
  const off = await waitScreen(page, (m, p) => p[0] === 'OFF LINE' && p[4] === 'Connection cancelled',
    { what: 'the cancelled connection on the status line' });
  assert.equal(await connecting.count(), 0, 'the dialog is gone');
  const conn = page.frame({ name: 'toolbar' }).locator('#tbConn');
  assert.ok(await until(async () => !(await conn.getAttribute('class') || '').includes('down'), 3000),
    'the connect button shows released');

  // Connection settings (only while disconnected): the applied host and port.
  const layout = ws.last('layout');
  await menu(page, off.frame, layout, 'Connection settings…');
  const settings = off.frame.locator('dialog.nimbem-dlg-connection');
  await settings.waitFor({ timeout: 5000 });
  const address = settings.locator('input[name=address]');
  const port = settings.locator('input[name=port]');
  assert.equal(await address.inputValue(), '127.0.0.1');
  assert.equal(await port.inputValue(), String(first.port));
  await pageShot(page, 'axdialogs-settings');
  // Refused values: the message, the field focused, the dialog still open.
  for (const [field, value] of [['address', 'h;DBG=9'], ['port', '99999'], ['port', ' 23']]) {
    const input = settings.locator(`input[name=${field}]`);
    await address.fill('127.0.0.1');
    await port.fill(String(first.port));
    await input.fill(value);
    // The line of the previous refusal goes first: the answer shows it again.
    await settings.locator('.nimbem-dialog-error').evaluate((e) => { e.hidden = true; e.textContent = ''; });
    await settings.getByRole('button', { name: 'Ok' }).click();
    await until(async () => (await settings.locator('.nimbem-dialog-error').isVisible()), 5000);
    assert.equal(await settings.locator('.nimbem-dialog-error').innerText(), 'Invalid input value', `${field} "${value}"`);
    assert.ok(await input.evaluate((e) => document.activeElement === e), `${field} "${value}" is focused`);
    assert.ok(await settings.evaluate((d) => d.open), 'the dialog stays open');
  }
  await pageShot(page, 'axdialogs-settings-refused');
  // Another port: the next connect reaches the second host (through the proxy).
  await address.fill('127.0.0.1');
  await port.fill(String(second.port));
  await settings.getByRole('button', { name: 'Ok' }).click();
  await settings.waitFor({ state: 'detached', timeout: 5000 });
  await off.frame.evaluate(() => window.connect());
  await waitScreen(page, (m) => m.rows.some((r) => r.includes('SECOND HOST')), { timeout: 15000,
    what: 'the second host\'s screen' });
  assert.ok(proxy.lines.some((l) => l === `relaying 127.0.0.1 ${second.port}`), `${proxy.lines}`);
  noDialogs(dialogs);
  await context.close();
});

// The SYSREQ records (header flags 0x04) among the client records of a
// TN5250 host log, and every client record.
function records5250(log) {
  let text = '';
  try { text = readFileSync(log, 'utf8'); } catch (e) { /* not yet */ }
  const all = text.split('\n').filter((l) => l.startsWith('> ') && l.endsWith('ffef') && l.length > 24)
    .map((l) => l.slice(2, -4));
  return { all, sysreq: all.filter((r) => r.slice(4, 8) === '12a0' && (parseInt(r.slice(14, 16), 16) & 0x04)) };
}

test('System Request on TN5250: one SYSREQ per press, the command on the request line', async () => {
  const home = privateHome('axdlg-sysreq-');
  const signon = signon5250();
  const SYSREQ = '000a12a0000004040000';
  // The system request line: an input on the last row with the cursor.
  const line = 'record 03 wtd 00 08; sba 24 1; sf 4000 24 60; ic 24 2; rmf 00 00';
  const host = await host5250(home, 'sysreq', [
    signon.record,
    `expect ${SYSREQ}`, line, 'expectany',
    signon.record,
    `expect ${SYSREQ}`, 'quiet 2', signon.record, '',
  ].join('\n'), { timeout: 60 });
  const { page, context, dialogs } = await startAx(browser(), home,
    [{ name: 'AX5250', kind: 'TN5250', id: AX5250_ID, port: host.port }]);
  let { frame } = await openAx(page, AX5250_ID, 'Sign On');
  await waitScreen(page, (m) => m.inhibit === '0', { what: 'the sign-on, keyboard free' });

  // OK with "3": one SYSREQ, then Enter with "3" on the request line.
  await page.keyboard.press('Alt+F11');
  const ask = dialog(frame, 'System Request');
  await ask.waitFor({ timeout: 5000 });
  assert.equal(await ask.locator('label span').first().textContent(), 'Command: ');
  await pageShot(page, 'axdialogs-sysreq');
  await ask.locator('input').fill('3');
  await ask.getByRole('button', { name: 'OK' }).click();
  const afterOk = await until(() => (records5250(host.log).all.length >= 2 ? records5250(host.log) : null), 10000);
  assert.ok(afterOk, `a SYSREQ and an Enter: ${JSON.stringify(records5250(host.log))} ${host.errors()}`);
  assert.equal(afterOk.all[0], SYSREQ, 'the first record is the SYSREQ');
  assert.equal(afterOk.sysreq.length, 1, 'exactly one SYSREQ');
  const enter = afterOk.all[1];
  assert.equal(enter.slice(18, 20), '03', `a Put/Get record: ${enter}`);
  assert.equal(enter.slice(24, 26), 'f1', `the Enter AID: ${enter}`);
  assert.ok(enter.slice(26).includes(`111802${ebcdicHex('3')}`), `"3" in the request line's field: ${enter}`);

  // Cancel: still exactly one SYSREQ, and nothing else.
  // (The host's sign-on clears the request line.)
  ({ frame } = await waitScreen(page, (m) => m.rows[23][1] === ' ' && m.rows.some((r) => r.includes('Sign On')),
    { what: 'the sign-on again' }));
  await page.keyboard.press('Alt+F11');
  await dialog(frame, 'System Request').waitFor({ timeout: 5000 });
  await dialog(frame, 'System Request').getByRole('button', { name: 'Cancel' }).click();
  // The host keeps quiet for 2 s after that SYSREQ (a record then fails its
  // script), then sends the sign-on again: that send closes the window.
  const answered = () => {
    const lines = readFileSync(host.log, 'utf8').split('\n');
    const sysreqs = lines.map((l, i) => (l === `> ${SYSREQ}ffef` ? i : -1)).filter((i) => i >= 0);
    return sysreqs.length >= 2 && lines.slice(sysreqs[1] + 1).some((l) => l.startsWith('< '));
  };
  assert.ok(await until(() => answered() || host.errors(), 15000), `the host's quiet time ends: ${host.errors()}`);
  const all = records5250(host.log);
  assert.equal(all.sysreq.length, 2, `one more SYSREQ: ${JSON.stringify(all)}`);
  assert.equal(all.all.length, 3, `nothing else: ${JSON.stringify(all)}`);
  assert.equal(host.errors(), '', 'the host saw what its script expects');
  noDialogs(dialogs);
  await context.close();
});

test('character table: a swap on the screen and in the saved table', async () => {
  const home = privateHome('axdlg-chars-');
  const host = await scriptHost(home, 'logon', `mode tn3270\nsend ${LOGON}\n`, { timeout: 60 });
  const { page, context, dialogs, ws } = await startAx(browser(), home,
    [{ name: 'SIM-AX', id: SIM_AX_ID, port: host.port }]);
  const { frame } = await openAx(page, SIM_AX_ID, 'LOGON MENU');
  const layout = ws.last('layout');
  const save = async () => {
    const [download] = await Promise.all([page.waitForEvent('download', { timeout: 10000 }),
      menu(page, frame, layout, 'Save Ebcdic Table')]);
    assert.equal(download.suggestedFilename(), 'ebcdic.ebc');
    return readFileSync(await download.path(), 'latin1').split(/\r?\n/);
  };
  const before = await save();
  const shown = (await mirror(frame)).rows;
  // The cursor on the "A" of ACCOUNT (row 5, column 2).
  const a = await cellPoint(frame, layout, 5, 2);
  await page.mouse.click(a.x, a.y);
  await waitScreen(page, (m) => m.cursor.join(',') === '5,2', { what: 'the cursor on "A"' });
  await menu(page, frame, layout, 'Change Character');
  const table = frame.locator('dialog.nimbem-dlg-chartable');
  await table.waitFor({ timeout: 5000 });
  await pageShot(page, 'axdialogs-chartable');
  const cell = table.locator('button[data-byte="196"]');
  assert.equal(await cell.innerText(), 'Ä', 'byte 0xC4 shows "Ä"');
  // Column 4, row 8 of the 20-column grid.
  assert.equal(await cell.evaluate((b) => [...b.parentNode.parentNode.children].indexOf(b.parentNode) * 20
    + [...b.parentNode.children].indexOf(b)), 8 * 20 + 4);
  await cell.dblclick();
  await table.waitFor({ state: 'detached', timeout: 5000 });
  const swap = (r) => [...r].map((c) => (c === 'A' ? 'Ä' : c === 'Ä' ? 'A' : c)).join('');
  await waitScreen(page, (m) => m.rows.every((r, i) => r === swap(shown[i])),
    { what: 'every "A" and "Ä" swapped' });
  const after = await save();
  const changed = before.map((l, i) => (l === after[i] ? null : `${l} -> ${after[i]}`)).filter(Boolean);
  assert.equal(before.length, after.length);
  assert.equal(changed.length, 2, `two entries differ: ${changed.join('; ')}`);
  noDialogs(dialogs);
  await context.close();
});

test('print dialog: Enter in the printer list prints', async () => {
  const home = privateHome('axdlg-print-');
  const host = await scriptHost(home, 'logon', `mode tn3270\nsend ${LOGON}\n`, { timeout: 60 });
  const { page, context, dialogs } = await startAx(browser(), home,
    [{ name: 'SIM-AX', id: SIM_AX_ID, port: host.port }]);
  const { frame } = await openAx(page, SIM_AX_ID, 'LOGON MENU');
  const toolbar = page.frame({ name: 'toolbar' });
  await toolbar.waitForSelector('#tbPrint:not([hidden])', { timeout: 10000 });
  await toolbar.click('#tbPrint');
  const box = dialog(frame, 'Print');
  const list = box.locator('#printscreenDest');
  await until(() => list.locator('option').count().then((n) => n > 0), 10000);
  // "Download PDF" chosen in the list, the list focused, as drawn.
  await list.selectOption('Download PDF');
  await list.focus();
  assert.equal(await frame.evaluate(() => document.activeElement?.id), 'printscreenDest');
  const listBox = await list.boundingBox();
  assert.ok(listBox && listBox.height > 40, 'the list is drawn');
  await pageShot(page, 'axdialogs-print');
  const [download] = await Promise.all([
    page.waitForEvent('download', { timeout: 10000 }),
    page.keyboard.press('Enter'),
  ]);
  assert.equal(download.suggestedFilename(), 'SIM-AX.pdf');
  await box.waitFor({ state: 'detached', timeout: 10000 });
  noDialogs(dialogs);
  await context.close();
});
