// The keyboard map editor's picture against the layout the browser
// reports (a German one given to the page in place of the machine's, and
// the machine's own, which the US table stands for when the browser gives
// none):
// - right Alt (AltGr) down: the character keys show their AltGr characters
//   (Q "@", E "€", 7 "{", ß "\", < "|", M "µ"; none on A), up again the plain
//   ones; Shift shows the shifted ones; on the US layout AltGr shows none;
// - a double click on Insert opens the scan-code box with the Insert key's
//   code, and a key pressed there shows its own; the code shown is the one
//   a combination with Insert stores in keyboards.xml, and a combination set
//   with AltGr on the picture is stored with right Alt.
// Pictures of each state go to ZEB_SHOTS_DIR when it is set.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { finishServers, launchBrowser, privateHome, recordDialogs } from './zebsrv.mjs';
import { settled, startConfigServer, xpath, schemaErrors } from './configpages.mjs';

const require = createRequire(import.meta.url);
const { CHAR_CODES } = require('../../web/scripts/kbdedit.js');
const { CHAR_SCANS, LAYOUTS } = require('../../web/scripts/kbdlayouts.js');

const HALVERN_3270 = '{62873FD1-7B2C-4406-9EBA-6BE3B411081C}';
const COPY_NAME = 'New Halvern 3270';
const shots = process.env.ZEB_SHOTS_DIR;

// KeyboardEvent.code -> plain character of the German layout, as
// navigator.keyboard.getLayoutMap() gives it.
const german = (() => {
  const layout = LAYOUTS.find((l) => l.name === 'German');
  const map = {};
  CHAR_SCANS.forEach((sc, i) => { map[CHAR_CODES[sc]] = layout.rows[0][i]; });
  // Its two dead keys, as a browser may name them.
  map.Backquote = 'Dead';
  map.Equal = 'Dead';
  return map;
})();

let browser, home, server;

before(async () => {
  browser = await launchBrowser();
  home = privateHome('kbdalt-');
  server = await startConfigServer(browser, home);
});

after(async () => {
  assert.deepEqual(await finishServers(browser), [], 'zebsrv ends cleanly');
});

async function shot(page, name) {
  if (!shots) return;
  mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: join(shots, `kbdalt-${name}.png`) });
}

// Runs action and answers the main frame once it has navigated to `name`.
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

// Opens the editor of map id from the list: act is view, edit or copy.
async function openEditor(page, id, act) {
  const list = await navigateMain(page, 'listkeyb',
    () => page.frame({ name: 'contents' }).locator('a[href="listkeyb"]').first().click());
  const editor = await navigateMain(page, 'editkeyb',
    () => list.locator(`tr.item[data-id="${id}"] img[data-act="${act}"]`).click());
  await editor.waitForFunction(() => document.querySelectorAll('#vwFuncList tbody tr').length > 0);
  return editor;
}

// The captions of the character keys as drawn (innerText), by scan code,
// and the keys whose caption runs out of its key.
function captions(editor) {
  return editor.evaluate(() => {
    const out = {}, over = [];
    for (const b of document.querySelectorAll('#kbdPicture button.char')) {
      out[b.dataset.sc] = b.innerText;
      if (b.scrollWidth > b.clientWidth || b.scrollHeight > b.clientHeight) over.push(b.name);
    }
    return { text: out, over };
  });
}

const pick = (all, scans) => scans.map((sc) => all[sc]);
const key = (editor, name) => editor.locator(`#kbdPicture button[name="${name}"]`);

test('on the US layout AltGr gives the character keys no caption', async () => {
  const { page } = server;
  const editor = await openEditor(page, HALVERN_3270, 'view');
  const plain = (await captions(editor)).text;
  assert.deepEqual(pick(plain, [16, 37, 12]), ['q', 'k', '-']);
  await key(editor, 'KeyRAlt').click();
  const altGr = (await captions(editor)).text;
  assert.deepEqual(Object.values(altGr).filter((t) => t !== ''), [], 'no AltGr character on US keys');
  await key(editor, 'KeyRAlt').click();
  assert.deepEqual((await captions(editor)).text, plain);
});

