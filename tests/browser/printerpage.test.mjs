// The printer page in Chromium. Three printer connections: two of the
// TN3270E profile "P3270" (a scripted host that sends a job each time the
// test leaves a cue file, and serves the second connection only after the
// first) and one of the TN5250E profile "P5250" (the scripted IBM i
// printer host). A private cupsd takes the prints on its ZebCap queue.
//
// Checked: the three entries and their states, a picture of the page
// against its golden, documents appearing without a user action, ids never
// given twice, direct printing, the print and close icons (a refusing queue's
// reason on the page, the document kept, Refresh in the frameset), cross-site
// requests refused, the document text refused as markup, a "Download
// PDF" layout that downloads the document as a PDF, and the tool bar's
// refresh button in the emulation frameset.
//
// ZEB_SHOTS_DIR: pictures of the page for a person to look at.
// ZEB_UPDATE_GOLDEN=1 makes the golden picture again.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startProcess, missingTools, privateHome, useBrowser, children, xmlAttr, exited, waitFor, sleep } from './zebsrv.mjs';
import { scsJobs, referenceLayout, startCupsd, matchGolden } from './printing.mjs';
import { startConfigServer, accessLines } from './configpages.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const hosts = join(here, '..', 'hosts');
const golden = join(here, 'golden', 'printer-page.png');
const shots = process.env.ZEB_SHOTS_DIR;
const missing = missingTools('cupsd', 'pdftotext');
const browser = useBrowser({ skip: missing.length ? `${missing.join(', ')} missing` : false });

const id3270 = '{00000000-5052-4e54-0000-000000003270}';
const id5250 = '{00000000-5052-4e54-0000-000000005250}';
const idPdf = '{00000000-5052-4e54-0000-000000000bdf}';
const idRefresh = '{00000000-5052-4e54-0000-00000000f5e5}';
const capLayout = '{00000000-4c41-5930-5554-00000000ca90}';
const pdfLayout = '{00000000-4c41-5930-5554-00000000bdf0}';

// ---- Host jobs: CP037 SCS lines, one SCS-DATA record and a PRINT-EOJ.
const job = scsJobs();

const profile = (name, kind, id, port, lu, layout) => ` <Connection Name="${xmlAttr(name)}" Kind="${kind}" Types="Printer" Id="${id}">
  <Host Address="127.0.0.1" Port="${port}" Extended="true"/>
  <PrinterTerminal LUName="${lu}"/>
  <ConnPrefs PrinterLayout="${layout}" EmulationKind="HTML"/>
 </Connection>
`;
const connections = (items) => `<?xml version="1.0" encoding="UTF-8"?>\n<Connections>\n${items.join('')}</Connections>\n`;
const layout = referenceLayout;
const printersXml = `<?xml version="1.0" encoding="UTF-8"?>
<PrinterLayouts default="${capLayout}">
${layout(capLayout, 'ZebCap', 'ZebCap')}${layout(pdfLayout, 'Download PDF', 'Download PDF')}</PrinterLayouts>
`;

// ---- Fixtures.
let cups; // { server, capture }
let home;


const captured = () => (existsSync(cups.capture) ? readdirSync(cups.capture).filter((f) => /^job-\d+\.pdf$/.test(f)).sort() : []);

// The entries of the page: name, device line, state and document ids.
const entries = (page) => page.$$eval('div.printer', (divs) => divs.map((d) => ({
  cnx: Number(d.dataset.cnxid),
  title: d.querySelector('h3').textContent.replace(/\s+/g, ' ').trim(),
  state: d.querySelector('.state').textContent.trim(),
  empty: !!d.querySelector('.empty') && d.querySelector('.empty').textContent,
  direct: !!d.querySelector('input[data-act="direct"]'),
  docs: [...d.querySelectorAll('td.job')].map((td) => td.textContent.replace(/\s+/g, ' ').trim()),
})));


const shot = async (page, name) => {
  const png = await page.screenshot();
  if (shots) {
    mkdirSync(shots, { recursive: true });
    writeFileSync(join(shots, `${name}.png`), png);
  }
  return png;
};

before(async () => {
  if (missing.length) return;
  home = privateHome('printerpage-');
  cups = await startCupsd(join(home, 'cups'));
  process.env.CUPS_SERVER = cups.server;
});

