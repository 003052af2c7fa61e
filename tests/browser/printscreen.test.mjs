// Print screen on the emulator widget: the toolbar's "Print Screen" shows
// while connected; it opens the print dialog with the user's destinations;
// "Download PDF" saves a PDF named after the connection whose text
// (pdftotext -layout) is the screen's rows in order with their inner
// spacing and never a hidden field's text, one page for a 24x80, a 43x80
// and a 27x132 screen; a queue of the private cupsd receives the same; a
// queue that refuses jobs leaves the dialog open with its reason; the
// terminal has the keys again after the dialog; the button goes when the
// host does.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { useBrowser, privateHome } from './zebsrv.mjs';
import { startAx, scriptHost, fixtureScript, waitScreen, openAx, axFrame, ebcdicHex, until, noDialogs } from './axemu.mjs';
import { address3270, pageShot } from './axemu2.mjs';
import { startCupsd } from './printing.mjs';

const browser = useBrowser();

// A 43 x 80 screen (model 4): a title, labelled rows down to row 43 with
// runs of blanks, and a non-display input holding text.
function model4Script() {
  const c = 80;
  const field = (row, col, attr, text) => `11${address3270(row, col - 1, c)}1d${attr}${ebcdicHex(text)}`;
  let s = '7ec3' + field(1, 2, '60', 'MODEL 4 SCREEN   43 ROWS');
  for (let r = 3; r <= 43; r += 4) s += field(r, 5, '60', `ROW ${String(r).padStart(2, '0')}   A  B    C`);
  s += field(6, 40, '60', 'PIN') + `11${address3270(6, 45, c)}1d4c${ebcdicHex('HIDDEN99')}11${address3270(6, 54, c)}1d60`;
  s += field(43, 70, '60', 'LAST ROW');
  return `mode tn3270\nsend ${s}\nquiet 60\n`;
}

// Rows without trailing blanks, blank rows dropped, the common indent taken off.
function plain(rows) {
  const kept = rows.map((r) => r.replace(/\s+$/, '')).filter((r) => r.length);
  const indent = Math.min(...kept.map((r) => r.length - r.trimStart().length));
  return kept.map((r) => r.slice(indent));
}

// The text of a PDF as pdftotext lays it out on the grid of its cells (the
// cell measured on its longest plain word), and its page count.
function pdfText(file) {
  const bbox = execFileSync('pdftotext', ['-bbox', file, '-'], { encoding: 'utf8' });
  let pitch = 0;
  let longest = 0;
  for (const m of bbox.matchAll(/<word xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)" yMax="[\d.]+">([^<]*)<\/word>/g)) {
    // Plain words only: the others are written with entities.
    if (/^[A-Za-z0-9]+$/.test(m[3]) && m[3].length > longest) {
      longest = m[3].length;
      pitch = (Number(m[2]) - Number(m[1])) / m[3].length;
    }
  }
  const text = execFileSync('pdftotext', ['-layout', '-fixed', pitch.toFixed(3), file, '-'], { encoding: 'utf8' });
  const pages = Number(/Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [file], { encoding: 'utf8' }))[1]);
  return { rows: plain(text.replace(/\f/g, '').split('\n')), pages, raw: text };
}

