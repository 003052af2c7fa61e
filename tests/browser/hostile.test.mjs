// Item names written by hand to break out of HTML, attributes and script
// blocks stay text on every configuration page that shows them: the start
// page, the four lists, the connection editor (new, view, edit, copy, and its
// keyboard lists refilled by kind), the item editors and the global
// settings. Also: the
// exported file keeps the name exactly, the help page name is no path, and
// one GET opens at most 16 connections.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, finishServers, stopServers, privateHome } from './zebsrv.mjs';
import {
  startConfigServer, connectionsFile, screensXml, printersXml, keyboardsXml,
  countingHost, settled, assertNamesAreText, xpath,
} from './configpages.mjs';

const CNX = '<img id="pwn1" src=x onerror=alert(1)>';
const CNX_ID = "x');alert(2);//";
const KBD = '</script><script id="pwn2">alert(3)</script>';
const LAYOUT = '&amp;<b id="pwn3">x</b>';
const KBD_ID = '{0000000A-0000-0000-0000-00000000000A}';
const LAYOUT_ID = '{0000000B-0000-0000-0000-00000000000B}';
const PRN_ID = '{0000000C-0000-0000-0000-00000000000C}';
const shots = process.env.ZEB_SHOTS_DIR;

let browser, host, zeb;

before(async () => {
  browser = await launchBrowser();
  host = await countingHost({ hangUp: true });
  const home = privateHome('hostile-');
  zeb = await startConfigServer(browser, home, {
    connections: connectionsFile([{ name: CNX, id: CNX_ID, port: host.port }]),
    keyboards: keyboardsXml([{ name: KBD, id: KBD_ID, kind: 'TN3270' }]),
    screens: screensXml([{ name: LAYOUT, id: LAYOUT_ID }]),
    printers: printersXml([{ name: LAYOUT, id: PRN_ID }]),
  });
  if (shots) mkdirSync(shots, { recursive: true });
});

after(async () => {
  if (browser) await browser.close();
  if (host) await host.close();
  assert.deepEqual(await stopServers(), [], 'zebsrv ends cleanly');
  await finishServers(null);
});

async function open(path, names) {
  const { page, base } = zeb;
  const response = await page.goto(`${base}/${path}`);
  assert.equal(response.status(), 200, `${path} answers`);
  for (const frame of page.frames()) await settled(frame);
  await assertNamesAreText(page, names, path);
  if (shots) await page.screenshot({ path: join(shots, `${path.replace(/[^A-Za-z0-9]+/g, '_')}.png`) });
}

test('hostile names are text on the start page, every list, the editor and the settings', async () => {
  const { page, base, dialogs } = zeb;
  // The start page in its frameset.
  await page.goto(`${base}/index.htm`);
  const start = page.frame({ name: 'mainscreen' });
  await start.waitForSelector('a.new', { timeout: 15000 });
  await settled(start);
  await assertNamesAreText(page, [CNX], 'start page');

  await open('listcnxs', [CNX]);
  await open('listscrs', [LAYOUT]);
  await open('listkeyb', [KBD]);
  await open('listprnt', [LAYOUT]);
  const id = encodeURIComponent(CNX_ID);
  for (const mode of ['View', 'Edit', 'Copy']) {
    await open(`editcnxs?CNXID=${id}&rqType=${mode}`, [CNX, KBD, LAYOUT]);
  }
  await open('editcnxs', [KBD, LAYOUT]);
  // The keyboard list is refilled from the page's data when the kind
  // changes: the hostile 3270 map comes back as an option's text.
  await page.goto(`${base}/editcnxs?CNXID=${id}&rqType=Edit`);
  await settled(page);
  const keyboardOptions = () => page.evaluate(() =>
    [...document.querySelectorAll('select[name="KeyboardLayout"] option')].map((o) => o.textContent));
  assert.ok((await keyboardOptions()).includes(KBD), `the 3270 maps: ${await keyboardOptions()}`);
  await page.locator('input[name="Kind"][value="TN5250"]').check({ force: true });
  assert.ok(!(await keyboardOptions()).includes(KBD), '5250 maps only');
  await page.locator('input[name="Kind"][value="TN3270"]').check({ force: true });
  assert.ok((await keyboardOptions()).includes(KBD), `the 3270 maps again: ${await keyboardOptions()}`);
  await assertNamesAreText(page, [CNX, KBD, LAYOUT], 'editor after a change of kind');

  await open('cfgglobals', [KBD, LAYOUT]);
  // The item editors show the hand-made item's name as text, and their
  // editor state (a script block) keeps it as data.
  for (const [editor, key, itemId, name] of [['editscrs', 'SCRID', LAYOUT_ID, LAYOUT],
    ['editkeyb', 'KBDID', KBD_ID, KBD], ['editprnt', 'PRNID', PRN_ID, LAYOUT]]) {
    for (const mode of ['View', 'Edit', 'Copy']) {
      await open(`${editor}?${key}=${encodeURIComponent(itemId)}&rqType=${mode}`, [name]);
      const state = await page.evaluate(() => {
        const block = document.getElementById('EditorState');
        return block ? JSON.parse(block.textContent) : null;
      });
      assert.ok(state !== null, `${editor} ${mode}: the editor state parses`);
    }
  }
  assert.deepEqual(dialogs, [], 'no script of a name ran');
});