test('the printer page: entries, arriving documents, printing, closing, refusals', { skip: !!missing.length }, async () => {
  const cue = (n) => join(home, `cue${n}`);
  writeFileSync(join(home, 'p3270.script'), ['mode tn3270e', 'lu PRT00001', 'bind none',
    `waitfor ${cue(1)}`, ...job(['FIRST JOB']), `waitfor ${cue(2)}`, ...job(['SECOND JOB']),
    `waitfor ${cue(3)}`, ...job(['THIRD JOB']), `waitfor ${cue(4)}`, ...job(['DIRECT JOB']),
    'quiet 900', ''].join('\n'));
  const host3270 = await startProcess('python3', ['-u', join(hosts, 'zebhost.py'), 'script',
    join(home, 'p3270.script'), '--connections', '2', '--timeout', '900'], {}, (l) => l.length >= 1);
  writeFileSync(join(home, 'p5250.script'), 'printer\nstartup I902\nquiet 900\n');
  const host5250 = await startProcess('python3', ['-u', join(hosts, 'tn5250_host.py'),
    join(home, 'p5250.script'), '--linger', '0', '--timeout', '900'], {}, (l) => l.length >= 1);
  const server = await startConfigServer(browser(), home, {
    connections: connections([
      profile('P3270', 'TN3270', id3270, Number(host3270.lines[0]), 'PRT00001', capLayout),
      profile('P5250', 'TN5250', id5250, Number(host5250.lines[0]), 'PRT01', capLayout),
    ]),
    printers: printersXml,
  });
  const { page, base } = server;
  page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
  // Two connections of P3270 and one of P5250 (CnxId 1, 2, 3). A profile
  // opens one printer per LU; the second is a duplicate of the first.
  const open = async (path) => assert.equal((await page.goto(`${base}/${path}`)).status(), 200);
  await open(`startcnxs?Op=new&CnxId=${encodeURIComponent(id3270)}&ConType=Printer`);
  await open('startcnxs?Op=dupl&SessionID=1');
  await open(`startcnxs?Op=new&CnxId=${encodeURIComponent(id5250)}&ConType=Printer`);
  await page.goto(`${base}/emulator.cgi`);
  // Every connection reaches its host (the second of P3270 waits in the
  // host's queue: it serves one connection at a time).
  await waitFor('both hosts connected', async () => {
    await page.reload();
    const e = await entries(page);
    return e.length === 3 && e.every((x) => x.state === 'connected');
  });
  let list = await entries(page);
  assert.deepEqual(list.map((e) => e.title), ['P3270 - (Dev. Name: PRT00001)', 'P3270 (2) - (Dev. Name: PRT00001)',
    'P5250 - (Dev. Name: PRT01)']);
  assert.deepEqual(list.map((e) => e.state), ['connected', 'connected', 'connected']);
  for (const e of list) assert.equal(e.empty, 'The queue is empty, waitting for new documents...');
  matchGolden(await shot(page, 'printer-page'), golden, home, 'printer-page.png');

  // A host job appears without a user action (the page polls every 2 s).
  const docsOf = async (cnx) => (await entries(page)).find((e) => e.cnx === cnx).docs;
  const arrive = async (n, text) => {
    const t0 = Date.now();
    writeFileSync(cue(n), '');
    await page.waitForFunction((t) => document.body.textContent.includes(t), text, { timeout: 15000 });
    return Date.now() - t0;
  };
  const ms = await arrive(1, 'PRT00001\\ Document 1');
  console.log(`document 1 listed ${ms} ms after the cue`);
  // The host serves whichever of the two P3270 connections reached it
  // first.
  const served = (await entries(page)).find((e) => e.docs.length).cnx;
  assert.ok(served === 1 || served === 2);
  assert.deepEqual(await docsOf(served), ['PRT00001\\ Document 1']);
  await shot(page, 'printer-page-document');
  // Job 2; delete 1; job 3: ids 2 and 3, never 1 again.
  await arrive(2, 'Document 2');
  await Promise.all([page.waitForNavigation(), page.click(`img[data-act="delete"][data-cnxid="${served}"][data-docid="1"]`)]);
  await page.waitForFunction((id) => !document.getElementById(id), `mpr_${served}_1`);
  await arrive(3, 'Document 3');
  assert.deepEqual(await docsOf(served), ['PRT00001\\ Document 2', 'PRT00001\\ Document 3']);

  // Send Directly To Printer: the next job lands in ZebCap, no new entry.
  const before = captured().length;
  await page.click(`input[data-act="direct"][data-cnxid="${served}"]`);
  await waitFor('the switch on', async () => {
    await page.reload();
    return page.isChecked(`input[data-act="direct"][data-cnxid="${served}"]`);
  });
  writeFileSync(cue(4), '');
  await waitFor('the direct print', () => captured().length === before + 1, 20000);
  await sleep(2500); // a poll round: no entry comes
  assert.deepEqual(await docsOf(served), ['PRT00001\\ Document 2', 'PRT00001\\ Document 3']);
  await page.click(`input[data-act="direct"][data-cnxid="${served}"]`);
  await waitFor('the switch off', async () => {
    await page.reload();
    return !(await page.isChecked(`input[data-act="direct"][data-cnxid="${served}"]`));
  });

  // Print icon on a queue that refuses jobs: the page stays and says why
  // under the entry's documents, nothing is printed and the document stays.
  execFileSync('cupsreject', ['ZebCap'], { env: process.env });
  try {
    await page.click(`img[data-act="print"][data-cnxid="${served}"][data-docid="2"]`);
    const reason = page.locator(`#prn_${served} p.error`);
    await reason.waitFor({ timeout: 20000 });
    assert.equal(await reason.innerText(), 'Document 2 was not printed. There was an error writing to the printer: '
      + 'Destination "ZebCap" is not accepting jobs.');
    await shot(page, 'printer-page-refused');
  } finally {
    execFileSync('cupsaccept', ['ZebCap'], { env: process.env });
  }
  assert.match(page.url(), /\/emulator\.cgi(\?|$)/, "still the printer page");
  assert.equal(captured().length, before + 1);
  assert.deepEqual(await docsOf(served), ['PRT00001\\ Document 2', 'PRT00001\\ Document 3']);

  // Print icon: a capture file, and the entry goes.
  await Promise.all([page.waitForNavigation(), page.click(`img[data-act="print"][data-cnxid="${served}"][data-docid="2"]`)]);
  await waitFor('the print', () => captured().length === before + 2, 20000);
  await page.waitForURL(/emulator\.cgi/);
  await waitFor('document 2 gone', async () => !(await docsOf(served)).includes('PRT00001\\ Document 2'));

  // Requests from a page of another origin (another loopback port) are
  // refused: nothing printed, deleted or switched.
  const other = createServer((req, res) => {
    res.setHeader('Content-Type', 'text/html');
    res.end(`<!DOCTYPE html><img src="${base}/print.cgi?CnxId=${served}&DocId=3">
<img src="${base}/editdoclist.cgi?Op=Delete&CnxId=${served}&DocId=3"><img src="${base}/getprinterid.cgi?CnxId=${served}">`);
  });
  await new Promise((r) => other.listen(0, '127.0.0.1', r));
  // The answers are read from the access log (the browser blocks the
  // pages a picture gets). zebsrv writes that log up to a second late: the
  // count starts once the print above is in it.
  await waitFor('the print logged', () => accessLines(server.logDir).some((l) => / \/print\.cgi\S* 200/.test(l)));
  const linesBefore = accessLines(server.logDir).length;
  const foreign = await server.context.newPage();
  let settled = 0;
  foreign.on('requestfinished', (r) => { if (r.url().startsWith(base)) settled++; });
  foreign.on('requestfailed', (r) => { if (r.url().startsWith(base)) settled++; });
  await foreign.goto(`http://127.0.0.1:${other.address().port}/`);
  await waitFor('three answers', () => settled >= 3);
  // The printer page's own status poll may answer meanwhile: it is the one
  // request here that succeeds, and only for the status. The access log is
  // written a moment after the answers.
  const logged = () => accessLines(server.logDir).slice(linesBefore).map((l) => l.split(' ').slice(1, 4))
    .filter((h) => /^\/(print|editdoclist|getprinterid)\.cgi/.test(h[1]));
  await waitFor('three answers logged', () => logged().filter((h) => h[2] !== '200').length >= 3);
  const hits = logged();
  const refused = hits.filter((h) => h[2] === '403');
  assert.deepEqual(refused.map((h) => h[1]).sort(), ['/editdoclist.cgi', '/getprinterid.cgi', '/print.cgi'],
    JSON.stringify(hits));
  for (const h of hits) assert.ok(h[2] === '403' || (h[1] === '/getprinterid.cgi' && h[2] === '200'), h.join(' '));
  await foreign.close();
  other.close();
  const printed = captured().length;
  await page.reload();
  assert.deepEqual(await docsOf(served), ['PRT00001\\ Document 3']);
  assert.equal(await page.isChecked(`input[data-act="direct"][data-cnxid="${served}"]`), false);
  assert.equal(captured().length, printed);

  // The document text of a hostile id: 400 plain text, no markup.
  const answer = await page.request.get(`${base}/getdoctext.cgi?CnxId=1&DocId=%3Cscript%3E`);
  assert.equal(answer.status(), 400);
  assert.match(answer.headers()['content-type'], /^text\/plain/);
  assert.ok(!(await answer.text()).includes('<'));

  // Close icon of the 5250 entry: its host sees the connection end.
  await page.goto(`${base}/emulator.cgi`);
  await page.click('img[data-act="close"][data-cnxid="3"]');
  assert.ok(await exited(host5250.child, 10000), 'the TN5250 host saw the close');
  await page.goto(`${base}/emulator.cgi`);
  assert.deepEqual((await entries(page)).map((e) => e.cnx), [1, 2]);
});

