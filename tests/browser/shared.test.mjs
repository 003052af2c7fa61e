// Shared profiles in Chromium, two users on two zebsrv processes (their own
// folders) with one shared folder: Ann's global settings page shows the
// administration tab with her "Private Profiles" and the "Shared Profiles";
// "make shared" moves her screen style into the shared file and the tab
// shows it there with "make private"; Bob's list of screen styles shows it
// marked shared, its edit and delete pictures grey (he may not change the
// shared profiles). Ann saving the shared style in its editor first keeps
// it in the shared file.
//
// A neighbour holding the shared folder's lock (a second local user when
// the tests run as root, else another process): "make shared" is refused
// after a short wait, the administration tab says why in red under its
// title, zebsrv.log says the same, and nothing changed; the lock file,
// readable by all as an older zebsrv made it, is then its folder's
// writers' only, and once the neighbour lets go the move is made.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import {
  chmodSync, mkdirSync, mkdtempSync, readFileSync, existsSync, statSync, writeFileSync,
} from 'node:fs';
import { join } from 'node:path';
import { userInfo } from 'node:os';
import {
  startProcess, exited, launchZebsrv, finishServers, launchBrowser, privateHome, xmlAttr, connectionsXml, zebsrvEnv,
  waitFor,
} from './zebsrv.mjs';

const STYLE = '{5B5B5B5B-0000-4000-8000-000000000001}';
const STYLE_NAME = 'Team style';
const SHOTS = process.env.ZEB_SHOTS_DIR || '';

function folderKey(name) {
  let key = '';
  [...Buffer.from(name, 'utf8')].forEach((b, i) => {
    const c = String.fromCharCode(b);
    key += /[A-Za-z0-9_-]/.test(c) || (c === '.' && i > 0) ? c : `%${b.toString(16).toUpperCase().padStart(2, '0')}`;
  });
  return key;
}

let browser;
after(async () => {
  assert.deepEqual(await finishServers(browser), [], 'every zebsrv ends cleanly');
});

const xml = (body) => `<?xml version="1.0" encoding="UTF-8"?>\n${body}\n`;

// A zebsrv for one user, with the shared folder `shared` and the given
// screen styles of the user's own.
async function start(name, shared, styles, admin = true) {
  const home = privateHome(`shared-${name}-`);
  const { env, config } = zebsrvEnv(home, `SharedConfigPath=${shared}\n${admin ? '' : 'Admin=false\n'}`);
  const user = join(config, folderKey(userInfo().username));
  mkdirSync(user, { recursive: true, mode: 0o700 });
  const connections = join(home, 'connections.xml');
  writeFileSync(join(config, 'globals.xml'), xml(`<Globals>
 <ConfigFile FileType="Connections" Url="${xmlAttr(connections)}" Owner="User"/>
 <ConfigFile FileType="ScreenLayouts" Url="screens.xml" Owner="User"/>
 <ConfigFile FileType="PrinterLayouts" Url="printers.xml" Owner="User"/>
 <ConfigFile FileType="KeyboardMaps" Url="keyboards.xml" Owner="User"/>
</Globals>`));
  writeFileSync(join(user, 'globals.xml'), xml('<Globals><ConnPrefs ShowSplash="false"/></Globals>'));
  writeFileSync(join(user, 'screens.xml'), xml(`<ScreenLayouts>${styles}</ScreenLayouts>`));
  writeFileSync(connections, connectionsXml([]));
  const { base, login } = await launchZebsrv(env);
  const log = join(env.XDG_STATE_HOME, 'zebsrv', 'log', 'zebsrv.log');
  return { base, login, user, log };
}

async function shot(page, name) {
  if (SHOTS) await page.screenshot({ path: join(SHOTS, name), fullPage: true });
}

// The profile files of the administration tab as drawn: for each visible
// file, its label and the items with their button texts.
function drawnFiles(page) {
  return page.evaluate(() => [...document.querySelectorAll('details.profkind[data-type="ScreenLayouts"] details.proffile')]
    .filter((d) => d.getBoundingClientRect().height > 0)
    .map((d) => ({
      label: d.querySelector('summary').innerText.replace(/\s*\(.*\)$/, ''),
      items: [...d.querySelectorAll('li')].filter((li) => li.getBoundingClientRect().height > 0)
        .map((li) => li.innerText.replace(/\s+/g, ' ').trim()),
    })));
}

// "make shared" on the style, then the tab as drawn: the item in the shared file.
async function makeShared(page) {
  await page.locator('li', { hasText: STYLE_NAME }).locator('button.move').click();
  await page.waitForURL(/cfgglobals\?Tab=admin$/);
  await page.locator('#frmAdd').waitFor({ state: 'visible' });
  assert.deepEqual(await drawnFiles(page), [
    { label: 'Private Profiles', items: ['(none)'] },
    { label: 'Shared Profiles', items: [`${STYLE_NAME} make private`] },
  ]);
}

