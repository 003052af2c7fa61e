// The emulator widget shows host screens as s3270 does, laid out, drawn and
// coloured as the screen layout says:
// - the three fixture screens of tests/webapp/fixture_screens.py (24 x 80
//   logon, 27 x 132 model 5, colours with an input that wraps): the display
//   link opens the widget page, whose text mirror equals s3270's rows on the
//   same scripted host; the status line shows the session and the cursor; the
//   canvas is drawn;
// - the font fit: the layout message for a 1000 x 600 canvas on 24 x 80, and
//   for another size on 27 x 132, follows the fit arithmetic;
// - as Chromium draws it: an "X" centred in its cell, the "Classic" colour of
//   each reverse-video extended-colour field, the "Windows GUI" colours after
//   setScreenStyle (and the start page's record names that layout), a
//   blinking field whose pixels alternate while its text stays.
// With ZEB_SHOTS_DIR set, the canvases are saved there as pictures.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, finishServers, onPath, privateHome, s3270Rows } from './zebsrv.mjs';
import {
  startAx, newAxPage, openAx, waitScreen, axFrame, mirror, canvasShot, pixel, hex6, cellCentre, textRowsInk, sampleInk,
  assertSteadyBlink, scriptHost, fixtureScript, sizeCanvas, settledLayout, lastMetrics, until, noDialogs, WINDOWS_GUI_ID,
} from './axemu.mjs';

const skip = onPath('s3270') ? false : 's3270 missing';

// name, profile id, terminal type, s3270 model, rows, columns, a text of the screen
const screens = [
  ['logon', '{A7E30000-0000-4000-8000-000000003270}', 'IBM-3278-2-E', '3278-2', 24, 80, 'LOGON MENU'],
  ['model5', '{A7E30000-0000-4000-8000-000000000005}', 'IBM-3278-5-E', '3278-5', 27, 132, 'MODEL 5 SCREEN'],
  ['colours', '{A7E30000-0000-4000-8000-0000000000C0}', 'IBM-3278-2-E', '3278-2', 24, 80, 'WRAPPED'],
];
const highlightId = '{A7E30000-0000-4000-8000-0000000000B1}';

let browser;
let ax;                     // the zebsrv and its first page
const shown = new Map();    // screen name -> { page, ws } of its widget page
const hosts = new Map();    // screen name -> host

before(async () => {
  if (skip) return;
  browser = await launchBrowser();
  const home = privateHome('axscreens-');
  // One host per screen: s3270 first, then the widget's session.
  for (const [name] of screens) {
    hosts.set(name, await scriptHost(home, name, fixtureScript(name), { connections: 2 }));
  }
  hosts.set('highlight', await scriptHost(home, 'highlight', fixtureScript('highlight')));
  const profiles = screens.map(([name, id, type]) => ({
    name: name === 'logon' ? 'SIM-AX' : `AX-${name}`, id, type, port: hosts.get(name).port, extended: false,
  }));
  profiles.push({ name: 'AX-HIGHLIGHT', id: highlightId, port: hosts.get('highlight').port, extended: false });
  ax = await startAx(browser, home, profiles);
});

after(async () => {
  assert.deepEqual(await finishServers(browser), [], 'every zebsrv ends cleanly');
});

const pad2 = (n) => String(n).padStart(2, '0');

test('the fixture screens: the mirror equals s3270\'s rows; status line; a drawn canvas', { skip }, async () => {
  for (const [name, id, , model, rows, cols, text] of screens) {
    const ref = s3270Rows(hosts.get(name).port, model, 'InputField');
    assert.equal(ref.length, rows, `s3270 on ${name}:\n${ref.join('\n')}`);
    const { page, ws, dialogs } = name === 'logon' ? ax : await newAxPage(ax);
    shown.set(name, { page, ws });
    await openAx(page, id, text);
    // The whole screen, within 3 s of its first paint, with the mirror's
    // cursor in panel 3.
    const { frame, mirror: m, panels: p } = await waitScreen(page,
      (mm, pp) => mm.rows.length === rows && mm.rows.every((r, i) => r === ref[i])
        && pp[3] === `${pad2(mm.cursor[0])},${pad2(mm.cursor[1])}`,
      { timeout: 3000, what: `${name}: s3270's rows\n${ref.join('\n')}\n` });
    assert.ok(m.rows.every((r) => r.length === cols), `${name}: ${cols} columns`);
    assert.match(p[0], /^(ON LINE|IN SESSION)$/, `${name}: panel 0`);
    assert.equal(p[3], `${pad2(m.cursor[0])},${pad2(m.cursor[1])}`, `${name}: panel 3 reads the cursor`);
    const layout = ws.last('layout');
    const png = await canvasShot(frame, `axscreens-${name}`);
    const share = textRowsInk(png, layout, m.rows, layout.back);
    assert.ok(share > 0.01, `${name}: ${(share * 100).toFixed(2)} % of the text rows differ from `
      + `${hex6(layout.back)}`);
    noDialogs(dialogs);
  }
});

