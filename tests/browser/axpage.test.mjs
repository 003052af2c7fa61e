// The emulator page around the widget, as a user meets it:
// - the keyboard after the toolbar, the tab bar and the context menu: each
//   gives the keys back to the terminal (typed text reaches the field, Enter
//   reaches the host and does not press the button again); the toolbar's
//   popup menus close on Esc and on a click elsewhere, and the next key
//   reaches the screen (after Esc the terminal has the keys as soon as
//   Esc's handler returns);
// - the keypad beside the screen: on a 24 x 80 and a 27 x 132 5250 screen the
//   last column is drawn and not under the keypad; its Field Exit, Field +
//   and Field - edit the 5250 fields as the keys do;
// - every toolbar button says what it does (tooltip and accessible name,
//   shown beside the buttons while pointed at); connection settings from the
//   toolbar;
// - a keyboard locked by Attn says what it waits for;
// - a 43 x 80 screen at 1280 x 800 keeps the face's proportions, each glyph
//   in the middle of its cell;
// - eleven sessions at 800 x 600: every tab in reach, the tab of the screen
//   shown marked after a click and after another tab closes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, finishServers, privateHome, launchZebsrv } from './zebsrv.mjs';
import {
  startAx, openAx, waitScreen, canvasShot, pixel, scriptHost, host5250, fixtureScript, ebcdicHex,
  lastMetrics, until, noDialogs, AX5250_ID, axLogin, axUserFiles, newAxPage, axFrame,
} from './axemu.mjs';
import { address3270, pageShot } from './axemu2.mjs';

const MENU_ID = AX5250_ID;
const TALL_ID = '{A7E30000-0000-4000-8000-000000004380}';
const TABS_ID = '{A7E30000-0000-4000-8000-0000000011AB}';

// A 5250 main menu of 24 x 80 whose "System:   TESTSYS" ends in column 80,
// a command input (R20C7, 20 long) and a signed numeric input (R21C7, 6
// long); then the same on a 27 x 132 screen, ending in column 132.
const MENU = 'record 03 cu; wtd 00 08; soh 00 00 00 18 00 00 00; sba 1 2; attr 20; text "MAIN";'
  + ' sba 1 30; text "IBM i Main Menu"; sba 2 63; attr 20; text "System:   TESTSYS";'
  + ' sba 4 2; text "Select one of the following:"; sba 20 1; attr 20; text "===>";'
  + ' sba 20 6; sf 4000 24 20; sba 21 6; sf 4700 24 6; ic 20 7; rmf 00 00';
const WIDE = 'record 03 cua; wtd 00 08; sba 1 2; attr 20; text "WIDE MENU"; sba 1 115; attr 20;'
  + ' text "System:   TESTSYS"; sba 3 2; sf 4000 24 10; ic 3 3; rmf 00 00';

// A 43 x 80 3270 screen (Erase/Write Alternate, keyboard restored): a row of
// letters, an input; written again (Write, keyboard restored) on the cue.
const ebcdic = (t) => ebcdicHex(t).toUpperCase();
const TALL = '7EC3' + '11' + address3270(2, 1, 80) + '1DF0' + ebcdic('HHHH MMMM WWWW IIII')
  + '11' + address3270(43, 1, 80) + '1DF0' + ebcdic('LAST ROW OF 43')
  + '11' + address3270(10, 1, 80) + '1D40' + '13' + '11' + address3270(10, 30, 80) + '1DF0';

let browser;
let home;
let ax;
let h52;
let tall;
const attnCue = () => join(home, 'attn.cue');

