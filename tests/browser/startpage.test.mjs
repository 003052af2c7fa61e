// The start page and the connection bar in Chromium: opening connections of
// two profiles, closing a tab, which reloads the bar and the toolbar, and the
// question the start page asks before it closes a running session.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startZebsrv, privateHome, useBrowser, connectionsXml, until } from './zebsrv.mjs';

const profileId = (i) => `{0000000${i}-2222-2222-2222-222222222222}`;
const browser = useBrowser();

// Profiles whose host refuses the connection: the pages show them
// disconnected, which is all the bar needs.
const profiles = (names) => connectionsXml(names.map((name, i) => ({ name, id: profileId(i), port: 1,
  extended: false })));

test('closing a tab reloads the connection bar and the toolbar', async () => {
  const home = privateHome('startpage-');
  const { page, dialogs, context } = await startZebsrv(browser(), home, profiles(['ALPHA', 'BETA']));
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const start = page.frame({ name: 'mainscreen' });
  await start.waitForSelector('a.new');
  // ALPHA opened without the page, then BETA from its link.
  const opened = await start.evaluate((id) => fetch(`startcnxs?op=new&contype=Screen&cnxid=${encodeURIComponent(id)}`)
    .then((r) => r.status), profileId(0));
  assert.equal(opened, 200);
  await start.locator(`a.new[data-cnx="${profileId(1)}"][data-type="Screen"]`).click();
  await page.waitForURL(/emulation\.cgi$/, { timeout: 10000 });
  const bar = () => page.frame({ name: 'connbar' });
  const tabs = async () => (await bar().locator('a.tab').allTextContents()).map((t) => t.trim());
  await bar().waitForSelector('span.activo a.tab[data-cnx="2"]', { timeout: 10000 });
  assert.deepEqual(await tabs(), ['ALPHA - (1)', 'BETA - (1)']);
  const toolbar = page.frame({ name: 'toolbar' });
  await toolbar.waitForLoadState('load');
  await toolbar.evaluate(() => { window.zebMark = 1; });
  // Close BETA, the active tab: ALPHA becomes active, the bar shows it and
  // the toolbar is loaded again.
  await bar().evaluate(() => { window.confirm = () => true; });
  await bar().locator('img.close[data-close="2"]').click();
  await bar().waitForSelector('span.activo a.tab[data-cnx="1"]', { timeout: 10000 });
  assert.deepEqual(await tabs(), ['ALPHA - (1)']);
  let reloaded = false;
  for (let i = 0; i < 100 && !reloaded; i++) {
    await new Promise((r) => setTimeout(r, 50));
    reloaded = await page.frame({ name: 'toolbar' }).evaluate(() => window.zebMark === undefined)
      .catch(() => false);
  }
  assert.ok(reloaded, 'the toolbar was loaded again');
  assert.deepEqual(dialogs, []);

  // Back on the start page, ALPHA's running session has a close picture
  // that asks first; dismissed, the session stays.
  await page.goto(page.url().replace(/emulation\.cgi$/, 'index.htm'));
  const startPage = page.frame({ name: 'mainscreen' });
  await startPage.waitForSelector('img.close', { timeout: 10000 });
  await startPage.locator('img.close').first().click();
  await until(() => dialogs.length === 1, 10000);
  assert.deepEqual(dialogs, ['This action closes the selected session.\nContinue?']);
  assert.equal(await startPage.locator('img.close').count(), 1);
  assert.deepEqual(errors, []);
  await context.close();
});
