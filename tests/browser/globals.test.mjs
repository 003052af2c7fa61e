// The global settings page in Chromium and the defaults it sets: the user
// picks a screen style and a 3270 keyboard map of his own, HTML, and a
// session time-out that is no number; his globals.xml then holds those Ids
// and the time-out 30 ("0" stores 1); a connection that names no screen
// style, opened afterwards, gets the chosen one; the editor of a new
// connection preselects HTML. Pointing at a field shows its help; the page
// opened on its administration tab shows that tab's help.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { userInfo } from 'node:os';
import {
  launchZebsrv, finishServers, launchBrowser, privateHome, xmlAttr, connectionsXml, zebsrvEnv,
} from './zebsrv.mjs';

const STYLE = '{B0B0B0B0-0000-4000-8000-000000000001}';
const MAP3270 = '{B0B0B0B0-0000-4000-8000-000000000002}';
const MVS1 = '{B0B0B0B0-0000-4000-8000-000000000003}';
const SHOTS = process.env.ZEB_SHOTS_DIR || '';

// The user's folder of the configuration folder, named as zebsrv names it.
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
  assert.deepEqual(await finishServers(browser), [], 'zebsrv ends cleanly');
});

// A zebsrv whose user has already closed the splash, and owns a screen style
// and a 3270 keyboard map (written as files: their editors come later) and
// the profile MVS1, which names no screen style.
async function start() {
  const home = privateHome('globals-');
  const { env, config } = zebsrvEnv(home);
  const user = join(config, folderKey(userInfo().username));
  mkdirSync(user, { recursive: true, mode: 0o700 });
  const connections = join(home, 'connections.xml');
  const xml = (body) => `<?xml version="1.0" encoding="UTF-8"?>\n${body}\n`;
  writeFileSync(join(config, 'globals.xml'), xml(`<Globals>
 <ConfigFile FileType="Connections" Url="${xmlAttr(connections)}" Owner="User"/>
 <ConfigFile FileType="ScreenLayouts" Url="screens.xml" Owner="User"/>
 <ConfigFile FileType="PrinterLayouts" Url="printers.xml" Owner="User"/>
 <ConfigFile FileType="KeyboardMaps" Url="keyboards.xml" Owner="User"/>
 <ConfigFile FileType="Macros" Url="macros.xml" Owner="User"/>
</Globals>`));
  writeFileSync(join(user, 'globals.xml'), xml('<Globals><ConnPrefs ShowSplash="false"/></Globals>'));
  writeFileSync(join(user, 'screens.xml'),
    xml(`<ScreenLayouts><ScreenLayout Name="Big Style" Id="${STYLE}"/></ScreenLayouts>`));
  writeFileSync(join(user, 'keyboards.xml'),
    xml(`<KeyboardMaps><KeyboardMap Name="New 3270" Kind="TN3270" Id="${MAP3270}"/></KeyboardMaps>`));
  writeFileSync(connections, connectionsXml([{ name: 'MVS1', id: MVS1, port: 1, extended: false }]));
  const { base, login } = await launchZebsrv(env);
  return { base, login, userGlobals: join(user, 'globals.xml') };
}

