// Shared pieces of the emulator-widget browser tests (the control page):
// a zebsrv whose user has the display profiles "SIM-AX" (TN3270 on a
// scripted host, no EmulationKind, so the display link opens the widget
// page) and "AX5250" (TN5250 on the scripted TN5250 host) with the base
// screen layouts and keyboard maps; opening the display link; the widget's
// text mirror, status panels and canvas pixels; the WebSocket frames the
// page sends and receives; the scripted hosts.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { userInfo } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { PNG } from 'pngjs';
import { startProcess, zebsrvEnv, launchZebsrv, xmlAttr, recordDialogs, sleep, until } from './zebsrv.mjs';

export { sleep, until };
import { folderKey } from './configpages.mjs';

const here = dirname(fileURLToPath(import.meta.url));
export const hostsDir = join(here, '..', 'hosts');
export const fixtureScreens = join(here, '..', 'webapp', 'fixture_screens.py');
const web = join(here, '..', '..', 'web');

export const SIM_AX_ID = '{A7E30000-0000-4000-8000-000000003270}';
export const AX5250_ID = '{A7E30000-0000-4000-8000-000000005250}';
export const CLASSIC_ID = '{CC3A666D-F63D-451E-86C1-1256E0F5FEA8}';
export const WINDOWS_GUI_ID = '{94D5753E-758E-44C6-920B-74B9AE098634}';


// The browser window of every widget test: a fixed viewport at one device
// pixel per CSS pixel, so that screenshots map 1:1 onto the canvas.
export const windowOptions = { viewport: { width: 1280, height: 800 }, deviceScaleFactor: 1 };

// A connection file of display profiles whose emulation is the widget (no
// EmulationKind): one per { name, kind, id, port, type, extended, address }.
export function axConnectionsXml(profiles) {
  const a = (v) => xmlAttr(String(v));
  const one = ({ name, kind = 'TN3270', id, port, type, extended, address = '127.0.0.1', socks }) => {
    const term = type || (kind === 'TN5250' ? 'IBM-3179-2' : 'IBM-3278-2-E');
    const ext = extended === undefined ? '' : ` Extended="${!!extended}"`;
    const proxy = socks ? `\n  <Socks Version="svSocks4A" Address="127.0.0.1" Port="${a(socks)}"/>` : '';
    return ` <Connection Name="${a(name)}" Kind="${kind}" Types="Screen" Id="${a(id)}">
  <Host Address="${a(address)}" Port="${a(port)}"${ext}/>${proxy}
  <DisplayTerminal Type="${a(term)}"/>
 </Connection>
`;
  };
  return `<?xml version="1.0" encoding="UTF-8"?>\n<Connections>\n${profiles.map(one).join('')}</Connections>\n`;
}

// Every frame of every WebSocket the page opens: { sockets: [{ url, sent,
// received, closed }], sent(t), received(t), last(t) }; each entry of sent and
// received is { at (Date.now()), msg (parsed JSON, or null), raw }. A frame
// that joins messages (a JSON array) gives an entry for each, raw being the
// whole frame.
export function captureSockets(page) {
  const sockets = [];
  page.on('websocket', (ws) => {
    const s = { url: ws.url(), sent: [], received: [], closed: false };
    sockets.push(s);
    const parse = (raw) => { try { return JSON.parse(raw); } catch (e) { return null; } };
    ws.on('framesent', (f) => s.sent.push({ at: Date.now(), msg: parse(f.payload), raw: String(f.payload) }));
    ws.on('framereceived', (f) => {
      const at = Date.now();
      const raw = String(f.payload);
      const msg = parse(raw);
      for (const m of Array.isArray(msg) ? msg : [msg]) s.received.push({ at, msg: m, raw });
    });
    ws.on('close', () => { s.closed = true; });
  });
  const all = (dir, t) => sockets.flatMap((s) => s[dir]).filter((e) => !t || (e.msg && e.msg.t === t));
  return {
    sockets,
    sent: (t) => all('sent', t),
    received: (t) => all('received', t),
    // The newest message of type t the page received (its msg), or null.
    last: (t) => { const r = all('received', t); return r.length ? r[r.length - 1].msg : null; },
  };
}

