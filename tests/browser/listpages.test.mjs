// The list pages, the item views and the keyboard editor's picture as a
// user sees them in Chromium:
// - each list's removal question, the printer orientation in words, no
//   "undefined" device name;
// - importing a file whose item name is taken, from the list page: the
//   message names the new name, and the list shows it; a keyboard file
//   saved as UTF-16 with a byte-order mark becomes a map of the list;
// - a view of each kind of item (connection, screen style, keyboard map,
//   printer layout) says it is a view, its fields take no typing and read
//   as read-only (grey, no caret);
// - the keyboard editor: every key caption and every mapped-keys cell is
//   drawn inside its box, at 1024 and at 800 pixels wide.
// With ZEB_SHOTS_DIR set, the pages are saved there as pictures.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { finishServers, launchBrowser, privateHome, until } from './zebsrv.mjs';
import { connectionsFile, printersXml, settled, startConfigServer } from './configpages.mjs';

const HALVERN_3270 = '{62873FD1-7B2C-4406-9EBA-6BE3B411081C}';
const CLASSIC = '{CC3A666D-F63D-451E-86C1-1256E0F5FEA8}';
const WIDE = '{5A7E0000-0000-4000-8000-000000000001}';
const MVS = '{5A7E0000-0000-4000-8000-0000000000C1}';
const shots = process.env.ZEB_SHOTS_DIR;

let browser, home, server;

before(async () => {
  browser = await launchBrowser();
  home = privateHome('listpages-');
  const printers = printersXml([{ name: 'Wide', id: WIDE }, { name: 'Tall', id: '{5A7E0000-0000-4000-8000-000000000002}' }])
    .replace(/(Name="Tall"[^>]*)Orientation="poLandscape"/, '$1Orientation="poPortrait"');
  // MVS with a device name, AS400 without one.
  const connections = connectionsFile([{ name: 'MVS', id: MVS }, { name: 'AS400', id: '{5A7E0000-0000-4000-8000-0000000000C2}', kind: 'TN5250' }])
    .replace('<DisplayTerminal Type="IBM-3278-2-E"', '<DisplayTerminal Type="IBM-3278-2-E" LUName="LU01"');
  server = await startConfigServer(browser, home, { connections, printers });
});

after(async () => {
  assert.deepEqual(await finishServers(browser), [], 'zebsrv ends cleanly');
});

async function shot(page, name) {
  if (!shots) return;
  mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: join(shots, `listpages-${name}.png`), fullPage: true });
}

async function open(page, path) {
  await page.goto(`${server.base}/${path}`);
  await settled(page);
}

// The lines under each item of a list, as drawn.
const itemLines = (page) => page.evaluate(() => Object.fromEntries([...document.querySelectorAll('tr.item')].map((tr) =>
  [tr.querySelector('.itemname').textContent, tr.querySelector('.itemlines')?.innerText.split('\n') ?? []])));

// The next dialog's message after `action`.
async function dialogAfter(action) {
  const seen = server.dialogs.length;
  await action();
  await until(() => server.dialogs.length > seen, 15000);
  return server.dialogs[seen];
}

test('list pages: removal questions, orientation, device names', async () => {
  const { page } = server;
  const lists = [
    ['listcnxs', MVS, 'connection'],
    ['listscrs', null, 'screen'],
    ['listkeyb', null, 'keyboard map'],
    ['listprnt', WIDE, 'printer'],
  ];
  for (const [path, id, noun] of lists) {
    await open(page, path);
    await shot(page, path);
    // Every list holds a removable item of the user's, or asks the form.
    const question = id
      ? await dialogAfter(() => page.click(`tr.item[data-id="${id}"] img[data-act="remove"]`))
      : await page.evaluate(() => document.forms.frmAction.dataset.question);
    assert.equal(question, `This action destroys the selected ${noun}.\nConfirm?`, path);
  }
  await open(page, 'listprnt');
  const printers = await itemLines(page);
  assert.match(printers.Wide[1], /^Orientation Landscape, /);
  assert.match(printers.Tall[1], /^Orientation Portrait, /);
  await open(page, 'listcnxs');
  const connections = await itemLines(page);
  assert.deepEqual(connections.MVS.slice(1, 2), ['Device Name(s) LU01']);
  assert.deepEqual(connections.AS400.slice(1), ['Printer terminal not defined']);
  assert.doesNotMatch(await page.innerText('body'), /undefined/);
});

