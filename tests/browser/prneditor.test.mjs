// The printer layout editor in Chromium against a zebsrv on the private
// cupsd (queues ZebCap, A4, and ZebLetter, Letter):
// - "Define new Local Printer" lists the queues; ZebCap shows "Paper: A4",
//   landscape with "DejaVu Sans Mono" 10 sets the up-down maxima to what the
//   server measured, portrait gives more lines and fewer columns; the
//   General tab matches its golden picture;
// - a margin typed as 1,234 shows 1.23; Save stores Left="1.23" in a file
//   that passes the schema;
// - a hand-made layout with Lines 500 opens with the field marked "Lines
//   must be between 0 and N"; Save posts nothing until the value is fixed.
// - Columns typed while the answer to a change of Lines is on its way (that
//   answer held until then) keep what was typed, and the note of an earlier
//   move leaves; the server then measures the typed value in its own turn.
//   Columns mended while the answer to a value too wide is on its way get
//   no mark from that answer.
// With ZEB_SHOTS_DIR set, the pages are saved there as pictures;
// ZEB_UPDATE_GOLDEN=1 makes the golden picture again.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { finishServers, launchBrowser, privateHome } from './zebsrv.mjs';
import { here, schemaErrors, settled, sha256, startConfigServer, xpath } from './configpages.mjs';
import { matchGolden, startCupsd } from './printing.mjs';

const HUGE = '{E1000000-0000-0000-0000-000000000001}';
const PRINTERS = `<?xml version="1.0" encoding="UTF-8"?>
<PrinterLayouts>
 <PrinterLayout Name="Huge" Id="${HUGE}" Orientation="poLandscape" Printer="ZebCap" Lines="500" Columns="100" Space="2">
  <Font Name="DejaVu Sans Mono" Size="10"/><Margins Left="0" Right="0" Top="0" Bottom="0"/>
 </PrinterLayout>
</PrinterLayouts>
`;
const shots = process.env.ZEB_SHOTS_DIR;
const golden = join(here, 'golden', 'prneditor-general.png');

let browser, home, server;

before(async () => {
  browser = await launchBrowser();
  home = privateHome('prneditor-');
  const cups = await startCupsd(join(home, 'cups'));
  process.env.CUPS_SERVER = cups.server;
  server = await startConfigServer(browser, home, { printers: PRINTERS });
});

after(async () => {
  assert.deepEqual(await finishServers(browser), [], 'zebsrv ends cleanly');
});

async function shot(page, name) {
  const png = await page.screenshot();
  if (shots) {
    mkdirSync(shots, { recursive: true });
    await page.screenshot({ path: join(shots, `prneditor-${name}.png`) });
  }
  return png;
}

