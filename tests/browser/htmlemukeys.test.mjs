// The HTML emulation as a keyboard user meets it, in headless Chromium against
// scripted hosts: the function keys, Pause and the page keys send what the
// keypad's keys send (3270 and 5250), the browser's own use of those keys
// never happens, the 5250 field keys of the numeric keypad edit the field;
// the grid is fitted to the window beside the keypad (24 x 80 on a large
// window, 27 x 132 on 800 x 600 with every column reachable); the status line
// shows the insert state and the cursor; typed but unsent text stays through
// a reload of the page (never a non-display field's text).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { startZebsrv, openDisplay, privateHome, useBrowser, connectionsXml, until } from './zebsrv.mjs';
import { scriptHost, host5250, userRecords, ebcdicHex } from './axemu.mjs';

const browser = useBrowser();
// Pictures of the fitted grids for a person to look at.
const shots = process.env.ZEB_SHOTS_DIR || join(process.env.ZEB_WORK_DIR || process.cwd(), 'shots-htmlemukeys');
mkdirSync(shots, { recursive: true });
const ids = ['{48540000-0000-4000-8000-000000000001}', '{48540000-0000-4000-8000-000000000002}',
  '{48540000-0000-4000-8000-000000000003}'];

// 3270 buffer addresses (12-bit) and orders.
const codes = [0x40, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0x4A, 0x4B, 0x4C, 0x4D,
  0x4E, 0x4F, 0x50, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0x5A, 0x5B, 0x5C, 0x5D,
  0x5E, 0x5F, 0x60, 0x61, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0x6A, 0x6B, 0x6C, 0x6D,
  0x6E, 0x6F, 0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x7B, 0x7C, 0x7D,
  0x7E, 0x7F];
const hex2 = (n) => n.toString(16).padStart(2, '0');
const addr = (pos) => hex2(codes[pos >> 6]) + hex2(codes[pos & 63]);
const sba = (pos) => '11' + addr(pos);

// 24 x 80: a title, an input at row 3 column 8 (address 167) holding the
// cursor, a non-display input at row 4 column 2 (address 241).
const logon = 'f5c3' + sba(0) + '1d60' + ebcdicHex('LOGON MENU') + sba(166) + '1d40' + '13' + sba(175) + '1d60' +
  sba(240) + '1d4c' + sba(250) + '1d60';
// 27 x 132 (Erase/Write Alternate): the first input at row 2 column 5, text
// up to the last column and on the last row.
const wide = '7ec3' + sba(0) + '1d60' + ebcdicHex('MODEL 5 SCREEN') + sba(132 + 3) + '1d40' + '13' +
  sba(132 + 14) + '1d60' + sba(132 + 121) + '1d60' + ebcdicHex('RIGHT EDGE') + sba(26 * 132) + '1d60' +
  ebcdicHex('BOTTOM ROW');

// The 3270 keys and the record each must give (no field typed: the AID
// and the cursor, or the AID alone for PA keys and Clear).
const cursor = addr(167);
const keys3270 = [
  ['F1', `f1${cursor}`], ['F5', `f5${cursor}`], ['F12', `7c${cursor}`], ['Shift+F1', `c1${cursor}`],
  ['Shift+F12', `4c${cursor}`], ['Control+F1', '6c'], ['Control+F3', '6b'], ['Pause', '6d'],
  ['PageUp', `f7${cursor}`], ['PageDown', `f8${cursor}`],
];
// After the keys and a reload: "ZBC" typed over "ABC" in the first input,
// then Enter (what the non-display input held went with the reload).
const enterRecord = `7d${addr(168)}${sba(167)}${ebcdicHex('ZBC')}`;

// 5250 keys and the AID byte each must give (Roll Up is the next page).
const keys5250 = [['F3', '33'], ['Shift+F1', 'b1'], ['PageDown', 'f5'], ['PageUp', 'f4'], ['Pause', 'f3']];
const signon = 'record 03 cu; wtd 00 08; soh 00 00 00 18 00 00 00; sba 1 35; attr 20; text "Sign On"; ' +
  'sba 6 16; attr 20; text "User"; sba 6 52; sf 4000 24 10; sba 7 16; attr 20; text "Password"; ' +
  'sba 7 52; sf 4000 27 10; ic 6 53; rmf 00 00';