test('the exported connection keeps its name exactly', async () => {
  const { page, base, dialogs, userDir } = zeb;
  await page.goto(`${base}/listcnxs`);
  await settled(page);
  const row = page.locator(`tr.item[data-id="${CNX_ID}"]`);
  assert.equal(await row.count(), 1, 'one row carries the Id as data');
  const [download] = await Promise.all([
    page.waitForEvent('download', { timeout: 10000 }),
    row.locator('img.act[data-act="export"]').click(),
  ]);
  const file = join(userDir, '..', 'exported.xml');
  await download.saveAs(file);
  assert.equal(xpath(file, '/Connections/Connection/@Name'), CNX);
  // Named after the connection, never a path: the server leaves the quotes
  // out, Chromium puts '_' for the brackets.
  assert.equal(download.suggestedFilename(), '_img id=pwn1 src=x onerror=alert(1)_.xml');
  assert.deepEqual(dialogs, []);
});

test('help pages are named, not paths', async () => {
  const { page, base } = zeb;
  for (const name of ['../globals', '..%2Fglobals', 'helpedtgen/../../globals', 'globals']) {
    const response = await page.goto(`${base}/helpedt?page=${name}`);
    assert.equal(response.status(), 404, name);
  }
  assert.equal((await page.goto(`${base}/helpedt?page=helpedtgen`)).status(), 200);
});

test('one GET opens at most 16 connections', async () => {
  const { page, base, dialogs } = zeb;
  const pairs = Array.from({ length: 40 }, (_, n) =>
    `conn${n}=${encodeURIComponent(CNX_ID)}&cntyp${n}=Screen`).join('&');
  await page.goto(`${base}/index?op=open&${pairs}`);
  // The answer moves on to the emulation frameset by itself.
  await page.waitForURL(/emulation\.cgi$/, { timeout: 15000 });
  await page.waitForLoadState('load');
  // The start page lists what this browser session holds open.
  await page.goto(`${base}/startcnxs`);
  const started = await page.evaluate(() => document.body.textContent.match(/Started Sessions \((\d+)\)/)?.[1]);
  assert.equal(started, '16', 'sessions listed on the start page');
  // Each record reaches the host once its screen is asked for; ask for all
  // 40 numbers at once and count the host's connections.
  await page.evaluate(async () => {
    await Promise.all(Array.from({ length: 40 }, (_, k) =>
      fetch(`emulator.cgi?CnxId=${k + 1}`).then((r) => r.text(), () => '')));
  });
  for (let i = 0; i < 100 && host.count() < 16; i++) await new Promise((r) => setTimeout(r, 100));
  await new Promise((r) => setTimeout(r, 1000));
  assert.equal(host.count(), 16, 'TCP connections at the host');
  assert.deepEqual(dialogs, []);
});