before(async () => {
  browser = await launchBrowser();
  home = privateHome('axpage-');
  h52 = await host5250(home, 'menu', ['terminal IBM-3477-FC', MENU, 'expectany', MENU, 'expectany', WIDE,
    'quiet 60', ''].join('\n'), { timeout: 90 });
  tall = await scriptHost(home, 'tall', `mode tn3270\nsend ${TALL}\nwaitfor ${attnCue()}\nsend F1C2\nquiet 60\n`,
    { timeout: 90 });
  ax = await startAx(browser, home, [
    { name: 'MENU5250', kind: 'TN5250', id: MENU_ID, port: h52.port, type: 'IBM-3477-FC' },
    { name: 'TALL', id: TALL_ID, port: tall.port, type: 'IBM-3278-4-E', extended: false },
  ]);
});

after(async () => {
  assert.deepEqual(await finishServers(browser), [], 'every zebsrv ends cleanly');
});

const shotsDir = () => process.env.ZEB_SHOTS_DIR;
const frameOf = (page, name) => page.frame({ name });

// Where the keyboard is: the focused frame of the frameset and the class of
// the element focused in the emulator page.
async function keyboardAt(page) {
  const frameName = await page.evaluate(() => document.activeElement?.getAttribute('name') || '');
  const main = frameOf(page, 'mainscreen');
  const inMain = await main.evaluate(() => document.activeElement?.className || '');
  return `${frameName}/${inMain}`;
}
const TERMINAL = 'mainscreen/nimbem-input';
async function keysReachTerminal(page, what) {
  await until(async () => (await keyboardAt(page)) === TERMINAL, 5000).catch(() => {});
  assert.equal(await keyboardAt(page), TERMINAL, `the keyboard is the terminal's after ${what}`);
}

// Whether the toolbar's popup menu is drawn over the emulator page: the page
// hit-tests its frame near the frame's top left corner and Chromium paints
// the menu's background there.
async function popupDrawn(page, frame) {
  const at = await frame.evaluate(() => {
    const popup = document.querySelector('#popupLayer iframe');
    const r = popup.getBoundingClientRect();
    const x = r.left + r.width - 4;
    const y = r.top + 3;
    return { x, y, hit: r.width > 0 && document.elementFromPoint(x, y) === popup };
  });
  if (!at.hit) return false;
  const box = await (await frame.frameElement()).boundingBox();
  const { PNG } = await import('pngjs');
  const png = PNG.sync.read(await page.screenshot({ clip: { x: box.x + at.x, y: box.y + at.y, width: 1, height: 1 } }));
  return pixel(png, 0, 0) === 0xf4f4f4;
}

// The keypad and the screen: the keypad's box, the canvas cells' right edge
// (CSS pixels of the emulator page) and what the page hit-tests at the
// centre of the last cell of `row` (0-based).
function keypadAndLastCell(frame, layout, row) {
  return frame.evaluate(([L, row]) => {
    const pad = document.getElementById('keypadlayer').getBoundingClientRect();
    const canvas = document.querySelector('#mainPanel canvas.nimbem-canvas').getBoundingClientRect();
    const right = canvas.left + L.ml + L.cols * L.cw;
    const x = canvas.left + L.ml + (L.cols - 0.5) * L.cw;
    const y = canvas.top + L.mt + (row + 0.5) * L.ch;
    const hit = document.elementFromPoint(x, y);
    return { padLeft: pad.left, right, hit: hit ? hit.className : '', x, y };
  }, [layout, row]);
}

// The newest layout of `cols` columns whose grid fits the screen area left beside the keypad.
async function layoutBesideKeypad(frame, ws, cols) {
  const fits = await until(async () => {
    const L = ws.last('layout');
    if (!L || L.cols !== cols) return null;
    const { padLeft, right } = await keypadAndLastCell(frame, L, 0);
    return right <= padLeft ? L : null;
  }, 10000);
  return fits || ws.last('layout');
}