// The fit arithmetic: cells of W = w div cols by H = h div rows (799 counts
// as 800), the largest standard font height that fits H, centred margins,
// the CSS size and horizontal scale from the widget's metrics.
const POINTS = [4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72];
function fitOf(w, h, rows, cols, metrics) {
  const W = Math.floor((w === 799 ? 800 : w) / cols);
  const H = Math.floor(h / rows);
  const height = POINTS.map((pt) => Math.round((pt * 96) / 72)).reverse().find((px) => px <= H) ?? H;
  const cssPx = (height * 100) / (metrics.asc + metrics.desc);
  return { cw: W, ch: Math.max(H, height), height, cssPx, scaleX: W / ((metrics.advX * cssPx) / 100),
    ml: (w - cols * W) / 2, mt: (h - rows * Math.max(H, height)) / 2 };
}
function checkFit(layout, fit, what) {
  const near = (a, b, d) => Math.abs(a - b) <= d;
  assert.equal(layout.cw, fit.cw, `${what}: cw`);
  assert.equal(layout.ch, fit.ch, `${what}: ch`);
  assert.ok(near(layout.ml, fit.ml, 0.5) && near(layout.mt, fit.mt, 0.5),
    `${what}: margins ${layout.ml}/${layout.mt}, centred ${fit.ml}/${fit.mt}`);
  assert.ok(near(layout.font.cssPx, fit.cssPx, 0.01), `${what}: font ${layout.font.cssPx} px, ${fit.cssPx} wanted`);
  assert.ok(near(layout.font.scaleX, fit.scaleX, 0.001), `${what}: scaleX ${layout.font.scaleX}, ${fit.scaleX}`);
}

test('font fit: 1000 x 600 on 24 x 80, and a resized 27 x 132 screen', { skip }, async () => {
  const logon = shown.get('logon');
  assert.ok(logon, 'the logon screen is shown');
  const layout = await sizeCanvas(logon.page, logon.ws, 1000, 600);
  assert.deepEqual([layout.rows, layout.cols, layout.cw, layout.ch, layout.ml, layout.mt], [24, 80, 12, 25, 20, 0],
    JSON.stringify(layout));
  const metrics = lastMetrics(logon.ws);
  const fit = fitOf(1000, 600, 24, 80, metrics);
  assert.equal(fit.height, 24, 'the 18 pt height');
  checkFit(layout, fit, '24 x 80 on 1000 x 600');
  // The screen is drawn at that size: the mirror is unchanged.
  await waitScreen(logon.page, (m) => m.rows[0].includes('LOGON MENU'));

  const m5 = shown.get('model5');
  for (const [w, h] of [[1400, 800], [799, 500]]) {
    const l5 = await sizeCanvas(m5.page, m5.ws, w, h);
    assert.deepEqual([l5.rows, l5.cols], [27, 132]);
    checkFit(l5, fitOf(w, h, 27, 132, lastMetrics(m5.ws)), `27 x 132 on ${w} x ${h}`);
  }
  const png = await canvasShot(axFrame(m5.page), 'axscreens-model5-799x500');
  const small = m5.ws.last('layout');
  assert.ok(textRowsInk(png, small, (await mirror(axFrame(m5.page))).rows, small.back) > 0.01,
    'the small model 5 canvas is drawn');
});

// The colours of the highlight screen's reverse-video fields (rows 2-8),
// per screen layout: "Classic" maps each extended colour to itself,
// "Windows GUI" to a darker one.
const reverse = [
  ['BLUE', 0x7890F0, 0x000080], ['RED', 0xFF0000, 0x800000], ['PINK', 0xFF00FF, 0x800080],
  ['GREEN', 0x00FF00, 0x008000], ['TURQUOISE', 0x00FFFF, 0x0000FF], ['YELLOW', 0xFFFF00, 0x6B6B00],
  ['WHITE', 0xFFFFFF, 0x000000],
];

// The colour at the centre of a blank cell (column 16) of each reverse field.
async function reverseColours(frame, layout, shot) {
  const png = await canvasShot(frame, shot);
  return reverse.map((_, i) => {
    const c = cellCentre(layout, 1 + i, 15);
    return pixel(png, c.x, c.y);
  });
}