async function mainShowing(page, name) {
  for (let i = 0; i < 150; i++) {
    const main = page.frame({ name: 'mainscreen' });
    if (main && new URL(main.url()).pathname.endsWith(`/${name}`)) {
      await settled(main);
      return main;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`${name} did not show`);
}

async function showList(page) {
  const main = page.frame({ name: 'mainscreen' });
  // A save has brought the list back already: no second load to race with.
  if (main && new URL(main.url()).pathname.endsWith('/listprnt')) return mainShowing(page, 'listprnt');
  await page.frame({ name: 'contents' }).locator('a[href="listprnt"]').first().click();
  return mainShowing(page, 'listprnt');
}

// The editor once its last metrics answer is shown.
async function ready(frame) {
  await frame.waitForSelector('#prnEditor[data-ready="true"]');
  return frame;
}

// An action that sends the form to be measured (the editor marks itself
// not ready at once), then the editor once the answer is shown.
async function change(frame, action) {
  await action();
  return ready(frame);
}

const maxima = (frame) => frame.evaluate(() => ({
  lines: Number(document.getElementById('eLines').max),
  cols: Number(document.getElementById('eCols').max),
}));

test('the printer layout editor on CUPS queues', async (t) => {
  const { page, paths } = server;

  await t.test('a new layout: the queues, their paper and maxima, a margin of 1,234', async () => {
    const list = await showList(page);
    await list.locator('a.definenew').click();
    const editor = await ready(await mainShowing(page, 'editprnt'));
    const printers = await editor.$$eval('#cbPrinter option', (os) => os.map((o) => o.value));
    for (const name of ['ZebCap', 'ZebLetter', 'Download PDF']) assert.ok(printers.includes(name), name);
    await change(editor, () => editor.selectOption('#cbPrinter', 'ZebCap'));
    await change(editor, () => editor.check('#rbLandscape'));
    await editor.click('#tab2');
    await change(editor, () => editor.selectOption('#cbFont', 'DejaVu Sans Mono'));
    await change(editor, () => editor.selectOption('#cbFontSize', '10'));
    assert.equal(await editor.textContent('#paper'), 'Paper: A4');
    const landscape = await maxima(editor);
    // The page's maxima are the server's measure of the same form.
    const measured = await editor.evaluate(async () => {
      const p = new URLSearchParams({ cbPrinter: 'ZebCap', Orientation: 'poLandscape',
        cbFont: 'DejaVu Sans Mono', cbFontSize: '10', eLineSpacing: '0', eLines: '0', eCols: '0' });
      for (const id of ['eLineSpacing', 'eMLeft', 'eMRight', 'eMTop', 'eMBottom'])
        p.set(id, document.getElementById(id).value);
      return (await fetch('prnmetrics.cgi', { method: 'POST', body: p })).json();
    });
    assert.deepEqual(landscape, { lines: measured.maxLines, cols: measured.maxCols });
    // The sample is drawn in the chosen face and size.
    const sample = await editor.$eval('#lbTest', (e) => [getComputedStyle(e).fontFamily,
      getComputedStyle(e).fontSize]);
    assert.match(sample[0], /DejaVu Sans Mono/);
    assert.ok(Math.abs(parseFloat(sample[1]) - (10 * 96) / 72) < 0.01, sample[1]);
    await shot(page, 'font');

    await editor.click('#tab0');
    await settled(editor);
    matchGolden(await shot(page, 'general'), golden, home, 'prneditor-general.png');

    await change(editor, () => editor.check('#rbPortrait'));
    const portrait = await maxima(editor);
    assert.ok(portrait.lines > landscape.lines, JSON.stringify({ portrait, landscape }));
    assert.ok(portrait.cols < landscape.cols, JSON.stringify({ portrait, landscape }));
    // Lines still fit and stay; Columns no longer do: they move to the new
    // maximum, and the note beside them says so.
    assert.equal(await editor.inputValue('#eLines'), String(landscape.lines));
    assert.equal(await editor.inputValue('#eCols'), String(portrait.cols));
    assert.match(await editor.textContent('#eColsNote'), new RegExp(`to ${portrait.cols}`));
    assert.equal(await editor.textContent('#eLinesNote'), '');

    await editor.click('#tab1');
    await editor.fill('#eMLeft', '1,234');
    await change(editor, () => editor.press('#eMLeft', 'Tab'));
    assert.equal(await editor.inputValue('#eMLeft'), '1.23');
    await shot(page, 'margins');

    await editor.fill('#PRNNAME', 'Office A4');
    await editor.click('#btnSave');
    await showingList(page);
    assert.equal(schemaErrors(paths.printers, 'printerlayouts'), '');
    const item = '/PrinterLayouts/PrinterLayout[@Name="Office A4"]';
    assert.equal(xpath(paths.printers, `${item}/Margins/@Left`), '1.23');
    assert.equal(xpath(paths.printers, `${item}/@Printer`), 'ZebCap');
    assert.equal(xpath(paths.printers, `${item}/@Orientation`), 'poPortrait');
    assert.equal(xpath(paths.printers, `${item}/@Lines`), String(landscape.lines));
    assert.equal(xpath(paths.printers, `${item}/Font/@Name`), 'DejaVu Sans Mono');
    assert.equal(xpath(paths.printers, `${item}/Font/@Size`), '10');
  });

  await t.test('Lines 500 opens marked and is saved only once fixed', async () => {
    const list = await showList(page);
    await list.locator(`tr.item[data-id="${HUGE}"] [data-act="edit"]`).click();
    const editor = await ready(await mainShowing(page, 'editprnt'));
    const max = (await maxima(editor)).lines;
    const message = `Lines must be between 0 and ${max}`;
    assert.equal(await editor.inputValue('#eLines'), '500');
    assert.equal(await editor.getAttribute('#eLines', 'aria-invalid'), 'true');
    assert.equal(await editor.textContent('#eLinesError'), message);
    await shot(page, 'marked');
    const before = sha256(paths.printers);
    await editor.click('#btnSave');
    assert.equal(await editor.textContent('#prnError'), message);
    // The click has run its course in the page and the form was not posted
    // (a post sets the request type to the save action): nothing can reach
    // the file later.
    assert.equal(await editor.evaluate(() => document.forms.frmEdit.elements.rqType.value), 'none', 'no post');
    assert.equal(sha256(paths.printers), before, 'nothing stored');

    await editor.fill('#eLines', String(max));
    await change(editor, () => editor.press('#eLines', 'Tab'));
    assert.equal(await editor.getAttribute('#eLines', 'aria-invalid'), null);
    await editor.click('#btnSave');
    await showingList(page);
    assert.equal(xpath(paths.printers, `/PrinterLayouts/PrinterLayout[@Id="${HUGE}"]/@Lines`), String(max));
    assert.equal(schemaErrors(paths.printers, 'printerlayouts'), '');
  });
});

// Holds the first request to prnmetrics.cgi whose form `match`es: `held`
// resolves to its route once it is sent; `stop` lets every later one pass.
async function holdMetrics(page, match) {
  let take;
  const held = new Promise((resolve) => { take = resolve; });
  const handler = (route) => {
    const form = new URLSearchParams(route.request().postData() || '');
    if (take && match(form)) {
      take(route);
      take = null;
    } else {
      route.continue();
    }
  };
  await page.route('**/prnmetrics.cgi', handler);
  return { held, stop: () => page.unroute('**/prnmetrics.cgi', handler) };
}

test('Columns typed while an answer is on its way', async () => {
  const { page } = server;
  const list = await showList(page);
  await list.locator('a.definenew').click();
  const editor = await ready(await mainShowing(page, 'editprnt'));
  await change(editor, () => editor.selectOption('#cbPrinter', 'ZebCap'));
  // What Chromium draws of Lines and Columns: values, notes, marks.
  const drawn = () => editor.evaluate(() => {
    const text = (id) => document.getElementById(id).innerText;
    return { lines: document.getElementById('eLines').value, cols: document.getElementById('eCols').value,
      linesNote: text('eLinesNote'), colsNote: text('eColsNote'), colsError: text('eColsError') };
  });
  // The editor's pause after a keystroke runs on a clock the test holds, so
  // that the user is still typing in Columns when the held answer arrives.
  await page.clock.install();

  const cases = [
    // [Lines, Columns typed (from the portrait maximum), the mark it gets]
    ['50', (max) => max - 7, () => ''],
    ['40', (max) => max + 9, (max) => `Cols must be between 0 and ${max}`],
  ];
  for (const [lines, typedOf, markOf] of cases) {
    // Columns at the landscape maximum, then portrait: they move to the
    // portrait maximum, and the note beside them says so.
    await change(editor, () => editor.check('#rbLandscape'));
    const wide = (await maxima(editor)).cols;
    await editor.fill('#eCols', String(wide));
    await change(editor, () => editor.press('#eCols', 'Tab'));
    await change(editor, () => editor.check('#rbPortrait'));
    const max = (await maxima(editor)).cols;
    assert.ok(max < wide, JSON.stringify({ max, wide }));
    const moved = `Changed from ${wide} to ${max}: the page now holds at most ${max} columns`;
    assert.equal((await drawn()).colsNote, moved);
    const typed = String(typedOf(max));

    // Lines, then Columns at once: leaving Lines sends the form with the old
    // Columns, whose answer comes while Columns is still being typed.
    const hold = await holdMetrics(page, (form) => form.get('eLines') === lines);
    await page.clock.pauseAt((await editor.evaluate(() => Date.now())) + 1000);
    try {
      await editor.fill('#eLines', lines);
      await editor.fill('#eCols', typed);
      const route = await hold.held;
      assert.equal(new URLSearchParams(route.request().postData()).get('eCols'), String(max));
      await change(editor, () => route.continue());
      assert.deepEqual(await drawn(), { lines, cols: typed, linesNote: '', colsNote: '', colsError: '' },
        `${typed}: kept while typed`);
      if (lines === '50') await shot(page, 'typed-columns');
      // Tab: the typed value is measured in its own turn.
      await change(editor, () => editor.press('#eCols', 'Tab'));
    } finally {
      await hold.stop();
      await page.clock.resume();
    }
    assert.deepEqual(await drawn(), { lines, cols: typed, linesNote: '', colsNote: '', colsError: markOf(max) },
      `${typed}: measured`);
    await shot(page, `typed-columns-${lines}`);
  }

  // Columns too wide, left (its answer held), then mended at once: the
  // held answer's mark is about the value replaced, and is not drawn.
  const max = (await maxima(editor)).cols;
  await editor.fill('#eCols', String(max - 7));
  await change(editor, () => editor.press('#eCols', 'Tab'));
  const wrong = String(max + 3);
  const hold = await holdMetrics(page, (form) => form.get('eCols') === wrong);
  await page.clock.pauseAt((await editor.evaluate(() => Date.now())) + 1000);
  try {
    await editor.fill('#eCols', wrong);
    await editor.press('#eCols', 'Tab');
    const route = await hold.held;
    await editor.fill('#eCols', String(max - 5));
    await change(editor, () => route.continue());
    assert.equal((await drawn()).colsError, '', 'no mark from the answer to the replaced value');
    await change(editor, () => editor.press('#eCols', 'Tab'));
  } finally {
    await hold.stop();
    await page.clock.resume();
  }
  assert.deepEqual(await drawn(), { lines: '40', cols: String(max - 5), linesNote: '', colsNote: '', colsError: '' });
  await shot(page, 'typed-columns-mended');
});

// After a save the list page comes back in the main frame.
async function showingList(page) {
  for (let i = 0; i < 150; i++) {
    const main = page.frame({ name: 'mainscreen' });
    if (main && new URL(main.url()).pathname.endsWith('/listprnt')) {
      await settled(main);
      return main;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  const text = readFileSync(server.paths.printers, 'utf8');
  throw new Error(`the list did not come back; printers.xml:\n${text}`);
}
