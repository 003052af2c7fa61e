// The keyboard map editor in Chromium against a zebsrv of its own:
// - duplicate the built-in 3270 map, choose PF5, New, press Left Alt+K in
//   the capture strip: the picture shows Left Alt and K down; Apply: PF5
//   reads "F5 or Left Alt + K"; Save: keyboards.xml passes the schema with
//   the new combination;
// - reopen it: Edit that combination, release every key, Apply: "The mapped
//   key is not selected", and Cancel keeps the combination; Cancel of a New
//   combination removes it, and so does Escape in the capture strip;
// - a combination another function has already: the warning names it, and
//   the combination is stored all the same; Remove asks, and removes only
//   when the answer is yes;
// - a map of another owner is shown with its lists read-only under View;
// - the map used in a session: a connection on the user's map, changed in
//   the editor to put PF5 on Left Alt+K, opened in the emulator widget
//   against the scripted host: Left Alt+K sends the AID F5; a connection on
//   the built-in map sends nothing for the same keys.
// With ZEB_SHOTS_DIR set, the editor is saved there as pictures.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { finishServers, launchBrowser, launchZebsrv, privateHome } from './zebsrv.mjs';
import { schemaErrors, settled, startConfigServer, xpath } from './configpages.mjs';
import {
  axLogin, axUserFiles, fixtureScript, openAx, scriptHost, userRecords, until,
} from './axemu.mjs';

const HALVERN_3270 = '{62873FD1-7B2C-4406-9EBA-6BE3B411081C}';
const COPY_NAME = 'New Halvern 3270';
const shots = process.env.ZEB_SHOTS_DIR;

let browser, home, server;

before(async () => {
  browser = await launchBrowser();
  home = privateHome('kbdeditor-');
  server = await startConfigServer(browser, home);
});

after(async () => {
  assert.deepEqual(await finishServers(browser), [], 'zebsrv ends cleanly');
});

async function shot(page, name) {
  if (!shots) return;
  mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: join(shots, `kbdeditor-${name}.png`) });
}

// Runs action and answers the main frame once it has navigated to `name`
// (a page name) and settled.
async function navigateMain(page, name, action) {
  const navigated = page.waitForEvent('framenavigated', {
    predicate: (f) => f.name() === 'mainscreen' && new URL(f.url()).pathname.endsWith(`/${name}`),
    timeout: 20000,
  });
  await action();
  const frame = await navigated;
  await settled(frame);
  return frame;
}

function showList(page) {
  return navigateMain(page, 'listkeyb',
    () => page.frame({ name: 'contents' }).locator('a[href="listkeyb"]').first().click());
}

// Opens the editor from the list: act is view, edit or copy.
async function openEditor(page, id, act) {
  const list = await showList(page);
  const editor = await navigateMain(page, 'editkeyb',
    () => list.locator(`tr.item[data-id="${id}"] img[data-act="${act}"]`).click());
  await editor.waitForFunction(() => document.querySelectorAll('#vwFuncList tbody tr').length > 0);
  return editor;
}

// What the editor shows: the function rows, the combination rows, the keys
// down (by name), the message, the strip, the buttons enabled.
function shown(editor) {
  return editor.evaluate(() => {
    const rows = (sel) => [...document.querySelectorAll(`${sel} tbody tr`)].map((tr) =>
      [...tr.cells].map((c) => c.textContent));
    const selected = (sel) => [...document.querySelectorAll(`${sel} tbody tr`)].findIndex((tr) =>
      tr.classList.contains('selected'));
    const enabled = {};
    for (const id of ['btnNewMap', 'btnEditMap', 'btnRemoveMap', 'btnKbdAccept', 'btnKbdCancel'])
      enabled[id] = !document.getElementById(id).disabled;
    return {
      funcs: rows('#vwFuncList'), maps: rows('#vwMapList').map((r) => r[0]),
      fn: selected('#vwFuncList'), row: selected('#vwMapList'),
      down: [...document.querySelectorAll('#kbdPicture button[aria-pressed="true"]')].map((b) => b.name),
      message: document.getElementById('kbdMessage').textContent,
      strip: document.getElementById('captureStrip').textContent,
      focusInStrip: document.activeElement === document.getElementById('captureStrip'),
      caption: document.getElementById('kbdCaption').textContent,
      enabled,
    };
  });
}