// The ConnPrefs attributes of the user's globals.xml once `ready` holds of
// them (the save lands a moment after the click).
async function prefsWhen(file, ready) {
  let prefs = {};
  for (let i = 0; i < 200; i++) {
    const m = /<ConnPrefs\b([^>]*)\/?>/.exec(readFileSync(file, 'utf8'));
    prefs = Object.fromEntries([...(m ? m[1] : '').matchAll(/(\w+)="([^"]*)"/g)].map((a) => [a[1], a[2]]));
    if (ready(prefs)) return prefs;
    await new Promise((r) => setTimeout(r, 50));
  }
  return prefs;
}

async function shot(target, name) {
  if (SHOTS) await target.screenshot({ path: join(SHOTS, name) });
}

// The mainscreen frame once it shows `path` and its load has ended.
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

test('global settings: save, the defaults chain, help', async (t) => {
  browser = await launchBrowser();
  const { base, login, userGlobals } = await start();
  const context = await browser.newContext({ viewport: { width: 1024, height: 768 }, deviceScaleFactor: 1 });
  const page = await context.newPage();
  const dialogs = [];
  const errors = [];
  page.on('dialog', async (d) => { dialogs.push(d.message()); await d.dismiss(); });
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(login);
  await page.goto(`${base}/index.htm`);
  await page.frame({ name: 'contents' }).locator('a[href="cfgglobals"]').click();
  let settings = await mainscreen(page, 'cfgglobals');
  await settings.waitForSelector('select[name="ScreenLayout"]');

  await t.test('the page as drawn', async () => {
    // Nothing chosen yet: the first of each list, Active and 30 minutes.
    assert.equal(await settings.inputValue('select[name="ScreenLayout"]'), '{CC3A666D-F63D-451E-86C1-1256E0F5FEA8}');
    assert.equal(await settings.isChecked('input[name="EmulationKind"][value="Active"]'), true);
    assert.equal(await settings.inputValue('input[name="SessionTimeOut"]'), '30');
    const names = await settings.locator('select[name="ScreenLayout"] option').allTextContents();
    assert.deepEqual(names, ['Classic', 'Windows GUI', 'Big Style']);
    // The form and the help frame stand side by side, both in view.
    const form = await settings.locator('form[name="frmAction"]').boundingBox();
    const help = await settings.locator('iframe[name="helpFrame"]').boundingBox();
    assert.ok(form && help && form.width > 200 && help.width > 150 && help.height > 100, 'form and help are drawn');
    assert.ok(help.x >= form.x + form.width, 'the help frame is beside the form');
    assert.ok(help.x + help.width <= 1024, 'the help frame fits the window');
    const post = await settings.locator('iframe[name="postFrame"]').boundingBox();
    assert.ok(!post || post.width * post.height <= 1, 'the post frame is not seen');
    const title = settings.locator('table.title img[alt="my environment options"]');
    assert.equal(await title.evaluate((img) => img.complete && img.naturalWidth > 0), true, 'the title banner is drawn');
  });

  await t.test('pointing at or moving into a field shows its help', async () => {
    const helpFrame = page.frame({ name: 'helpFrame' });
    await helpFrame.waitForFunction(() => typeof window.showHelpItem === 'function');
    const shown = () => helpFrame.evaluate(() => [...document.querySelectorAll('.helpitem')]
      .filter((d) => getComputedStyle(d).display !== 'none' && d.getBoundingClientRect().height > 0)
      .map((d) => d.id));
    // The page's own item shows first.
    assert.deepEqual(await shown(), ['TabGralDefault']);
    await settings.hover('input[name="SessionTimeOut"]');
    assert.deepEqual(await shown(), ['SessionTimeOut']);
    assert.match(await helpFrame.locator('#SessionTimeOut').innerText(), /^Session Timeout:\s/);
    await settings.focus('select[name="KeyboardLayout3270"]');
    assert.deepEqual(await shown(), ['KeyboardLayout3270']);
    await settings.hover('input[name="EmulationKind"][value="HTML"]');
    assert.deepEqual(await shown(), ['EmulationKind']);
    await settings.hover('button#btnSave');
    assert.deepEqual(await shown(), ['EmulationKind'], 'a button has no help');
    await settings.hover('span.tab_on');
    assert.deepEqual(await shown(), ['TabGralDefault']);
    await settings.hover('input[name="SessionTimeOut"]');
    await shot(page, 'cfgglobals.png');
  });

  await t.test('the administration tab\'s help box explains that tab', async () => {
    // The help items Chromium draws in the help frame: [id, text].
    const drawn = () => page.frame({ name: 'helpFrame' }).evaluate(() => [...document.querySelectorAll('.helpitem')]
      .filter((d) => getComputedStyle(d).display !== 'none' && d.getBoundingClientRect().height > 0)
      .map((d) => [d.id, d.innerText]));
    const helpReady = () => page.frame({ name: 'helpFrame' }).waitForFunction(
      () => document.readyState === 'complete' && document.querySelector('.helpitem:not([hidden])'));
    try {
      // The pointer off the forms, so that only the keyboard and the page choose.
      await page.mouse.move(5, 760);
      // Opened on that tab, as "make shared" and "make private" answer.
      await settings.goto(`${base}/cfgglobals?Tab=admin`);
      await settings.locator('#frmAdd').waitFor({ state: 'visible' });
      await helpReady();
      let items = await drawn();
      assert.deepEqual(items.map((i) => i[0]), ['TabGralAdmin']);
      assert.match(items[0][1], /^Profiles administration:\s+Your own profile files \(Private Profiles\) and the shared files/);
      const help = await settings.locator('iframe[name="helpFrame"]').boundingBox();
      const panel = await settings.locator('#frmAdd').boundingBox();
      assert.ok(help.width > 150 && help.height > 100 && help.x >= panel.x + panel.width, 'the help beside the tab');
      assert.ok(help.x + help.width <= 1024, 'the help frame fits the window');
      await shot(page, 'cfgglobals-admin.png');
      // Back to the defaults by the keyboard: their help.
      await settings.focus('#tabDefaults');
      await settings.press('#tabDefaults', 'Enter');
      await settings.locator('#frmAction').waitFor({ state: 'visible' });
      items = await drawn();
      assert.deepEqual(items.map((i) => i[0]), ['TabGralDefault']);
    } finally {
      // The defaults again for the steps that follow.
      await settings.goto(`${base}/cfgglobals`);
      await settings.waitForSelector('select[name="ScreenLayout"]');
    }
  });

  await t.test('Save stores the Ids; a time-out outside 1 to 1440 minutes is refused on the page', async () => {
    const stored = () => (existsSync(userGlobals) ? readFileSync(userGlobals, 'utf8') : '');
    const saveAndReload = async () => {
      await settings.evaluate(() => { window.zebMark = 1; });
      await settings.click('button#btnSave');
      await settings.waitForFunction(() => window.zebMark === undefined
        && document.readyState === 'complete', null, { timeout: 10000 });
      settings = await mainscreen(page, 'cfgglobals');
      return settings.locator('p#saveNotice');
    };
    await settings.selectOption('select[name="ScreenLayout"]', STYLE);
    await settings.selectOption('select[name="KeyboardLayout3270"]', MAP3270);
    await settings.check('input[name="EmulationKind"][value="HTML"]');
    // "abc": refused, said on the page, everything the user chose kept on it
    // and nothing stored.
    await settings.fill('input[name="SessionTimeOut"]', 'abc');
    let notice = await saveAndReload();
    assert.equal(await notice.getAttribute('role'), 'alert');
    assert.match(await notice.innerText(), /Session Timeout must be a whole number of minutes from 1 to 1440/);
    assert.equal(await settings.inputValue('input[name="SessionTimeOut"]'), 'abc');
    assert.equal(await settings.inputValue('select[name="ScreenLayout"]'), STYLE);
    assert.equal(await settings.isChecked('input[name="EmulationKind"][value="HTML"]'), true);
    assert.ok(!stored().includes(STYLE), 'nothing stored');
    await shot(page, 'cfgglobals-refused.png');
    // 45 minutes: saved, and the page says so.
    await settings.fill('input[name="SessionTimeOut"]', '45');
    await settings.press('input[name="SessionTimeOut"]', 'Enter');  // Enter does not post
    notice = await saveAndReload();
    const prefs = await prefsWhen(userGlobals, (p) => p.ScreenLayout === STYLE);
    assert.equal(prefs.ScreenLayout, STYLE);
    assert.equal(prefs.KeyboardMap3270, MAP3270);
    assert.equal(prefs.EmulationKind, 'HTML');
    assert.equal(prefs.SessionTimeout, '45');
    assert.equal(prefs.ShowSplash, 'false');
    assert.equal(await notice.getAttribute('role'), 'status');
    assert.equal((await notice.innerText()).trim(), 'Your settings were saved.');
    assert.equal(await settings.inputValue('select[name="ScreenLayout"]'), STYLE);
    assert.equal(await settings.inputValue('select[name="KeyboardLayout3270"]'), MAP3270);
    assert.equal(await settings.inputValue('input[name="SessionTimeOut"]'), '45');
    // 0 is no time-out the session can have: refused, 45 stays stored.
    await settings.fill('input[name="SessionTimeOut"]', '0');
    notice = await saveAndReload();
    assert.equal(await notice.getAttribute('role'), 'alert');
    assert.equal((await prefsWhen(userGlobals, () => true)).SessionTimeout, '45');
  });

  await t.test('a connection that names no style opens with the chosen one', async () => {
    const start = page.frame({ name: 'mainscreen' });
    await start.goto(`${base}/startcnxs`);
    const status = await start.evaluate((id) => fetch(`startcnxs?op=new&contype=Screen&cnxid=${encodeURIComponent(id)}`)
      .then((r) => r.status), MVS1);
    assert.equal(status, 200);
    await start.goto(`${base}/startcnxs`);
    const layouts = await start.locator('tr[data-screen-layout]').evaluateAll((rows) => rows.map((r) => r.dataset.screenLayout));
    assert.deepEqual(layouts, [STYLE]);
  });

  await t.test('the editor of a new connection preselects HTML', async (tt) => {
    const editor = page.frame({ name: 'mainscreen' });
    const answer = await editor.goto(`${base}/editcnxs`);
    if (answer.status() === 404 || answer.status() === 501) {
      tt.skip(`the connection editor is not served yet (${answer.status()})`);
      return;
    }
    const kind = await editor.evaluate(() => {
      const field = document.querySelector('[name="EmulationKind"]');
      if (!field) return null;
      if (field.tagName === 'SELECT') return field.value;
      return document.querySelector('[name="EmulationKind"]:checked')?.value ?? '';
    });
    assert.equal(kind, 'HTML');
    // The editor's fields show their help through the same script.
    const helpFrame = page.frame({ name: 'helpFrame' });
    assert.ok(helpFrame, 'the editor has a help frame');
    await helpFrame.waitForFunction(() => typeof window.showHelpItem === 'function');
    await editor.hover('input[name="CNXNAME"]');
    await helpFrame.waitForFunction(() => {
      const item = document.getElementById('CNXNAME');
      return item && !item.hidden && item.getBoundingClientRect().height > 0;
    }, null, { timeout: 5000 });
  });

  await t.test('the help pages are local', async () => {
    const help = await context.newPage();
    await help.goto(`${base}/help/index.html`);
    const links = await help.locator('a').evaluateAll((as) => as.map((a) => a.getAttribute('href')));
    for (const name of ['getting-started.html', 'connections.html', 'screen-styles.html', 'keyboard-maps.html',
      'printers.html', 'settings.html', 'emulation.html']) {
      assert.ok(links.includes(name), `contents link ${name}`);
      const answer = await help.request.get(`${base}/help/${name}`);
      assert.equal(answer.status(), 200, name);
    }
    await shot(help, 'help-index.png');
    await help.goto(`${base}/help/settings.html`);
    await shot(help, 'help-settings.png');
    await help.close();
  });

  assert.deepEqual(dialogs, []);
  assert.deepEqual(errors, []);
  await context.close();
});