// Ink (pixels other than the screen's back colour) in the cells of `row`
// from column `from` to the last, as Chromium composed the page there.
async function inkInCells(page, frame, L, row, from) {
  const box = await frame.evaluate(() => {
    const r = document.querySelector('#mainPanel canvas.nimbem-canvas').getBoundingClientRect();
    return { x: r.left, y: r.top };
  });
  const el = await frame.frameElement();
  const at = await el.boundingBox();
  const clip = { x: at.x + box.x + L.ml + from * L.cw, y: at.y + box.y + L.mt + row * L.ch,
    width: (L.cols - from) * L.cw, height: L.ch };
  const { PNG } = await import('pngjs');
  const png = PNG.sync.read(await page.screenshot({ clip }));
  const back = L.back & 0xffffff;
  let ink = 0;
  let backs = 0;
  for (let y = 0; y < png.height; y++) {
    for (let x = 0; x < png.width; x++) {
      const c = pixel(png, x, y);
      if (c === back) backs++; else ink++;
    }
  }
  return { ink, backs, all: png.width * png.height };
}

test('5250 menu: toolbar, tab and menu give the keys back; the keypad beside the screen and its field keys',
  async () => {
    const { page, ws, dialogs } = ax;
    let { frame } = await openAx(page, MENU_ID, 'TESTSYS');
    const toolbar = frameOf(page, 'toolbar');
    await toolbar.waitForSelector('#tbKeypad:not([hidden])');
    // Item 1: the keypad icon, then "xyz" and Enter from the keyboard.
    await toolbar.click('#tbKeypad');
    await keysReachTerminal(page, 'the keypad icon');
    await page.keyboard.type('xyz');
    await waitScreen(page, (m) => m.rows[19].slice(6, 9) === 'xyz', { what: '"xyz" in the command input' });
    await page.keyboard.press('Enter');
    const xyz = ebcdicHex('xyz');
    const hostGot = () => readFileSync(h52.log, 'utf8').split('\n').some((l) => l.startsWith('> ') && l.includes(xyz));
    await until(hostGot, 10000);
    assert.ok(hostGot(), 'the host got "xyz" with Enter');
    ({ frame } = await waitScreen(page, (m) => m.rows[19].slice(6, 9) === '   ' && m.inhibit === '0',
      { what: 'the menu again, keyboard free' }));
    assert.equal(await frame.evaluate(() => document.getElementById('keypadlayer').classList.contains('closed')),
      false, 'Enter did not press the keypad icon again');

    // Item 5: the keypad has a column of its own; column 80 is drawn.
    const L = await layoutBesideKeypad(frame, ws, 80);
    const menuGeo = await keypadAndLastCell(frame, L, 1);
    assert.ok(menuGeo.right <= menuGeo.padLeft,
      `the grid ends at ${menuGeo.right} px, the keypad starts at ${menuGeo.padLeft} px`);
    assert.match(menuGeo.hit, /nimbem-canvas/, 'the last cell of row 2 is the screen, not the keypad');
    const menuInk = await inkInCells(page, frame, L, 1, 73);
    assert.ok(menuInk.ink > 0 && menuInk.backs > menuInk.all / 2,
      `"TESTSYS" drawn in columns 74-80 (${JSON.stringify(menuInk)})`);
    if (shotsDir()) await pageShot(page, 'axpage-keypad-24x80');

    // Item 4: the keypad's field keys on the 5250 fields.
    const keypad = frame.childFrames().find((f) => f.name() === 'theKeypad');
    await page.keyboard.type('abcdef');
    for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowLeft');
    await waitScreen(page, (m) => m.cursor[1] === 10, { what: 'the cursor at R20C10' });
    await keypad.click('button[data-field="exit"]');
    await waitScreen(page, (m) => m.cursor[0] === 21 && m.cursor[1] === 7, { what: 'Field Exit: the next input' });
    let shown = await waitScreen(page, (m) => m.rows[19].slice(6, 26).trimEnd() === 'abc',
      { what: 'Field Exit cleared "def"' });
    await page.keyboard.type('12');
    await keypad.click('button[data-field="minus"]');
    shown = await waitScreen(page, (m) => m.cursor[0] === 20 && m.cursor[1] === 7,
      { what: 'Field -: on to the next input' });
    assert.equal(shown.mirror.rows[20].slice(6, 12), '   12-', 'Field - right-adjusted the number, negative');
    await page.keyboard.type('q');
    await keypad.click('button[data-field="plus"]');
    shown = await waitScreen(page, (m) => m.cursor[0] === 21 && m.cursor[1] === 7, { what: 'Field +: next input' });
    assert.equal(shown.mirror.rows[19].slice(6, 26).trimEnd(), 'q', 'Field + cleared the input from the cursor on');
    assert.equal(shown.panels[1], '', 'no keying error');
    await keysReachTerminal(page, 'the keypad\'s field keys');

    // The tab of this session and the context menu's Copy give the keys back.
    await frameOf(page, 'connbar').click('a.tab');
    await keysReachTerminal(page, 'a click on the tab');
    const box = await frame.locator('#mainPanel canvas.nimbem-canvas').boundingBox();
    await frame.locator('#mainPanel canvas.nimbem-canvas').click({ button: 'right', position: { x: 40, y: 40 } });
    await frame.click('.nimbem-menu button[data-action="actCopy"]');
    await keysReachTerminal(page, 'the context menu');
    assert.ok(box.width > 0);

    // Every toolbar button says what it does; the hint beside the buttons
    // names the one pointed at; Home and connection settings are there.
    const buttons = await toolbar.evaluate(() => [...document.querySelectorAll('#toolbarScreen button')]
      .filter((b) => !b.hidden).map((b) => ({ id: b.id, title: b.title, label: b.getAttribute('aria-label') })));
    for (const b of buttons) {
      assert.ok(b.title.length >= 4 && b.title === b.label, `button ${b.id}: "${b.title}" / "${b.label}"`);
    }
    assert.equal(new Set(buttons.map((b) => b.title)).size, buttons.length, 'each button has its own name');
    assert.match(buttons.find((b) => b.id === 'tbHome')?.title ?? '', /^Home/, 'the house icon is Home');
    assert.match(buttons.find((b) => b.id === 'tbSettings')?.title ?? '', /^Connection settings/);
    await toolbar.hover('#tbKeypad');
    assert.equal(await toolbar.textContent('#tbHint'), 'Show or hide the keypad', 'the hint beside the buttons');
    if (shotsDir()) await pageShot(page, 'axpage-toolbar-hint');
    // While connected the settings button says how to reach them.
    await toolbar.click('#tbSettings');
    await until(() => frame.locator('.nimbem-notice').isVisible(), 5000);
    assert.match(await frame.locator('.nimbem-notice').innerText(), /while disconnected/);
    await keysReachTerminal(page, 'the connection settings button');

    // Copy, Keypad (closing it) and the keypad again: each gives the keys back.
    for (const id of ['#tbCopy', '#tbKeypad', '#tbKeypad']) {
      await toolbar.click(id);
      await keysReachTerminal(page, id);
    }

    // The screen styles' popup, left without a choice.
    await toolbar.click('#tbScreenMenu');
    await until(() => frame.evaluate(() => document.getElementById('popupLayer').style.visibility === 'visible'), 5000);
    await frame.hover('#popupLayer');
    await frame.hover('#mainPanel canvas.nimbem-canvas', { position: { x: 300, y: 300 } });
    await keysReachTerminal(page, 'the screen styles\' popup');

    // Each popup menu closes on Esc or on a click elsewhere; the key typed
    // next is drawn on the screen, at the cursor.
    // A click near the right end of a frame of the frameset, where nothing is.
    const clickEmpty = async (name) => {
      const box = await (await frameOf(page, name).frameElement()).boundingBox();
      await page.mouse.click(box.x + box.width - 12, box.y + box.height / 2);
    };
    const closings = [
      ['#tbScreenMenu', 'Esc', () => page.keyboard.press('Escape')],
      ['#tbKeybMenu', 'a click on the toolbar', () => clickEmpty('toolbar')],
      ['#tbPlayMenu', 'Esc', () => page.keyboard.press('Escape')],
      ['#tbScreenMenu', 'a click on the tab bar', () => clickEmpty('connbar')],
    ];
    for (const [i, [button, how, close]] of closings.entries()) {
      const what = `${button} closed by ${how}`;
      await toolbar.click(button);
      const menu = frame.childFrames().find((f) => f.name() === 'thePopup');
      await until(async () => (await popupDrawn(page, frame)) && await menu.evaluate(() => document.hasFocus()
        && document.readyState === 'complete' && !!document.querySelector('tr[data-call]')).catch(() => false), 5000);
      assert.equal(await popupDrawn(page, frame), true, `${button} drawn`);
      if (i === 0) await pageShot(page, 'axpage-popup-open');
      await close();
      await until(async () => !(await popupDrawn(page, frame)), 5000);
      assert.equal(await popupDrawn(page, frame), false, `${what}: the menu is gone from the page`);
      await keysReachTerminal(page, what);
      const { mirror: before } = await waitScreen(page, () => true);
      const [row, col] = before.cursor;
      const digit = String(i + 1);
      await page.keyboard.type(digit);
      await waitScreen(page, (m) => m.rows[row - 1][col - 1] === digit,
        { what: `${what}: "${digit}" typed at row ${row}, column ${col}` });
      if (i === 0) await pageShot(page, 'axpage-popup-closed');
    }
    // Esc gives the keys back at once: a key typed right behind it, queued
    // while the page was busy, is dispatched where the focus is when Esc's
    // handler returns, so the terminal must have it then. (Typed into the
    // command input: the numeric one is nearly full.)
    await page.keyboard.press('Tab');
    await waitScreen(page, (m) => m.cursor[0] === 20 && m.cursor[1] === 7, { what: 'Tab to the command input' });
    for (const [i, button] of ['#tbScreenMenu', '#tbKeybMenu', '#tbPlayMenu'].entries()) {
      await toolbar.click(button);
      const menu = frame.childFrames().find((f) => f.name() === 'thePopup');
      await until(async () => (await popupDrawn(page, frame)) && await menu.evaluate(() => document.hasFocus()
        && document.readyState === 'complete' && !!document.querySelector('tr[data-call]')).catch(() => false), 5000);
      const focusAfterEsc = await menu.evaluate(() => {
        document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
        return parent.document.activeElement?.className || parent.document.activeElement?.tagName;
      });
      assert.equal(focusAfterEsc, 'nimbem-input', `${button}: the terminal has the keys when Esc's handler returns`);
      await until(async () => !(await popupDrawn(page, frame)), 5000);
      assert.equal(await popupDrawn(page, frame), false, `${button}: the menu is gone after Esc`);
      const { mirror: before } = await waitScreen(page, () => true);
      const [row, col] = before.cursor;
      const digit = String(closings.length + i + 1);
      await page.keyboard.type(digit);
      await waitScreen(page, (m) => m.rows[row - 1][col - 1] === digit,
        { what: `${button} left by Esc: "${digit}" typed at row ${row}, column ${col}` });
    }

    // The host's 27 x 132 screen with the keypad shown: column 132 drawn.
    await page.keyboard.press('Enter');
    ({ frame } = await waitScreen(page, (m) => m.rows.length >= 27 && m.rows[0].includes('TESTSYS'),
      { what: 'the 27 x 132 menu', timeout: 15000 }));
    const W = await layoutBesideKeypad(frame, ws, 132);
    const wideGeo = await keypadAndLastCell(frame, W, 0);
    assert.ok(wideGeo.right <= wideGeo.padLeft,
      `27 x 132: the grid ends at ${wideGeo.right} px, the keypad starts at ${wideGeo.padLeft} px`);
    assert.match(wideGeo.hit, /nimbem-canvas/, 'the last cell of row 1 is the screen');
    const wideInk = await inkInCells(page, frame, W, 0, 125);
    assert.ok(wideInk.ink > 0 && wideInk.backs > wideInk.all / 2,
      `"TESTSYS" drawn in columns 126-132 (${JSON.stringify(wideInk)})`);
    if (shotsDir()) await pageShot(page, 'axpage-keypad-27x132');
    noDialogs(dialogs);
  });