const mappedKeys = (s, fn) => s.funcs.find((r) => r[0] === fn)[1];

async function chooseFunction(editor, name) {
  await editor.locator('#vwFuncList tbody tr', { hasText: new RegExp(`^${name}`) }).first().click();
}

test('a key mapped by pressing it is saved and stays when a failed edit is cancelled', async () => {
  const { page, paths, dialogs } = server;
  const editor = await openEditor(page, HALVERN_3270, 'copy');
  let s = await shown(editor);
  assert.equal(s.caption, '3270 Keyboard Mapping');
  assert.equal(await editor.inputValue('#KBDNAME'), COPY_NAME);
  assert.deepEqual(s.enabled, { btnNewMap: true, btnEditMap: true, btnRemoveMap: true, btnKbdAccept: false,
    btnKbdCancel: false });
  assert.equal(mappedKeys(s, 'PF5'), 'F5');
  // The keys show the user's layout (or the US one): K is captioned "k".
  assert.equal(await editor.locator('#kbdPicture button[name="Key33"]').textContent(), 'k');
  assert.equal(await editor.locator('#kbdPicture button[name="KeyInsert"]').textContent(), 'INSERT');

  await chooseFunction(editor, 'PF5');
  s = await shown(editor);
  assert.deepEqual(s.maps, ['F5']);
  assert.deepEqual(s.down, ['KeyF5']);

  await editor.click('#btnNewMap');
  s = await shown(editor);
  assert.deepEqual(s.maps, ['F5', 'New map']);
  assert.equal(s.row, 1);
  assert.equal(s.strip, 'Press the keys now');
  assert.ok(s.focusInStrip, 'the strip has the focus');
  assert.deepEqual(s.down, []);
  assert.deepEqual(s.enabled, { btnNewMap: false, btnEditMap: false, btnRemoveMap: false, btnKbdAccept: true,
    btnKbdCancel: true });

  await page.keyboard.down('Alt');
  s = await shown(editor);
  assert.deepEqual(s.down, ['KeyLAlt'], 'Left Alt alone presses its toggle');
  await page.keyboard.press('KeyK');
  await page.keyboard.up('Alt');
  s = await shown(editor);
  assert.deepEqual(s.down.sort(), ['Key33', 'KeyLAlt']);
  assert.equal(await editor.getAttribute('button[name="KeyLAlt"]', 'aria-pressed'), 'true');
  assert.equal(await editor.getAttribute('button[data-sc="37"]', 'aria-pressed'), 'true');
  assert.equal(s.maps[1], 'Left Alt + K', 'the row shows the combination pressed');
  assert.match(s.strip, /Left Alt \+ K/);
  const colour = await editor.evaluate(() => getComputedStyle(document.querySelector('button[name="KeyLAlt"]')).backgroundColor);
  assert.equal(colour, 'rgb(135, 206, 235)', 'sky blue while down');
  await shot(page, 'captured');

  await editor.click('#btnKbdAccept');
  s = await shown(editor);
  assert.equal(mappedKeys(s, 'PF5'), 'F5 or Left Alt + K');
  assert.deepEqual(s.maps, ['F5', 'Left Alt + K']);
  assert.equal(s.message, '');
  assert.equal(s.enabled.btnNewMap, true);

  await navigateMain(page, 'listkeyb', () => editor.click('#btnSave'));
  assert.equal(schemaErrors(paths.keyboards, 'keyboardmaps'), '');
  const pf5 = `/KeyboardMaps/KeyboardMap[@Name="${COPY_NAME}"]/KeyMap[HostKey/@FunctionName="PF5"]`;
  assert.equal(xpath(paths.keyboards, `count(${pf5}/MappedKeys)`), '2');
  assert.equal(xpath(paths.keyboards, `${pf5}/MappedKeys[2]/@LMenu`), 'True');
  assert.equal(xpath(paths.keyboards, `${pf5}/MappedKeys[2]/@ScanCode`), '37');
  assert.equal(xpath(paths.keyboards, `${pf5}/MappedKeys[2]/@LShift`), 'False');
  assert.equal(xpath(paths.keyboards, `${pf5}/MappedKeys[1]/@ScanCode`), '63');
  assert.equal(xpath(paths.keyboards, `/KeyboardMaps/KeyboardMap[@Name="${COPY_NAME}"]/@Kind`), 'TN3270');
  assert.equal(xpath(paths.keyboards, `count(/KeyboardMaps/KeyboardMap[@Name="${COPY_NAME}"]/KeyMap)`), '54');
  const id = xpath(paths.keyboards, `/KeyboardMaps/KeyboardMap[@Name="${COPY_NAME}"]/@Id`);
  assert.notEqual(id, HALVERN_3270);

  // Reopened: Edit the combination, release every key, Apply refuses.
  const again = await openEditor(page, id, 'edit');
  await chooseFunction(again, 'PF5');
  await again.locator('#vwMapList tbody tr').nth(1).click();
  s = await shown(again);
  assert.deepEqual(s.down.sort(), ['Key33', 'KeyLAlt']);
  await again.click('#btnEditMap');
  await again.click('button[name="KeyLAlt"]');
  await again.click('button[name="Key33"]');
  assert.deepEqual((await shown(again)).down, []);
  await again.click('#btnKbdAccept');
  s = await shown(again);
  assert.equal(s.message, 'The mapped key is not selected');
  assert.equal(s.enabled.btnKbdCancel, true, 'still editing');
  assert.equal(mappedKeys(s, 'PF5'), 'F5 or Left Alt + K', 'nothing stored');
  await shot(page, 'notselected');
  await again.click('#btnKbdCancel');
  s = await shown(again);
  assert.deepEqual(s.maps, ['F5', 'Left Alt + K']);
  assert.equal(mappedKeys(s, 'PF5'), 'F5 or Left Alt + K');
  assert.deepEqual(s.down.sort(), ['Key33', 'KeyLAlt']);
  assert.equal(s.enabled.btnKbdAccept, false);

  // Escape in the strip is Cancel: after New the placeholder goes; after
  // Edit and a key taken, the combination is put back.
  await again.click('#btnNewMap');
  assert.deepEqual((await shown(again)).maps, ['F5', 'Left Alt + K', 'New map']);
  await page.keyboard.press('Escape');
  s = await shown(again);
  assert.deepEqual(s.maps, ['F5', 'Left Alt + K']);
  assert.equal(mappedKeys(s, 'PF5'), 'F5 or Left Alt + K');
  assert.deepEqual([s.enabled.btnNewMap, s.enabled.btnKbdAccept], [true, false]);
  await again.locator('#vwMapList tbody tr').nth(1).click();
  await again.click('#btnEditMap');
  await page.keyboard.press('KeyQ');
  assert.equal((await shown(again)).maps[1], 'Q');
  await page.keyboard.press('Escape');
  s = await shown(again);
  assert.deepEqual(s.maps, ['F5', 'Left Alt + K']);
  assert.deepEqual(s.down.sort(), ['Key33', 'KeyLAlt']);
  assert.equal(s.enabled.btnKbdCancel, false);
  assert.deepEqual(dialogs, []);
});