// The emulator frame once the page of a new screen (another hSID than
// `before`) is loaded and has put the focus in an input.
async function nextPage(page, before) {
  const frame = await until(async () => {
    const f = page.frame({ name: 'mainscreen' });
    const ready = f && await f.evaluate((b) => document.readyState === 'complete' && !!document.forms.ZebForm &&
      document.forms.ZebForm.hSID.value !== b && document.activeElement?.tagName === 'INPUT', before)
      .catch(() => false);
    return ready && f;
  }, 60000, 50);
  assert.ok(frame, 'the page of the next screen');
  return frame;
}
const screenId = (frame) => frame.evaluate(() => document.forms.ZebForm.hSID.value);

// Presses each key, waits for its record and for the page of the host's
// answer; returns the frame then shown.
async function pressEach(page, frame, keys, count) {
  for (const [key] of keys) {
    const before = await screenId(frame);
    const n = count();
    await page.keyboard.press(key);
    assert.ok(await until(() => count() > n, 60000, 50), `${key} reached the host`);
    frame = await nextPage(page, before);
  }
  return frame;
}

// Boxes in the emulator frame: the window, the grid, the keypad, the inputs
// and the text runs, and the grid's font size.
const layout = (frame) => frame.evaluate(() => {
  const box = (e) => { const r = e.getBoundingClientRect(); return { l: r.left, t: r.top, r: r.right, b: r.bottom }; };
  const pad = document.getElementById('keypadlayer');
  return {
    w: innerWidth, h: innerHeight, grid: box(document.querySelector('pre')),
    pad: pad.hidden ? null : box(pad), font: parseFloat(getComputedStyle(document.querySelector('pre')).fontSize),
    inputs: [...document.querySelectorAll('pre input')].map(box),
    runs: [...document.querySelectorAll('pre a')].map((a) => ({ text: a.textContent.trim(), ...box(a) })),
    status: box(document.querySelector('iframe[name=statusbar]')),
  };
});
const inside = (b, l) => b.l >= 0 && b.t >= 0 && b.r <= l.w + 0.5 && b.b <= l.status.t + 0.5;
const apart = (a, b) => !b || a.r <= b.l + 0.5 || b.r <= a.l + 0.5 || a.b <= b.t + 0.5 || b.b <= a.t + 0.5;
function checkFits(l, what) {
  assert.ok(inside(l.grid, l), `${what}: grid ${JSON.stringify(l.grid)} in ${l.w} x ${l.h}`);
  assert.ok(apart(l.grid, l.pad), `${what}: the keypad ${JSON.stringify(l.pad)} covers the grid`);
  for (const b of [...l.inputs, ...l.runs]) {
    assert.ok(inside(b, l) && apart(b, l.pad), `${what}: ${JSON.stringify(b)} cut off or covered`);
  }
}
const statusTexts = (frame) => {
  const bar = frame.childFrames().find((f) => f.name() === 'statusbar');
  return bar.evaluate(() => ['cnxStatus', 'insertMode', 'cursorPos'].map((id) => document.getElementById(id).textContent));
};