// The environment of a zebsrv whose user owns the connection file of
// `profiles` (see axConnectionsXml) and copies of the base screen layouts and
// keyboard maps, with the given SessionTimeout (minutes): { env, userDir }.
export function axUserFiles(home, profiles, { iniLines = '', sessionTimeout = 30 } = {}) {
  const { env, config } = zebsrvEnv(home, iniLines);
  const userDir = join(config, folderKey(userInfo().username));
  mkdirSync(userDir, { recursive: true, mode: 0o700 });
  writeFileSync(join(config, 'globals.xml'), `<?xml version="1.0" encoding="UTF-8"?>
<Globals>
 <ConfigFile FileType="Connections" Url="connections.xml" Owner="User"/>
 <ConfigFile FileType="ScreenLayouts" Url="screens.xml" Owner="User"/>
 <ConfigFile FileType="PrinterLayouts" Url="printers.xml" Owner="User"/>
 <ConfigFile FileType="KeyboardMaps" Url="keyboards.xml" Owner="User"/>
 <ConfigFile FileType="Macros" Url="macros.xml" Owner="User"/>
 <ConnPrefs ShowSplash="false" SessionTimeout="${sessionTimeout}"/>
</Globals>
`);
  writeFileSync(join(userDir, 'connections.xml'), axConnectionsXml(profiles));
  writeFileSync(join(userDir, 'screens.xml'), readFileSync(join(web, 'basescrn.xml')));
  writeFileSync(join(userDir, 'keyboards.xml'), readFileSync(join(web, 'basekbmap.xml')));
  return { env, userDir };
}

// A zebsrv whose user owns the connection file of `profiles` (see
// axConnectionsXml) and copies of the base screen layouts and keyboard maps,
// and a logged-in page on index.htm whose WebSocket frames are captured.
// Returns { page, context, base, dialogs, ws, userDir, logDir, child }.
export async function startAx(browser, home, profiles, { iniLines = '', contextOptions = {} } = {}) {
  const { env, userDir } = axUserFiles(home, profiles, { iniLines });
  const server = await launchZebsrv(env);
  return {
    ...(await axLogin(browser, server, contextOptions)), base: server.base, userDir, child: server.child,
    logDir: join(env.XDG_STATE_HOME, 'zebsrv', 'log'),
  };
}

// A page of a new browser context (contextOptions over windowOptions)
// logged in to `server` (launchZebsrv's answer) and on index.htm, its
// WebSocket frames captured and its dialogs recorded: { page, context, ws,
// dialogs }.
export async function axLogin(browser, server, contextOptions = {}) {
  const context = await browser.newContext({ ...windowOptions, ...contextOptions });
  const page = await context.newPage();
  const ws = captureSockets(page);
  const dialogs = recordDialogs(page);
  await page.goto(server.login);
  await page.goto(`${server.base}/index.htm`);
  return { page, context, ws, dialogs };
}

// Another page of the same browser context (the same browser session) on
// index.htm, with its WebSocket frames captured: { page, ws, dialogs }.
export async function newAxPage(ax) {
  const page = await ax.context.newPage();
  const ws = captureSockets(page);
  const dialogs = recordDialogs(page);
  await page.goto(`${ax.base}/index.htm`);
  return { page, ws, dialogs };
}

// The canvas area the widget reported last ({ w, h } of its newest attach
// or resize), and the font metrics it measured last.
export function lastArea(ws) {
  const m = ws.sent().filter((e) => e.msg && (e.msg.t === 'attach' || e.msg.t === 'resize'));
  return m.length ? { w: m[m.length - 1].msg.w, h: m[m.length - 1].msg.h, at: m[m.length - 1].at } : null;
}
export function lastMetrics(ws) {
  const m = ws.sent().filter((e) => e.msg && (e.msg.t === 'metrics' || (e.msg.t === 'attach' && e.msg.metrics)));
  if (!m.length) return null;
  const msg = m[m.length - 1].msg;
  return msg.t === 'metrics' ? msg : msg.metrics;
}

// A round trip through the server from the widget page in `frame`. The
// server takes a page's messages one after the other and the page takes the
// server's in order, so once the page has handled the answer to a message
// sent now, the server has handled everything the page sent before it and the
// page shows what the server sent back for that. The message is a property
// set to the value it has (AxBorderStyle, which only the page uses), answered
// by a result alone. With `whole`, the page first asks for the whole screen
// again (resync, as after losing its canvas): the layout, a full frame, the
// caret, selection, status and state as they are now, also what the server
// still held back (a lock not yet shown, frames waiting for acks). Returns the
// layout the page has then.
export async function roundTrip(frame, { whole = false } = {}) {
  const answered = await frame.evaluate((resync) => new Promise((resolve) => {
    const c = window.NimbEm;
    const id = c.nextId++;
    const timer = setTimeout(() => resolve(false), 10000);
    const done = (ok) => { clearTimeout(timer); resolve(ok); };
    c.calls.set(id, { resolve: () => done(true), reject: () => done(false) });
    if (resync) c.link.send({ t: 'resync' });
    if (!c.link.send({ t: 'set', id, p: 'AxBorderStyle', v: c.AxBorderStyle })) c.settle(id, false, 'not sent');
  }), whole);
  assert.ok(answered, `the server answers the page${whole ? ' (resync)' : ''}`);
  return frame.evaluate(() => window.NimbEm.view.layout);
}