// The ink columns of cell (row, col) of a canvas picture: [first, last]
// relative to the cell's left edge, or null when blank.
function inkColumns(png, L, row, col, back) {
  let first = -1;
  let last = -1;
  const x0 = Math.round(L.ml + col * L.cw);
  for (let dx = 0; dx < L.cw; dx++) {
    for (let y = Math.ceil(L.mt + row * L.ch); y < L.mt + (row + 1) * L.ch; y++) {
      if (pixel(png, x0 + dx, y) !== back) {
        if (first < 0) first = dx;
        last = dx;
        break;
      }
    }
  }
  return first < 0 ? null : [first, last];
}

test('43 x 80 at 1280 x 800: glyphs keep their proportions, centred; Attn says what the lock waits for',
  async () => {
    const { page, ws } = await newAxPage(ax);
    const { frame } = await openAx(page, TALL_ID, 'LAST ROW OF 43');
    const L = await until(() => {
      const l = ws.last('layout');
      return l && l.rows === 43 ? l : null;
    }, 10000);
    const metrics = lastMetrics(ws);
    const natural = (metrics.advX * L.font.cssPx) / 100;
    assert.ok(L.cw > natural * 1.3, `the cell (${L.cw} px) is much wider than the glyph (${natural} px)`);
    const png = await canvasShot(frame, shotsDir() ? 'axpage-43x80-canvas' : '');
    const back = pixel(png, 1, 1);
    // "HHHH MMMM WWWW IIII" in row 2 (0-based 1), columns 2-20.
    for (const col of [1, 2, 6, 7, 11, 12, 16, 17]) {
      const ink = inkColumns(png, L, 1, col, back);
      assert.ok(ink, `ink in cell R2C${col + 1}`);
      const width = ink[1] - ink[0] + 1;
      assert.ok(width <= Math.ceil(natural) + 1, `R2C${col + 1}: ${width} px of ink, the face's glyph is ${natural} px`);
      const left = ink[0];
      const right = L.cw - 1 - ink[1];
      assert.ok(Math.abs(left - right) <= 2, `R2C${col + 1} centred: ${left} px left, ${right} px right`);
    }
    if (shotsDir()) await pageShot(page, 'axpage-43x80');

    // Attn from the keypad: the lock panel says it waits for the host's answer to Attn.
    await frameOf(page, 'toolbar').click('#tbKeypad');
    const keypad = frame.childFrames().find((f) => f.name() === 'theKeypad');
    await keypad.click('button[data-aid="ATTN"]');
    const locked = await waitScreen(page, (m, p) => /^X/.test(p[1]), { what: 'the keyboard locked by Attn' });
    const tip = await frame.evaluate(() => {
      const o = document.querySelector('#mainPanel output[data-panel="1"]');
      return { title: o.title, description: o.getAttribute('aria-description') };
    });
    assert.match(tip.title, /waits for the host to answer Attn/, `the lock ${locked.panels[1]} explained: ${tip.title}`);
    assert.equal(tip.description, tip.title, 'the same words for a screen reader');
    writeFileSync(attnCue(), '');
    await waitScreen(page, (m, p) => p[1] === '', { what: 'the host\'s answer frees the keyboard' });
    assert.equal(await frame.evaluate(() => document.querySelector('#mainPanel output[data-panel="1"]').title), '',
      'no tooltip once free');

    // Disconnected, the toolbar's settings button opens the settings.
    const toolbar = frameOf(page, 'toolbar');
    await toolbar.click('#tbConn');
    await waitScreen(page, (m, p) => p[0] === 'OFF LINE', { what: 'off line' });
    await toolbar.click('#tbSettings');
    await frame.waitForSelector('dialog.nimbem-dlg-connection[open]', { timeout: 10000 });
    if (shotsDir()) await pageShot(page, 'axpage-settings-from-toolbar');
  });

