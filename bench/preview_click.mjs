// The print preview as a user meets it, in headless Chromium on loopback: a
// scripted TN3270E host sends a printer connection a 500-line report (10
// pages with the reference layout: A4 landscape, Courier New 8, Lines 50,
// Columns 132); then
//   - click: RUNS times, the preview icon clicked on the printer page, timed
//     from the click to the popup's first page picture loaded (the popup is
//     closed between runs);
//   - prevpages.cgi for the 10-page document, timed in the page (fetch, RUNS
//     times);
//   - prevpage.cgi: a page's first picture at 1152 px and the same picture
//     again (kept by the preview), timed in the page.
// Prints median and p95 of each against the targets.
//
// usage: ZEBSRV=build/app/zebsrv node bench/preview_click.mjs [RUNS]
// (needs tests/browser's npm packages and /usr/bin/chromium)
import { mkdtempSync, writeFileSync, rmSync, chmodSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { tmpdir } from 'node:os';
import { fileURLToPath } from 'node:url';
import { startProcess, children, launchBrowser, stopServers } from '../tests/browser/zebsrv.mjs';
import { startConfigServer } from '../tests/browser/configpages.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const zebhost = join(here, '..', 'tests', 'hosts', 'zebhost.py');
const runs = Number(process.argv[2] || 20);
const profileId = '{00000000-5050-5050-5050-505050509999}';
const layoutId = '{00000000-4c41-5930-5554-000000009999}';

const ebcdic = (s) => [...s].map((ch) => {
  const c = ch.charCodeAt(0);
  if (ch === ' ') return 0x40;
  if (c >= 0x30 && c <= 0x39) return 0xf0 + c - 0x30;
  if (ch <= 'I') return 0xc1 + c - 65;
  if (ch <= 'R') return 0xd1 + c - 74;
  return 0xe2 + c - 83;
});
const hex = (bytes) => Buffer.from(bytes).toString('hex');

function hostScript() {
  const data = [];
  for (let i = 1; i <= 500; i++) {
    let line = `LINE ${String(i).padStart(5, '0')} `;
    while (line.length < 132) line += String.fromCharCode(65 + ((line.length * 7 + i) % 26));
    data.push(...ebcdic(line), 0x15);
  }
  return ['mode tn3270e', 'lu PRT00001', 'bind none', 'sleep 0.3', `sendh 0100000001${hex(data)}`,
    'sendh 0800000002', 'quiet 900', ''].join('\n');
}

const connections = (port) => `<?xml version="1.0" encoding="UTF-8"?>
<Connections>
 <Connection Name="P3270" Kind="TN3270" Types="Printer" Id="${profileId}">
  <Host Address="127.0.0.1" Port="${port}" Extended="true"/>
  <PrinterTerminal Type="IBM-3287-1" LUName="PRT00001"/>
  <ConnPrefs PrinterLayout="${layoutId}" EmulationKind="HTML"/>
 </Connection>
</Connections>
`;
const printers = `<?xml version="1.0" encoding="UTF-8"?>
<PrinterLayouts default="${layoutId}">
 <PrinterLayout Id="${layoutId}" Name="Reference" Orientation="poLandscape" Printer="Download PDF" Lines="50" Columns="132" Space="2" Owner="User" Url="printers.xml">
  <Font Name="Courier New" Size="8" Encoding="Occidental"/>
  <Margins Left="1" Right="0" Top="1" Bottom="0"/>
 </PrinterLayout>
</PrinterLayouts>
`;

const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const at = (q) => s[Math.min(s.length - 1, Math.ceil(q * s.length) - 1)];
  return { median: at(0.5), p95: at(0.95) };
};
const row = (name, xs, target) => {
  const { median, p95 } = stats(xs);
  console.log(`${name.padEnd(34)} median ${median.toFixed(1).padStart(7)} ms   p95 ${p95.toFixed(1).padStart(7)} ms   target ${target}`);
};