// The layout the server has for the widget's area and metrics as they are
// now. The widget measures the face a layout names (once per face) and
// reports it, which makes the server fit again: once the face of the page's
// newest layout is the one measured, a round trip gives the server's layout
// for both (returned).
export async function settledLayout(frame) {
  const measured = await until(() => frame.evaluate(() => {
    const v = window.NimbEm.view;
    const family = v.layout && v.layout.font && v.layout.font.family;
    return !!v.layout && (!family || family.toLowerCase() === v.measuredFamily.toLowerCase());
  }), 5000);
  assert.ok(measured, 'the widget measured the face of its layout');
  return roundTrip(frame, { whole: true });
}

// Sizes the page's viewport so that the widget reports a canvas area of
// w x h, waits for the layout the server answers it with, and returns the
// layout settled for that area (settledLayout).
export async function sizeCanvas(page, ws, w, h) {
  for (let i = 0; i < 5; i++) {
    const area = await until(() => lastArea(ws), 5000);
    if (area.w === w && area.h === h) break;
    const vp = page.viewportSize();
    await page.setViewportSize({ width: vp.width + w - area.w, height: vp.height + h - area.h });
    await until(() => { const a = lastArea(ws); return a.w !== area.w || a.h !== area.h; }, 3000);
  }
  const area = lastArea(ws);
  assert.deepEqual([area.w, area.h], [w, h], 'the canvas area the widget reports');
  const got = await until(() => ws.received('layout').filter((e) => e.at >= area.at).pop(), 5000);
  assert.ok(got, `a layout after the resize to ${w} x ${h}`);
  return settledLayout(axFrame(page));
}

// The emulation frame (mainscreen) once it is the widget page, or null.
export function axFrame(page) {
  const main = page.frame({ name: 'mainscreen' });
  return main && /emulator\.cgi/.test(main.url()) ? main : null;
}

// The widget's text mirror: { seq, cursor: [row, col] (1-based), inhibit,
// rows }, or null while the page has none.
export async function mirror(frame) {
  try {
    return await frame.evaluate(() => {
      const pre = document.querySelector('#mainPanel .zeb-screen-text');
      if (!pre) return null;
      return {
        seq: Number(pre.dataset.seq), cursor: pre.dataset.cursor.split(',').map(Number),
        inhibit: pre.dataset.inhibit, rows: pre.textContent.split('\n'),
      };
    });
  } catch (e) {
    return null;  // the frame navigates
  }
}

// The five status panels' texts, or null while the page has none.
export async function panels(frame) {
  try {
    return await frame.evaluate(() => {
      const out = [...document.querySelectorAll('#mainPanel output[data-panel]')];
      return out.length ? out.map((o) => o.value) : null;
    });
  } catch (e) {
    return null;
  }
}

// Polls the page's main frame until check(mirror, panels) holds; returns
// { frame, mirror, panels } then. Fails after `timeout` ms with the last view.
export async function waitScreen(page, check, { timeout = 10000, what = 'the screen' } = {}) {
  const deadline = Date.now() + timeout;
  let last = null;
  for (;;) {
    const frame = axFrame(page);
    if (frame) {
      const m = await mirror(frame);
      const p = m ? await panels(frame) : null;
      if (m && p) {
        last = { m, p };
        if (check(m, p)) return { frame, mirror: m, panels: p };
      }
    }
    if (Date.now() > deadline) {
      throw new Error(`${what} did not show within ${timeout} ms; last mirror `
        + `${last ? `seq ${last.m.seq} cursor ${last.m.cursor} inhibit ${last.m.inhibit} panels `
          + `${JSON.stringify(last.p)}\n${last.m.rows.join('\n')}` : 'none'}`);
    }
    await sleep(20);
  }
}

// The mirror shows a frame newer than `seq` (a data-seq change).
export const waitSeqAfter = (page, seq, opts) => waitScreen(page, (m) => m.seq > seq, opts);

// Clicks the display link of profile `id` on the start page and waits for
// the widget page to paint a screen whose mirror holds `text`. Returns
// { frame, mirror, panels }.
export async function openAx(page, id, text, { timeout = 15000 } = {}) {
  const start = page.frame({ name: 'mainscreen' });
  await start.waitForSelector('a.new', { timeout: 10000 });
  await start.locator(`a.new[data-cnx="${id}"][data-type="Screen"]`).click();
  return waitScreen(page, (m) => m.seq > 0 && m.rows.some((r) => r.includes(text)),
    { timeout, what: `a screen with "${text}"` });
}