test('keys, fit and status of the HTML emulation, 3270 and 5250', async () => {
  const home = privateHome('htmlemukeys-');
  const narrow = await scriptHost(home, 'narrow', ['mode tn3270', `send ${logon}`,
    ...keys3270.flatMap(([, rec]) => [`expect ${rec}`, `send ${logon}`]), `expect ${enterRecord}`, `send ${logon}`,
    'quiet 60', ''].join('\n'), { linger: 5, timeout: 90 });
  const wideHost = await scriptHost(home, 'wide', ['mode tn3270', `send ${wide}`, 'quiet 60', ''].join('\n'),
    { linger: 5, timeout: 90 });
  const h5250 = await host5250(home, 'signon', ['terminal IBM-3179-2', signon,
    ...keys5250.flatMap(() => ['expectany', signon]), 'quiet 60', ''].join('\n'), { timeout: 90 });
  const connections = connectionsXml([
    { name: 'KEYS', id: ids[0], port: narrow.port },
    { name: 'WIDE', id: ids[1], port: wideHost.port, type: 'IBM-3278-5-E' },
    { name: 'SIGNON', kind: 'TN5250', id: ids[2], port: h5250.port, type: 'IBM-3179-2' },
  ]);
  const { page, base, dialogs, context } = await startZebsrv(browser(), home, connections,
    { waitTimeoutMs: 60000, contextOptions: { viewport: { width: 1920, height: 1080 } } });
  // Every key the emulator page saw, and whether the page kept the browser
  // from acting on it (a window listener runs after the page's own).
  await context.addInitScript(() => {
    window.addEventListener('keydown', (e) => {
      if (window === top || !document.forms.ZebForm) return;
      (top.keyLog = top.keyLog || []).push([e.key, e.defaultPrevented]);
    });
  });
  const keyLog = () => page.evaluate(() => window.keyLog || []);
  const pageErrors = [];
  page.on('pageerror', (e) => pageErrors.push(e.message));

  // 24 x 80 on 1920 x 1080: most of the width, the keypad beside the grid.
  let main = await openDisplay(page, ids[0], 'LOGON MENU');
  let l = await layout(main);
  checkFits(l, '24 x 80 at 1920 x 1080');
  assert.ok(l.grid.r - l.grid.l > 0.6 * l.w, `the grid uses ${l.grid.r - l.grid.l} of ${l.w} px`);
  assert.deepEqual(await statusTexts(main), ['IN SESSION', 'Insert', '03,08']);
  await page.screenshot({ path: `${shots}/html-24x80-1920x1080.png` });

  // The function and page keys: what the host gets, and no browser action.
  const records = () => userRecords(narrow.capture);
  main = await pressEach(page, main, keys3270, () => records().length);
  assert.deepEqual(records(), keys3270.map(([, rec]) => rec), narrow.errors());
  const log = await keyLog();
  for (const [key] of keys3270) {
    const last = key.split('+').pop();
    assert.ok(log.some(([k, prevented]) => k === last && prevented), `${key}: the browser's action prevented (${JSON.stringify(log)})`);
  }

  // Typed text outlives a reload of the page; a non-display field's never
  // goes into the storage.
  await page.keyboard.type('ABC');
  assert.deepEqual(await statusTexts(main), ['IN SESSION', 'Insert', '03,11']);
  await main.locator('input[name=hR4C2]').focus();
  await page.keyboard.type('SECRET');
  await main.locator('input[name=hR3C8]').focus();
  await page.keyboard.press('End');
  const before = await screenId(main);
  await main.evaluate(() => { window.reloadMark = 1; location.reload(); });
  main = await until(async () => {
    const f = page.frame({ name: 'mainscreen' });
    const ok = await f.evaluate((b) => document.readyState === 'complete' && document.forms.ZebForm?.hSID.value === b &&
      document.activeElement?.name === 'hR3C8' && !window.reloadMark, before).catch(() => false);
    return ok && f;
  }, 30000, 50);
  assert.ok(main, 'the page came back with the typed input focused');
  assert.equal(await main.evaluate(() => document.forms.ZebForm.hR3C8.value), 'ABC');
  assert.equal(await main.evaluate(() => document.forms.ZebForm.hR4C2.value), '');
  const stored = await main.evaluate(() => JSON.stringify(sessionStorage));
  assert.ok(stored.includes('ABC') && !stored.includes('SECRET'), stored);
  // Insert switches to overwrite: "Z" over the "A".
  await page.keyboard.press('Home');
  await page.keyboard.press('Insert');
  await page.keyboard.type('Z');
  assert.equal(await main.evaluate(() => document.forms.ZebForm.hR3C8.value), 'ZBC');
  assert.deepEqual(await statusTexts(main), ['IN SESSION', 'Overwrite', '03,09']);
  await page.keyboard.press('Enter');
  assert.ok(await until(() => records().length > keys3270.length, 60000, 50), 'Enter reached the host');
  assert.equal(records().at(-1), enterRecord, narrow.errors());
  main = await nextPage(page, before);
  assert.equal(await main.evaluate(() => JSON.stringify(sessionStorage).includes('ZBC')), false,
    'sent text is not kept');

  // The window shrinks: the grid follows.
  await page.setViewportSize({ width: 800, height: 600 });
  await main.waitForFunction(() => parseFloat(getComputedStyle(document.querySelector('pre')).fontSize) < 14);
  checkFits(await layout(main), '24 x 80 at 800 x 600');

  // 27 x 132 on 800 x 600: every column beside the keypad; the first input
  // is where a click reaches it.
  await page.goto(`${base}/index.htm`);
  main = await openDisplay(page, ids[1], 'MODEL 5 SCREEN');
  l = await layout(main);
  checkFits(l, '27 x 132 at 800 x 600');
  assert.deepEqual(l.runs.map((r) => r.text).filter(Boolean), ['MODEL 5 SCREEN', 'RIGHT EDGE', 'BOTTOM ROW']);
  const first = l.inputs[0];
  assert.equal(await main.evaluate(([x, y]) => document.elementFromPoint(x, y)?.name,
    [(first.l + first.r) / 2, (first.t + first.b) / 2]), 'hR2C5');
  assert.deepEqual(await statusTexts(main), ['IN SESSION', 'Overwrite', '02,05']);
  await page.screenshot({ path: `${shots}/html-27x132-800x600.png` });
  // Without the keypad the grid takes its room.
  await main.evaluate(() => { document.getElementById('keypadlayer').hidden = true; });
  await main.waitForFunction((f) => parseFloat(getComputedStyle(document.querySelector('pre')).fontSize) > f, l.font);
  checkFits(await layout(main), '27 x 132 at 800 x 600 without the keypad');
  await page.screenshot({ path: `${shots}/html-27x132-800x600-nokeypad.png` });
  // A window too small for the smallest font: the room scrolls, and the
  // first column stays in it.
  await page.setViewportSize({ width: 400, height: 300 });
  await main.waitForFunction(() => parseFloat(getComputedStyle(document.querySelector('pre')).fontSize) <= 6);
  const small = await layout(main);
  assert.ok(small.grid.l >= 0 && small.inputs[0].l >= 0, `first column cut off: ${JSON.stringify(small.grid)}`);
  assert.ok(await main.evaluate(() => {
    const room = document.querySelector('.panel');
    room.scrollLeft = room.scrollWidth;
    const last = [...document.querySelectorAll('pre a')].find((a) => a.textContent.includes('RIGHT EDGE'));
    return last.getBoundingClientRect().right <= room.getBoundingClientRect().right + 0.5;
  }), 'the last column is reached by scrolling');
  await page.setViewportSize({ width: 800, height: 600 });

  // 5250: the function, page and Help keys as the keypad sends them; the
  // numeric keypad's + is Field Exit, its - Field -.
  await page.goto(`${base}/index.htm`);
  main = await openDisplay(page, ids[2], 'Sign On');
  await page.keyboard.type('XY');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('NumpadAdd');
  assert.deepEqual(await main.evaluate(() => [document.forms.ZebForm.hR6C53.value, document.activeElement.name]),
    ['X', 'hR7C53']);
  await page.keyboard.type('12');
  await page.keyboard.press('NumpadSubtract');
  assert.deepEqual(await main.evaluate(() => [document.forms.ZebForm.hR7C53.value, document.activeElement.name]),
    ['12', 'hR6C53']);
  const aids = () => (existsSync(h5250.log) ? readFileSync(h5250.log, 'utf8') : '').split('\n')
    .filter((x) => x.startsWith('> ') && !/^> ff/.test(x)).map((x) => x.slice(2).slice(24, 26));
  main = await pressEach(page, main, keys5250, () => aids().length);
  assert.deepEqual(aids(), keys5250.map(([, aid]) => aid), h5250.errors());
  await page.screenshot({ path: `${shots}/html-5250-800x600.png` });
  assert.deepEqual(dialogs, []);
  assert.deepEqual(pageErrors, []);
  await context.close();
});