const home = mkdtempSync(join(process.env.ZEB_WORK_DIR || tmpdir(), 'preview-bench-'));
chmodSync(home, 0o700);
let browser;
try {
  writeFileSync(join(home, 'host.script'), hostScript());
  const host = await startProcess('python3', ['-u', zebhost, 'script', join(home, 'host.script'), '--timeout', '900'],
    {}, (l) => l.length >= 1);
  browser = await launchBrowser();
  const server = await startConfigServer(browser, home, { connections: connections(Number(host.lines[0])), printers });
  const start = server.page.frame({ name: 'mainscreen' });
  await start.waitForSelector('a.new[data-type="Printer"]');
  await start.locator(`a.new[data-cnx="${profileId}"][data-type="Printer"]`).click();
  await start.waitForSelector('img[src*="ildelete"]', { timeout: 15000 });
  await start.goto(`${server.base}/emulator.cgi`);
  const frame = server.page.frame({ name: 'mainscreen' });
  await frame.waitForSelector('img[data-act="preview"][data-docid="1"]', { timeout: 20000 });

  const clicks = [];
  for (let i = 0; i < runs; i++) {
    const t0 = Date.now();
    const [popup] = await Promise.all([
      server.context.waitForEvent('page'),
      frame.locator('img[data-act="preview"][data-docid="1"]').click(),
    ]);
    await popup.waitForFunction(() => {
      const img = document.getElementById('pageImage');
      return img && img.getAttribute('src') && img.complete && img.naturalWidth > 0;
    }, null, { polling: 'raf', timeout: 20000 });
    clicks.push(Date.now() - t0);
    if (await popup.textContent('#pageLabel') !== 'Page 1 of 10') throw new Error('not 10 pages');
    await popup.close();
  }

  const inPage = await frame.evaluate(async (n) => {
    const cnx = document.querySelector('[data-cnxid]').dataset.cnxid;
    const time = async (url) => {
      const t0 = performance.now();
      const r = await fetch(url, { cache: 'no-store' });
      await r.arrayBuffer();
      if (!r.ok) throw new Error(`${url}: ${r.status}`);
      return performance.now() - t0;
    };
    const pages = [], first = [], cached = [];
    for (let i = 0; i < n; i++) pages.push(await time(`prevpages.cgi?CnxId=${cnx}&DocId=1&PrnId=&LoadXML=false`));
    for (let i = 0; i < n; i++) {
      const pv = (await (await fetch(`prevpages.cgi?CnxId=${cnx}&DocId=1&PrnId=&LoadXML=false`)).json()).pv;
      first.push(await time(`prevpage.cgi?pv=${pv}&page=${1 + (i % 10)}&width=1152`));
      cached.push(await time(`prevpage.cgi?pv=${pv}&page=${1 + (i % 10)}&width=1152`));
    }
    return { pages, first, cached };
  }, runs);

  if (process.env.PREVIEW_BENCH_CURL) {
    const cookie = (await server.context.cookies()).map((c) => `${c.name}=${c.value}`).join('; ');
    const pv = await frame.evaluate(async () => (await (await fetch(`prevpages.cgi?CnxId=${document.querySelector('[data-cnxid]').dataset.cnxid}&DocId=1&PrnId=&LoadXML=false`)).json()).pv);
    const { execFileSync } = await import('node:child_process');
    for (const url of [`prevpage.cgi?pv=${pv}&page=1&width=1152`, `prevpage.cgi?pv=${pv}&page=1&width=1152`, 'scripts/preview.js']) {
      console.log(url, execFileSync('curl', ['-s', '-o', '/dev/null', '-w', '%{time_starttransfer} %{time_total} %{size_download}', '-H', `Cookie: ${cookie}`, '-H', 'Sec-Fetch-Site: same-origin', `${server.base}/${url}`], { encoding: 'utf8' }));
    }
  }
  console.log(`print preview, ${runs} runs each (HTTP figures include the loopback round trip)`);
  row('click to first page picture', clicks, '<= 1000 ms at p95');
  row('prevpages.cgi, 10 pages', inPage.pages, '<= 150 ms');
  row('prevpage.cgi, first PNG 1152 px', inPage.first, '<= 80 ms');
  row('prevpage.cgi, the same PNG again', inPage.cached, '<= 2 ms');
} finally {
  if (browser) await browser.close();
  await stopServers();
  for (const c of children) c.kill('SIGKILL');
  rmSync(home, { recursive: true, force: true });
}
