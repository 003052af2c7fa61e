// Printer Setup on a CUPS queue, in Chromium. The private cupsd has the raw
// queues ZebCap and ZebLetter, which offer a job no choice, and ZebSetup,
// whose driver offers A4 (its default), A5 and Letter, three paper sources
// and two-sided printing. A scripted TN3270E host sends a printer
// connection one 30-line job, laid out with a portrait layout on ZebSetup.
// - The preview's Printer Setup: A5 and two-sided, Save: the preview is
//   laid out on A5; printed on ZebSetup, the job reaches the cupsd with
//   media=iso_a5_148x210mm and sides=two-sided-long-edge, on an A5 sheet.
// - The layout editor's "Printer Setup..." lists ZebSetup's paper sizes and
//   sides; A5 and two-sided lay the layout out on A5 (fewer lines) and are
//   stored in the layout's PrinterSetup element (schema-valid); the layout
//   opens again with them. On ZebCap the dialog shows its defaults only,
//   read only.
// - A new layout on ZebSetup with Lines 50, then A5 in Printer Setup and
//   OK: Lines moves to A5's maximum and the note beside it says so, also
//   after the dialog's close has measured the form again.
// - A5 left with Cancel or Esc, or A5 and then A4 again with OK: Lines and
//   Columns stay as they were, without a note.
//
// ZEB_SHOTS_DIR: pictures of the dialog in the editor and in the preview.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { missingTools, privateHome, useBrowser, waitFor } from './zebsrv.mjs';
import { schemaErrors, settled, startConfigServer, xpath } from './configpages.mjs';
import {
  scsJobs, startCupsd, printerConnectionXml, startScriptHost, openPrinterPage, openPreview,
} from './printing.mjs';

const shots = process.env.ZEB_SHOTS_DIR;
const missing = missingTools('cupsd');
const skip = missing.length ? `${missing.join(', ')} missing` : false;
const browser = useBrowser({ skip });

const profileId = '{00000000-5050-5050-5050-505050503272}';
const connLayout = '{00000000-4c41-5930-5554-000000000021}';
const editLayout = '{00000000-4c41-5930-5554-000000000022}';

const layoutXml = (id, name) => ` <PrinterLayout Id="${id}" Name="${name}" Orientation="poPortrait" Printer="ZebSetup" Lines="40" Columns="60" Space="2">
  <Font Name="Courier New" Size="8"/>
  <Margins Left="1" Right="0" Top="1" Bottom="0"/>
 </PrinterLayout>
`;
const printersXml = `<?xml version="1.0" encoding="UTF-8"?>
<PrinterLayouts>
${layoutXml(connLayout, 'Connection')}${layoutXml(editLayout, 'Edited')}</PrinterLayouts>
`;

let cups, server, home;

before(async () => {
  if (skip) return;
  home = privateHome('printersetup-');
  cups = await startCupsd(join(home, 'cups'), { setupQueue: true });
  process.env.CUPS_SERVER = cups.server;
  const job = scsJobs();
  const lines = Array.from({ length: 30 }, (_, i) => `LINE ${String(i + 1).padStart(3, '0')}`);
  const port = await startScriptHost(home,
    ['mode tn3270e', 'lu PRT00001', 'bind none', 'sleep 0.5', ...job(lines), 'quiet 900', '']);
  server = await startConfigServer(browser(), home,
    { connections: printerConnectionXml(profileId, port, connLayout), printers: printersXml });
  await openPrinterPage(server, profileId);
});

async function shot(page, name) {
  if (!shots) return;
  mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: join(shots, `printersetup-${name}.png`) });
}

// The main frame once it shows the page name, settled.
async function mainShowing(page, name) {
  const main = await waitFor(name, () => {
    const f = page.frame({ name: 'mainscreen' });
    return f && new URL(f.url()).pathname.endsWith(`/${name}`) && f;
  });
  await settled(main);
  return main;
}