test('import from the list: a taken name is renamed and the message says so', async () => {
  const { page } = server;
  await open(page, 'listcnxs');
  const file = join(home, 'MVS.xml');
  writeFileSync(file, connectionsFile([{ name: 'MVS', id: '{5A7E0000-0000-4000-8000-0000000000C3}' }]));
  const message = await dialogAfter(() => page.setInputFiles('#importFile', file));
  assert.equal(message, 'Item 1 ("MVS"): a connection named "MVS" exists already: it is imported as "MVS (2)".');
  assert.ok(await until(async () => (await page.locator('tr.item .itemname', { hasText: 'MVS (2)' }).count()) === 1, 15000),
    'MVS (2) on the list');
  await shot(page, 'imported');

  // A keyboard file saved by a Windows editor as "Unicode": UTF-16 behind its mark.
  await open(page, 'listkeyb');
  const kbd = join(home, 'unicode.kbd');
  const text = '[Profile]\r\nid=KBD\r\nDescription=Unicode keys\r\n[Functions]\r\nPF1=PF1\r\n[PF1]\r\nCount=1\r\nMap0=0,0,0,0,0,0,0,0,59\r\n';
  writeFileSync(kbd, Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(text, 'utf16le')]));
  await page.selectOption('#importKind', 'TN3270');
  const seen = server.dialogs.length;
  await page.setInputFiles('#importFile', kbd);
  assert.ok(await until(async () => (await page.locator('tr.item .itemname', { hasText: 'Unicode keys' }).count()) === 1, 15000),
    'the map on the list');
  assert.deepEqual(server.dialogs.slice(seen), []);
});

// What a view shows: the note, and for each field whether typing can change
// it and how it is drawn.
async function viewState(page) {
  return page.evaluate(() => {
    const fields = [...document.querySelectorAll('form input:not([type="hidden"]), form select, form textarea')]
      .filter((el) => el.getClientRects().length);
    const changeable = fields.filter((el) => !el.matches(':disabled') && !el.readOnly &&
      el.getAttribute('aria-readonly') !== 'true').map((el) => el.name || el.id);
    const looks = fields.map((el) => {
      const cs = getComputedStyle(el);
      return `${cs.caretColor}|${cs.backgroundColor}`;
    });
    return {
      note: document.getElementById('viewNote')?.innerText ?? '',
      count: fields.length, changeable, looks: [...new Set(looks)],
    };
  });
}

test('views say they are views and their fields take no typing', async () => {
  const { page } = server;
  const views = [
    ['connection', `editcnxs?rqType=View&CNXID=${encodeURIComponent(MVS)}`, 'CNXNAME'],
    ['screen', `editscrs?rqType=View&SCRID=${encodeURIComponent(CLASSIC)}`, 'SCRNAME'],
    ['keyboard', `editkeyb?rqType=View&Kind=TN3270&KBDID=${encodeURIComponent(HALVERN_3270)}`, 'KBDNAME'],
    ['printer', `editprnt?rqType=View&PRNID=${encodeURIComponent(WIDE)}`, 'PRNNAME'],
  ];
  for (const [what, path, typed] of views) {
    await open(page, path);
    await shot(page, `view-${what}`);
    const s = await viewState(page);
    assert.match(s.note, /^You are viewing this (connection|item): nothing here can be changed\./, what);
    assert.ok(s.count > 0, `${what}: fields shown`);
    assert.deepEqual(s.changeable, [], `${what}: fields that take changes`);
    assert.deepEqual(s.looks, ['rgba(0, 0, 0, 0)|rgb(238, 240, 243)'], `${what}: no caret, grey`);
    const field = page.locator(`[name="${typed}"]`);
    const before = await field.inputValue();
    await field.click({ force: true });
    await page.keyboard.type('xyz');
    assert.equal(await field.inputValue(), before, `${what}: typing changed ${typed}`);
    // A choice list and a check box, where the view has them, keep theirs.
    const values = () => page.evaluate(() => [...document.querySelectorAll('form select, form input[type="checkbox"]')]
      .map((el) => (el.type === 'checkbox' ? el.checked : el.value)));
    const choices = await values();
    const select = page.locator('form select:visible').first();
    if (await select.count()) {
      await select.click({ force: true });
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('Enter');
    }
    const box = page.locator('form input[type="checkbox"]:visible').first();
    if (await box.count()) await box.click({ force: true });
    assert.deepEqual(await values(), choices, `${what}: a choice changed`);
    // The screen style's preview still reads every field.
    assert.equal(await page.evaluate(() => document.getElementById('scrPreviewError')?.textContent ?? ''), '', what);
  }
});

