// The print preview in Chromium. A scripted TN3270E host sends a printer
// connection three jobs at once (a 130-line report with a 140-character
// line, a one-line note, the report again); a private cupsd takes the
// prints on its ZebCap queue. The preview of the report, opened from the
// printer page's icon, is a 520 x 455 popup: its sheet at Fit To Page
// against the golden picture, page navigation, the go-to dialog, zoom
// (menu, click, the 2,000 % limit), the hand tool, "Save as...", printing
// pages 2-3 twice (two jobs of two pages, the window closing and the
// document leaving the queue), the one-page note with no navigation, a
// layout without a printer hiding Print, and the page count and breaks
// against the printed PDF.
//
// ZEB_SHOTS_DIR: pictures of the preview for a person to look at.
// ZEB_UPDATE_GOLDEN=1 makes the golden picture again.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { missingTools, privateHome, useBrowser, children, xmlAttr, waitFor } from './zebsrv.mjs';
import {
  scsJobs, referenceLayout, startCupsd, matchGolden, printerConnectionXml, startScriptHost, openPrinterPage,
  printerFrame as printerFrameOf, openPreview as openPreviewOf,
} from './printing.mjs';
import { startConfigServer } from './configpages.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const golden = join(here, 'golden', 'preview-sheet.png');
const shots = process.env.ZEB_SHOTS_DIR;
const missing = missingTools('cupsd', 'pdfinfo', 'pdftotext');
const browser = useBrowser({ skip: missing.length ? `${missing.join(', ')} missing` : false });

const profileId = '{00000000-5050-5050-5050-505050503270}';
const refLayout = '{00000000-4c41-5930-5554-000000000001}';
const noPrinterLayout = '{00000000-4c41-5930-5554-000000000002}';

// ---- The documents as the host sends them (CP037 SCS) and as they queue.

// 130 lines "LINE nnn"; line 70 is 140 characters long (the host's line
// length of 132 wraps it).
function reportLines() {
  const lines = [];
  for (let i = 1; i <= 130; i++) {
    let line = `LINE ${String(i).padStart(3, '0')}`;
    if (i === 70) while (line.length < 140) line += String.fromCharCode(65 + (line.length % 26));
    lines.push(line);
  }
  return lines;
}
const report = reportLines();
const note = ['ONE LINE NOTE'];
const queuedText = (lines) => lines.flatMap((l) => (l.length > 132 ? [l.slice(0, 132), l.slice(132)] : [l]))
  .map((l) => `${l}\r\n`).join('');

const job = scsJobs();

const hostScript = () => ['mode tn3270e', 'lu PRT00001', 'bind none', 'sleep 0.5',
  ...job(report), ...job(note), ...job(report), 'quiet 900', ''];

const layout = referenceLayout;
const printersXml = `<?xml version="1.0" encoding="UTF-8"?>
<PrinterLayouts default="${refLayout}">
${layout(refLayout, 'Reference', 'ZebCap')}${layout(noPrinterLayout, 'No printer', '')}</PrinterLayouts>
`;

// ---- Fixtures.
let cups; // { server, capture }
let server; // startConfigServer's answer
let home;
const pageErrors = []; // script errors of the popups


// The capture backend writes each job under a hidden name and renames it to
// job-<id>.pdf (its .title written before) once complete: a listed capture is
// whole.
const captured = () => (existsSync(cups.capture) ? readdirSync(cups.capture).filter((f) => /^job-\d+\.pdf$/.test(f)).sort() : []);
const pdfPages = (file) => Number(/Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [file], { encoding: 'utf8' }))[1]);
const pdfText = (file, page) => execFileSync('pdftotext', ['-layout', '-f', String(page), '-l', String(page), file, '-'], { encoding: 'utf8' });
const textLines = (text) => text.split(/[\n\f]/).map((l) => l.trim()).filter(Boolean);

// The printer page (the main frame of the emulation frameset) of the
// printer connection, opened from the start page.
const printerFrame = () => printerFrameOf(server);
// The preview popup of document docId.
const openPreview = (docId) => openPreviewOf(server, docId);

