// Settings, printer layouts and documents as a user meets them, on a zebsrv
// set up with README's example configuration (a globals.xml that names the
// connections only): the emulator gets its screen style and keyboard map
// without a notice, the about box names the version, the session traces
// page carries the header of the other pages, a new printer layout starts
// usable and keeps the lines and columns the user typed while they fit, and
// the global settings page refuses a time-out out of range on the page and
// says when it saved. Screenshots go to ZEB_SHOTS (when set).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { userInfo } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  launchBrowser, finishServers, privateHome, zebsrvEnv, launchZebsrv, recordDialogs, waitFor,
} from './zebsrv.mjs';
import { folderKey } from './configpages.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, '..', '..');
const shots = process.env.ZEB_SHOTS;
let browser;
let server;
let page;
let dialogs;
const errors = [];

async function shot(target, name) {
  if (!shots) return;
  mkdirSync(shots, { recursive: true });
  await target.screenshot({ path: join(shots, name) });
}

// The indented example blocks of README.md.
function readmeExamples() {
  const text = readFileSync(join(root, 'README.md'), 'utf8');
  return [...text.matchAll(/\n((?: {4}.*\n)+)/g)].map((m) => m[1].replace(/^ {4}/gm, ''));
}

before(async () => {
  const blocks = readmeExamples();
  const globals = blocks.find((b) => b.includes('<Globals>'));
  const connections = blocks.find((b) => b.includes('<Connections>'));
  assert.ok(globals && connections, "README's example configuration");
  const home = privateHome('settingsdocs-');
  const { env, config } = zebsrvEnv(home, 'HtmlEmuWaitTimeoutMs=2000\n');
  // No CUPS server: the destinations are the fixed ones whatever the machine has.
  env.CUPS_SERVER = '127.0.0.1:1';
  const user = join(config, folderKey(userInfo().username));
  mkdirSync(user, { recursive: true, mode: 0o700 });
  writeFileSync(join(config, 'globals.xml'), globals);
  // The example as written, its host made one that refuses at once, and the
  // canvas emulator chosen, which loads the two documents.
  writeFileSync(join(user, 'connections.xml'), connections
    .replace('mvs.example.com', '127.0.0.1').replace('Port="23"', 'Port="1"')
    .replace('EmulationKind="HTML"', 'EmulationKind="Active"'));
  browser = await launchBrowser();
  server = await launchZebsrv(env);
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, deviceScaleFactor: 1 });
  page = await context.newPage();
  dialogs = recordDialogs(page);
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(server.login);
});

after(async () => {
  assert.deepEqual(errors, [], 'no page errors');
  assert.deepEqual(await finishServers(browser), [], 'every zebsrv ends cleanly');
});

test("README's configuration: the emulator gets the built-in style and map, with no notice", async () => {
  await page.goto(`${server.base}/index.htm`);
  const start = page.frame({ name: 'mainscreen' });
  await start.waitForSelector('a.new[data-type="Screen"]');
  await start.locator('a.new[data-type="Screen"]').first().click();
  const frame = await waitFor('the emulator page', () => page.frames().find((f) => /emulator\.cgi/.test(f.url())
    && f.url().includes('CnxId')));
  await frame.waitForSelector('script.nimbem-params', { state: 'attached' });
  // The documents the widget is given: each answers with the built-in one.
  const answers = await frame.evaluate(async () => {
    const params = new Map(JSON.parse(document.querySelector('script.nimbem-params').textContent));
    const out = {};
    for (const name of ['ScrXmlLocation', 'KbdXmlLocation']) {
      const r = await fetch(params.get(name), { credentials: 'same-origin' });
      const doc = new DOMParser().parseFromString(await r.text(), 'text/xml');
      out[name] = { status: r.status, root: doc.documentElement.nodeName,
        name: doc.documentElement.getAttribute('Name') };
    }
    return out;
  });
  assert.deepEqual(answers, {
    ScrXmlLocation: { status: 200, root: 'ScreenLayout', name: 'Classic' },
    KbdXmlLocation: { status: 200, root: 'KeyboardMap', name: 'Halvern 3270' },
  });
  // The host refuses: the status line says so, and nothing of a document.
  await waitFor('the refused connection on the status line', () => frame.evaluate(
    () => /establish/i.test(document.body.innerText)));
  const text = await frame.evaluate(() => document.body.innerText);
  assert.doesNotMatch(text, /XmlLocation|status 404/);
  await shot(page, 'readme-emulator.png');
});

