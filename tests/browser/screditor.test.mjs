// The screen styles editor in Chromium against a zebsrv: a copy of
// "Classic" opened, its preview (painted by the widget's painter from the
// server's frame) showing the style's colours, a change of colour and bold
// seen in the preview, the save checked against the schema and reopened,
// and a hand-made layout whose "bold italic" survives an untouched save.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, privateHome, finishServers, launchZebsrv } from './zebsrv.mjs';
import {
  axUserFiles, captureSockets, openAx, canvasShot, pixel, cellCentre, scriptHost, fixtureScript, until, waitScreen,
  windowOptions, SIM_AX_ID,
} from './axemu.mjs';
import { startConfigServer, screensXml, schemaErrors, here } from './configpages.mjs';
import { matchGolden } from './printing.mjs';

const ID = '{5C000000-0000-0000-0000-000000000001}';
const RICH_ID = '{5C000000-0000-0000-0000-000000000002}';
const ODD_ID = '{5C000000-0000-0000-0000-000000000003}';
const TWO_ID = '{5C000000-0000-0000-0000-000000000004}';
const TWO = `<ScreenLayout Name="Two tabs" Id="${TWO_ID}"/>`;
const RELOADED = 'This list was changed in another window or session and has been reloaded; your change was not saved.';
const ODD = `<ScreenLayout Name="Odd" Id="${ODD_ID}"><General><Font Name="No Such Face" Size="13" Auto="false" Mono="true"/></General></ScreenLayout>`;
const RICH = `<ScreenLayout Name="Rich" Id="${RICH_ID}"><FieldMapping>`
  + '<FieldMap><Input ExtColor="Blue"/><Output Color="blue" Attribute="bold italic"/></FieldMap>'
  + '<FieldMap><Input High="false" Unprotected="false"/><Output Color="aqua" Attribute="bold italic"/></FieldMap>'
  + '</FieldMapping><General><Font Name="Halvern" Size="10" Auto="true" Mono="true" ChSpacing="2"/></General></ScreenLayout>';

let browser, zeb;

before(async () => {
  browser = await launchBrowser();
  const screens = screensXml([{ name: 'Copy of Classic', id: ID }]).replace('</ScreenLayouts>', `${RICH}\n${ODD}\n${TWO}\n</ScreenLayouts>`);
  zeb = await startConfigServer(browser, privateHome('screditor-'), { screens });
});

after(async () => { await finishServers(browser); });

async function openEditor(id) {
  const page = await zeb.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(`${zeb.base}/editscrs?rqType=Edit&SCRID=${encodeURIComponent(id)}`);
  await page.waitForSelector('#scrPreview[data-seq]', { timeout: 15000 });
  return { page, errors };
}

// The preview's cell of "Protected normal" (row 0, columns 1-16): its back
// colour, the colour most of its other pixels have and their count.
async function sampleCell(page) {
  return page.evaluate(() => {
    const c = document.getElementById('scrPreview');
    const L = JSON.parse(c.dataset.layout);
    const ctx = c.getContext('2d');
    const x = L.ml + L.cw, y = L.mt, w = L.cw * 16, h = L.ch;
    const d = ctx.getImageData(x, y, w, h).data;
    const hex = (i) => (d[i] << 16) | (d[i + 1] << 8) | d[i + 2];
    const back = hex(0);
    const counts = new Map();
    let ink = 0;
    for (let i = 0; i < d.length; i += 4) {
      const v = hex(i);
      if (v === back) continue;
      ink++;
      counts.set(v, (counts.get(v) || 0) + 1);
    }
    let fg = back, most = 0;
    for (const [v, n] of counts) if (n > most) { most = n; fg = v; }
    return { back, fg, ink };
  });
}

