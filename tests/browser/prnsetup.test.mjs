// The printer setup page beside a preview, in Chromium. A scripted TN3270E
// host sends a printer connection one 60-line job; a private cupsd has the
// queues ZebCap and ZebLetter. From the preview popup, "Printer Setup"
// shows the layout the preview uses (the connection's layout on ZebCap,
// landscape) with the printer layout fields; Portrait and Save bring the
// preview back laid out in portrait, and the connection keeps that layout;
// Landscape and Cancel bring it back unchanged. Lines beyond the sheet are
// marked and not posted.
//
// ZEB_SHOTS_DIR: pictures of the setup page for a person to look at.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { missingTools, privateHome, useBrowser } from './zebsrv.mjs';
import {
  scsJobs, referenceLayout, startCupsd, printerConnectionXml, startScriptHost, openPrinterPage, openPreview,
} from './printing.mjs';
import { startConfigServer } from './configpages.mjs';

const shots = process.env.ZEB_SHOTS_DIR;
const missing = missingTools('cupsd');
const browser = useBrowser({ skip: missing.length ? `${missing.join(', ')} missing` : false });

const profileId = '{00000000-5050-5050-5050-505050503271}';
const refLayout = '{00000000-4c41-5930-5554-000000000011}';

const printersXml = `<?xml version="1.0" encoding="UTF-8"?>
<PrinterLayouts default="${refLayout}">
${referenceLayout(refLayout, 'Reference', 'ZebCap')}</PrinterLayouts>
`;

let cups, server, home;

before(async () => {
  if (missing.length) return;
  home = privateHome('prnsetup-');
  cups = await startCupsd(join(home, 'cups'));
  process.env.CUPS_SERVER = cups.server;
  const job = scsJobs();
  const lines = Array.from({ length: 60 }, (_, i) => `LINE ${String(i + 1).padStart(3, '0')}`);
  const port = await startScriptHost(home,
    ['mode tn3270e', 'lu PRT00001', 'bind none', 'sleep 0.5', ...job(lines), 'quiet 900', '']);
  server = await startConfigServer(browser(), home,
    { connections: printerConnectionXml(profileId, port, refLayout), printers: printersXml });
  await openPrinterPage(server, profileId);
});

// The setup page in the popup, once its fields are measured.
async function openSetup(popup) {
  await popup.click('#printerSetup');
  await popup.waitForSelector('body.prnsetup #prnEditor[data-ready="true"]', { timeout: 15000 });
}

// The preview again, and the layout it shows (landscape or not).
async function previewBack(popup) {
  await popup.waitForSelector('body.preview[data-ready="true"]', { timeout: 15000 });
  await popup.waitForFunction(() => document.getElementById('pageImage').complete
    && document.getElementById('pageImage').naturalWidth > 0);
  return popup.evaluate(() => {
    const img = document.getElementById('pageImage');
    return img.naturalWidth > img.naturalHeight;
  });
}

const keptLayout = (popup) => popup.evaluate(async () => (await fetch(
  `getprnxml.cgi?CnxId=${document.body.dataset.cnxid}`)).text());

test('the printer setup page of a preview', { skip: missing.length ? `${missing.join(', ')} missing` : false, timeout: 120000 }, async (t) => {
  const popup = await openPreview(server, 1);
  assert.equal(await popup.isVisible('#printerSetup'), true);
  assert.equal(await previewBack(popup), true, 'the reference layout is landscape');

  await t.test('Setup shows the layout the preview uses; Portrait and Save lay it out again', async () => {
    await openSetup(popup);
    assert.equal(await popup.inputValue('#cbPrinter'), 'ZebCap');
    assert.equal(await popup.isChecked('#rbLandscape'), true);
    assert.equal(await popup.inputValue('#eLines'), '50');
    assert.equal(await popup.inputValue('#eMLeft'), '1');
    assert.equal(await popup.textContent('#paper'), 'Paper: A4');
    if (shots) {
      mkdirSync(shots, { recursive: true });
      await popup.screenshot({ path: join(shots, 'prnsetup-general.png') });
    }
    await popup.check('#rbPortrait');
    await popup.waitForSelector('#prnEditor[data-ready="true"]');
    await popup.click('#btnSave');
    assert.equal(await previewBack(popup), false, 'laid out in portrait');
    assert.match(await keptLayout(popup), /Orientation="poPortrait"/);
  });

  await t.test('Cancel leaves the layout as it was; Lines beyond the sheet are not posted', async () => {
    await openSetup(popup);
    assert.equal(await popup.isChecked('#rbPortrait'), true, 'the layout kept for the connection');
    await popup.check('#rbLandscape');
    await popup.waitForSelector('#prnEditor[data-ready="true"]');
    await popup.click('#btnCancel');
    assert.equal(await previewBack(popup), false);
    assert.match(await keptLayout(popup), /Orientation="poPortrait"/);

    await openSetup(popup);
    await popup.fill('#eLines', '999');
    await popup.press('#eLines', 'Tab');
    await popup.waitForSelector('#eLines[aria-invalid="true"]');
    const before = await keptLayout(popup);
    await popup.click('#btnSave');
    await popup.waitForFunction(() => /Lines must be between 0 and \d+/.test(
      document.getElementById('prnError').textContent));
    assert.equal(await popup.evaluate(() => document.body.classList.contains('prnsetup')), true);
    assert.equal(await keptLayout(popup), before);
    await popup.close();
  });
});