test('a "Download PDF" layout downloads the document under the connection\'s name', { skip: !!missing.length }, async () => {
  const script = join(home, 'pdf.script');
  writeFileSync(script, ['mode tn3270e', 'lu PRT00009', 'bind none', 'sleep 0.5',
    ...job(['DOWNLOADED REPORT', 'SECOND LINE']), 'quiet 900', ''].join('\n'));
  const host = await startProcess('python3', ['-u', join(hosts, 'zebhost.py'), 'script', script,
    '--timeout', '900'], {}, (l) => l.length >= 1);
  const server = await startConfigServer(browser(), privateHome('printerpdf-'), {
    connections: connections([profile('Größe Drucker €', 'TN3270', idPdf, Number(host.lines[0]), 'PRT00009', pdfLayout)]),
    printers: printersXml,
  });
  const { page, base } = server;
  await page.goto(`${base}/startcnxs?Op=new&CnxId=${encodeURIComponent(idPdf)}&ConType=Printer`);
  await page.goto(`${base}/emulator.cgi`);
  await page.waitForSelector('#mpr_1_1', { timeout: 15000 });
  const [entry] = await entries(page);
  assert.equal(entry.direct, false, 'no "Send Directly To Printer" box');
  await shot(page, 'printer-page-download');
  // Other answers' names: the plain filename without a filename*, or with
  // one that does not read. Asked before the print: the page reloads itself
  // once the printed document leaves its list.
  const names = await page.evaluate(() => [
    'attachment; filename="P3270-1.pdf"',
    'attachment; filename=plain.pdf',
    'attachment; filename="fallback.pdf"; filename*=UTF-8\'\'%FF%FE.pdf',
    "attachment; filename*=iso-8859-1'en'%E4rger.pdf; filename=\"x.pdf\"",
    'attachment',
  ].map((h) => ZebAnswers.fileName(new Response('', { headers: { 'Content-Disposition': h } }), 'Document.pdf')));
  assert.deepEqual(names, ['P3270-1.pdf', 'plain.pdf', 'fallback.pdf', 'ärger.pdf', 'Document.pdf']);
  const [download] = await Promise.all([
    page.waitForEvent('download'),
    page.click('img[data-act="print"][data-cnxid="1"][data-docid="1"]'),
  ]);
  // The name of the answer's filename* (RFC 6266), not its ASCII stand-in.
  assert.equal(download.suggestedFilename(), 'Größe Drucker €-1.pdf');
  const file = join(home, 'downloaded.pdf');
  await download.saveAs(file);
  assert.equal(readFileSync(file).subarray(0, 4).toString(), '%PDF');
  const text = execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
  assert.deepEqual(text.split(/[\n\f]/).map((l) => l.trim()).filter(Boolean), ['DOWNLOADED REPORT', 'SECOND LINE']);
  // The entry goes with the next poll.
  await page.waitForFunction(() => !document.getElementById('mpr_1_1'), null, { timeout: 15000 });
});