test('a copy of Classic shows its colours, follows a change and saves it', async () => {
  const { page, errors } = await openEditor(ID);
  const before = await sampleCell(page);
  assert.equal(before.fg, 0x00ffff, 'Protected normal is aqua');
  assert.equal(before.back, 0x000000);
  matchGolden(await page.locator('#scrPreview').screenshot(), join(here, 'golden', 'screditor-classic.png'),
    zeb.userDir, 'screditor-classic.png');
  const seq = Number(await page.getAttribute('#scrPreview', 'data-seq'));
  await page.click('#tab0');
  await page.selectOption('select[name=colP]', '255');
  await page.check('#chkPstyle');
  await page.waitForFunction((s) => Number(document.getElementById('scrPreview').dataset.seq) >= s + 2, seq,
    { timeout: 5000 });
  const after = await sampleCell(page);
  assert.equal(after.fg, 0xff0000, 'Protected normal is red');
  assert.ok(after.ink > before.ink, `bold ink ${after.ink} > ${before.ink}`);
  // Save.
  await page.click('#btnSave');
  for (let i = 0; i < 100; i++) {
    if (readFileSync(zeb.paths.screens, 'utf8').includes('Color="255"')) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  const saved = readFileSync(zeb.paths.screens, 'utf8');
  assert.equal(schemaErrors(zeb.paths.screens, 'screenlayouts'), '');
  assert.match(saved, /<Input High="false" Unprotected="false"\/>\s*<Output Color="255" Attribute="bold"\/>/);
  // Reopened: Red and the box ticked.
  const again = await openEditor(ID);
  assert.equal(await again.page.inputValue('select[name=colP]'), '255');
  assert.equal(await again.page.isChecked('#chkPstyle'), true);
  assert.deepEqual(errors, []);
  assert.deepEqual(again.errors, []);
});

test('a hand-made bold italic layout saved untouched keeps bold italic', async () => {
  const { page, errors } = await openEditor(RICH_ID);
  await page.click('#btnSave');
  let saved = '';
  for (let i = 0; i < 100; i++) {
    saved = readFileSync(zeb.paths.screens, 'utf8');
    if (/Name="Rich"[^]*ExtColor="Blue"\/>\s*<Output Color="16711680" BackColor="536870911" Attribute="bold italic"/.test(saved)) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.match(saved, /ExtColor="Blue"\/>\s*<Output Color="16711680" BackColor="536870911" Attribute="bold italic"/);
  assert.match(saved, /High="false" Unprotected="false"\/>\s*<Output Color="16776960" Attribute="bold italic"/);
  assert.equal(schemaErrors(zeb.paths.screens, 'screenlayouts'), '');
  assert.deepEqual(errors, []);
});

test('a save from a tab opened before another tab saved the style is refused and changes nothing', async () => {
  const a = await openEditor(TWO_ID);
  const b = await openEditor(TWO_ID);
  await b.page.fill('#SCRNAME', 'RenamedByB');
  await b.page.click('#btnSave');
  await b.page.waitForURL(/\/listscrs$/);
  const renamed = readFileSync(zeb.paths.screens, 'utf8');
  assert.match(renamed, /Name="RenamedByB"/);
  // Tab A still shows the old name; its Save is refused with the reason.
  await a.page.fill('#SCRNAME', 'Two tabs');
  // The message box is answered as it opens: the click waits for the
  // navigation the box holds up.
  const shown = new Promise((resolve) => a.page.once('dialog', (box) => {
    resolve(box.message());
    box.accept();
  }));
  await a.page.click('#btnSave');
  assert.equal(await shown, RELOADED);
  await a.page.waitForURL(/\/listscrs$/);
  // The list it goes to draws B's name, and the file is as B left it.
  const row = a.page.locator('tr.item', { hasText: 'RenamedByB' });
  await row.waitFor();
  assert.ok((await row.boundingBox()).height > 0);
  assert.equal(await a.page.locator('tr.item', { hasText: 'Two tabs' }).count(), 0);
  if (process.env.ZEB_SHOTS_DIR) await a.page.screenshot({ path: join(process.env.ZEB_SHOTS_DIR, 'screditor-stale.png') });
  assert.equal(readFileSync(zeb.paths.screens, 'utf8'), renamed);
  assert.deepEqual(a.errors, []);
  assert.deepEqual(b.errors, []);
  await a.page.close();
  await b.page.close();
});

test('a face the browser lacks is marked, keeps its size, and a custom colour is taken', async () => {
  const { page, errors } = await openEditor(ODD_ID);
  await page.click('#tab2');
  const face = await page.$eval('#cbFont', (s) => s.options[s.selectedIndex].textContent);
  assert.equal(face, 'No Such Face (not available in this browser)');
  assert.equal(await page.inputValue('#cbFontSize'), '13');
  // Mono lists fixed faces only; without it the proportional ones come too.
  const faces = async () => page.$$eval('#cbFont option', (o) => o.map((x) => x.value));
  assert.ok(!(await faces()).includes('DejaVu Sans'));
  await page.uncheck('#chMonoSpaced');
  assert.ok((await faces()).includes('DejaVu Sans'));
  // A face change refills scripts and sizes.
  await page.selectOption('#cbFont', 'DejaVu Sans Mono');
  const sizes = await page.$$eval('#cbFontSize option', (o) => o.map((x) => Number(x.value)));
  assert.deepEqual(sizes, [8, 9, 10, 11, 12, 13, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72]);
  assert.ok((await page.$$eval('#cbCharSet option', (o) => o.map((x) => x.textContent))).includes('Cyrillic'));
  // Custom: #123456 is the colour value 0x563412.
  await page.click('#tab0');
  const seq = Number(await page.getAttribute('#scrPreview', 'data-seq'));
  // "Custom…" opens the colour picker; its answer arrives as a change.
  await page.selectOption('select[name=colP]', 'custom');
  await page.$eval('input.custom[data-for=colP]', (picker) => {
    picker.value = '#123456';
    picker.dispatchEvent(new Event('change'));
  });
  assert.equal(await page.inputValue('select[name=colP]'), String(0x563412));
  await page.waitForFunction((s) => Number(document.getElementById('scrPreview').dataset.seq) > s, seq,
    { timeout: 5000 });
  assert.equal((await sampleCell(page)).fg, 0x123456);
  await page.click('#btnSave');
  let saved = '';
  for (let i = 0; i < 100; i++) {
    saved = readFileSync(zeb.paths.screens, 'utf8');
    if (saved.includes(`Color="${0x563412}"`)) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.match(saved, /Name="DejaVu Sans Mono"/);
  assert.match(saved, new RegExp(`High="false" Unprotected="false"/>\\s*<Output Color="${0x563412}"`));
  assert.equal(schemaErrors(zeb.paths.screens, 'screenlayouts'), '');
  assert.deepEqual(errors, []);
});

// The colour most pixels of cells (row, cols) of a widget canvas picture
// have besides the back colour.
function inkColour(png, layout, row, cols) {
  const counts = new Map();
  const back = pixel(png, cellCentre(layout, row, cols[0]).x, layout.mt + row * layout.ch);
  for (const col of cols) {
    for (let y = layout.mt + row * layout.ch; y < layout.mt + (row + 1) * layout.ch; y++) {
      for (let x = layout.ml + col * layout.cw; x < layout.ml + (col + 1) * layout.cw; x++) {
        const v = pixel(png, x, y);
        if (v !== back) counts.set(v, (counts.get(v) || 0) + 1);
      }
    }
  }
  return [...counts].sort((a, b) => b[1] - a[1])[0][0];
}

test('the style saved in the editor is the one the widget draws', async () => {
  const home = privateHome('screditor-ax-');
  const host = await scriptHost(home, 'logon', fixtureScript('logon'));
  // The user's own copy of Classic beside the built-in layouts.
  const { env, userDir } = axUserFiles(home, [{ name: 'MVS1', id: SIM_AX_ID, port: host.port, extended: false }]);
  const screens = join(userDir, 'screens.xml');
  writeFileSync(screens, screensXml([{ name: 'Mine', id: ID }]));
  const server = await launchZebsrv(env);
  const context = await browser.newContext(windowOptions);
  const page = await context.newPage();
  page.on('dialog', (d) => (d.type() === 'beforeunload' ? d.accept() : d.dismiss()));
  const ws = captureSockets(page);
  // The start page at once, as a user who logs in: left on the login page,
  // its own move to the start page could cut into a later navigation.
  await page.goto(server.login);
  await page.goto(`${server.base}/index.htm`);
  // Red protected normal text.
  const editor = await context.newPage();
  await editor.goto(`${server.base}/editscrs?rqType=Edit&SCRID=${encodeURIComponent(ID)}`);
  await editor.waitForSelector('#scrPreview[data-seq]', { timeout: 15000 });
  const seq = Number(await editor.getAttribute('#scrPreview', 'data-seq'));
  await editor.selectOption('select[name=colP]', '255');
  await editor.waitForFunction((s) => Number(document.getElementById('scrPreview').dataset.seq) > s, seq);
  const preview = (await sampleCell(editor)).fg;
  await editor.click('#btnSave');
  // The save's answer takes the editor to the list of styles: closed only
  // once there (a close while it moves can hang in Chromium).
  await editor.waitForURL(/\/listscrs$/, { timeout: 15000 });
  assert.ok(await until(() => /Output Color="255"/.test(readFileSync(screens, 'utf8')), 10000), 'saved');
  await editor.close();
  // MVS1 in the widget with that style: "LOGON MENU" (protected normal,
  // R1C2) in red, as in the preview.
  const { frame } = await openAx(page, SIM_AX_ID, 'LOGON MENU');
  const seqNow = Number(await frame.getAttribute('#mainPanel .zeb-screen-text', 'data-seq'));
  await frame.evaluate((id) => setScreenStyle(id), ID);
  await waitScreen(page, (m) => m.seq > seqNow, { what: 'a frame after setScreenStyle' });
  const layout = ws.last('layout');
  const png = await canvasShot(frame, 'screditor-widget');
  const widget = inkColour(png, layout, 0, [1, 2, 3, 4, 5, 7, 8, 9, 10]);
  assert.equal(widget, 0xff0000, 'the widget draws protected normal text red');
  assert.equal(widget, preview, 'the widget and the preview agree');
});