test('shared profiles: the administration tab moves an item, the other user sees it shared', async (t) => {
  const shared = mkdtempSync(join(process.env.ZEB_WORK_DIR || process.cwd(), 'shared-folder-'));
  chmodSync(shared, 0o755);
  const ann = await start('ann', shared, `<ScreenLayout Name="${STYLE_NAME}" Id="${STYLE}"/>`);
  const bob = await start('bob', shared, '', false);
  browser = await launchBrowser();
  const context = await browser.newContext({ viewport: { width: 1024, height: 768 }, deviceScaleFactor: 1 });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('dialog', (d) => { errors.push(`dialog: ${d.message()}`); d.dismiss(); });
  await page.goto(ann.login);
  await page.goto(`${ann.base}/cfgglobals`);

  await t.test('the administration tab shows the private and the shared profiles', async () => {
    const admin = page.locator('#frmAdd');
    assert.equal(await admin.isVisible(), false, 'the defaults show first');
    await page.click('#tabAdmin');
    await admin.waitFor({ state: 'visible' });
    assert.equal(await page.locator('#frmAction').isVisible(), false, 'the defaults are hidden');
    assert.equal(await page.locator('#tabAdmin').getAttribute('class'), 'tab_on');
    const text = await admin.innerText();
    assert.match(text, /Profiles Administration/);
    for (const label of ['Connections', 'Screens', 'Printers', 'Keyboards'])
      assert.ok(await admin.locator('summary', { hasText: new RegExp(`^${label}$`) }).isVisible(), label);
    assert.deepEqual(await drawnFiles(page), [
      { label: 'Private Profiles', items: [`${STYLE_NAME} make shared`] },
      { label: 'Shared Profiles', items: ['(none)'] },
    ]);
    await shot(page, 'shared-admin-tab.png');
  });

  await t.test('"make shared" moves the item into the shared file, the tab shows it there', async () => {
    await makeShared(page);
    const file = join(shared, 'screens.xml');
    assert.ok(existsSync(file));
    assert.match(readFileSync(file, 'utf8'), new RegExp(`<ScreenLayout Name="${STYLE_NAME}" Id="\\${STYLE.slice(0, -1)}\\}"`));
    assert.doesNotMatch(readFileSync(join(ann.user, 'screens.xml'), 'utf8'), new RegExp(STYLE_NAME));
    await shot(page, 'shared-admin-moved.png');
  });

  await t.test('the administrator saves the shared item in its editor: it stays in the shared file', async () => {
    const file = join(shared, 'screens.xml');
    await page.goto(`${ann.base}/editscrs?rqType=Edit&SCRID=${encodeURIComponent(STYLE)}`);
    assert.equal(await page.inputValue('#SCRNAME'), STYLE_NAME);
    await page.click('#btnSave');
    await page.waitForURL(/\/listscrs$/);
    const row = page.locator('tr.item', { hasText: STYLE_NAME });
    await row.waitFor();
    assert.equal((await row.locator('span.sharedmark').innerText()).trim(), 'shared');
    await shot(page, 'shared-saved-in-editor.png');
    const after = readFileSync(file, 'utf8');
    assert.match(after, new RegExp(`<ScreenLayout Name="${STYLE_NAME}" Id="\\${STYLE.slice(0, -1)}\\}"`));
    assert.doesNotMatch(readFileSync(join(ann.user, 'screens.xml'), 'utf8'), new RegExp(STYLE_NAME));
  });

  await t.test("the other user's list shows the item marked shared, not editable", async () => {
    const other = await context.newPage();
    other.on('pageerror', (e) => errors.push(e.message));
    await other.goto(bob.login);
    await other.goto(`${bob.base}/listscrs`);
    const row = other.locator('tr.item', { hasText: STYLE_NAME });
    await row.waitFor();
    const mark = row.locator('span.sharedmark');
    assert.equal((await mark.innerText()).trim(), 'shared');
    // Drawn right of the name, on its line.
    const name = await row.locator('a.itemname').boundingBox();
    const box = await mark.boundingBox();
    assert.ok(box && box.width > 10 && box.x >= name.x + name.width && Math.abs(box.y - name.y) < name.height);
    assert.equal(await row.locator('img.act[data-act="edit"]').getAttribute('aria-disabled'), 'true');
    assert.equal(await row.locator('img.act[data-act="remove"]').getAttribute('aria-disabled'), 'true');
    // The built-in styles carry no mark.
    assert.equal(await other.locator('tr.item', { hasText: 'Classic' }).locator('span.sharedmark').count(), 0);
    await shot(other, 'shared-list.png');
    await other.close();
  });

  assert.deepEqual(errors, []);
});

