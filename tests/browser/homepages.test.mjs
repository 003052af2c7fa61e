// The frame and home pages in Chromium: the splash page and the menu's about
// box, the emulation frameset taking the whole window, and the toolbar of an
// HTML emulation.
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

test('the splash page goes to the home frameset at once when its about box closes, else after 3 s', async () => {
  const { page, base } = zeb;
  await page.goto(`${base}/default.htm`);
  const about = await aboutFrame(page);
  // Wait until the close picture can be clicked, so that a loaded machine's
  // wait for it does not count as the splash's.
  await about.locator('#closeAbout').waitFor({ state: 'visible' });
  const closed = Date.now();
  await about.evaluate(() => document.getElementById('closeAbout').click());
  // "At once" is anything clearly before the 3 s the splash waits by itself.
  await page.waitForURL(`${base}/index.htm`, { timeout: 2700 });
  assert.ok(Date.now() - closed < 2700, 'at once');

  const shown = Date.now();
  await page.goto(`${base}/default.htm`);
  await page.waitForURL(`${base}/index.htm`, { timeout: 10000 });
  const waited = Date.now() - shown;
  assert.ok(waited >= 2900, `left the splash after ${waited} ms`);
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
    .filter((b) => b.offsetParent !== null).map((b) => b.title));
  assert.deepEqual(shown, ['Connect', 'Duplicate', 'Keypad', 'Help', 'Home']);

  // emulation.cgi loaded into a frame of the home page moves the top window.
  await page.goto(`${base}/index.htm`);
  await page.frame({ name: 'mainscreen' }).waitForLoadState('load');
  await page.frame({ name: 'mainscreen' }).evaluate(() => { location = 'emulation.cgi'; });
  await page.waitForURL(/emulation\.cgi$/, { timeout: 10000 });
  assert.equal(await page.evaluate(() => window.top === window && document.querySelectorAll('frameset > frame').length), 3);
  assert.deepEqual(errors, []);
});