test('a combination another function has is warned of, and Remove asks first', async () => {
  const { page, dialogs } = server;
  const editor = await openEditor(page, HALVERN_3270, 'copy');
  await chooseFunction(editor, 'PF6');
  await editor.click('#btnEditMap');
  await page.keyboard.press('F5');
  await editor.click('#btnKbdAccept');
  let s = await shown(editor);
  assert.equal(s.message, 'F5 is also mapped to PF5; the first function in the list wins.');
  assert.equal(mappedKeys(s, 'PF6'), 'F5', 'stored all the same');

  // Shift (right) with keypad 8, Num Lock on: the keypad's Num Lock rule.
  await editor.click('#btnNewMap');
  await page.keyboard.down('Shift');
  await page.keyboard.press('Numpad8');
  await page.keyboard.up('Shift');
  s = await shown(editor);
  assert.ok(s.down.includes('KeyLShift') && s.down.includes('KeyNumPad8'), JSON.stringify(s.down));
  await editor.click('#btnKbdAccept');
  s = await shown(editor);
  assert.match(mappedKeys(s, 'PF6'), /^F5 or Left Shift \+ (Num Lock \+ )?Num 8$/);

  const seen = dialogs.length;
  await editor.click('#btnRemoveMap');  // answered no
  assert.deepEqual(dialogs.slice(seen), ['Do you want to delete the mapped key?']);
  s = await shown(editor);
  assert.equal(s.maps.length, 2);
  await editor.evaluate(() => { window.confirm = () => true; });
  await editor.click('#btnRemoveMap');
  s = await shown(editor);
  assert.deepEqual(s.maps, ['F5']);
  assert.equal(s.row, 0, 'the new last row is chosen');
  await editor.click('#btnRemoveMap');
  s = await shown(editor);
  assert.deepEqual(s.maps, []);
  assert.deepEqual(s.down, []);
  assert.equal(mappedKeys(s, 'PF6'), '');
  await shot(page, 'removed');
});