async function openLayout(page, id) {
  const main = page.frame({ name: 'mainscreen' });
  if (!main || !new URL(main.url()).pathname.endsWith('/listprnt')) {
    await page.frame({ name: 'contents' }).locator('a[href="listprnt"]').first().click();
  }
  const list = await mainShowing(page, 'listprnt');
  await list.locator(`tr.item[data-id="${id}"] [data-act="edit"]`).click();
  const editor = await mainShowing(page, 'editprnt');
  await editor.waitForSelector('#prnEditor[data-ready="true"]');
  return editor;
}

// What the dialog shows: whether it is open, and each list's entries as
// drawn, with whether the list can be changed.
const dialogShown = (frame) => frame.evaluate(() => {
  const dialog = document.getElementById('dlgPrinterSetup');
  const list = (id) => {
    const select = document.getElementById(id);
    return { options: [...select.options].map((o) => o.text), chosen: select.selectedOptions[0]?.text,
      enabled: !select.disabled };
  };
  const box = dialog.getBoundingClientRect();
  return { open: dialog.open && box.width > 0 && box.height > 0, media: list('cbMedia'),
    sides: list('cbSides'), source: list('cbMediaSource'),
    none: !document.getElementById('setupNone').hidden };
});

// Chooses paper and sides in the open dialog and confirms; the editor once
// measured again.
async function chooseA5TwoSided(frame) {
  await frame.selectOption('#cbMedia', 'iso_a5_148x210mm');
  await frame.selectOption('#cbSides', 'two-sided-long-edge');
  await frame.click('#btnSetupOk');
  await frame.waitForFunction(() => !document.getElementById('dlgPrinterSetup').open);
  await frame.waitForFunction(() => document.getElementById('paper').textContent === 'Paper: A5'
    && document.getElementById('prnEditor').dataset.ready === 'true');
}