test('highlight: a centred X, reverse-video colours per layout, blinking pixels', { skip }, async () => {
  const { page, dialogs } = await newAxPage(ax);
  const { frame } = await openAx(page, highlightId, 'BLINKING TEXT');
  let layout = await settledLayout(frame);
  assert.equal((await mirror(frame)).rows[11].slice(38, 41), ' X ', 'the lone X at R12C40');
  // The frame as drawn on the canvas: the X has ink, and the blinking field
  // (R10C2, eight cells of it) has ink exactly in the phase the widget is in.
  const drawn = await until(() => frame.evaluate(([x, blink]) => {
    const view = window.NimbEm.view;
    const ink = ([rx, ry, rw, rh]) => {
      const d = view.ctx.getImageData(Math.round(rx * view.dpr), Math.round(ry * view.dpr), Math.round(rw * view.dpr),
        Math.round(rh * view.dpr)).data;
      let n = 0;
      for (let i = 0; i < d.length; i += 4) if (d[i] !== d[0] || d[i + 1] !== d[1] || d[i + 2] !== d[2]) n++;
      return n;
    };
    return ink(x) > 0 && (ink(blink) > 0) === view.blinkOn;
  }, [[layout.ml + 39 * layout.cw, layout.mt + 11 * layout.ch, layout.cw, layout.ch],
    [layout.ml + layout.cw, layout.mt + 9 * layout.ch, 8 * layout.cw, layout.ch]]), 5000);
  assert.ok(drawn, 'the screen is drawn on the canvas, the blinking field in the widget\'s phase');

  // The ink of the "X" at R12C40, centred horizontally in its cell.
  const png = await canvasShot(frame, 'axscreens-highlight');
  const x0 = layout.ml + 39 * layout.cw;
  const y0 = layout.mt + 11 * layout.ch;
  const bg = pixel(png, x0, y0);
  let [minX, maxX, minY, maxY] = [Infinity, -Infinity, Infinity, -Infinity];
  for (let y = Math.floor(y0); y < y0 + layout.ch; y++) {
    for (let x = Math.floor(x0); x < x0 + layout.cw; x++) {
      if (pixel(png, x, y) !== bg) {
        [minX, maxX, minY, maxY] = [Math.min(minX, x), Math.max(maxX, x), Math.min(minY, y), Math.max(maxY, y)];
      }
    }
  }
  assert.ok(maxX >= minX, 'the X has ink');
  const inkCentre = (minX + maxX + 1) / 2;
  assert.ok(Math.abs(inkCentre - (x0 + layout.cw / 2)) <= 1,
    `X ink ${minX}..${maxX} centred at ${inkCentre}, cell ${x0}..${x0 + layout.cw}`);
  assert.ok(minY >= y0 && maxY < y0 + layout.ch, 'the X stays in its row');

  const classic = await reverseColours(frame, layout, 'axscreens-highlight-classic');
  assert.deepEqual(classic.map(hex6), reverse.map((r) => hex6(r[1])), 'Classic colours of the reverse fields');

  // The blinking field (R10C2, "BLINKING TEXT"): its ink comes and goes
  // about every 600 ms; its text in the mirror stays.
  const before = (await mirror(frame)).rows[9];
  const samples = (await sampleInk(frame, [[layout.ml + layout.cw, layout.mt + 9 * layout.ch, 8 * layout.cw,
    layout.ch]], 2000)).map((s) => ({ at: s.at, ink: s.ink[0] }));
  assertSteadyBlink(samples, (s) => s.ink > 0, 600, 2, 'the blinking field');
  assert.ok(samples.some((s) => s.ink === 0), 'the off phase draws no ink');
  assert.equal((await mirror(frame)).rows[9], before, 'the mirror keeps the blinking text');
  assert.match(before, /^ BLINKING TEXT /);

  // Another screen layout through the page function: the reverse fields
  // take its colours; the start page names it as the record's layout.
  const seq = (await mirror(frame)).seq;
  await frame.evaluate((id) => setScreenStyle(id), WINDOWS_GUI_ID);
  await waitScreen(page, (m) => m.seq > seq, { what: 'a frame after setScreenStyle' });
  layout = await settledLayout(frame);
  const gui = await until(async () => {
    const got = await reverseColours(frame, layout, 'axscreens-highlight-windows-gui');
    return got.every((c, i) => c === reverse[i][2]) ? got : null;
  }, 3000) || await reverseColours(frame, layout, 'axscreens-highlight-windows-gui');
  assert.deepEqual(gui.map(hex6), reverse.map((r) => hex6(r[2])), 'Windows GUI colours of the reverse fields');
  await page.goto(`${ax.base}/index.htm`);
  const start = page.frame({ name: 'mainscreen' });
  await start.waitForSelector('.connection');
  const ids = await start.evaluate(() => [...document.querySelectorAll('.connection')]
    .filter((c) => c.querySelector('.ConnName').textContent === 'AX-HIGHLIGHT')
    .flatMap((c) => [...c.querySelectorAll('tr[data-screen-layout]')].map((tr) => tr.dataset.screenLayout)));
  assert.deepEqual(ids, [WINDOWS_GUI_ID], 'the start page shows the record\'s screen layout');
  noDialogs(dialogs);
});