// Every key caption and list cell whose drawn text leaves its box:
// [what, text, text box, content box] (text boxes from a Range over it).
function cutOff(page) {
  return page.evaluate(() => {
    const out = [];
    const inner = (el) => {
      const r = el.getBoundingClientRect();
      const cs = getComputedStyle(el);
      const px = (v) => parseFloat(v) || 0;
      return { left: r.left + px(cs.borderLeftWidth), right: r.right - px(cs.borderRightWidth),
        top: r.top + px(cs.borderTopWidth), bottom: r.bottom - px(cs.borderBottomWidth) };
    };
    const check = (el, what) => {
      if (!el.textContent.trim()) return;
      const range = document.createRange();
      range.selectNodeContents(el);
      const t = range.getBoundingClientRect();
      const b = inner(el);
      const slack = 0.5;
      if (t.left < b.left - slack || t.right > b.right + slack || t.top < b.top - slack || t.bottom > b.bottom + slack)
        out.push([what, el.textContent, [t.left, t.right, t.top, t.bottom].map(Math.round), [b.left, b.right, b.top, b.bottom].map(Math.round)]);
    };
    for (const key of document.querySelectorAll('#kbdPicture button.key')) check(key, key.name);
    for (const td of document.querySelectorAll('#vwFuncList td, #vwMapList td')) check(td, 'cell');
    // The help frame beside the editor covers none of it.
    const editor = document.getElementById('kbdEditor').getBoundingClientRect();
    const help = document.querySelector('iframe.helpframe').getBoundingClientRect();
    if (editor.right > help.left) out.push(['help frame over the editor', '', [editor.right], [help.left]]);
    const sizes = Object.fromEntries(['KeyPause', 'KeyInsert', 'KeyDelete', 'KeyPgDown'].map((n) =>
      [n, parseFloat(getComputedStyle(document.querySelector(`button[name="${n}"]`)).fontSize)]));
    return { out, sizes };
  });
}

test('keyboard editor: captions and mapped keys are drawn inside their boxes', async () => {
  const { page } = server;
  await open(page, `editkeyb?rqType=Copy&Kind=TN3270&KBDID=${encodeURIComponent(HALVERN_3270)}`);
  await page.waitForFunction(() => document.querySelectorAll('#vwFuncList tbody tr').length > 0);
  // The longest cell of the built-in map, and a function shown with it.
  const longest = await page.evaluate(() => [...document.querySelectorAll('#vwFuncList tbody tr')]
    .map((tr) => tr.cells[1].textContent).reduce((a, b) => (b.length > a.length ? b : a), ''));
  assert.ok(longest.length > 40, longest);
  await shot(page, 'kbdeditor');
  let drawn = await cutOff(page);
  assert.deepEqual(drawn.out, [], 'at 1024 x 768');
  for (const [name, size] of Object.entries(drawn.sizes)) assert.ok(size >= 7, `${name} at ${size} px`);
  await page.setViewportSize({ width: 800, height: 600 });
  await page.waitForFunction(() => innerWidth === 800);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await shot(page, 'kbdeditor-800');
  drawn = await cutOff(page);
  assert.deepEqual(drawn.out, [], 'at 800 x 600');
  await page.setViewportSize({ width: 1024, height: 768 });
});