test('Printer Setup on a CUPS queue', { skip, timeout: 120000 }, async (t) => {
  const { page, paths } = server;

  await t.test('the preview\'s Printer Setup: A5 two-sided reaches the cupsd', async () => {
    const popup = await openPreview(server, 1);
    const pages = () => popup.evaluate(() => fetch(
      `prevpages.cgi?CnxId=${document.body.dataset.cnxid}&DocId=1&PrnId=&LoadXML=false`).then((r) => r.json()));
    let info = await pages();
    assert.deepEqual([Math.round(info.widthPt), Math.round(info.heightPt)], [595, 842]);

    await popup.click('#printerSetup');
    await popup.waitForSelector('body.prnsetup #prnEditor[data-ready="true"]', { timeout: 15000 });
    await popup.click('#spPrinterSetup');
    const shown = await dialogShown(popup);
    assert.equal(shown.open, true);
    assert.ok(shown.media.options.includes('A5 (148 x 210 mm)'));
    assert.ok(shown.sides.options.includes('Two-sided, long edge'));
    await shot(popup, 'preview-dialog');
    await chooseA5TwoSided(popup);
    await popup.click('#btnSave');
    await popup.waitForSelector('body.preview[data-ready="true"]', { timeout: 15000 });
    info = await pages();
    assert.deepEqual([Math.round(info.widthPt), Math.round(info.heightPt)], [420, 595], 'laid out on A5');

    const before = new Set(readdirSync(cups.capture));
    await popup.click('#print');
    await popup.waitForSelector('#printDialog[open]');
    assert.equal(await popup.inputValue('#printer'), 'ZebSetup');
    const closed = popup.waitForEvent('close');
    await popup.click('#printOk');
    await closed;
    const options = await waitFor('the job at the cupsd', () => readdirSync(cups.capture)
      .find((f) => /^job-\d+\.options$/.test(f) && !before.has(f)
        && existsSync(join(cups.capture, f.replace('.options', '.pdf')))));
    const given = readFileSync(join(cups.capture, options), 'utf8').split(' ');
    assert.ok(given.includes('media=iso_a5_148x210mm'), given.join(' '));
    assert.ok(given.includes('sides=two-sided-long-edge'), given.join(' '));
    const pdf = readFileSync(join(cups.capture, options.replace('.options', '.pdf')), 'latin1');
    const box = /\/MediaBox \[\s*0 0 ([\d.]+) ([\d.]+)\s*\]/.exec(pdf);
    assert.ok(box, 'the PDF has a sheet');
    assert.deepEqual([Math.round(Number(box[1])), Math.round(Number(box[2]))], [420, 595]);
  });
  await t.test('the layout editor: the queue\'s papers and sides, stored with the layout', async () => {
    const editor = await openLayout(page, editLayout);
    assert.equal(await editor.textContent('#paper'), 'Paper: A4');
    const a4Lines = Number(await editor.getAttribute('#eLines', 'max'));
    await editor.click('#spPrinterSetup');
    const shown = await dialogShown(editor);
    assert.equal(shown.open, true);
    assert.deepEqual(shown.media.options, ['Printer default (A4 (210 x 297 mm))', 'A5 (148 x 210 mm)',
      'A4 (210 x 297 mm)', 'Letter (8.5 x 11 in)']);
    assert.deepEqual(shown.sides.options, ['Printer default (One-sided)', 'One-sided', 'Two-sided, long edge',
      'Two-sided, short edge']);
    assert.deepEqual(shown.source.options, ['Printer default', 'Auto', 'Tray 1', 'Manual']);
    assert.equal(shown.media.enabled && shown.sides.enabled, true);
    await shot(page, 'editor-dialog');
    await chooseA5TwoSided(editor);
    assert.equal(await editor.textContent('#setupSummary'), 'Setup: A5 (148 x 210 mm), Two-sided, long edge');
    const a5Lines = Number(await editor.getAttribute('#eLines', 'max'));
    assert.ok(a5Lines < a4Lines, `A5 holds fewer lines (${a5Lines} < ${a4Lines})`);
    await shot(page, 'editor-chosen');
    await editor.click('#btnSave');
    await mainShowing(page, 'listprnt');
    const item = `/PrinterLayouts/PrinterLayout[@Id="${editLayout}"]`;
    assert.equal(xpath(paths.printers, `${item}/PrinterSetup/@Media`), 'iso_a5_148x210mm');
    assert.equal(xpath(paths.printers, `${item}/PrinterSetup/@Sides`), 'two-sided-long-edge');
    assert.equal(xpath(paths.printers, `count(${item}/PrinterSetup/@MediaSource)`), '0');
    assert.equal(xpath(paths.printers, `count(/PrinterLayouts/PrinterLayout[@Id="${connLayout}"]/PrinterSetup)`), '0');
    assert.equal(schemaErrors(paths.printers, 'printerlayouts'), '');

    // Opened again: the choice is there; a raw queue offers nothing.
    const again = await openLayout(page, editLayout);
    assert.equal(await again.textContent('#paper'), 'Paper: A5');
    await again.click('#spPrinterSetup');
    let dialog = await dialogShown(again);
    assert.equal(dialog.media.chosen, 'A5 (148 x 210 mm)');
    assert.equal(dialog.sides.chosen, 'Two-sided, long edge');
    await again.click('#btnSetupCancel');
    await again.waitForSelector('#prnEditor[data-ready="true"]');
    await again.selectOption('#cbPrinter', 'ZebCap');
    await again.waitForFunction(() => document.getElementById('paper').textContent === 'Paper: A4'
      && document.getElementById('prnEditor').dataset.ready === 'true');
    await again.click('#spPrinterSetup');
    dialog = await dialogShown(again);
    assert.equal(dialog.none, true, 'says the queue offers no choices');
    assert.deepEqual(dialog.media.options, ['Printer default (A4 (210 x 297 mm))']);
    assert.deepEqual([dialog.media.enabled, dialog.sides.enabled, dialog.source.enabled], [false, false, false]);
    await shot(page, 'editor-raw-queue');
    await again.click('#btnSetupCancel');
  });
  // A new layout of the ZebSetup queue (A4) with Lines 50: its editor.
  const newLayoutOfFiftyLines = async () => {
    const main = page.frame({ name: 'mainscreen' });
    if (!main || !new URL(main.url()).pathname.endsWith('/listprnt')) {
      await page.frame({ name: 'contents' }).locator('a[href="listprnt"]').first().click();
    }
    const list = await mainShowing(page, 'listprnt');
    await list.locator('a.definenew').click();
    const editor = await mainShowing(page, 'editprnt');
    const ready = () => editor.waitForSelector('#prnEditor[data-ready="true"]');
    await ready();
    await editor.selectOption('#cbPrinter', 'ZebSetup');
    await editor.waitForFunction(() => document.getElementById('paper').textContent === 'Paper: A4');
    await ready();
    assert.ok(Number(await editor.getAttribute('#eLines', 'max')) >= 50, 'A4 holds 50 lines');
    await editor.fill('#eLines', '50');
    await editor.press('#eLines', 'Tab');
    await ready();
    return { editor, ready };
  };
  await t.test('a new layout: A5 in Printer Setup moves Lines 50 and says so', async () => {
    const { editor, ready } = await newLayoutOfFiftyLines();
    assert.equal(await editor.inputValue('#eLines'), '50');
    await editor.click('#spPrinterSetup');
    await editor.selectOption('#cbMedia', 'iso_a5_148x210mm');
    await editor.waitForFunction(() => document.getElementById('paper').textContent === 'Paper: A5');
    await ready();
    await editor.click('#btnSetupOk');
    await editor.waitForFunction(() => !document.getElementById('dlgPrinterSetup').open);
    await ready();
    const max = Number(await editor.getAttribute('#eLines', 'max'));
    assert.ok(max < 50, `A5 holds fewer lines (${max})`);
    assert.equal(await editor.inputValue('#eLines'), String(max));
    // The note as Chromium draws it: beside Lines, in view, with its text.
    const note = editor.locator('#eLinesNote');
    assert.equal(await note.innerText(),
      `Changed from 50 to ${max}: the page now holds at most ${max} lines`);
    const [noteBox, linesBox] = [await note.boundingBox(), await editor.locator('#eLines').boundingBox()];
    assert.ok(noteBox && noteBox.width > 100 && noteBox.height > 5, 'the note is drawn');
    assert.ok(Math.abs(noteBox.y - linesBox.y) < linesBox.height * 2, 'beside Lines');
    await shot(page, 'editor-a5-note');
  });
  await t.test('A5 tried in Printer Setup and left again moves neither Lines nor Columns', async () => {
    const { editor, ready } = await newLayoutOfFiftyLines();
    // What Chromium draws of the fields: values, the paper, the notes.
    const drawn = () => editor.evaluate(() => ({
      paper: document.getElementById('paper').innerText, lines: document.getElementById('eLines').value,
      cols: document.getElementById('eCols').value, linesNote: document.getElementById('eLinesNote').innerText,
    }));
    const before = await drawn();
    assert.deepEqual([before.paper, before.lines, before.linesNote], ['Paper: A4', '50', '']);
    const pick = async (media, paper) => {
      await editor.selectOption('#cbMedia', media);
      await editor.waitForFunction((p) => document.getElementById('paper').textContent === p, paper);
      await ready();
    };
    const cases = [
      ['Cancel', [['iso_a5_148x210mm', 'Paper: A5']], () => editor.click('#btnSetupCancel')],
      ['Esc', [['iso_a5_148x210mm', 'Paper: A5']], () => page.keyboard.press('Escape')],
      ['A5, then A4 and OK', [['iso_a5_148x210mm', 'Paper: A5'], ['iso_a4_210x297mm', 'Paper: A4']],
        () => editor.click('#btnSetupOk')],
    ];
    for (const [how, papers, close] of cases) {
      await editor.click('#spPrinterSetup');
      for (const [media, paper] of papers) await pick(media, paper);
      if (how === 'Cancel') await shot(page, 'editor-a5-before-cancel');
      await close();
      // The close measures the form again (ready is false until then).
      await editor.waitForFunction(() => !document.getElementById('dlgPrinterSetup').open);
      await ready();
      assert.deepEqual(await drawn(), before, `${how}: the fields as they were`);
    }
    await shot(page, 'editor-a5-cancelled');
  });

});
