// A key's way from the browser to the host: the emulator widget (the control
// page) in headless Chromium on loopback, on the scripted TN3270 host
// (tests/hosts/zebhost.py) with the built-in 3270 keyboard map. PRESSES
// times F3 is pressed (Playwright keyboard.down, then up); the host answers
// each AID record with the logon screen again, and the next press waits for
// the widget to show that screen with the keyboard free.
//
// Each press is timed to the moment the host has read the AID record (its
// --verbose log line "> f3...", read from its standard error as it comes):
// - from the keyboard.down() call in this process (the same clock: this is
//   the whole way, Playwright's dispatch into the browser included);
// - from the keydown event in the widget's frame (event.timeStamp on the
//   page's clock), split at the widget's WebSocket send of the key message
//   (the browser's input dispatch and the widget's handler; then zebsrv, the
//   host link and the host's read).
// The page's epoch clock and this process's each count from an origin fixed
// when the process started, so they can differ by tens of ms: their offset
// is measured before and after the presses (round trips into the widget's
// frame that read both clocks) and the page's times are moved onto this
// process's clock; the offset and its uncertainty are printed.
//
// Prints the median and the 95th percentile of each against the targets.
// With --smoke, a few presses only check that the benchmark runs and that
// its figures are sane (exit status 1 when not); they assert no speed.
//
// usage: ZEBSRV=build/app/zebsrv node bench/kbd_keytohost.mjs [--presses 200] [--smoke]
// (needs tests/browser's npm packages and /usr/bin/chromium)
import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { createInterface } from 'node:readline';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

const here = dirname(fileURLToPath(import.meta.url));
const browserTests = new URL('../tests/browser/', import.meta.url);
const { launchBrowser, launchZebsrv, finishServers, children, privateHome } =
  await import(new URL('zebsrv.mjs', browserTests));
const { axUserFiles, windowOptions, openAx, fixtureScript, SIM_AX_ID } = await import(new URL('axemu.mjs', browserTests));

const zebhost = join(here, '..', 'tests', 'hosts', 'zebhost.py');

const { values: opt } = parseArgs({
  options: { presses: { type: 'string' }, smoke: { type: 'boolean', default: false } },
});
const smoke = opt.smoke;
const PRESSES = Number(opt.presses || (smoke ? 10 : 200));
const WARM = smoke ? 2 : 20;
if (!process.env.ZEBSRV || !(PRESSES > 0)) {
  console.error('usage: ZEBSRV=build/app/zebsrv node bench/kbd_keytohost.mjs [--presses N] [--smoke]');
  process.exit(2);
}
process.env.ZEB_WORK_DIR ||= tmpdir();

const pct = (values, p) => {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.max(0, Math.ceil(s.length * p) - 1))];
};
const now = () => performance.timeOrigin + performance.now();

// The scripted host: the logon screen, then each F3 answered with it again.
// Resolves { port, child, records } once it listens; records is the list of
// arrival times (epoch ms, this process's clock) of the AID records it read.
function startHost(home, total) {
  const logon = /^send (\S+)$/m.exec(fixtureScript('logon'))[1];
  const lines = ['mode tn3270', `send ${logon}`];
  for (let i = 0; i < total; i++) lines.push('expect f3....', `send ${logon}`);
  lines.push('quiet 30', '');
  const script = join(home, 'keytohost.script');
  writeFileSync(script, lines.join('\n'));
  const child = spawn('python3', ['-u', zebhost, 'script', script, '--verbose', '--timeout', '60',
    '--linger', '5', '--accept-timeout', '120'], { stdio: ['ignore', 'pipe', 'pipe'] });
  children.push(child);
  const records = [];
  let errors = '';
  createInterface({ input: child.stderr }).on('line', (line) => {
    const at = now();
    if (/^> f3[0-9a-f]{4}ffef$/.test(line)) records.push(at);
    else if (!/^[<>] /.test(line)) errors += `${line}\n`;
  });
  return new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once('line', (l) => resolve({ port: Number(l), child, records,
      errors: () => errors }));
    child.once('exit', (code) => reject(new Error(`the host exited with ${code}: ${errors}`)));
  });
}

// The widget frame's epoch clock minus this process's: of `rounds` round trips
// that read both, the shortest, with the page's reading taken at its middle.
// Returns { offset, uncertainty } (ms; the offset lies within +-uncertainty).
async function clockOffset(frame, rounds = 20) {
  let best = null;
  for (let k = 0; k < rounds; k++) {
    const t0 = now();
    const there = await frame.evaluate(() => performance.timeOrigin + performance.now());
    const t1 = now();
    if (!best || t1 - t0 < best.trip) best = { trip: t1 - t0, offset: there - (t0 + t1) / 2 };
  }
  return { offset: best.offset, uncertainty: best.trip / 2 };
}

