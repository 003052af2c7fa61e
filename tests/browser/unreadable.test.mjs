// What the user sees when a configuration document cannot be read or a save
// is refused: the start page and the connection list say which document and
// why (never "No connection is set up yet."), the global settings page says
// its save was refused and keeps the user's choice for another Save; each
// is in zebsrv.log. With ZEB_SHOTS_DIR set, the pages are written there.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { globalsXml, launchZebsrv, privateHome, useBrowser, zebsrvEnv } from './zebsrv.mjs';

const browser = useBrowser();
const SHOTS = process.env.ZEB_SHOTS_DIR;

async function shot(target, name) {
  if (!SHOTS) return;
  mkdirSync(SHOTS, { recursive: true });
  await target.screenshot({ path: join(SHOTS, name) });
}

// A zebsrv whose user's connections document is `connections` (made by
// `make`); its base, login link, log file and folders.
async function start(make) {
  const home = privateHome('unreadable-');
  const { env, config } = zebsrvEnv(home);
  mkdirSync(config, { recursive: true, mode: 0o700 });
  const connections = join(home, 'connections.xml');
  writeFileSync(join(config, 'globals.xml'), globalsXml(connections));
  make(connections);
  const server = await launchZebsrv(env);
  const log = join(env.XDG_STATE_HOME, 'zebsrv', 'log', 'zebsrv.log');
  return { ...server, connections, log, config, launch: join(env.XDG_RUNTIME_DIR, 'zebsrv', 'launch') };
}

// The mainscreen frame once it shows `path` and has loaded.
async function mainscreen(page, path) {
  for (let i = 0; i < 300; i++) {
    const frame = page.frame({ name: 'mainscreen' });
    if (frame && new URL(frame.url()).pathname === `/${path}`) {
      await frame.waitForLoadState('load');
      return frame;
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`mainscreen never showed ${path}`);
}

async function waitFor(check, what) {
  for (let i = 0; i < 200; i++) {
    if (check()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.fail(`never: ${what}`);
}

test('an unreadable connections document is said, not shown as an empty list', async () => {
  // A folder where the file should be: it opens, but is no file.
  const server = await start((file) => mkdirSync(file));
  const context = await browser().newContext({ viewport: { width: 1024, height: 700 } });
  const page = await context.newPage();
  await page.goto(server.login);
  await page.goto(`${server.base}/index.htm`);
  const expected = `The connections document "${server.connections}" could not be read: Not a regular file`;
  for (const path of ['startcnxs', 'listcnxs']) {
    const frame = page.frame({ name: 'mainscreen' });
    if (path !== 'startcnxs') await frame.goto(`${server.base}/${path}`);
    const main = await mainscreen(page, path);
    const notice = main.locator('p.unreadable[role="alert"]');
    assert.equal(await notice.innerText(), expected, path);
    assert.equal(await main.locator('text=No connection is set up yet.').count(), 0, path);
    await shot(page, `unreadable-${path}.png`);
  }
  await waitFor(() => readFileSync(server.log, 'utf8').includes(
    `Cannot read the configuration file "${server.connections}": Not a regular file`), 'the log line');
  // Once it is a file again, the next page lists its connection.
  rmSync(server.connections, { recursive: true });
  writeFileSync(server.connections, '<Connections><Connection Name="Back" Id="{B}" Kind="TN3270" '
    + 'Types="Screen"><Host Address="h" Port="23"/><DisplayTerminal Type="IBM-3278-2-E"/>'
    + '</Connection></Connections>');
  const main = page.frame({ name: 'mainscreen' });
  await main.goto(`${server.base}/startcnxs`);
  await main.waitForSelector('text=Back');
  assert.equal(await main.locator('p.unreadable').count(), 0);
  await context.close();
});

test('a global settings save refused after another session saved keeps the choice', async () => {
  const server = await start((file) => writeFileSync(file, '<Connections/>'));
  const open = async () => {
    const context = await browser().newContext({ viewport: { width: 1024, height: 700 } });
    const page = await context.newPage();
    const dialogs = [];
    page.on('dialog', async (d) => { dialogs.push(d.message()); await d.dismiss(); });
    await page.goto(server.login);
    await page.goto(`${server.base}/index.htm`);
    await page.frame({ name: 'mainscreen' }).goto(`${server.base}/cfgglobals`);
    return { context, page, dialogs, settings: await mainscreen(page, 'cfgglobals') };
  };
  const first = await open();
  // The second browser logs in with the link written for the next login.
  server.login = readFileSync(server.launch, 'utf8').trim().split(/\s+/).pop();
  const second = await open();
  // The user's own globals.xml, in the user's folder of the configuration.
  const userGlobals = () => {
    for (const entry of readdirSync(server.config, { withFileTypes: true })) {
      const file = join(server.config, entry.name, 'globals.xml');
      if (entry.isDirectory() && entry.name !== 'All Users' && existsSync(file)) return readFileSync(file, 'utf8');
    }
    return '';
  };

  await first.settings.fill('input[name="SessionTimeOut"]', '45');
  await first.settings.click('button#btnSave');
  await waitFor(() => /SessionTimeout="45"/.test(userGlobals()), 'the first save');

  await second.settings.check('input[name="EmulationKind"][value="HTML"]');
  await second.settings.fill('input[name="SessionTimeOut"]', '20');
  await second.settings.click('button#btnSave');
  await waitFor(() => second.dialogs.length > 0, 'the refusal');
  assert.match(second.dialogs[0], /^Your settings were not saved: they were changed in another window or session/);
  assert.match(userGlobals(), /SessionTimeout="45"/, 'the first save stands');
  // The page again, with the second user's choices and the refusal on it.
  let settings = await mainscreen(second.page, 'cfgglobals');
  await settings.waitForSelector('p#saveNotice[role="alert"]');
  assert.match(await settings.innerText('p#saveNotice'), /not saved: they were changed in another window or session/);
  assert.equal(await settings.isChecked('input[name="EmulationKind"][value="HTML"]'), true);
  assert.equal(await settings.inputValue('input[name="SessionTimeOut"]'), '20');
  await shot(second.page, 'cfgglobals-refused.png');
  await waitFor(() => readFileSync(server.log, 'utf8').includes('was not saved: changed in another window or session'),
    'the log line');
  // Save again: now it is saved.
  await settings.click('button#btnSave');
  await waitFor(() => /SessionTimeout="20"/.test(userGlobals()), 'the second save');
  assert.match(userGlobals(), /EmulationKind="HTML"/);
  assert.equal(second.dialogs.length, 1);
  await first.context.close();
  await second.context.close();
});
