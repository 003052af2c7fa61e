// The emulator widget in Chromium against a fake zebsrv: a small node server
// that serves the control page (its two producer tags filled in as the server
// does) with the widget's files, and speaks the widget protocol on
// /ws/emulator. The tests read what Chromium draws (pixels at cell centres),
// the text mirror, the status line, and the messages the widget sends: keys,
// frame acks, dialog answers; the reconnect after a dropped socket, and copy
// through the native copy event. With ZEB_SHOTS_DIR set, the screen is saved
// there as a picture.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { dirname, extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import { PNG } from 'pngjs';
import { WebSocketServer } from 'ws';
import { launchBrowser } from './zebsrv.mjs';
import { sampleInk, assertSteadyBlink } from './axemu.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, '..', '..');
const web = join(root, 'web');
const shots = process.env.ZEB_SHOTS_DIR;

// Screen geometry the fake server chooses (CSS pixels).
const ROWS = 3, COLS = 12, CW = 12, CH = 24, ML = 10, MT = 4;
const VIEW_W = 420, VIEW_H = 320;
const RED = 0xff0000, BLUE = 0x0000ff, GREEN = 0x00ff00, BLACK = 0x000000, WHITE = 0xffffff;

function firstFile(...paths) { return paths.find((p) => existsSync(p)); }
const FILES = {
  '/fonts/halvern.ttf': firstFile(join(root, 'build/app/webfonts/fonts/halvern.ttf'),
    '/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf'),
  '/fonts/halvern-bold.ttf': firstFile(join(root, 'build/app/webfonts/fonts/halvern-bold.ttf'),
    '/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf'),
  '/images/padlock.gif': firstFile(join(root, 'build/app/webimages/images/padlock.gif')),
};
const TYPES = { '.htm': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.ttf': 'font/ttf',
  '.gif': 'image/gif' };

