// The frame and home pages in Chromium: the splash page, which stays until
// the user continues, the menu's about box, the emulation frameset taking the
// whole window, and the toolbar of an HTML emulation.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startZebsrv, privateHome, launchBrowser, finishServers, connectionsXml } from './zebsrv.mjs';

const profileId = '{00000001-3333-3333-3333-333333333333}';
let browser;
let zeb;
const errors = [];

// A profile whose host refuses the connection: the emulation page shows it
// disconnected.
const connections = connectionsXml([{ name: 'DOWN', id: profileId, port: 1, extended: false }]);

before(async () => {
  browser = await launchBrowser();
  zeb = await startZebsrv(browser, privateHome('homepages-'), connections);
  zeb.page.on('pageerror', (e) => errors.push(e.message));
});

after(async () => {
  assert.deepEqual(await finishServers(browser), [], 'every zebsrv ends cleanly');
});

const frameOf = (page, pattern) => page.frames().find((f) => pattern.test(f.url()));

async function aboutFrame(page) {
  for (let i = 0; i < 100; i++) {
    const f = frameOf(page, /about\.cgi$/);
    if (f) {
      await f.waitForSelector('#closeAbout');
      return f;
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('no about box');
}

test('the menu shows the about box over the main frame, and its close picture hides it', async () => {
  const { page } = zeb;
  await page.goto(`${zeb.base}/index.htm`);
  const menu = page.frame({ name: 'contents' });
  await menu.waitForSelector('#aboutArea', { state: 'attached' });
  await menu.evaluate(() => document.getElementById('aboutArea').click());
  const main = page.frame({ name: 'mainscreen' });
  const layer = () => main.evaluate(() => {
    const l = document.getElementById('splashDiv');
    return l && { visibility: l.style.visibility, count: document.querySelectorAll('#splashDiv').length };
  });
  const about = await aboutFrame(page);
  assert.match(await about.locator('td.aboutText').textContent(), /\S/);
  assert.equal(await about.evaluate(() => document.getElementById('closeAbout').naturalWidth), 120);
  assert.deepEqual(await layer(), { visibility: 'visible', count: 1 });
  await about.locator('#closeAbout').click();
  assert.deepEqual(await layer(), { visibility: 'hidden', count: 1 });
  // Shown again: the same layer, once.
  await menu.evaluate(() => document.getElementById('aboutArea').click());
  assert.deepEqual(await layer(), { visibility: 'visible', count: 1 });
});

test('the splash page stays until Continue, its one button, which has the focus', async () => {
  const { base } = zeb;
  // A page of its own, whose clock the test moves on: a minute passes in an
  // instant.
  const page = await zeb.context.newPage();
  await page.clock.install();
  await page.goto(`${base}/default.htm`);
  const buttons = await page.evaluate(() => [...document.querySelectorAll('button, [role=button]')]
    .map((b) => b.textContent.trim()));
  assert.deepEqual(buttons, ['Continue']);
  assert.equal(await page.evaluate(() => document.querySelectorAll('iframe').length), 0, 'one panel');
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'continue');
  await page.clock.runFor(60000);
  // A navigation a timer started would be under way by now.
  await page.waitForLoadState('networkidle');
  assert.equal(page.url(), `${base}/default.htm`, 'still on the splash page after a minute');
  // Enter presses Continue: the home frameset.
  await page.keyboard.press('Enter');
  await page.waitForURL(`${base}/index.htm`, { timeout: 15000 });
  await page.close();
});

test('the emulation frameset takes the whole window; an HTML emulation shows five tool buttons', async () => {
  const { page, base } = zeb;
  await page.goto(`${base}/index.htm`);
  const start = page.frame({ name: 'mainscreen' });
  await start.waitForSelector('a.new');
  await start.locator(`a.new[data-cnx="${profileId}"][data-type="Screen"]`).click();
  await page.waitForURL(/emulation\.cgi$/, { timeout: 10000 });
  const toolbar = page.frame({ name: 'toolbar' });
  await toolbar.waitForSelector('#toolbarScreen:not([hidden])', { timeout: 10000 });
  const shown = await toolbar.evaluate(() => [...document.querySelectorAll('button')]
    .filter((b) => b.offsetParent !== null).map((b) => ({ id: b.id, named: !!(b.title && b.getAttribute('aria-label')) })));
  assert.deepEqual(shown.map((b) => b.id), ['tbConn', 'tbDup', 'tbKeypad', 'tbHelp', 'tbHome']);
  assert.ok(shown.every((b) => b.named), 'each button has a tooltip and an accessible name');

  // emulation.cgi loaded into a frame of the home page moves the top window.
  await page.goto(`${base}/index.htm`);
  await page.frame({ name: 'mainscreen' }).waitForLoadState('load');
  await page.frame({ name: 'mainscreen' }).evaluate(() => { location = 'emulation.cgi'; });
  await page.waitForURL(/emulation\.cgi$/, { timeout: 10000 });
  assert.equal(await page.evaluate(() => window.top === window && document.querySelectorAll('frameset > frame').length), 3);
  assert.deepEqual(errors, []);
});