const label = (popup, id) => popup.textContent(`#${id}`);
const enabled = (popup, ids) => Promise.all(ids.map((id) => popup.isEnabled(`#${id}`)));
const nav = ['firstPage', 'prevPage', 'nextPage', 'lastPage', 'goToPage'];


before(async () => {
  if (missing.length) return;
  home = privateHome('preview-');
  cups = await startCupsd(join(home, 'cups'));
  process.env.CUPS_SERVER = cups.server;
  const port = await startScriptHost(home, hostScript());
  server = await startConfigServer(browser(), home,
    { connections: printerConnectionXml(profileId, port, refLayout), printers: printersXml });
  server.context.on('page', (p) => p.on('pageerror', (e) => pageErrors.push(`${p.url()}: ${e.message}`)));
  // The printer connection from the start page.
  await openPrinterPage(server, profileId);
});

test('the preview of a printer document', { skip: missing.length ? `${missing.join(', ')} missing` : false, timeout: 240000 }, async (t) => {
  let popup;

  await t.test('a 520 x 455 popup on page 1 of 3, the sheet at Fit To Page as the golden', async () => {
    popup = await openPreview(1);
    assert.equal(await popup.title(), '- Preview Document 1 -');
    assert.deepEqual(await popup.evaluate(() => [window.innerWidth, window.innerHeight]), [520, 455]);
    assert.equal(await label(popup, 'pageLabel'), 'Page 1 of 3');
    assert.equal(await popup.getAttribute('#zoomMenu li[data-mode="0"]', 'aria-checked'), 'true');
    await popup.waitForFunction(() => document.getElementById('pageImage').complete
      && document.getElementById('pageImage').naturalWidth > 0);
    // Fit To Page: the whole sheet shows, the landscape page by its width (the
    // area's less 20), with no scroll bar.
    const fit = await popup.evaluate(() => {
      const sheet = document.getElementById('sheet'), area = document.getElementById('pageArea');
      return [sheet.offsetWidth, sheet.offsetHeight, area.clientWidth, area.clientHeight,
        area.scrollWidth, area.scrollHeight];
    });
    assert.ok(fit[0] >= fit[2] - 21 && fit[0] <= fit[2] - 20, `sheet ${fit} in area`);
    assert.ok(fit[1] <= fit[3] - 20 && fit[4] <= fit[2] && fit[5] <= fit[3], `sheet ${fit} in area`);
    const sheet = await popup.locator('#sheet').screenshot();
    if (shots) {
      writeFileSync(join(shots, 'preview-sheet.png'), sheet);
      await popup.screenshot({ path: join(shots, 'preview-window.png') });
    }
    matchGolden(sheet, golden, home, 'preview-sheet.png');
  });

  await t.test('navigation follows the page; Last, Go to', async () => {
    assert.deepEqual(await enabled(popup, nav), [false, false, true, true, true]);
    await popup.click('#lastPage');
    assert.equal(await label(popup, 'pageLabel'), 'Page 3 of 3');
    assert.deepEqual(await enabled(popup, nav), [true, true, false, false, true]);
    await popup.click('#goToPage');
    assert.equal(await popup.textContent('#goPageTitle'), 'Go to Page Number');
    assert.equal(await popup.inputValue('#pageNum'), '3');
    if (shots) await popup.screenshot({ path: join(shots, 'preview-goto.png') });
    await popup.fill('#pageNum', '2');
    await popup.click('#goPageOk');
    // The dialog's close event, which moves to the page, comes in a task
    // of its own after the click.
    await waitFor('the page label to change', async () => (await label(popup, 'pageLabel')) !== 'Page 3 of 3');
    assert.equal(await label(popup, 'pageLabel'), 'Page 2 of 3');
    assert.match(await popup.getAttribute('#pageImage', 'src'), /page=2&/);
  });

  await t.test('zoom: 400 % then a click gives 600 % Custom; 2,000 % is the most', async () => {
    await popup.click('#zoomMenuButton');
    if (shots) await popup.screenshot({ path: join(shots, 'preview-zoom-menu.png') });
    await popup.click('#zoomMenu li[data-mode="11"]');
    assert.equal(await label(popup, 'zoomLabel'), '400%');
    await popup.click('#sheet', { position: { x: 30, y: 30 } });
    assert.equal(await label(popup, 'zoomLabel'), '600%');
    if (shots) {
      await popup.waitForFunction(() => { const i = document.getElementById('pageImage'); return i.complete && /width=4096/.test(i.src); });
      await popup.screenshot({ path: join(shots, 'preview-600.png') });
    }
    assert.equal(await popup.getAttribute('#zoomMenu li[data-mode="2"]', 'aria-checked'), 'true');
    assert.equal(await popup.getAttribute('#zoomMenu li[data-mode="11"]', 'aria-checked'), 'false');
    for (let i = 0; i < 10 && (await label(popup, 'zoomLabel')) !== '2,000%'; i++) {
      await popup.click('#sheet', { position: { x: 20, y: 20 } });
    }
    assert.equal(await label(popup, 'zoomLabel'), '2,000%');
    await popup.click('#sheet', { position: { x: 20, y: 20 } });
    assert.equal(await label(popup, 'zoomLabel'), '2,000%');
    // A right click zooms out.
    await popup.click('#sheet', { position: { x: 20, y: 20 }, button: 'right' });
    assert.equal(await label(popup, 'zoomLabel'), '1,333%');
  });

  await t.test('a hand drag of 100 px scrolls by 100 px', async () => {
    await popup.click('#zoomMenuButton');
    await popup.click('#zoomMenu li[data-mode="6"]');
    assert.equal(await label(popup, 'zoomLabel'), '100%');
    await popup.click('#handTool');
    assert.equal(await popup.getAttribute('#handTool', 'aria-pressed'), 'true');
    await popup.evaluate(() => { const a = document.getElementById('pageArea'); a.scrollLeft = 150; a.scrollTop = 120; });
    const box = await popup.locator('#pageArea').boundingBox();
    const x = box.x + 250, y = box.y + 150;
    await popup.mouse.move(x, y);
    await popup.mouse.down();
    await popup.mouse.move(x - 50, y - 30, { steps: 3 });
    await popup.mouse.move(x - 100, y - 60, { steps: 3 });
    await popup.mouse.up();
    assert.deepEqual(await popup.evaluate(() => [document.getElementById('pageArea').scrollLeft,
      document.getElementById('pageArea').scrollTop]), [250, 180]);
    await popup.click('#zoomTool');
  });

  await t.test('"Save as..." downloads the text as Document.txt', async () => {
    const [download] = await Promise.all([popup.waitForEvent('download'), popup.click('#saveAs')]);
    assert.equal(download.suggestedFilename(), 'Document.txt');
    const saved = readFileSync(await download.path(), 'utf8');
    assert.equal(saved, queuedText(report));
  });

  await t.test('printing pages 2-3, two copies: two jobs of two pages, the document goes', async () => {
    const before = captured();
    await popup.click('#print');
    await popup.waitForSelector('#printDialog[open]');
    assert.equal(await popup.inputValue('#printer'), 'ZebCap');
    await popup.fill('#fromPage', '2'); // choosing the pages checks "Pages"
    await popup.fill('#toPage', '3');
    await popup.fill('#copies', '2');
    assert.ok(await popup.isChecked('input[name="range"][value="pages"]'));
    if (shots) await popup.screenshot({ path: join(shots, 'preview-print-dialog.png') });
    const closed = popup.waitForEvent('close');
    await popup.click('#printOk');
    await closed;
    const files = await waitFor('two captures', () => {
      const fresh = captured().filter((f) => !before.includes(f));
      return fresh.length >= 2 && fresh;
    });
    assert.equal(files.length, 2);
    for (const f of files) {
      const pdf = join(cups.capture, f);
      assert.equal(pdfPages(pdf), 2, f);
      assert.equal(textLines(pdfText(pdf, 1))[0], textLines(queuedText(report))[50]);
      assert.equal(readFileSync(join(cups.capture, f.replace('.pdf', '.title')), 'utf8'), 'Halvern Printer');
    }
    const frame = await printerFrame();
    await waitFor('document 1 to leave the page', async () => (await frame.locator('[data-docid="1"]').count()) === 0);
  });

  await t.test('page count and breaks equal the printed PDF; a refusing queue says why', async () => {
    // The third job is the same report: printed whole on ZebCap.
    const other = await openPreview(3);
    const info = await other.evaluate(() => fetch(`prevpages.cgi?CnxId=${document.body.dataset.cnxid}&DocId=3&PrnId=&LoadXML=false`).then((r) => r.json()));
    assert.equal(info.pages, 3);
    assert.ok(info.landscape);
    assert.deepEqual([Math.round(info.widthPt), Math.round(info.heightPt)], [842, 595]);
    const before = captured();
    await other.click('#print');
    await other.waitForSelector('#printDialog[open]');
    // A queue that refuses jobs: the dialog stays open with the write error
    // and the queue's reason drawn inside it; nothing printed.
    execFileSync('cupsreject', ['ZebCap'], { env: process.env });
    try {
      await other.click('#printOk');
      const error = other.locator('#printError');
      await error.waitFor({ state: 'visible', timeout: 20000 });
      assert.equal(await error.innerText(),
        'There was an error writing to the printer: Destination "ZebCap" is not accepting jobs.');
      const [inBox, at] = [await other.locator('#printDialog').boundingBox(), await error.boundingBox()];
      assert.ok(at.width > 0 && at.height > 0 && at.x >= inBox.x && at.y >= inBox.y
        && at.x + at.width <= inBox.x + inBox.width && at.y + at.height <= inBox.y + inBox.height,
      `the reason drawn inside the dialog: ${JSON.stringify({ inBox, at })}`);
      if (shots) await other.screenshot({ path: join(shots, 'preview-print-refused.png') });
      assert.deepEqual(captured(), before);
    } finally {
      execFileSync('cupsaccept', ['ZebCap'], { env: process.env });
    }
    const closed = other.waitForEvent('close');
    await other.click('#printOk');
    await closed;
    const file = await waitFor('the capture', () => captured().find((f) => !before.includes(f)));
    const pdf = join(cups.capture, file);
    assert.equal(pdfPages(pdf), info.pages);
    const pages = [1, 2, 3].map((p) => textLines(pdfText(pdf, p)));
    const all = textLines(queuedText(report));
    assert.deepEqual(pages, [all.slice(0, 50), all.slice(50, 100), all.slice(100)]);
  });

  await t.test('a one-page document disables the five navigation buttons', async () => {
    const one = await openPreview(2);
    assert.equal(await label(one, 'pageLabel'), 'Page 1 of 1');
    assert.deepEqual(await enabled(one, nav), [false, false, false, false, false]);
    assert.ok(await one.isVisible('#print'));
    if (shots) await one.screenshot({ path: join(shots, 'preview-one-page.png') });
    await one.close();
  });

  await t.test('a layout without a printer hides Print and Printer Setup', async () => {
    const frame = await printerFrame();
    // A window name of its own: the page's 'Preview' window just closed may
    // still be found by that name under load, and would be reused.
    const [popupNp] = await Promise.all([
      server.context.waitForEvent('page'),
      frame.evaluate((prnId) => window.open(`preview.cgi?LoadXML=true&PrnId=${encodeURIComponent(prnId)}&CnxId=${document.querySelector('[data-cnxid]').dataset.cnxid}&DocId=2`,
        'PreviewNoPrinter', 'width=520,height=455'), noPrinterLayout),
    ]);
    await popupNp.waitForSelector('body[data-ready="true"]');
    assert.equal(await popupNp.isVisible('#print'), false);
    assert.equal(await popupNp.isVisible('#printerSetup'), false);
    assert.equal(await popupNp.isVisible('#saveAs'), true);
    await popupNp.close();
  });

  await t.test('requests out of shape: strict numbers, escaped not-found texts, checked prints', async () => {
    const frame = await printerFrame();
    const cnx = await frame.evaluate(() => document.querySelector('[data-cnxid]').dataset.cnxid);
    // Asked from the top window: the printer frame reloads itself when its
    // document list changes (the download below ends document 2), which
    // would cut a request of its own short.
    const answers = await server.page.evaluate(async (cnxId) => {
      const ask = async (url, init) => {
        const r = await fetch(url, init);
        return [r.status, (r.headers.get('Content-Type') || '').split(';')[0], await r.text()];
      };
      const pv = (await (await fetch(`prevpages.cgi?CnxId=${cnxId}&DocId=2&PrnId=&LoadXML=false`)).json()).pv;
      const post = (fields) => ask('prevprint.cgi', { method: 'POST', body: new URLSearchParams({ pv, printer: 'ZebCap', range: 'all', copies: '1', ...fields }) });
      return {
        pv,
        script: await ask(`prevpages.cgi?CnxId=${cnxId}&DocId=%3Cscript%3E`),
        noDoc: await ask(`prevpages.cgi?CnxId=${cnxId}&DocId=77`),
        noCnx: await ask('preview.cgi?CnxId=99&DocId=1'),
        pvText: await ask('prevpage.cgi?pv=x1&page=1&width=512'),
        pvGone: await ask('prevpage.cgi?pv=999&page=1&width=512'),
        page0: await ask(`prevpage.cgi?pv=${pv}&page=0&width=512`),
        page2: await ask(`prevpage.cgi?pv=${pv}&page=2&width=512`),
        huge: await ask(`prevpage.cgi?pv=${pv}&page=1&width=99999`),
        get: await ask(`prevprint.cgi?pv=${pv}&printer=ZebCap`),
        copies0: await post({ copies: '0' }),
        copies100: await post({ copies: '100' }),
        range: await post({ range: 'odd' }),
        from3: await post({ range: 'pages', from: '1', to: '3' }),
        printer: await post({ printer: '<b>x</b>' }),
        // A session keeps four previews: a fifth drops the least recently used.
        kept: await (async () => {
          const more = [];
          for (let i = 0; i < 4; i++) {
            more.push((await (await fetch(`prevpages.cgi?CnxId=${cnxId}&DocId=2&PrnId=&LoadXML=false`)).json()).pv);
          }
          window.newest = more[3];
          return [(await fetch(`prevpage.cgi?pv=${pv}&page=1&width=256`)).status,
            (await fetch(`prevpage.cgi?pv=${more[0]}&page=1&width=256`)).status];
        })(),
        download: await (async () => {
          const r = await fetch('prevprint.cgi', { method: 'POST', body: new URLSearchParams({ pv: window.newest, printer: 'Download PDF', range: 'all', copies: '5' }) });
          const bytes = new Uint8Array(await r.arrayBuffer());
          return [r.status, r.headers.get('Content-Type'), r.headers.get('Content-Disposition'), String.fromCharCode(...bytes.slice(0, 5))];
        })(),
        again: await post({ pv: window.newest }),
      };
    }, cnx);
    const statusOf = (a) => a[0];
    assert.equal(statusOf(answers.script), 400);
    assert.doesNotMatch(answers.script[2], /<script/i);
    assert.equal(statusOf(answers.noDoc), 404);
    assert.match(answers.noDoc[2], /Document 77 Can\u00b4t be found/);
    assert.equal(statusOf(answers.noCnx), 404);
    assert.deepEqual([answers.pvText[0], answers.pvGone[0], answers.page0[0], answers.page2[0]], [400, 404, 404, 404]);
    assert.deepEqual(answers.huge.slice(0, 2), [200, 'image/png']);
    assert.equal(statusOf(answers.get), 405);
    assert.deepEqual([answers.copies0, answers.copies100, answers.range, answers.from3, answers.printer].map(statusOf),
      [400, 400, 400, 400, 400]);
    assert.doesNotMatch(answers.printer[2], /<b>x<\/b>/);
    assert.deepEqual(answers.kept, [404, 200]);
    // "Download PDF" answers the PDF once (copies ignored), then the
    // document and its preview are gone.
    assert.equal(answers.download[0], 200);
    assert.equal(answers.download[1], 'application/pdf');
    assert.match(answers.download[2], /attachment; filename="?P3270-2\.pdf"?/);
    assert.equal(answers.download[3], '%PDF-');
    assert.equal(statusOf(answers.again), 404);
    await waitFor('document 2 to leave the page', async () => (await frame.locator('[data-docid="2"]').count()) === 0);
  });

  assert.deepEqual(pageErrors, [], 'no script error in any preview window');
});