// The control page as zebsrv's producer makes it for connection 1.
function controlPage() {
  const bag = [['ID', '1'], ['CnxXmlLocation', 'getcnxxml.cgi?CnxId=%7BP%7D'],
    ['ScrXmlLocation', 'getscrxml.cgi?ScrId=%7BS%7D']];
  return readFileSync(join(web, 'AxEmulator.htm'), 'utf8')
    .replace(/<#object[^>]*>/i, '<div id="mainPanel" data-name="NimbEm" class="nimbem" style="width:100%;height:100%">')
    .replace(/<#param>/i, `<script type="application/json" class="nimbem-params">${JSON.stringify(bag)}</script>`);
}

// The fake zebsrv: every socket's messages in `log`, the live socket in `ws`.
const fake = { log: [], sockets: 0, ws: null, holdReady: false, attach: null, seq: 0 };
function received(type) { return fake.log.filter((m) => m.t === type); }
function send(msg) { fake.ws.send(JSON.stringify(msg)); }

function fullFrame() {
  return {
    t: 'frame', seq: ++fake.seq, full: true, ops: [
      ['B', BLACK],
      ['T', 0, 0, 'HELLO ', GREEN, BLACK, 0],
      ['T', 0, 6, '  X ', BLACK, RED, 0],
      ['T', 0, 10, '  ', GREEN, BLACK, 0],
      ['T', 1, 0, 'BL    ', WHITE, BLUE, 8],
      ['T', 1, 6, 'INPUT ', GREEN, BLACK, 4],
      ['T', 2, 0, 'LAST LINE  .', 0xffff00, BLACK, 1],
      ['E', ML, MT, 5 * CW, CH, 'sunken'],
    ],
  };
}
function wholeState(extra = {}) {
  const m = fake.attach.metrics;
  const cssPx = (CH * 100) / (m.asc + m.desc);
  send({ t: 'ready' });
  send({ t: 'layout', rows: ROWS, cols: COLS, cw: CW, ch: CH, ml: ML, mt: MT, back: BLACK,
    font: { family: 'Halvern', cssPx, scaleX: CW / ((m.advX * cssPx) / 100), bold: true } });
  send(fullFrame());
  send({ t: 'caret', x: ML + 2 * CW, y: MT + CH + CH - 3, w: CW, h: 3, on: true });
  send({ t: 'sel', r: null, text: '' });
  send({ t: 'status', p: [['ON LINE', false], ['', false], ['Overwrite', true], ['02,03', false], ['', false]], ssl: true });
  send({ t: 'state', connected: true, connecting: false, hex: false, insert: false, caption: 'NimbEm - SIM',
    actions: { actCopy: true, actPaste: true, actChChar: true, actSaveEbcdicTable: true,
      actConnectionsSettings: false, actConnect: true, connectCaption: '&Disconnect' },
    features: { macros: false, transfer: false, print: false }, macroList: '', cnxXml: '', scrXml: '', kbdXml: '',
    ...extra });
  // The key set: ControlLeft+F1 (PA1), F3, Pause, keypad Enter.
  send({ t: 'keyset', k: [[59, 4, 2], [61, 0, 2], [69, 0, 2], [284, 0, 2]] });
}

let http, wss, browser, context, page, base;

before(async () => {
  http = createServer((req, res) => {
    const path = new URL(req.url, 'http://x').pathname;
    if (path === '/AxEmulator.htm') {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      res.end(controlPage());
      return;
    }
    const file = FILES[path] || (/^\/(scripts|style)\/[a-z_0-9-]+\.(js|css)$/.test(path) ? join(web, normalize(path)) : null);
    if (!file || !existsSync(file)) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'content-type': TYPES[extname(file)] || 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  wss = new WebSocketServer({ server: http, path: '/ws/emulator' });
  wss.on('connection', (ws) => {
    fake.sockets++;
    fake.ws = ws;
    fake.seq = 0;
    ws.on('message', (data) => {
      const msg = JSON.parse(String(data));
      fake.log.push(msg);
      if (msg.t === 'hello') ws.send(JSON.stringify({ t: 'welcome', v: 1 }));
      if (msg.t === 'attach') {
        fake.attach = msg;
        if (!fake.holdReady) wholeState();
      }
      if (msg.t === 'call') ws.send(JSON.stringify({ t: 'result', id: msg.id, ok: true }));
    });
  });
  await new Promise((resolve) => http.listen(0, '127.0.0.1', resolve));
  base = `http://127.0.0.1:${http.address().port}`;
  browser = await launchBrowser();
  context = await browser.newContext({ viewport: { width: VIEW_W, height: VIEW_H }, deviceScaleFactor: 1 });
  page = await context.newPage();
  await page.goto(`${base}/AxEmulator.htm`);
  await page.waitForFunction(() => document.querySelector('#mainPanel .zeb-screen-text')?.dataset.seq === '1',
    null, { timeout: 10000 });
});

after(async () => {
  if (browser) await browser.close();
  if (wss) wss.close();
  if (http) http.close();
});

// The colour (0xRRGGBB) Chromium shows at page point (x, y).
async function pixels(points) {
  const png = PNG.sync.read(await page.screenshot());
  return points.map(([x, y]) => {
    const i = (Math.round(y) * png.width + Math.round(x)) * 4;
    return (png.data[i] << 16) | (png.data[i + 1] << 8) | png.data[i + 2];
  });
}
async function canvasOrigin() {
  return page.evaluate(() => {
    const r = document.querySelector('#mainPanel canvas').getBoundingClientRect();
    return [r.left, r.top];
  });
}
function cellCentre([ox, oy], row, col) { return [ox + ML + col * CW + CW / 2, oy + MT + row * CH + CH / 2]; }
function mirror() {
  return page.evaluate(() => {
    const pre = document.querySelector('#mainPanel pre.zeb-screen-text');
    return { text: pre.textContent, seq: pre.dataset.seq, cursor: pre.dataset.cursor, inhibit: pre.dataset.inhibit,
      label: pre.getAttribute('aria-label') };
  });
}
async function waitFor(predicate, what, ms = 30000) {
  const until = Date.now() + ms;
  for (;;) {
    if (await predicate()) return;
    if (Date.now() > until) assert.fail(`waited ${ms} ms for ${what}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

test('attach, what is drawn, the text mirror and the status line', async () => {
  const hello = fake.log[0];
  assert.equal(hello.t, 'hello');
  assert.equal(hello.v, 1);
  assert.equal(hello.page, `${base}/AxEmulator.htm`);
  const attach = fake.attach;
  assert.deepEqual(attach.bag, [['ID', '1'], ['CnxXmlLocation', 'getcnxxml.cgi?CnxId=%7BP%7D'],
    ['ScrXmlLocation', 'getscrxml.cgi?ScrId=%7BS%7D']]);
  // The canvas area is the widget minus the 22 px status line.
  assert.deepEqual([attach.w, attach.h, attach.dpr], [VIEW_W, VIEW_H - 22, 1]);
  assert.ok(attach.metrics.asc > 50 && attach.metrics.desc > 10 && attach.metrics.advX > 40, JSON.stringify(attach.metrics));
  assert.equal(attach.metrics.bold, true);
  // Each frame is acknowledged (once the page is free); the page connected
  // nothing (already connected).
  await waitFor(() => received('ack').length > 0, 'the ack of frame 1');
  assert.deepEqual(received('ack').map((m) => m.seq), [1]);
  assert.equal(received('call').filter((m) => m.m === 'Connect').length, 0);

  const m = await mirror();
  assert.equal(m.label, 'Host screen');
  assert.equal(m.text, 'HELLO   X   \nBL    INPUT \nLAST LINE  .');
  assert.equal(m.cursor, '2,3');
  assert.equal(m.inhibit, '0');

  // Backing store: CSS size x devicePixelRatio.
  const size = await page.evaluate(() => {
    const c = document.querySelector('#mainPanel canvas');
    return [c.width, c.height, c.getBoundingClientRect().width, c.getBoundingClientRect().height];
  });
  assert.deepEqual(size, [VIEW_W, VIEW_H - 22, VIEW_W, VIEW_H - 22]);

  const o = await canvasOrigin();
  const [redBlank, blueBlank, black, glyphCell] = await pixels([
    cellCentre(o, 0, 6), cellCentre(o, 1, 3), cellCentre(o, 0, 11), cellCentre(o, 0, 8)]);
  assert.equal(redBlank, RED, 'a blank cell of the red run');
  assert.equal(blueBlank, BLUE, 'a blank cell of the blinking blue run');
  assert.equal(black, BLACK);
  // The "X" is drawn in black on red: its cell holds dark pixels around its centre.
  const png = PNG.sync.read(await page.screenshot());
  let dark = 0;
  const [cx, cy] = cellCentre(o, 0, 8);
  for (let y = cy - CH / 2; y < cy + CH / 2; y++) {
    for (let x = cx - CW / 2; x < cx + CW / 2; x++) {
      const i = (y * png.width + x) * 4;
      if (png.data[i] < 100) dark++;
    }
  }
  assert.ok(dark > 10 && glyphCell !== undefined, `${dark} dark pixels in the X cell`);
  // The underline of the INPUT run is its bottom pixel row, in its colour.
  const [under] = await pixels([[o[0] + ML + 9 * CW + 3, o[1] + MT + 2 * CH - 1]]);
  assert.equal(under, GREEN);

  // Status line: five cells of 80/80/60/50/50 px in a row under the canvas,
  // the padlock shown for the secure connection.
  const status = await page.evaluate(() => {
    const cells = [...document.querySelectorAll('#mainPanel output')].map((c) => {
      const r = c.getBoundingClientRect();
      return [c.textContent, c.className, r.left, r.top, r.width];
    });
    const lock = document.querySelector('#mainPanel img[alt="Secure connection"]');
    return { cells, lock: lock && !lock.hidden && lock.getBoundingClientRect().width,
      canvasBottom: document.querySelector('#mainPanel canvas').getBoundingClientRect().bottom };
  });
  assert.deepEqual(status.cells.map((c) => c[0]), ['ON LINE', '', 'Overwrite', '02,03', '']);
  assert.deepEqual(status.cells.map((c) => c[1]), ['lowered', 'lowered', 'raised', 'lowered', 'lowered']);
  assert.deepEqual(status.cells.slice(0, 4).map((c) => c[4]), [80, 80, 60, 50]);
  assert.ok(status.cells[4][4] >= 50, 'the message panel takes the rest of the line');
  for (let i = 1; i < 5; i++) assert.ok(status.cells[i][2] >= status.cells[i - 1][2] + status.cells[i - 1][4], `cell ${i} follows`);
  for (const c of status.cells) assert.ok(c[3] >= status.canvasBottom, 'under the canvas');
  assert.equal(status.lock, 18);

  if (shots) {
    mkdirSync(shots, { recursive: true });
    await page.screenshot({ path: join(shots, 'nimbem-screen.png') });
  }

  // The blinking run alternates between its text and its background.
  const letter = [o[0] + ML + CW / 2, o[1] + MT + CH + CH / 2];
  const seen = new Set();
  await waitFor(async () => {
    const png2 = PNG.sync.read(await page.screenshot());
    let light = 0;
    for (let y = letter[1] - 8; y < letter[1] + 8; y++) {
      for (let x = letter[0] - 5; x < letter[0] + 5; x++) {
        if (png2.data[(y * png2.width + x) * 4] > 200) light++;
      }
    }
    seen.add(light > 0 ? 'on' : 'off');
    return seen.size === 2;
  }, 'the blinking run to show both phases', 4000);
  // The mirror does not blink.
  assert.equal((await mirror()).text.split('\n')[1], 'BL    INPUT ');

  // A partial frame changes only its cells, and is acknowledged.
  send({ t: 'frame', seq: ++fake.seq, full: false, ops: [['T', 1, 6, 'ABC   ', GREEN, BLACK, 4]] });
  await waitFor(async () => (await mirror()).seq === '2', 'frame 2 painted');
  assert.equal((await mirror()).text, 'HELLO   X   \nBL    ABC   \nLAST LINE  .');
  await waitFor(() => received('ack').some((a) => a.seq === 2), 'the ack of frame 2');
});

test('keys: set-1 scan codes and modifier bits, one key-down per press and every key-up', async () => {
  await page.click('#mainPanel canvas', { position: { x: ML + 3 * CW, y: MT + 2 * CH + 5 } });
  const presses = [
    // [key, scan code of the key-down, modifier bits (NumLock aside)]
    ['F3', 61, 0],
    ['Shift+F1', 59, 1],
    ['Control+F1', 59, 4],
    ['NumpadEnter', 284, 0],
    ['Enter', 28, 0],
    ['Pause', 69, 0],
    ['F12', 88, 0],
    ['ArrowUp', 328, 0],
  ];
  for (const [name, sc, bits] of presses) {
    fake.log.length = 0;
    await page.keyboard.press(name);
    await waitFor(() => received('key').some((k) => k.d === 0 && k.sc === sc), `the key-up of ${name}`);
    const downs = received('key').filter((k) => k.d === 1 && k.sc === sc);
    assert.equal(downs.length, 1, name);
    assert.equal(downs[0].m & 63, bits, name);
    assert.equal(downs[0].ch, undefined, name);
  }
  // Modifier keys go down and up too; a typed letter carries its character.
  fake.log.length = 0;
  await page.keyboard.press('Shift+KeyA');
  await waitFor(() => received('key').filter((k) => k.d === 0).length === 2, 'the key-ups of Shift+A');
  assert.deepEqual(received('key').map((k) => [k.d, k.sc, k.m & 63, k.ch]),
    [[1, 42, 1, undefined], [1, 30, 1, 'A'], [0, 30, 1, undefined], [0, 42, 0, undefined]]);
});

test('the caret shows at once where it moves, for its whole blink period, and blinks when left alone', async () => {
  await page.click('#mainPanel canvas', { position: { x: ML + 3 * CW, y: MT + 2 * CH + 5 } });
  await waitFor(() => page.evaluate(() => document.activeElement?.classList.contains('nimbem-input')),
    'the widget focused');
  // The caret (an underline) goes between two blank black cells, R1C11 and
  // R1C12. The moves come at several phases of its own blink (while it is
  // off, and while it is on in its first period and in a later one) and of
  // a blink on a free clock (0, 170, 370, 510 and 300 ms into a 530 ms
  // period). The page samples both cells' ink as drawn every few ms,
  // meanwhile and for 2.6 s after the last move.
  const BLINK = 530, GAPS = [300, 700, 200, 1200, 850];
  const cols = [10, 11];
  const sampling = sampleInk(page, cols.map((c) => [ML + c * CW, MT, CW, CH]),
    GAPS.reduce((a, b) => a + b) + 2600, 4);
  for (const [i, gap] of GAPS.entries()) {
    await new Promise((r) => setTimeout(r, gap));
    send({ t: 'caret', x: ML + cols[i % 2] * CW, y: MT + CH - 3, w: CW, h: 3, on: true });
  }
  const samples = await sampling;
  const shown = (s, i) => s.ink[i % 2] > 0;
  // Each move: the first sample with the caret in its cell (the other cell
  // holds it before), then the first without it. Unless the next move took
  // it away first, the caret was on for the whole period: the longest it
  // can have been on runs from the last sample before it showed to the
  // first after it went.
  let from = 0;
  const spans = [];
  for (let i = 0; i < GAPS.length; i++) {
    const on = samples.findIndex((s, k) => k >= from && shown(s, i));
    assert.ok(on > 0, `move ${i + 1}: the caret shows in its cell`);
    assert.equal(samples[on].ink[(i + 1) % 2], 0, `move ${i + 1}: the caret left the other cell`);
    const off = samples.findIndex((s, k) => k > on && !shown(s, i));
    assert.ok(off > on, `move ${i + 1}: the caret goes off`);
    if (!shown(samples[off], i + 1)) spans.push(Math.round(samples[off].at - samples[on - 1].at));
    from = off;
  }
  assert.ok(spans.length >= GAPS.length - 1, `${spans.length} blinks after ${GAPS.length} moves`);
  for (const span of spans)
    assert.ok(span >= BLINK - 5, `caret shown for ${spans.join(', ')} ms after its moves: not a whole blink period`);
  // Left alone after the last move, it goes on blinking: off, on, off again,
  // each phase about a period long.
  assertSteadyBlink(samples.slice(from - 1), (s) => shown(s, GAPS.length - 1), BLINK, 3, 'the caret left alone');
});

test('copy through the native copy event, and a dialog round trip', async () => {
  send({ t: 'sel', r: [ML, MT, 5 * CW, 2 * CH], text: 'HELLO\r\nBL   \r\n' });
  await page.evaluate(() => {
    window.copied = [];
    document.addEventListener('copy', (ev) => window.copied.push(ev.clipboardData.getData('text/plain')));
  });
  await page.click('#mainPanel canvas', { position: { x: 50, y: 20 } });
  fake.log.length = 0;
  await page.keyboard.press('Control+KeyC');
  await waitFor(() => page.evaluate(() => window.copied.length === 1), 'the copy event');
  assert.deepEqual(await page.evaluate(() => window.copied), ['HELLO\r\nBL   \r\n']);
  // Ctrl+C is the browser's: the server only learns of it, with no character to type.
  await waitFor(() => received('key').some((k) => k.d === 1 && k.sc === 46), 'the key-down of Ctrl+C');
  assert.deepEqual(received('key').filter((k) => k.d === 1 && k.sc === 46).map((k) => [k.m, k.ch]),
    [[4, undefined]]);
  // While HEXA is on, copy gives nothing.
  send({ t: 'state', hex: true });
  await waitFor(() => page.evaluate(() => window.NimbEm.state.hex === true), 'hex on');
  await page.keyboard.press('Control+KeyC');
  await waitFor(() => page.evaluate(() => window.copied.length === 2), 'the second copy event');
  assert.equal(await page.evaluate(() => window.copied[1]), '');
  send({ t: 'state', hex: false });

  // An input dialog: typed text goes back with OK.
  send({ t: 'dialog', id: 7, kind: 'input', title: 'System Request', prompt: 'Command: ', value: '' });
  const dialog = page.getByRole('dialog', { name: 'System Request' });
  await dialog.waitFor({ timeout: 5000 });
  await dialog.getByRole('textbox').fill('3');
  await dialog.getByRole('button', { name: 'OK' }).click();
  await waitFor(() => received('answer').length === 1, 'the answer');
  assert.deepEqual(received('answer')[0], { t: 'answer', id: 7, result: 1, value: '3' });
  await waitFor(async () => !(await dialog.isVisible()), 'the dialog to close');

  // The connection settings: a refused field keeps the dialog open with that
  // field focused; the password is never filled in.
  send({ t: 'dialog', id: 8, kind: 'connection', title: 'Connection Setting',
    groups: [{ caption: 'Host ', fields: [{ name: 'address', label: 'Address:', value: 'localhost' },
      { name: 'port', label: 'Port:', value: '23' }, { name: 'keepalive', label: 'Keep Alive', type: 'check', value: true }] }],
    security: { userid: 'IBMUSER', passwordSet: true } });
  const settings = page.getByRole('dialog', { name: 'Connection Setting' });
  await settings.waitFor({ timeout: 5000 });
  await settings.getByLabel('Port:').fill('99999');
  await settings.getByRole('button', { name: 'Ok' }).click();
  await waitFor(() => received('answer').length === 2, 'the settings answer');
  assert.deepEqual(received('answer')[1].value,
    { address: 'localhost', port: '99999', keepalive: true, userid: 'IBMUSER', password: '' });
  send({ t: 'dialogError', id: 8, field: 'port', text: 'Invalid input value' });
  await waitFor(() => page.evaluate(() => document.activeElement && document.activeElement.name === 'port'), 'the port field focused');
  assert.ok(await settings.getByText('Invalid input value').isVisible());
  if (shots) await page.screenshot({ path: join(shots, 'nimbem-settings.png') });
  await settings.getByRole('button', { name: 'Security' }).click();
  const security = page.getByRole('dialog', { name: 'Security' });
  assert.equal(await security.getByLabel('Password:').inputValue(), '');
  assert.equal(await security.getByLabel('Password:').getAttribute('placeholder'), '(unchanged)');
  await security.getByRole('button', { name: 'Cancel' }).click();
  send({ t: 'dialogClose', id: 8 });
  await waitFor(async () => !(await settings.isVisible()), 'the settings dialog to close');

  // The context menu: entries enabled by the state's actions; an entry runs its action.
  await page.click('#mainPanel canvas', { button: 'right', position: { x: 60, y: 30 } });
  const menu = page.getByRole('menu', { name: 'Screen' });
  await menu.waitFor({ timeout: 5000 });
  const entries = await menu.getByRole('menuitem').evaluateAll((items) => items.map((i) => [i.textContent, i.disabled]));
  assert.deepEqual(entries, [['Copy', false], ['Paste', false], ['Change Character', false],
    ['Save Ebcdic Table', false], ['Connection settings…', true]]);
  if (shots) await page.screenshot({ path: join(shots, 'nimbem-menu.png') });
  fake.log.length = 0;
  await menu.getByRole('menuitem', { name: 'Change Character' }).click();
  await waitFor(() => received('call').some((c) => c.m === 'actChChar'), 'the Change Character call');
  assert.ok(!(await menu.isVisible()));
});

test('a dropped socket: overlay, keys dropped meanwhile, reconnect and the whole state again', async () => {
  const before = fake.sockets;
  fake.holdReady = true;
  fake.ws.terminate();
  const veil = page.locator('#mainPanel [role=alert]');
  await veil.getByText('Connection to zebsrv lost, reconnecting…').waitFor({ timeout: 5000 });
  await waitFor(() => fake.sockets === before + 1 && fake.attach && received('attach').length > 0, 'the reconnect');
  fake.log.length = 0;
  await page.keyboard.press('KeyZ');
  await veil.getByText(/Keys typed meanwhile were not sent/).waitFor({ timeout: 5000 });
  assert.equal(received('key').filter((k) => k.d === 1).length, 0);
  fake.holdReady = false;
  wholeState();
  await waitFor(async () => !(await veil.isVisible()), 'the overlay to go');
  // The overlay goes with the first message of the state; the frame follows.
  await waitFor(async () => (await mirror()).text === 'HELLO   X   \nBL    INPUT \nLAST LINE  .', 'the whole screen again');
  await waitFor(() => received('ack').some((a) => a.seq === 1), 'the ack of the whole screen');

  // A protocol refusal stops the reconnecting.
  const sockets = fake.sockets;
  fake.ws.close(4400, 'protocol');
  await veil.getByText('zebsrv was updated: reload the page').waitFor({ timeout: 5000 });
  // A window for an absence: a reconnect would come after the first back-off (250 ms).
  await new Promise((r) => setTimeout(r, 600));
  assert.equal(fake.sockets, sockets);
});
