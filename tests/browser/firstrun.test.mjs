// A new user's first run in Chromium, from empty folders: the login, the
// splash, which stays until Continue, closed with "don't show again", the
// empty start page (its picture against the golden) with the menu naming it,
// the first connection defined in the editor (its help following the field
// in use, the emulations explained) and saved, the start page listing it, and its display showing the host's screen as
// s3270 shows it. Then the files the run wrote: the connection file passes
// its schema and holds a new Id and nothing of the session; the user's
// settings keep the splash choice.
//
// The golden picture is made again with ZEB_UPDATE_GOLDEN=1.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import pixelmatch from 'pixelmatch';
import { PNG } from 'pngjs';
import {
  startProcess, exited, openDisplay, screenRows, s3270Rows, onPath, privateHome, useBrowser, zebsrvEnv, waitFor,
} from './zebsrv.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const source = join(here, '..', '..');
const zebhost = join(here, '..', 'hosts', 'zebhost.py');
const fixtureScreens = join(here, '..', 'webapp', 'fixture_screens.py');
const golden = join(here, 'golden', 'firstrun-empty.png');
const schema = join(source, 'config', 'schema', 'connections.xsd');
const skip = onPath('s3270') ? false : 's3270 missing';
const browser = useBrowser({ skip });

// Every file below `dir` (relative paths).
function filesBelow(dir, prefix = '') {
  const out = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const rel = join(prefix, entry.name);
    if (entry.isDirectory()) out.push(...filesBelow(join(dir, entry.name), rel));
    else out.push(rel);
  }
  return out;
}

// The picture against the golden: at most 0.5 % of the pixels differ
// (pixelmatch threshold 0.1). A failure leaves the picture and the
// difference beside the work files.
function matchGolden(png, work) {
  if (process.env.ZEB_UPDATE_GOLDEN === '1' || !existsSync(golden)) {
    mkdirSync(dirname(golden), { recursive: true });
    writeFileSync(golden, png);
    if (process.env.ZEB_UPDATE_GOLDEN !== '1') assert.fail(`no golden yet; written to ${golden}`);
    return;
  }
  const shown = PNG.sync.read(png);
  const wanted = PNG.sync.read(readFileSync(golden));
  assert.deepEqual([shown.width, shown.height], [wanted.width, wanted.height], 'the picture size');
  const diff = new PNG({ width: shown.width, height: shown.height });
  const differing = pixelmatch(shown.data, wanted.data, diff.data, shown.width, shown.height,
    { threshold: 0.1 });
  const share = differing / (shown.width * shown.height);
  if (share > 0.005) {
    writeFileSync(join(work, 'firstrun-empty.png'), png);
    writeFileSync(join(work, 'firstrun-empty-diff.png'), PNG.sync.write(diff));
  }
  assert.ok(share <= 0.005, `${(share * 100).toFixed(2)} % of the pixels differ from the golden (see ${work})`);
}