test('the picture shows the AltGr and Shift characters of the layout the browser reports', async () => {
  // The same browser session (its login), with the German layout from now on.
  const { context } = server;
  await context.addInitScript((map) => {
    Object.defineProperty(navigator, 'keyboard', {
      configurable: true,
      value: { getLayoutMap: async () => new Map(Object.entries(map)) },
    });
  }, german);
  const page = await context.newPage();
  const dialogs = recordDialogs(page);
  await page.goto(`${server.base}/index.htm`);
  const editor = await openEditor(page, HALVERN_3270, 'view');
  await editor.waitForFunction(() => document.querySelector('#kbdPicture button[data-sc="21"]').innerText === 'z');

  // Q, E, 7, ß, <, M, A, Z (German: Y on the US key), and the two dead keys
  // the browser names "Dead", which the table captions.
  const scans = [16, 18, 8, 12, 86, 50, 30, 21, 41, 13];
  const cases = [
    { click: [], want: ['q', 'e', '7', 'ß', '<', 'm', 'a', 'z', '^', '´'], name: 'plain' },
    { click: ['KeyRAlt'], want: ['@', '€', '{', '\\', '|', 'µ', '', '', '', ''], name: 'altgr' },
    { click: ['KeyRAlt'], want: ['q', 'e', '7', 'ß', '<', 'm', 'a', 'z', '^', '´'], name: 'altgr-up' },
    { click: ['KeyLShift'], want: ['Q', 'E', '/', '?', '>', 'M', 'A', 'Z', '°', '`'], name: 'shift' },
    { click: ['KeyLShift', 'KeyCaps'], want: ['Q', 'E', '7', 'ß', '<', 'M', 'A', 'Z', '^', '´'], name: 'caps' },
  ];
  for (const c of cases) {
    for (const name of c.click) await key(editor, name).click();
    const { text, over } = await captions(editor);
    assert.deepEqual(pick(text, scans), c.want, c.name);
    assert.deepEqual(over, [], `${c.name}: every caption inside its key`);
    await shot(page, c.name);
  }
  assert.deepEqual(dialogs, []);
  await page.close();
});

test('a double click on Insert shows its scan code, the one a combination with Insert stores', async () => {
  const { page, paths, dialogs } = server;
  const editor = await openEditor(page, HALVERN_3270, 'copy');
  const box = editor.locator('#scanCodeBox');
  assert.equal(await box.isVisible(), false);
  await key(editor, 'KeyInsert').dblclick();
  await box.waitFor({ state: 'visible' });
  const shown = async () => [await editor.locator('#scanCodeValue').innerText(),
    await editor.locator('#scanCodeKey').innerText()];
  const [insertCode, insertName] = await shown();
  assert.equal(insertName, 'Insert');
  assert.match(insertCode, /^\d+$/);
  // Drawn above the picture, inside the window.
  const rect = await box.boundingBox();
  assert.ok(rect && rect.width > 100 && rect.height > 40, JSON.stringify(rect));
  await shot(page, 'scancode-insert');
  // A key pressed in the box shows its own code and name.
  for (const [press, code, name] of [['F7', '65', 'F7'], ['KeyK', '37', 'K'], ['Delete', '339', 'Delete']]) {
    await page.keyboard.press(press);
    assert.deepEqual(await shown(), [code, name], press);
  }
  await shot(page, 'scancode-key');
  await editor.click('#scanCodeOk');
  await box.waitFor({ state: 'hidden' });

  // PF5 gets Insert (clicked on the picture) and AltGr+Q.
  await editor.locator('#vwFuncList tbody tr', { hasText: /^PF5/ }).first().click();
  await editor.click('#btnNewMap');
  await key(editor, 'KeyInsert').click();
  await editor.click('#btnKbdAccept');
  await editor.click('#btnNewMap');
  await key(editor, 'KeyRAlt').click();
  await key(editor, 'Key14').click();
  await editor.click('#btnKbdAccept');
  const maps = await editor.evaluate(() => [...document.querySelectorAll('#vwMapList tbody tr')].map((tr) => tr.innerText));
  assert.deepEqual(maps, ['F5', 'Insert', 'Right Alt + Q']);
  const save = page.waitForEvent('framenavigated', { predicate: (f) => f.name() === 'mainscreen' });
  await editor.click('#btnSave');
  await save;
  await page.frame({ name: 'mainscreen' }).waitForSelector(`text=${COPY_NAME}`);
  assert.equal(schemaErrors(paths.keyboards, 'keyboardmaps'), '');
  const pf5 = `/KeyboardMaps/KeyboardMap[@Name="${COPY_NAME}"]/KeyMap[HostKey/@FunctionName="PF5"]`;
  assert.equal(xpath(paths.keyboards, `${pf5}/MappedKeys[2]/@ScanCode`), insertCode);
  assert.equal(xpath(paths.keyboards, `${pf5}/MappedKeys[3]/@ScanCode`), '16');
  assert.equal(xpath(paths.keyboards, `${pf5}/MappedKeys[3]/@RMenu`), 'True');
  assert.equal(xpath(paths.keyboards, `${pf5}/MappedKeys[3]/@LMenu`), 'False');
  assert.deepEqual(dialogs, []);
});