// Records in the widget page, with performance.now() times, every change of
// the status panels, the mirror (text and data attributes) and every
// keydown that reaches the page: window.__axLog = [{ at, kind: 'status' |
// 'mirror' | 'key', ... }]. Read it with axLog(frame).
export function installProbe(frame) {
  return frame.evaluate(() => {
    const log = [];
    window.__axLog = log;
    const pre = document.querySelector('#mainPanel .zeb-screen-text');
    const outs = [...document.querySelectorAll('#mainPanel output[data-panel]')];
    const snapStatus = () => log.push({ at: performance.now(), kind: 'status', p: outs.map((o) => o.value) });
    const snapMirror = () => log.push({
      at: performance.now(), kind: 'mirror', seq: Number(pre.dataset.seq), inhibit: pre.dataset.inhibit,
      cursor: pre.dataset.cursor, text: pre.textContent,
    });
    snapStatus();
    snapMirror();
    // One observer for both, so that changes made in one task (a frame and
    // the status of one message) are logged in the order they were made.
    const mo = new MutationObserver((records) => {
      let mirror = false, status = false;
      for (const r of records) {
        if (pre.contains(r.target)) {
          if (!mirror) snapMirror();
          mirror = true;
        } else if (!status) {
          snapStatus();
          status = true;
        }
      }
    });
    for (const o of outs) mo.observe(o, { childList: true, characterData: true, subtree: true });
    mo.observe(pre, { childList: true, characterData: true, subtree: true, attributes: true });
    window.addEventListener('keydown', (e) => log.push({ at: e.timeStamp, kind: 'key', code: e.code }), true);
  });
}
export const axLog = (frame) => frame.evaluate(() => window.__axLog || []);

// The canvas of the widget as Chromium drew it: a screenshot of the canvas
// element (PNG, decoded) and its layout message. `name` saves the picture
// in ZEB_SHOTS_DIR when that is set.
export async function canvasShot(frame, name) {
  const png = await frame.locator('#mainPanel canvas.nimbem-canvas').screenshot();
  if (name && process.env.ZEB_SHOTS_DIR) {
    mkdirSync(process.env.ZEB_SHOTS_DIR, { recursive: true });
    writeFileSync(join(process.env.ZEB_SHOTS_DIR, `${name}.png`), png);
  }
  return PNG.sync.read(png);
}

// The colour 0xRRGGBB of pixel (x, y) of a decoded PNG.
export function pixel(png, x, y) {
  const i = (Math.round(y) * png.width + Math.round(x)) * 4;
  return (png.data[i] << 16) | (png.data[i + 1] << 8) | png.data[i + 2];
}
export const hex6 = (c) => `0x${c.toString(16).toUpperCase().padStart(6, '0')}`;

// The CSS-pixel centre of cell (row, col) (0-based) of a layout message.
export function cellCentre(layout, row, col) {
  return { x: layout.ml + col * layout.cw + layout.cw / 2, y: layout.mt + row * layout.ch + layout.ch / 2 };
}

// The share of a picture's pixels that differ from `background` (0xRRGGBB).
export function inkShare(png, background) {
  let n = 0;
  for (let y = 0; y < png.height; y++) for (let x = 0; x < png.width; x++) if (pixel(png, x, y) !== background) n++;
  return n / (png.width * png.height);
}

// The share of pixels other than `background` in the rows of a layout that
// hold text in the mirror's `rows` (the drawn screen, without the empty rows
// a sparse screen has).
export function textRowsInk(png, layout, rows, background) {
  let n = 0;
  let all = 0;
  rows.forEach((text, r) => {
    if (!text.trim()) return;
    for (let y = Math.ceil(layout.mt + r * layout.ch); y < layout.mt + (r + 1) * layout.ch && y < png.height; y++) {
      for (let x = 0; x < png.width; x++, all++) if (pixel(png, x, y) !== background) n++;
    }
  });
  return all ? n / all : 0;
}

