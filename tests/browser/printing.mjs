// What the printing suites share: host print jobs in CP037 SCS for
// zebhost.py scripts and the scripted printer host, the reference printer
// layout and a printer profile on it, the private cupsd of
// tests/printing/cupsd_fixture.py, the printer page and its preview popup,
// and the golden-picture comparison.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { PNG } from 'pngjs';
import { children, startProcess, waitFor, xmlAttr } from './zebsrv.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const cupsdFixture = join(here, '..', 'printing', 'cupsd_fixture.py');
const zebhost = join(here, '..', 'hosts', 'zebhost.py');

// Upper-case letters, digits and blanks in CP037.
export const ebcdic = (text) => [...text].map((ch) => {
  const c = ch.charCodeAt(0);
  if (ch === ' ') return 0x40;
  if (c >= 0x30 && c <= 0x39) return 0xf0 + c - 0x30;
  if (ch >= 'A' && ch <= 'I') return 0xc1 + c - 0x41;
  if (ch >= 'J' && ch <= 'R') return 0xd1 + c - 0x4a;
  if (ch >= 'S' && ch <= 'Z') return 0xe2 + c - 0x53;
  throw new Error(`no EBCDIC for ${ch}`);
});
const hex = (bytes) => bytes.map((b) => b.toString(16).padStart(2, '0')).join('');

// A maker of SCS jobs for a zebhost.py script: each job is one SCS-DATA
// record (no response asked) of the lines, each ended by NL, then PRINT-EOJ;
// sequence numbers go on from job to job.
export function scsJobs() {
  let seq = 0;
  return (lines) => {
    const data = lines.flatMap((l) => [...ebcdic(l), 0x15]);
    const s1 = ++seq, s2 = ++seq;
    return [`sendh 01000000${s1.toString(16).padStart(2, '0')}${hex(data)}`,
      `sendh 08000000${s2.toString(16).padStart(2, '0')}`];
  };
}

// A PrinterLayout of printers.xml: A4 landscape, Courier New 8, Space 2,
// Lines 50, Columns 132, margins Left 1, Top 1.
export const referenceLayout = (id, name, printer) => ` <PrinterLayout Id="${id}" Name="${xmlAttr(name)}" Orientation="poLandscape" Printer="${xmlAttr(printer)}" Lines="50" Columns="132" Space="2" Owner="User" Url="printers.xml">
  <Font Name="Courier New" Size="8" Encoding="Occidental"/>
  <Margins Left="1" Right="0" Top="1" Bottom="0"/>
 </PrinterLayout>
`;

// A connection file of one printer profile "P3270" (TN3270E, LU PRT00001,
// HTML emulation) of the host on 127.0.0.1:port, printing with layoutId.
export const printerConnectionXml = (id, port, layoutId) => `<?xml version="1.0" encoding="UTF-8"?>
<Connections>
 <Connection Name="P3270" Kind="TN3270" Types="Printer" Id="${id}">
  <Host Address="127.0.0.1" Port="${port}" Extended="true"/>
  <PrinterTerminal Type="IBM-3287-1" LUName="PRT00001"/>
  <ConnPrefs PrinterLayout="${layoutId}" EmulationKind="HTML"/>
 </Connection>
</Connections>
`;

// Starts zebhost.py on a script (its lines) written to home/host.script;
// resolves to the port it listens on.
export async function startScriptHost(home, lines) {
  writeFileSync(join(home, 'host.script'), lines.join('\n'));
  const host = await startProcess('python3', ['-u', zebhost, 'script', join(home, 'host.script'), '--timeout', '900'],
    {}, (l) => l.length >= 1);
  return Number(host.lines[0]);
}

// Opens the printer connection of profile id from the start page of
// `server` (startConfigServer's answer) and shows the printer page (the
// emulator page of no display connection) in the main frame.
export async function openPrinterPage(server, id) {
  const start = server.page.frame({ name: 'mainscreen' });
  await start.waitForSelector('a.new[data-type="Printer"]');
  await start.locator(`a.new[data-cnx="${id}"][data-type="Printer"]`).click();
  // The start page lists the open connection.
  await start.waitForSelector('img[src*="ildelete"]', { timeout: 15000 });
  await start.goto(`${server.base}/emulator.cgi`);
}

// The printer page's frame.
export const printerFrame = (server) => waitFor('the printer page',
  () => server.page.frames().find((f) => /emulator\.cgi/i.test(f.url())));

// Opens the preview of document docId from the printer page's icon; the
// popup once its pages are known.
export async function openPreview(server, docId) {
  const frame = await printerFrame(server);
  await frame.waitForSelector(`[data-docid="${docId}"]`, { timeout: 15000 });
  const [popup] = await Promise.all([
    server.context.waitForEvent('page'),
    frame.locator(`img[data-act="preview"][data-docid="${docId}"]`).click(),
  ]);
  await popup.waitForSelector('body[data-ready]', { timeout: 15000 });
  assert.equal(await popup.getAttribute('body', 'data-ready'), 'true', await popup.textContent('#error'));
  return popup;
}

// Starts the private cupsd (queues ZebCap and ZebLetter, and ZebSetup with
// setupQueue) in dir; stopped with the test's other children.
export async function startCupsd(dir, { setupQueue = false } = {}) {
  const child = spawn('python3', [cupsdFixture, '--dir', dir, ...(setupQueue ? ['--setup-queue'] : [])],
    { stdio: ['pipe', 'pipe', 'inherit'] });
  children.push(child);
  const line = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('cupsd fixture did not start')), 60000);
    createInterface({ input: child.stdout }).once('line', (l) => { clearTimeout(timer); resolve(l); });
    child.once('exit', (code) => reject(new Error(`cupsd fixture exited with ${code}`)));
  });
  const answer = JSON.parse(line);
  return { child, server: answer.CUPS_SERVER, capture: answer.capture };
}

// Pixels off by more than 32 levels in any channel, as a share.
function offShare(a, b) {
  let off = 0;
  for (let i = 0; i < a.data.length; i += 4) {
    if (Math.abs(a.data[i] - b.data[i]) > 32 || Math.abs(a.data[i + 1] - b.data[i + 1]) > 32
      || Math.abs(a.data[i + 2] - b.data[i + 2]) > 32) off++;
  }
  return off / (a.width * a.height);
}

// The picture against its golden: at most 0.5 % of the pixels off by more
// than 32 levels. A failure leaves the picture in work as name.
// ZEB_UPDATE_GOLDEN=1 writes the golden again.
export function matchGolden(png, golden, work, name) {
  if (process.env.ZEB_UPDATE_GOLDEN === '1' || !existsSync(golden)) {
    mkdirSync(dirname(golden), { recursive: true });
    writeFileSync(golden, png);
    if (process.env.ZEB_UPDATE_GOLDEN !== '1') assert.fail(`no golden yet; written to ${golden}`);
    return;
  }
  const shown = PNG.sync.read(png);
  const wanted = PNG.sync.read(readFileSync(golden));
  assert.deepEqual([shown.width, shown.height], [wanted.width, wanted.height], 'the picture size');
  const share = offShare(shown, wanted);
  if (share > 0.005) writeFileSync(join(work, name), png);
  assert.ok(share <= 0.005, `${(share * 100).toFixed(2)} % of the pixels differ from the golden (see ${work})`);
}