test('first run: from empty folders to the first connection on the screen', { skip }, async () => {
  const home = privateHome('firstrun-');
  const script = join(home, 'host.script');
  writeFileSync(script, execFileSync('python3', [fixtureScreens, 'logon'], { encoding: 'utf8' }));
  // One host for s3270 and zebsrv, one after the other.
  const host = await startProcess('python3', ['-u', zebhost, 'script', script, '--connections', '2',
    '--linger', '60', '--timeout', '60', '--accept-timeout', '170'], {}, (l) => l.length >= 1);
  const port = Number(host.lines[0]);
  const ref = s3270Rows(port, '3278-2', 'InputField');
  assert.equal(ref.length, 24, ref.join('\n'));

  // Empty folders; only the server's own settings (a free port).
  const { env } = zebsrvEnv(home, 'HtmlEmuWaitTimeoutMs=5000\n');
  const server = await startProcess(process.env.ZEBSRV, [], { env }, (l) => l.length >= 2);
  const base = server.lines[0].replace('zebsrv listening on ', '').replace(/\/$/, '');

  const context = await browser().newContext({ viewport: { width: 1024, height: 768 }, deviceScaleFactor: 1 });
  const page = await context.newPage();
  const dialogs = [];
  page.on('dialog', async (d) => { dialogs.push(d.message()); await d.dismiss(); });
  await page.goto(server.lines[1]);

  // The splash: nothing is set up, so "/" shows it, in a page of its own
  // whose clock the test moves on. It stays while it is read, its one
  // button Continue.
  const splash = await context.newPage();
  await splash.clock.install();
  await splash.goto(`${base}/`);
  await splash.waitForURL(/default\.htm$/, { timeout: 15000 });
  assert.deepEqual(await splash.evaluate(() => [...document.querySelectorAll('button')].map((b) => b.textContent)),
    ['Continue']);
  await splash.clock.runFor(60000);
  await splash.waitForLoadState('networkidle');
  assert.match(splash.url(), /default\.htm$/, 'the splash stays until Continue');
  // "Don't show this page again", then Continue.
  await splash.locator('input[name=dontshow]').check();
  await splash.getByRole('button', { name: 'Continue' }).click();
  await splash.waitForURL(/index\.htm$/, { timeout: 15000 });
  await splash.close();
  // The choice holds: "/" is now the home frameset at once.
  await page.goto(`${base}/`);
  assert.equal(page.url(), `${base}/`);
  await waitFor('the home frameset', () => page.frame({ name: 'mainscreen' }) && page.frame({ name: 'contents' }));

  // The empty start page.
  const start = () => page.frame({ name: 'mainscreen' });
  await start().waitForSelector('text=No connection is set up yet.', { timeout: 15000 });
  const first = start().locator('a.definenew');
  assert.equal(await first.textContent(), 'Define new connection');
  // The link is the first one of the page, and shown as such.
  assert.equal(await start().evaluate(() => document.querySelector('body a').className), 'definenew');
  const box = await first.boundingBox();
  assert.ok(box && box.width > 100 && box.height >= 20, `the link is prominent: ${JSON.stringify(box)}`);
  assert.ok(await start().locator('text=You need the host\'s name or address and its telnet port (23, or 992 with SSL).').isVisible());
  const guide = start().locator('a', { hasText: 'Getting started' });
  assert.equal(await guide.getAttribute('href'), 'help/getting-started.html');
  assert.equal(await guide.getAttribute('target'), '_blank');
  await start().evaluate(() => document.fonts.ready);
  const picture = await page.locator('frame[name=mainscreen]').screenshot();
  if (process.env.ZEB_SHOTS) writeFileSync(join(process.env.ZEB_SHOTS, 'firstrun-empty.png'), picture);
  matchGolden(picture, home);

  // The menu names the page shown: the start page shows the connection list
  // while nothing is set up, and the list's menu entry stands out.
  const menu = page.frame({ name: 'contents' });
  const current = () => menu.evaluate(() => document.querySelector('.homemenu a[aria-current=page]')?.textContent);
  await waitFor('the menu entry of the connection list', async () => await current() === 'Connections settings');

  // The first connection. The help beside the editor explains the field the
  // editor put the cursor in, and the two emulations are explained where
  // they are chosen.
  await first.click();
  const editor = start();
  await editor.waitForSelector('input[name=CNXNAME]', { timeout: 15000 });
  // The name says which characters it takes before a save refuses one.
  assert.match(await editor.locator('#nameHint').textContent(), /digits, blanks and \( \) - \. : ; _/);
  assert.ok(await editor.locator('#nameHint').isVisible());
  const help = () => page.frames().find((f) => /helpedt\?page=helpedtcnx/.test(f.url()));
  await waitFor('the help frame', () => help());
  const focused = await editor.evaluate(() => document.activeElement.name || document.activeElement.id);
  await waitFor(`the help of "${focused}"`, () => help().evaluate((key) => {
    const shown = [...document.querySelectorAll('.helpitem')].filter((i) => !i.hidden);
    return shown.length === 1 && shown[0].id === key;
  }, focused));
  await editor.getByRole('tab', { name: 'display', exact: true }).click();
  const note = editor.locator('#emulationNote');
  assert.ok(await note.isVisible(), 'the emulations are explained beside the choice');
  assert.match(await note.textContent(), /Active: the full emulator drawn in the page.*\(recommended\)/s);
  assert.match(await note.textContent(), /HTML: the screen as a plain web page/);
  // The terminal models say their sizes: a host that writes 43 rows needs model 4.
  assert.match(await editor.locator('#modelNote').textContent(), /4 has 43\s+rows/);
  await editor.getByRole('tab', { name: 'general', exact: true }).click();
  await editor.fill('input[name=CNXNAME]', 'MVS1');
  await editor.getByRole('tab', { name: 'host', exact: true }).click();
  await editor.fill('input[name=Host]', '127.0.0.1');
  await editor.fill('input[name=Port]', String(port));
  await editor.getByRole('tab', { name: 'display', exact: true }).click();
  await editor.check('input[name=EmulationKind][value=HTML]');
  await editor.click('#btnSave');

  // The first save leads to the start page, which lists MVS1.
  await page.waitForFunction(() => {
    const f = document.querySelector('frame[name=mainscreen]');
    const d = f && f.contentDocument;
    return d && [...d.querySelectorAll('.ConnName')].some((e) => e.textContent === 'MVS1');
  }, null, { timeout: 15000 });
  const id = await start().locator('a.new[data-type=Screen]').getAttribute('data-cnx');
  await waitFor('the menu entry of the start page', async () => await current() === 'Connect to...');
  assert.match(id, /^\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}$/);
  assert.notEqual(id, '{5D5CC0F4-23E0-493E-8033-A0F6D67790FF}', 'a new Id, not the template\'s');

  // Its display shows the host's screen as s3270 does.
  const main = await openDisplay(page, id, 'LOGON MENU');
  const shown = await screenRows(main);
  assert.equal(shown.length, 24, shown.join('\n'));
  for (let r = 0; r < 24; r++) assert.equal(shown[r].padEnd(80), ref[r], `row ${r + 1}`);
  assert.deepEqual(dialogs, []);
  await context.close();
  server.child.kill('SIGTERM');
  assert.ok(await exited(server.child, 30000), 'zebsrv ends at SIGTERM');
  assert.equal(server.child.exitCode, 0, 'zebsrv ends cleanly');

  // The files of the run.
  const config = join(env.XDG_DATA_HOME, 'zebsrv', 'config');
  const files = filesBelow(config);
  const connections = files.filter((f) => f.endsWith('connections.xml'));
  assert.equal(connections.length, 1, files.join(', '));
  const userDir = join(config, dirname(connections[0]));
  const text = readFileSync(join(config, connections[0]), 'utf8');
  if (existsSync(schema)) {
    execFileSync('xmllint', ['--noout', '--schema', schema, join(config, connections[0])], { stdio: 'pipe' });
  }
  assert.equal((text.match(/<Connection /g) || []).length, 1, text);
  assert.ok(text.includes(`Id="${id}"`), text);
  assert.doesNotMatch(text, /\b(Url|Owner)="/);
  assert.doesNotMatch(text, /<Response|<EstabConnections/);
  assert.match(text, /<ConnPrefs [^>]*EmulationKind="HTML"/);
  const globals = readFileSync(join(userDir, 'globals.xml'), 'utf8');
  assert.match(globals, /ShowSplash="false"/);
});