test('print screen: toolbar, dialog, Download PDF and a private cupsd queue', async () => {
  const home = privateHome('printscreen-');
  const cups = await startCupsd(join(home, 'cups'));
  process.env.CUPS_SERVER = cups.server;
  const screens = [
    { name: 'Logon 2', id: '{A7E30000-0000-4000-8000-0000000A0002}', type: 'IBM-3278-2-E', script: fixtureScript('logon'),
      text: 'LOGON MENU', size: [24, 80] },
    { name: 'Model 4 (big)', id: '{A7E30000-0000-4000-8000-0000000A0004}', type: 'IBM-3278-4-E', script: model4Script(),
      text: 'MODEL 4 SCREEN', size: [43, 80], hidden: 'HIDDEN99' },
    { name: 'Model 5', id: '{A7E30000-0000-4000-8000-0000000A0005}', type: 'IBM-3278-5-E', script: fixtureScript('model5'),
      text: 'MODEL 5 SCREEN', size: [27, 132], hidden: 'SECRET' },
  ];
  for (const s of screens) s.host = await scriptHost(home, `h${s.size[0]}`, s.script, { timeout: 120 });
  const { page, base, dialogs } = await startAx(browser(), home,
    screens.map((s) => ({ name: s.name, id: s.id, port: s.host.port, type: s.type })));
  const toolbar = () => page.frame({ name: 'toolbar' });
  const dialogBox = (frame) => frame.locator('dialog.nimbem-dlg-printscreen');
  const downloads = join(home, 'downloads');

  for (const [i, s] of screens.entries()) {
    if (i > 0) await page.goto(`${base}/index.htm`);
    await openAx(page, s.id, s.text);
    const { frame, mirror } = await waitScreen(page, (m) => m.rows.length === s.size[0]
      && m.rows.join('\n').includes(s.text), { what: s.name });
    // The button: shown while connected, named as the action.
    await toolbar().waitForSelector('#tbPrint:not([hidden])', { timeout: 10000 });
    assert.equal(await toolbar().getAttribute('#tbPrint', 'title'), 'Print Screen');
    await toolbar().click('#tbPrint');
    const box = dialogBox(frame);
    await box.waitFor({ state: 'visible', timeout: 10000 });
    await until(() => frame.locator('#printscreenDest option').count().then((n) => n > 0), 10000);
    const options = await frame.locator('#printscreenDest option').evaluateAll((os) => os.map((o) => o.value));
    assert.ok(options.includes('Download PDF') && options.includes('ZebCap'), options.join(', '));
    assert.equal(await box.locator('h2').innerText(), 'Print');
    if (i === 0) {
      await pageShot(page, 'printscreen-dialog');
    }
    await frame.selectOption('#printscreenDest', 'Download PDF');
    const [download] = await Promise.all([
      page.waitForEvent('download', { timeout: 20000 }),
      box.locator('button', { hasText: 'Print' }).click(),
    ]);
    assert.equal(download.suggestedFilename(), `${s.name}.pdf`);
    const file = join(downloads, `${i}.pdf`);
    await download.saveAs(file);
    const pdf = pdfText(file);
    assert.equal(pdf.pages, 1, `${s.name}: one page`);
    assert.deepEqual(pdf.rows, plain(mirror.rows), `${s.name}: the rows as the screen shows them`);
    if (s.hidden) assert.ok(!pdf.raw.includes(s.hidden), `${s.name}: no hidden text`);
    // The dialog is gone and the terminal has the keys.
    await box.waitFor({ state: 'detached', timeout: 10000 });
    await until(() => frame.evaluate(() => !!document.activeElement
      && !!document.activeElement.closest('#mainPanel')), 5000);
  }

  // The same screen (27 x 132) to a queue of the private cupsd.
  const frame = axFrame(page);
  const jobs = () => (existsSync(cups.capture) ? readdirSync(cups.capture).filter((f) => /^job-\d+\.pdf$/.test(f)) : []);
  const before = jobs().length;
  await toolbar().click('#tbPrint');
  await dialogBox(frame).waitFor({ state: 'visible', timeout: 10000 });
  await until(() => frame.locator('#printscreenDest option').count().then((n) => n > 0), 10000);
  await frame.selectOption('#printscreenDest', 'ZebCap');
  await dialogBox(frame).locator('button', { hasText: 'Print' }).click();
  await dialogBox(frame).waitFor({ state: 'detached', timeout: 20000 });
  await until(() => jobs().length === before + 1, 20000);
  const job = jobs().sort().pop();
  const printed = pdfText(join(cups.capture, job));
  const { mirror } = await waitScreen(page, (m) => m.rows.length === 27);
  assert.deepEqual(printed.rows, plain(mirror.rows), 'the queue got the screen');
  assert.ok(!printed.raw.includes('SECRET'));
  assert.equal(readFileSync(join(cups.capture, job.replace(/\.pdf$/, '.title')), 'utf8').trim(), 'Model 5');
  await pageShot(page, 'printscreen-toolbar');

  // A queue that refuses jobs: the dialog stays, with the write error and
  // the queue's reason drawn inside it; nothing printed. Print again once
  // the queue accepts.
  const cupsEnv = { ...process.env, CUPS_SERVER: cups.server };
  execFileSync('cupsreject', ['ZebCap'], { env: cupsEnv });
  try {
    await toolbar().click('#tbPrint');
    await dialogBox(frame).waitFor({ state: 'visible', timeout: 10000 });
    await until(() => frame.locator('#printscreenDest option').count().then((n) => n > 0), 10000);
    await frame.selectOption('#printscreenDest', 'ZebCap');
    await dialogBox(frame).locator('button', { hasText: 'Print' }).click();
    const error = dialogBox(frame).locator('.nimbem-dialog-error');
    await error.waitFor({ state: 'visible', timeout: 20000 });
    assert.equal(await error.innerText(),
      'There was an error writing to the printer: Destination "ZebCap" is not accepting jobs.');
    const [inBox, at] = [await dialogBox(frame).boundingBox(), await error.boundingBox()];
    assert.ok(at.width > 0 && at.height > 0 && at.x >= inBox.x && at.y >= inBox.y
      && at.x + at.width <= inBox.x + inBox.width && at.y + at.height <= inBox.y + inBox.height,
    `the reason drawn inside the dialog: ${JSON.stringify({ inBox, at })}`);
    await pageShot(page, 'printscreen-refused');
    assert.equal(jobs().length, before + 1);
    await dialogBox(frame).locator('button', { hasText: 'Cancel' }).click();
    await dialogBox(frame).waitFor({ state: 'detached', timeout: 10000 });
  } finally {
    execFileSync('cupsaccept', ['ZebCap'], { env: cupsEnv });
  }

  // Requests the dialog never makes are refused: another method, a
  // destination that is not one.
  const cnxId = await frame.evaluate(() => window.NimbEm.ID);
  const answer = (init) => frame.evaluate(async ([url, i]) => (await fetch(url, i)).status,
    [`printscreen.cgi?CnxId=${encodeURIComponent(cnxId)}`, init]);
  assert.equal(await answer({ method: 'GET' }), 405);
  const post = (dest) => ({ method: 'POST', headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: `Destination=${encodeURIComponent(dest)}` });
  assert.equal(await answer(post('../../etc/passwd')), 400);
  assert.equal(await answer(post('')), 400);
  assert.equal(jobs().length, before + 1);

  // Cancel closes without printing.
  await toolbar().click('#tbPrint');
  await dialogBox(frame).waitFor({ state: 'visible', timeout: 10000 });
  await dialogBox(frame).locator('button', { hasText: 'Cancel' }).click();
  await dialogBox(frame).waitFor({ state: 'detached', timeout: 10000 });
  assert.equal(jobs().length, before + 1);

  // The host goes: so does the button.
  screens[2].host.child.kill();
  await toolbar().waitForSelector('#tbPrint', { state: 'hidden', timeout: 15000 });
  await pageShot(page, 'printscreen-toolbar-disconnected');
  noDialogs(dialogs);
});