// In every frame: the epoch times of the F3 key-downs the page saw, and of
// the key-down messages the widget sent.
const keyProbe = () => {
  window.__f3 = [];
  window.__sent = [];
  window.addEventListener('keydown', (ev) => {
    if (ev.code === 'F3' && !ev.repeat) window.__f3.push(performance.timeOrigin + ev.timeStamp);
  }, true);
  const send = WebSocket.prototype.send;
  WebSocket.prototype.send = function (data) {
    if (typeof data === 'string' && /"t":"key","d":1/.test(data)) window.__sent.push(performance.timeOrigin + performance.now());
    return send.call(this, data);
  };
};

async function main() {
  const home = privateHome('keytohost-');
  const total = WARM + PRESSES;
  const host = await startHost(home, total);
  const { env } = axUserFiles(home, [{ name: 'SIM-AX', id: SIM_AX_ID, port: host.port, extended: false }]);
  const server = await launchZebsrv(env);
  const browser = await launchBrowser();
  try {
    const context = await browser.newContext(windowOptions);
    await context.addInitScript(keyProbe);
    const page = await context.newPage();
    await page.goto(server.login);
    await page.goto(`${server.base}/index.htm`);
    const { frame } = await openAx(page, SIM_AX_ID, 'LOGON MENU', { timeout: 30000 });
    // The keyboard is the widget's, and the key set is in (F3 is swallowed).
    await frame.waitForFunction(() => document.activeElement?.classList.contains('nimbem-input'), null,
      { timeout: 10000 });
    const seq = () => frame.evaluate(() => Number(document.querySelector('#mainPanel .zeb-screen-text').dataset.seq));
    const free = (after) => frame.waitForFunction((n) => {
      const pre = document.querySelector('#mainPanel .zeb-screen-text');
      return Number(pre.dataset.seq) > n && pre.dataset.inhibit === '0';
    }, after, { timeout: 10000, polling: 1 });
    await frame.waitForTimeout(500);
    const before = await clockOffset(frame);
    const fromCall = [];
    const fromEvent = [];
    const pagePart = [];
    const serverPart = [];
    const raw = [];
    for (let i = 0; i < total; i++) {
      const shown = await seq();
      const got = host.records.length;
      const started = now();
      await page.keyboard.down('F3');
      await page.keyboard.up('F3');
      const deadline = Date.now() + 10000;
      while (host.records.length <= got && Date.now() < deadline) await new Promise((r) => setTimeout(r, 0));
      if (host.records.length <= got) throw new Error(`press ${i}: the host read no AID record ${host.errors()}`);
      const arrived = host.records[got];
      const [keydown, sent] = await frame.evaluate((n) => [window.__f3[n], window.__sent.at(-1)], i);
      if (i >= WARM) raw.push({ started, arrived, keydown, sent });
      await free(shown);
    }
    // The offset lay within each measurement's range at its end, and in
    // between during the presses: the span of both ranges.
    const after = await clockOffset(frame);
    const lo = Math.min(before.offset - before.uncertainty, after.offset - after.uncertainty);
    const hi = Math.max(before.offset + before.uncertainty, after.offset + after.uncertainty);
    const offset = (lo + hi) / 2;
    const uncertainty = (hi - lo) / 2;
    for (const { started, arrived, keydown, sent } of raw) {
      fromCall.push(arrived - started);
      fromEvent.push(arrived - (keydown - offset));
      pagePart.push(sent - keydown);
      serverPart.push(arrived - (sent - offset));
    }
    const row = (name, v, target) => console.log(`${name.padEnd(44)} median ${pct(v, 0.5).toFixed(2)} ms   `
      + `p95 ${pct(v, 0.95).toFixed(2)} ms   max ${Math.max(...v).toFixed(2)} ms   ${target}`);
    console.log(`Key to host: F3 -> AID record read by the scripted host, ${PRESSES} presses (${WARM} warm-up)`);
    const ms = ({ offset: o, uncertainty: u }) => `${o.toFixed(2)} +- ${u.toFixed(2)} ms`;
    console.log(`page clock - this process's clock: ${ms({ offset, uncertainty })} `
      + `(before the presses ${ms(before)}, after ${ms(after)})`);
    row('from Playwright keyboard.down()', fromCall, '(target median <= 5 ms, p95 <= 15 ms)');
    row('from the page\'s keydown event', fromEvent, '');
    row('  keydown event -> key message sent', pagePart, '');
    row('  key message sent -> host read it', serverPart, '');
    // The figures across the two clocks may be off by the offset's uncertainty.
    const within = (values, slack) => values.every((v) => Number.isFinite(v) && v > -(1 + slack) && v < 10000);
    const sane = within(fromCall, 0) && within(pagePart, 0) && within(fromEvent, uncertainty)
      && within(serverPart, uncertainty);
    if (!sane) {
      console.error('figures out of range');
      process.exitCode = 1;
    }
  } finally {
    const bad = await finishServers(browser);
    if (bad.length) {
      console.error(`zebsrv did not end cleanly: ${bad}`);
      process.exitCode = 1;
    }
  }
}

await main();