test('the about box names the version zebsrv was built as', async () => {
  const cmake = readFileSync(join(root, 'CMakeLists.txt'), 'utf8');
  const [, major, minor, patch] = cmake.match(/project\(zebsrv VERSION (\d+)\.(\d+)\.(\d+)/);
  const version = `${major}.${minor}${patch !== '0' ? `.${patch}` : ''}`;
  await page.goto(`${server.base}/index.htm`);
  const menu = page.frame({ name: 'contents' });
  await menu.waitForSelector('#aboutArea', { state: 'attached' });
  await menu.evaluate(() => document.getElementById('aboutArea').click());
  const about = await waitFor('the about box', () => page.frames().find((f) => /about\.cgi$/.test(f.url())));
  await about.waitForSelector('#aboutVersion');
  assert.equal(await about.locator('#aboutVersion').textContent(), `Version ${version}`);
  const box = await about.locator('#aboutVersion').boundingBox();
  assert.ok(box && box.width > 0 && box.height > 0, 'the version is drawn');
  await shot(page, 'about.png');
});

test('the session traces page has the title banner of the other pages', async () => {
  const banner = async (path) => {
    await page.goto(`${server.base}/${path}`);
    const imgs = page.locator('table.title img');
    await waitFor(`the banner of ${path}`, () => page.evaluate(() => {
      const all = [...document.querySelectorAll('table.title img')];
      return all.length === 2 && all.every((i) => i.complete && i.naturalWidth > 0);
    }));
    const boxes = [];
    for (let i = 0; i < 2; i++) boxes.push(await imgs.nth(i).boundingBox());
    return { boxes, alt: await imgs.nth(1).getAttribute('alt') };
  };
  const settings = await banner('cfgglobals');
  const traces = await banner('traces');
  assert.equal(traces.alt, 'Session traces');
  // The same sizes, side by side at the top of the page as on the settings page.
  for (let i = 0; i < 2; i++) {
    assert.equal(traces.boxes[i].width, settings.boxes[i].width);
    assert.equal(traces.boxes[i].height, settings.boxes[i].height);
    assert.ok(traces.boxes[i].y < 40, `banner picture ${i} at the top`);
  }
  assert.equal(traces.boxes[1].x, traces.boxes[0].x + traces.boxes[0].width);
  await shot(page, 'traces.png');
});

test('a new printer layout starts usable and keeps what the user typed while it fits', async () => {
  await page.goto(`${server.base}/editprnt`);
  const ready = () => page.waitForSelector('#prnEditor[data-ready="true"]');
  await ready();
  const value = (id) => page.locator(`#${id}`).inputValue();
  const maxOf = async (id) => Number((await page.locator(`#${id}Max`).textContent()).match(/to (\d+)/)[1]);
  // An installed face, margins off the sheet's edge, the whole sheet used.
  const face = await page.locator('#cbFont option:checked').textContent();
  assert.doesNotMatch(face, /not installed/);
  assert.equal(await value('eMLeft'), '1');
  assert.equal(await value('eMTop'), '1');
  const lines = Number(await value('eLines'));
  const cols = Number(await value('eCols'));
  assert.ok(lines > 20 && cols > 20, `${lines} lines, ${cols} columns`);
  assert.equal(lines, await maxOf('eLines'));
  assert.equal(cols, await maxOf('eCols'));
  await shot(page, 'newprinterlayout.png');

  // Lines typed within the range stay when a larger font lowers the maximum
  // but still holds them; Columns at the old maximum no longer fit and move,
  // with a note beside the field.
  await page.fill('#eLines', '20');
  await page.locator('#eLines').blur();
  await waitFor('the typed lines measured', async () => (await page.evaluate(
    () => document.getElementById('prnEditor').dataset.ready)) === 'true');
  await page.locator('.tabbar [data-tab]', { hasText: 'font' }).click();
  const sizes = await page.locator('#cbFontSize option').evaluateAll((o) => o.map((x) => Number(x.value)));
  const size = sizes.find((s) => s >= 14);
  await page.selectOption('#cbFontSize', String(size));
  await waitFor('the larger font measured', async () => (await maxOf('eCols')) < cols);
  await ready();
  assert.equal(await value('eLines'), '20');
  assert.equal(await page.locator('#eLinesNote').textContent(), '');
  const newCols = await maxOf('eCols');
  assert.equal(await value('eCols'), String(newCols));
  assert.equal(await page.locator('#eColsNote').textContent(),
    `Changed from ${cols} to ${newCols}: the page now holds at most ${newCols} columns`);
  await page.locator('.tabbar [data-tab]', { hasText: 'general' }).click();
  assert.ok(await page.locator('#eColsNote').isVisible());
  await shot(page, 'printerlayout-moved.png');
});

test('global settings: a time-out out of range is refused on the page, a save says it saved', async () => {
  await page.goto(`${server.base}/cfgglobals`);
  await page.waitForSelector('#SessionTimeOut');
  const before = await page.locator('#SessionTimeOut').inputValue();
  await page.check('input[name="EmulationKind"][value="HTML"]');
  await page.fill('#SessionTimeOut', '0');
  await page.click('#btnSave');
  await page.waitForSelector('#saveNotice.refused');
  const refused = await page.locator('#saveNotice').textContent();
  assert.match(refused, /not saved/);
  assert.match(refused, /Session Timeout must be a whole number of minutes from 1 to 1440/);
  // The user's input and choice stay; the field is marked and focused.
  assert.equal(await page.locator('#SessionTimeOut').inputValue(), '0');
  assert.ok(await page.locator('input[name="EmulationKind"][value="HTML"]').isChecked());
  assert.equal(await page.evaluate(() => document.activeElement.id), 'SessionTimeOut');
  assert.equal(await page.locator('#SessionTimeOut').getAttribute('aria-invalid'), 'true');
  assert.ok(await page.locator('#saveNotice').isVisible());
  await shot(page, 'settings-refused.png');
  // Nothing was stored.
  await page.goto(`${server.base}/cfgglobals`);
  assert.equal(await page.locator('#SessionTimeOut').inputValue(), before);
  assert.equal(await page.locator('#saveNotice').count(), 0);

  await page.fill('#SessionTimeOut', '25');
  await page.click('#btnSave');
  await page.waitForSelector('#saveNotice.notice');
  assert.equal(await page.locator('#saveNotice').textContent(), 'Your settings were saved.');
  assert.equal(await page.locator('#SessionTimeOut').inputValue(), '25');
  await shot(page, 'settings-saved.png');
  // Said on the page, not in a message box.
  assert.deepEqual(dialogs.filter((d) => /saved|Timeout/i.test(d)), []);
});