test('a built-in map under View shows its combinations without changing them', async () => {
  const { page } = server;
  const editor = await openEditor(page, HALVERN_3270, 'view');
  const s = await shown(editor);
  assert.equal(s.fn, 0);
  assert.deepEqual(s.enabled, { btnNewMap: false, btnEditMap: false, btnRemoveMap: false, btnKbdAccept: false,
    btnKbdCancel: false });
  assert.equal(await editor.locator('#btnSave').isDisabled(), true);
  await chooseFunction(editor, 'PF5');
  assert.deepEqual((await shown(editor)).down, ['KeyF5']);
  await shot(page, 'view');
});

test('a capture keydown redraws the combination row before the handler returns', async (t) => {
  const { page } = server;
  const editor = await openEditor(page, HALVERN_3270, 'copy');
  await chooseFunction(editor, 'PF5');
  await editor.click('#btnNewMap');
  const timing = await editor.evaluate(() => {
    const strip = document.getElementById('captureStrip');
    const row = () => document.querySelectorAll('#vwMapList tbody tr')[1].cells[0].textContent;
    const codes = [['KeyK', 'k', 'K'], ['F7', 'F7', 'F7'], ['KeyA', 'a', 'A']];
    const took = [];
    const wrong = [];
    for (let i = 0; i < 100; i++) {
      window.KbdEditor.beginCapture();
      const [code, key, name] = codes[i % codes.length];
      const t0 = performance.now();
      strip.dispatchEvent(new KeyboardEvent('keydown', { code, key, bubbles: true, cancelable: true }));
      took.push(performance.now() - t0);
      if (row() !== name) wrong.push(`${code}: ${row()}`);
    }
    took.sort((a, b) => a - b);
    return { median: took[50], p95: took[95], wrong };
  });
  assert.deepEqual(timing.wrong, [], 'each keydown shows its key in the row at once');
  t.diagnostic(`capture keydown to row redrawn: median ${timing.median.toFixed(3)} ms, p95 ${timing.p95.toFixed(3)} ms`);
  await editor.click('#btnKbdCancel');
  assert.deepEqual((await shown(editor)).maps, ['F5']);
});

