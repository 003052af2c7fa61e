// Sharing items between two users by files: user A exports a connection
// that has stored passwords and a keyboard map of their own; the files are
// valid configuration documents without passwords, locations or owners.
// User B, on another zebsrv with other folders, imports both from the list
// pages; they get new Ids and the connection opens. Importing again adds
// each item under a free name ("Name (2)") and says so.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, finishServers, stopServers, privateHome, startProcess, openDisplay } from './zebsrv.mjs';
import {
  here, startConfigServer, connectionsFile, keyboardsXml, sha256, schemaErrors, settled, xpath,
} from './configpages.mjs';

const MVS1 = '{3C0F1D2E-0000-4000-8000-00000000B001}';
const MAP = '{3C0F1D2E-0000-4000-8000-00000000B002}';
const MAP_NAME = 'My 3270 keys';

let browser, hostPort, home;
const exported = {};

before(async () => {
  browser = await launchBrowser();
  home = privateHome('sharing-');
  const script = join(home, 'host.script');
  writeFileSync(script, execFileSync('python3', [join(here, '..', 'webapp', 'fixture_screens.py'), 'logon'],
    { encoding: 'utf8' }));
  const host = await startProcess('python3', ['-u', join(here, '..', 'hosts', 'zebhost.py'), 'script', script,
    // The connection comes only in the second test, after both servers
    // have started and the exports have run: a loaded machine needs more
    // than the host's default wait for it.
    '--connections', '1', '--linger', '60', '--accept-timeout', '600'], {}, (l) => l.length >= 1);
  hostPort = Number(host.lines[0]);
});

after(async () => {
  if (browser) await browser.close();
  assert.deepEqual(await stopServers(), [], 'both zebsrv end cleanly');
  await finishServers(null);
});