const BUSY = 'The item was not moved: the shared folder is busy (locked by another process); nothing was changed';
const ROOT = process.getuid() === 0;
// The second local user: "nobody", when the tests run as root.
const asNobody = (argv) => (ROOT ? ['setpriv', '--reuid=nobody', '--regid=nogroup', '--clear-groups', ...argv] : argv);

test('a neighbour holding the shared folder\'s lock: the move is refused at once and says so', async () => {
  const shared = mkdtempSync(join(process.env.ZEB_WORK_DIR || process.cwd(), 'shared-busy-'));
  chmodSync(shared, 0o755);
  const lock = join(shared, '.lock');
  writeFileSync(lock, '', { mode: 0o644 });  // as an older zebsrv made it
  chmodSync(lock, 0o644);
  const ann = await start('busy', shared, `<ScreenLayout Name="${STYLE_NAME}" Id="${STYLE}"/>`);
  // The neighbour opens the lock file for reading and holds an exclusive
  // flock on it until its input ends.
  const [holder, ...holderArgs] = asNobody(['flock', '-x', lock, 'sh', '-c', 'echo held; exec cat']);
  const neighbour = await startProcess(holder, holderArgs, {}, (lines) => lines.includes('held'));
  if (!browser) browser = await launchBrowser();
  const context = await browser.newContext({ viewport: { width: 1024, height: 768 }, deviceScaleFactor: 1 });
  const page = await context.newPage();
  const errors = [];
  const dialogs = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('dialog', (d) => { dialogs.push(d.message()); d.dismiss(); });
  await page.goto(ann.login);
  await page.goto(`${ann.base}/cfgglobals?Tab=admin`);
  await page.locator('#frmAdd').waitFor({ state: 'visible' });
  const mine = readFileSync(join(ann.user, 'screens.xml'), 'utf8');

  await page.locator('li', { hasText: STYLE_NAME }).locator('button.move').click();
  await page.waitForURL(/cfgglobals\?Tab=admin&Refused=1$/);
  const notice = page.locator('#frmAdd p#moveNotice[role="alert"]');
  await notice.waitFor({ state: 'visible' });
  assert.deepEqual(dialogs, [BUSY]);
  // Drawn under the tab's title, above the lists, in the red of a refusal.
  assert.equal(await notice.innerText(), BUSY);
  const title = await page.locator('#frmAdd h2').boundingBox();
  const box = await notice.boundingBox();
  const first = await page.locator('#frmAdd details.profkind').first().boundingBox();
  assert.ok(box.y >= title.y + title.height && box.y + box.height <= first.y, JSON.stringify({ title, box, first }));
  assert.ok(box.width > 200 && box.height > 10, JSON.stringify(box));
  const drawn = await notice.evaluate((p) => {
    const s = getComputedStyle(p);
    return { color: s.color, background: s.backgroundColor, weight: s.fontWeight };
  });
  assert.deepEqual(drawn, { color: 'rgb(138, 28, 20)', background: 'rgb(253, 236, 234)', weight: '700' });
  await shot(page, 'shared-busy.png');
  // Nothing changed: the item is still the user's, no shared file was made.
  assert.deepEqual(await drawnFiles(page), [
    { label: 'Private Profiles', items: [`${STYLE_NAME} make shared`] },
    { label: 'Shared Profiles', items: ['(none)'] },
  ]);
  assert.equal(readFileSync(join(ann.user, 'screens.xml'), 'utf8'), mine);
  assert.equal(existsSync(join(shared, 'screens.xml')), false);
  await waitFor('the log line', () => readFileSync(ann.log, 'utf8').includes(
    'was not saved: not saved: the shared folder is busy (locked by another process); nothing was changed'));
  // The lock file is now its folder's writers' only.
  assert.equal(statSync(lock).mode & 0o777, 0o600);

  neighbour.child.stdin.end();
  assert.ok(await exited(neighbour.child, 10000), 'the neighbour lets go');
  if (ROOT) {
    const [probe, ...probeArgs] = asNobody(['flock', '-n', '-x', lock, 'true']);
    const again = spawnSync(probe, probeArgs, { encoding: 'utf8' });
    assert.notEqual(again.status, 0, 'the second user can no longer hold the lock');
    assert.match(again.stderr, /Permission denied/);
  }
  // The notice was for that page only; now the move is made.
  await page.goto(`${ann.base}/cfgglobals`);
  await page.click('#tabAdmin');
  await page.locator('#frmAdd').waitFor({ state: 'visible' });
  assert.equal(await page.locator('p#moveNotice').count(), 0);
  await makeShared(page);
  assert.deepEqual(dialogs, [BUSY]);
  assert.deepEqual(errors, []);
  await context.close();
});
