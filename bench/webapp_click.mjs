// Click to screen: from the click on a profile's "display" link on the start
// page to the emulation page's <pre> being visible with the host's screen,
// over RUNS runs (default 20) in headless Chromium against a scripted
// TN3270E host. Each run starts its own host, zebsrv and browser context; one
// unmeasured run warms the browser first.
//
// Both instants are taken inside the browser on the same clock
// (performance.timeOrigin + performance.now()): the click by a capturing
// listener on the start page, the screen by an animation-frame check in the
// emulator page (the first frame in which the <pre> holding the screen text
// has a layout box). The tab's sessionStorage carries them across the page
// loads.
//
// usage: ZEBSRV=build/app/zebsrv node bench/webapp_click.mjs [RUNS]
import { mkdtempSync, writeFileSync, rmSync, chmodSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { tmpdir } from 'node:os';
import { fileURLToPath } from 'node:url';
import { startProcess, children, startZebsrv, launchBrowser, connectionsXml } from '../tests/browser/zebsrv.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, '..');
const zebhost = join(root, 'tests', 'hosts', 'zebhost.py');
const runs = Number(process.argv[2] || 20);
const id = '{00000001-1111-1111-1111-111111111111}';
const text = 'LOGON MENU';

// 3270 data stream pieces: Erase/Write with a keyboard restore, a protected
// title at row 1 and an input field at row 3.
const ebcdic = (s) => Buffer.from([...s].map((c) => (c === ' ' ? 0x40
  : c >= 'A' && c <= 'I' ? 0xC1 + c.charCodeAt(0) - 65
    : c >= 'J' && c <= 'R' ? 0xD1 + c.charCodeAt(0) - 74
      : 0xE2 + c.charCodeAt(0) - 83))).toString('hex').toUpperCase();
const screen = `F5C3114040 1D60${ebcdic(text)} 11C2E6 1D40 13 11C26F 1D60`.replace(/ /g, '');

const probe = `(() => {
  document.addEventListener('click', (e) => {
    if (e.target.closest && e.target.closest('a.new'))
      sessionStorage.setItem('zebClickAt', String(performance.timeOrigin + performance.now()));
  }, true);
  if (!/emulator\\.cgi/.test(location.pathname)) return;
  const check = () => {
    const pre = document.querySelector('pre');
    if (pre && pre.textContent.includes(${JSON.stringify(text)}) && pre.getClientRects().length) {
      if (!sessionStorage.getItem('zebPreAt'))
        sessionStorage.setItem('zebPreAt', String(performance.timeOrigin + performance.now()));
      return;
    }
    requestAnimationFrame(check);
  };
  requestAnimationFrame(check);
})();`;

async function once(browser) {
  const home = mkdtempSync(join(process.env.ZEB_WORK_DIR || tmpdir(), 'zebclick-'));
  chmodSync(home, 0o700);
  writeFileSync(join(home, 'host.script'), `mode tn3270e\nsend ${screen}\n`);
  const first = children.length;
  try {
    const host = await startProcess('python3', ['-u', zebhost, 'script', join(home, 'host.script'),
      '--linger', '30'], {}, (l) => l.length >= 1);
    const port = Number(host.lines[0]);
    const connections = connectionsXml([{ name: 'SIM-E', id, port, extended: true }]);
    const { page, context } = await startZebsrv(browser, home, connections);
    await context.addInitScript(probe);
    // The start page was loaded before the probe existed: load it again.
    await page.reload();
    const start = page.frame({ name: 'mainscreen' });
    const link = start.locator(`a.new[data-cnx="${id}"][data-type="Screen"]`);
    await link.waitFor();
    await link.click();
    const at = await page.waitForFunction(() => {
      const a = sessionStorage.getItem('zebClickAt');
      const b = sessionStorage.getItem('zebPreAt');
      return a && b ? Number(b) - Number(a) : null;
    }, null, { timeout: 10000, polling: 20 });
    const ms = await at.jsonValue();
    await context.close();
    return ms;
  } finally {
    for (const child of children.slice(first)) child.kill('SIGKILL');
    rmSync(home, { recursive: true, force: true });
  }
}

const browser = await launchBrowser();
try {
  const warm = await once(browser);
  const times = [];
  for (let i = 0; i < runs; i++) times.push(await once(browser));
  const sorted = [...times].sort((a, b) => a - b);
  const at = (p) => sorted[Math.min(sorted.length - 1, Math.ceil(sorted.length * p) - 1)];
  console.log(`click to screen over ${runs} runs (warm-up run ${warm.toFixed(1)} ms): ` +
    `median ${at(0.5).toFixed(1)} ms, p95 ${at(0.95).toFixed(1)} ms, max ${sorted.at(-1).toFixed(1)} ms`);
  console.log(`runs: ${times.map((t) => t.toFixed(1)).join(' ')}`);
} finally {
  await browser.close();
}