test('eleven sessions at 800 x 600: every tab in reach; the tab shown is marked after a click and a close',
  async () => {
    const tabsHost = await scriptHost(home, 'tabs', fixtureScript('logon'), { connections: 4, timeout: 90 });
    mkdirSync(join(home, 'tabs'), { mode: 0o700 });
    const { env } = axUserFiles(join(home, 'tabs'), [{ name: 'TABS', id: TABS_ID, port: tabsHost.port, extended: false }]);
    const server = await launchZebsrv(env);
    const { page, context } = await axLogin(browser, server, { viewport: { width: 800, height: 600 } });
    await openAx(page, TABS_ID, 'LOGON MENU');
    // Ten more sessions of the profile, as the start page's link opens them.
    await page.evaluate(async (id) => {
      for (let i = 0; i < 10; i++) {
        const body = new URLSearchParams({ CNXID: id, Op: 'New', ConType: 'Screen', SessionID: '' });
        await fetch('startcnxs', { method: 'POST', body, credentials: 'same-origin' });
      }
    }, TABS_ID);
    // The bar shows them once reloaded (as after the toolbar's Duplicate).
    await page.evaluate(() => document.querySelector('frame[name=connbar]').contentWindow.location.reload());
    const bar = () => frameOf(page, 'connbar');
    await until(async () => (await bar().locator('a.tab').count()) === 11, 10000).catch(() => {});
    assert.equal(await bar().locator('a.tab').count(), 11, 'eleven tabs');
    // Each tab lies inside the bar's frame and is what a click there hits.
    const reach = async () => {
      const frameBox = await (await bar().frameElement()).boundingBox();
      return bar().evaluate((h) => [...document.querySelectorAll('a.tab')].map((a) => {
        const r = a.getBoundingClientRect();
        const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        return { text: a.textContent, inside: r.bottom <= h && r.right <= innerWidth && r.top >= 0, hit: hit === a };
      }), frameBox.height);
    };
    await until(async () => (await reach()).every((t) => t.inside), 5000).catch(() => {});
    for (const t of await reach()) assert.ok(t.inside && t.hit, `tab "${t.text}" in reach (${JSON.stringify(t)})`);
    if (shotsDir()) await pageShot(page, 'axpage-tabs-11-800x600');
    const marked = () => bar().evaluate(() => [...document.querySelectorAll('.tabs > span.activo a.tab')]
      .map((a) => a.dataset.cnx));
    const onScreen = async () => {
      const url = frameOf(page, 'mainscreen').url();
      return new URL(url).searchParams.get('CnxId');
    };
    // A click on the third tab: its session on screen, its tab marked.
    const third = bar().locator('a.tab').nth(2);
    const thirdCnx = await third.getAttribute('data-cnx');
    await third.click();
    await until(async () => (await onScreen()) === thirdCnx, 10000);
    await until(async () => axFrame(page), 10000);
    assert.equal(await onScreen(), thirdCnx, 'the third session on screen');
    assert.deepEqual(await marked(), [thirdCnx], 'the clicked tab is marked');
    // Closing the fifth session keeps the third on screen, still marked.
    // (The question is answered yes in the page, and kept to read.)
    await bar().evaluate(() => { window.confirm = (m) => { top.zebAsked = m; return true; }; });
    const fifth = await bar().locator('a.tab').nth(4).getAttribute('data-cnx');
    await bar().locator(`img.close[data-close="${fifth}"]`).click();
    await until(async () => (await bar().locator('a.tab').count()) === 10, 10000);
    await until(async () => (await marked()).length === 1, 10000);
    assert.deepEqual(await marked(), [await onScreen()], 'the tab marked is the session on screen');
    assert.equal(await onScreen(), thirdCnx, 'the session on screen stays after another closes');
    assert.equal(await page.evaluate(() => top.zebAsked), 'This action closes the selected session.\nContinue?');
    await context.close();
  });