// Samples the widget canvas as drawn (its backing store) in the page, every
// `step` ms for `ms` ms: for each CSS-pixel rectangle [x, y, w, h] of
// `rects`, the number of its pixels that differ from its top-left pixel,
// with the page time of each sample: [{ at, ink: [n per rectangle] }].
export function sampleInk(frame, rects, ms, step = 30) {
  return frame.evaluate(async ([rects, ms, step]) => {
    const canvas = document.querySelector('#mainPanel canvas.nimbem-canvas');
    const dpr = canvas.width / canvas.getBoundingClientRect().width;
    const ctx = canvas.getContext('2d');
    const out = [];
    const start = performance.now();
    while (performance.now() - start < ms) {
      const ink = rects.map(([x, y, w, h]) => {
        const img = ctx.getImageData(Math.round(x * dpr), Math.round(y * dpr), Math.round(w * dpr),
          Math.round(h * dpr)).data;
        let n = 0;
        for (let i = 0; i < img.length; i += 4) {
          if (img[i] !== img[0] || img[i + 1] !== img[1] || img[i + 2] !== img[2]) n++;
        }
        return n;
      });
      out.push({ at: performance.now() - start, ink });
      await new Promise((r) => setTimeout(r, step));
    }
    return out;
  }, [rects, ms, step]);
}

// Checks that what sampleInk read blinks steadily with `period` ms:
// `shown(sample)` says whether the blinking thing is drawn in a sample. At
// least `least` changes, no more than a steady blink gives in the samples'
// time (half a period's grace for a late first change), and on average
// about a period apart. A busy machine can draw or sample one change late,
// which shortens the phase after it, so the phases are judged together.
export function assertSteadyBlink(samples, shown, period, least, what) {
  const flips = samples.filter((s, k) => k > 0 && shown(s) !== shown(samples[k - 1])).map((s) => s.at);
  const at = `${what}: changes at ${flips.map(Math.round).join(', ')} ms`;
  assert.ok(flips.length >= least, `${at}: fewer than ${least}`);
  const span = samples[samples.length - 1].at - samples[0].at;
  assert.ok(flips.length <= Math.floor((span + period / 2) / period) + 1,
    `${at}: more than a ${period} ms blink gives in ${Math.round(span)} ms`);
  const phase = (flips[flips.length - 1] - flips[0]) / (flips.length - 1);
  assert.ok(phase > period - 100 && phase < period + 300,
    `${at}: ${Math.round(phase)} ms apart on average, not about ${period}`);
}

// A host started from tests/hosts that prints its port first: { home, child,
// port, errors() }.
export async function startHost(home, args) {
  const host = await startProcess('python3', ['-u', ...args], {}, (l) => l.length >= 1);
  let errors = '';
  host.child.stderr.on('data', (d) => { errors += d; });
  return { home, child: host.child, port: Number(host.lines[0]), errors: () => errors };
}

// The scripted TN3270 host playing `script` (a text) for `connections`
// clients, logging what they send to <home>/<name>.capture; with verbose,
// every unit it sends as well, as "< hex" lines of its errors().
export async function scriptHost(home, name, script,
  { connections = 1, linger = 60, timeout = 30, verbose = false } = {}) {
  const file = join(home, `${name}.script`);
  writeFileSync(file, script);
  const capture = join(home, `${name}.capture`);
  const args = [join(hostsDir, 'zebhost.py'), 'script', file, '--capture', capture, '--connections',
    String(connections), '--linger', String(linger), '--accept-timeout', '170'];
  if (timeout) args.push('--timeout', String(timeout));
  if (verbose) args.push('--verbose');
  return { ...(await startHost(home, args)), capture };
}

// The host script of the fixture screen `name` (tests/webapp/fixture_screens.py).
export const fixtureScript = (name) => execFileSync('python3', [fixtureScreens, name], { encoding: 'utf8' });

// The 3270 records a client sent (lines "> hex" of a capture file that end
// with IAC EOR; negotiation and the query reply left out), without the EOR.
export const userRecords = (file) => (existsSync(file) ? readFileSync(file, 'utf8') : '').split('\n')
  .filter((l) => l.startsWith('> ') && l.endsWith('ffef') && !/^> (ff|88)/.test(l)).map((l) => l.slice(2, -4));


// The scripted TN5250 host playing `script` (a text), logging to <home>/<name>.log.
export async function host5250(home, name, script, { timeout = 30 } = {}) {
  const file = join(home, `${name}.script`);
  writeFileSync(file, script);
  const log = join(home, `${name}.log`);
  return { ...(await startHost(home, [join(hostsDir, 'tn5250_host.py'), file, '--log', log, '--timeout',
    String(timeout), '--accept-timeout', '170'])), log };
}

// CP037 text as lower-case hex.
export const ebcdicHex = (text) => execFileSync('python3', ['-c',
  'import sys; sys.stdout.write(sys.argv[1].encode("cp037").hex())', text], { encoding: 'utf8' });

// Asserts the page showed no browser dialog.
export const noDialogs = (dialogs) => assert.deepEqual(dialogs, [], 'no browser dialog');