test('the tool bar\'s refresh button shows the documents that came since the page was built', { skip: !!missing.length }, async () => {
  const home2 = privateHome('printerrefresh-');
  const cue = join(home2, 'cue');
  const script = join(home2, 'refresh.script');
  writeFileSync(script, ['mode tn3270e', 'lu PRT00007', 'bind none', `waitfor ${cue}`,
    ...job(['REFRESHED REPORT']), 'quiet 900', ''].join('\n'));
  const host = await startProcess('python3', ['-u', join(hosts, 'zebhost.py'), 'script', script,
    '--timeout', '900'], {}, (l) => l.length >= 1);
  const server = await startConfigServer(browser(), home2, {
    connections: connections([profile('P3270', 'TN3270', idRefresh, Number(host.lines[0]), 'PRT00007', capLayout)]),
    printers: printersXml,
  });
  const { page, base, context } = server;
  // The printer page's own poll is stopped: only the button brings news.
  await context.addInitScript(() => {
    if (/\/emulator\.cgi$/.test(location.pathname)) window.setInterval = () => 0;
  });
  await page.goto(`${base}/startcnxs?Op=new&CnxId=${encodeURIComponent(idRefresh)}&ConType=Printer`);
  await page.goto(`${base}/emulation.cgi`);
  const bar = page.frame({ name: 'toolbar' });
  const button = bar.locator('#tbRefresh');
  await button.waitFor({ state: 'visible' });
  assert.equal(await bar.locator('#toolbarScreen').isVisible(), false, 'the printer tool bar only');
  assert.equal(await button.getAttribute('aria-label'), 'Refresh: the documents the printers have now');
  assert.equal(await bar.locator('#tbRefresh img').evaluate((i) => i.complete && i.naturalWidth), 22);
  const main = () => page.frame({ name: 'mainscreen' });
  const refresh = async () => {
    const loaded = page.waitForEvent('framenavigated', { predicate: (f) => f.name() === 'mainscreen' });
    await button.click();
    await loaded;
    await main().waitForLoadState('load');
    return entries(main());
  };
  // The state comes with a click too.
  await waitFor('the printer connected', async () => (await refresh())[0]?.state === 'connected');
  let [entry] = await entries(main());
  assert.equal(entry.empty, 'The queue is empty, waitting for new documents...');
  await shot(page, 'printer-refresh-empty');

  // A job arrives; the server has it (its state count moved on) while the
  // page still shows the empty queue.
  const count = await main().evaluate(() => document.forms.ZebForm.hSID.value);
  writeFileSync(cue, '');
  await waitFor('the job at the server', () => main().evaluate((since) => new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve(img.naturalWidth === 2);
    img.onerror = () => resolve(false);
    img.src = `getprinterid.cgi?time=${Date.now()}&Since=${since}`;
  }), count), 15000);
  [entry] = await entries(main());
  assert.deepEqual(entry.docs, [], 'nothing but the button reloads the page');
  [entry] = await refresh();
  assert.deepEqual(entry.docs, ['PRT00007\\ Document 1']);
  assert.ok(await main().locator('#mpr_1_1').isVisible());
  await shot(page, 'printer-refresh-document');

  // Printed to a queue that refuses jobs: the reason stands under the
  // documents of the entry, drawn, and the document stays; Refresh gives the
  // page again, and the print goes through once the queue accepts.
  const print = () => main().click('img[data-act="print"][data-cnxid="1"][data-docid="1"]');
  execFileSync('cupsreject', ['ZebCap'], { env: process.env });
  try {
    await print();
    const reason = main().locator('#prn_1 p.error');
    await reason.waitFor({ timeout: 20000 });
    assert.equal(await reason.innerText(), 'Document 1 was not printed. There was an error writing to the printer: '
      + 'Destination "ZebCap" is not accepting jobs.');
    const box = await reason.boundingBox();
    const jobs = await main().locator('#prn_1 table.jobs').boundingBox();
    assert.ok(box && jobs && box.height >= 10 && box.width > 300 && box.y >= jobs.y + jobs.height,
      `the reason is drawn under the documents: ${JSON.stringify({ box, jobs })}`);
    assert.equal(await reason.evaluate((p) => {
      const r = p.getBoundingClientRect();
      return document.elementFromPoint(r.x + 10, r.y + r.height / 2) === p && getComputedStyle(p).color;
    }), 'rgb(170, 17, 17)', 'nothing covers the reason; it is red');
    [entry] = await entries(main());
    assert.deepEqual(entry.docs, ['PRT00007\\ Document 1']);
    await shot(page, 'printer-refused');
  } finally {
    execFileSync('cupsaccept', ['ZebCap'], { env: process.env });
  }
  [entry] = await refresh();
  assert.deepEqual(entry.docs, ['PRT00007\\ Document 1']);
  assert.equal(await main().locator('p.error').count(), 0);
  const printed = page.waitForEvent('framenavigated', { predicate: (f) => f.name() === 'mainscreen' });
  await print();
  await printed;
  await main().waitForLoadState('load');
  [entry] = await entries(main());
  assert.deepEqual(entry.docs, []);
  host.child.kill('SIGTERM');
});