// Shows the list page `name` in the frameset's main frame through the menu,
// and resolves to that frame once its rows are there.
async function showList(page, name) {
  await page.frame({ name: 'contents' }).locator(`a[href="${name}"]`).first().click();
  for (let i = 0; i < 150; i++) {
    const main = page.frame({ name: 'mainscreen' });
    if (main && main.url().endsWith(`/${name}`)) {
      await settled(main);
      return main;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`${name} did not show`);
}

// Exports the row `id` of the list `main` into `file`.
async function exportRow(page, main, id, file) {
  const [download] = await Promise.all([
    page.waitForEvent('download', { timeout: 10000 }),
    main.locator(`tr.item[data-id="${id}"] img.act[data-act="export"]`).click(),
  ]);
  await download.saveAs(file);
  return download.suggestedFilename();
}

test('user A exports a connection with stored passwords and a keyboard map', async () => {
  const a = await startConfigServer(browser, privateHome('sharing-a-'), {
    connections: connectionsFile([{ name: 'MVS1', id: MVS1, port: hostPort }])
      .replace('<Socks Version="svNoSocks"/>', '<Socks Version="svNoSocks" UserId="sockuser" Password="Pw2"/>')
      .replace('<DisplayTerminal Type="IBM-3278-2-E"/>',
        '<DisplayTerminal Type="IBM-3278-2-E" UserId="QSECOFR" Password="Pw1"/>'),
    keyboards: keyboardsXml([{ name: MAP_NAME, id: MAP, kind: 'TN3270' }]),
  });
  const { page, dialogs } = a;
  await page.frame({ name: 'mainscreen' }).waitForSelector('a.new', { timeout: 15000 });
  exported.connections = join(home, 'MVS1.xml');
  assert.equal(await exportRow(page, await showList(page, 'listcnxs'), MVS1, exported.connections), 'MVS1.xml');
  exported.keyboards = join(home, 'keys.xml');
  assert.equal(await exportRow(page, await showList(page, 'listkeyb'), MAP, exported.keyboards), 'My 3270 keys.xml');
  for (const [kind, file] of [['connections', exported.connections], ['keyboardmaps', exported.keyboards]]) {
    assert.equal(schemaErrors(file, kind), '', `${file} is a valid ${kind} document`);
    const text = readFileSync(file, 'utf8');
    assert.doesNotMatch(text, /\b(Password|Url|Owner)=/, `${file} holds no password, location or owner`);
    assert.doesNotMatch(text, /Pw1|Pw2|enc:v1:/, `${file} holds no secret`);
  }
  assert.equal(xpath(exported.connections, '/Connections/Connection/@Name'), 'MVS1');
  assert.equal(xpath(exported.keyboards, '/KeyboardMaps/KeyboardMap/@Name'), MAP_NAME);
  assert.deepEqual(dialogs, []);
  await a.context.close();
});

test('user B imports both from the list pages; the connection opens; a second import is refused', async () => {
  assert.ok(exported.keyboards, 'the exports of the first test');
  const b = await startConfigServer(browser, privateHome('sharing-b-'), {});
  const { page, dialogs, paths } = b;
  await page.frame({ name: 'mainscreen' }).waitForSelector('a', { timeout: 15000 });

  // Imports `file` on the list `list`; resolves to the list frame showing
  // a row named `name`, and that row's Id.
  const importOn = async (list, file, name) => {
    const main = await showList(page, list);
    await main.locator('input#importFile').setInputFiles(file);
    for (let i = 0; i < 150; i++) {
      const now = page.frame({ name: 'mainscreen' });
      const id = await now.evaluate((n) => [...document.querySelectorAll('tr.item')]
        .find((r) => r.textContent.includes(n))?.dataset.id, name).catch(() => undefined);
      if (id) return id;
      await new Promise((r) => setTimeout(r, 100));
    }
    throw new Error(`${name} did not appear on ${list}: ${dialogs}`);
  };
  const cnxId = await importOn('listcnxs', exported.connections, 'MVS1');
  const mapId = await importOn('listkeyb', exported.keyboards, MAP_NAME);
  if (process.env.ZEB_SHOTS_DIR) {
    mkdirSync(process.env.ZEB_SHOTS_DIR, { recursive: true });
    await page.screenshot({ path: join(process.env.ZEB_SHOTS_DIR, 'sharing-b-listkeyb.png') });
  }
  assert.notEqual(cnxId, MVS1, 'a new Id');
  assert.notEqual(mapId, MAP, 'a new Id');
  assert.match(cnxId, /^\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}$/i);
  assert.equal(xpath(paths.connections, '/Connections/Connection/@Id'), cnxId);
  assert.equal(xpath(paths.keyboards, `/KeyboardMaps/KeyboardMap[@Name="${MAP_NAME}"]/@Id`), mapId);
  assert.equal(schemaErrors(paths.connections, 'connections'), '');
  assert.equal(schemaErrors(paths.keyboards, 'keyboardmaps'), '');
  assert.deepEqual(dialogs, []);

  // The imported connection opens on B's start page, once that has loaded.
  await showList(page, 'startcnxs');
  await openDisplay(page, cnxId, 'LOGON MENU');

  // The same files again: each item comes in under a free name, and the
  // message says which.
  await page.goto(`${b.base}/index.htm`);
  for (const [list, file] of [['listcnxs', exported.connections], ['listkeyb', exported.keyboards]]) {
    const main = await showList(page, list);
    const seen = dialogs.length;
    await main.locator('input#importFile').setInputFiles(file);
    for (let i = 0; i < 100 && dialogs.length === seen; i++) await new Promise((r) => setTimeout(r, 100));
    assert.match(dialogs.slice(seen).join('\n'), /exists already: it is imported as ".* \(2\)"/,
      `${list}: the renaming message`);
  }
  assert.equal(xpath(paths.keyboards, `count(/KeyboardMaps/KeyboardMap[@Name="${MAP_NAME} (2)"])`), '1');
  assert.equal(schemaErrors(paths.connections, 'connections'), '');
  await b.context.close();
});