test('a key mapped in the editor is used by a session on that map', async () => {
  const logon = /^send (\S+)$/m.exec(fixtureScript('logon'))[1];
  const script = (aid) => ['mode tn3270', `send ${logon}`, `expect ${aid}....`, `send ${logon}`, 'quiet 60', '']
    .join('\n');
  const sessionHome = privateHome('kbdsession-');
  // The user's map first waits for F5, the built-in one for F3 (sent after
  // Left Alt+K, which must send nothing there).
  const mine = await scriptHost(sessionHome, 'mine', script('f5'), { timeout: 60 });
  const builtIn = await scriptHost(sessionHome, 'builtin', script('f3'), { timeout: 60 });
  const MINE_CNX = '{A7E30000-0000-4000-8000-00000000AB01}';
  const BUILTIN_CNX = '{A7E30000-0000-4000-8000-00000000AB02}';
  const MINE_MAP = '{B7E30000-0000-4000-8000-00000000AB03}';
  const { env, userDir } = axUserFiles(sessionHome, [
    { name: 'MVS1', id: MINE_CNX, port: mine.port, extended: false },
    { name: 'MVS2', id: BUILTIN_CNX, port: builtIn.port, extended: false },
  ]);
  // MVS1 on the user's own copy of the 3270 map.
  const cnxFile = join(userDir, 'connections.xml');
  writeFileSync(cnxFile, readFileSync(cnxFile, 'utf8').replace(/(Id="\{A7E30000-0000-4000-8000-00000000AB01\}">[\s\S]*?)( <\/Connection>)/,
    `$1  <ConnPrefs KeyboardMap="${MINE_MAP}"/>\n$2`));
  const kbdFile = join(userDir, 'keyboards.xml');
  const base = readFileSync(join(import.meta.dirname, '..', '..', 'web', 'basekbmap.xml'), 'utf8');
  const halvern = /<KeyboardMap Name="Halvern 3270"[\s\S]*?<\/KeyboardMap>/.exec(base)[0]
    .replace('Name="Halvern 3270"', 'Name="Mine"').replace(/Id="[^"]*"/, `Id="${MINE_MAP}"`);
  writeFileSync(kbdFile, `<?xml version="1.0" encoding="UTF-8"?>\n<KeyboardMaps>\n${halvern}\n</KeyboardMaps>\n`);

  const zebsrv = await launchZebsrv(env);
  const { page, context, ws, dialogs } = await axLogin(browser, zebsrv);

  const editor = await openEditor(page, MINE_MAP, 'edit');
  await chooseFunction(editor, 'PF5');
  await editor.click('#btnNewMap');
  await page.keyboard.down('Alt');
  await page.keyboard.press('KeyK');
  await page.keyboard.up('Alt');
  await editor.click('#btnKbdAccept');
  assert.equal(mappedKeys(await shown(editor), 'PF5'), 'F5 or Left Alt + K');
  await navigateMain(page, 'listkeyb', () => editor.click('#btnSave'));
  assert.equal(xpath(kbdFile, `/KeyboardMaps/KeyboardMap[@Id="${MINE_MAP}"]/KeyMap[HostKey/@FunctionName="PF5"]/MappedKeys[2]/@ScanCode`), '37');

  // Left Alt+K in a session on MVS1: the host gets PF5.
  await page.frame({ name: 'contents' }).locator('a[href="startcnxs"]').first().click();
  await page.frame({ name: 'mainscreen' }).waitForURL(/startcnxs/);
  const pressAltK = async () => {
    await page.keyboard.down('Alt');
    await page.keyboard.press('KeyK');
    await page.keyboard.up('Alt');
  };
  await openAx(page, MINE_CNX, 'TSO');
  await pressAltK();
  const mineRecords = await until(() => userRecords(mine.capture).length > 0 && userRecords(mine.capture), 10000);
  assert.ok(mineRecords, 'the host got a record');
  assert.match(mineRecords[0], /^f5/, `PF5 from Left Alt+K: ${mineRecords[0]}`);

  // The same keys on the built-in map send nothing: F3 is the first AID.
  await page.goto(`${zebsrv.base}/index.htm`);
  await page.frame({ name: 'contents' }).locator('a[href="startcnxs"]').first().click();
  await page.frame({ name: 'mainscreen' }).waitForURL(/startcnxs/);
  await openAx(page, BUILTIN_CNX, 'TSO');
  await pressAltK();
  await page.keyboard.press('F3');
  const builtRecords = await until(() => userRecords(builtIn.capture).length > 0 && userRecords(builtIn.capture), 10000);
  assert.ok(builtRecords, 'the host got a record');
  assert.match(builtRecords[0], /^f3/, `Left Alt+K sent nothing before F3: ${builtRecords[0]}`);
  assert.ok(ws.sent('key').length > 0, 'the widget sent its keys');
  assert.deepEqual(dialogs, []);
  await context.close();
});
