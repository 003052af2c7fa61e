// More shared pieces of the emulator-widget browser tests (beside
// axemu.mjs): pointing at screen cells with the real mouse, a zebsrv started
// with extra options, WebSockets opened by hand from a page, the TCP
// connections a host's port sees, and pictures of the page.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchZebsrv } from './zebsrv.mjs';
import { axUserFiles, axLogin, sleep } from './axemu.mjs';


// Where the centre of cell (row, col) (1-based) of the widget in `frame` is
// on the page, for page.mouse: the canvas box plus the layout's geometry.
export async function cellPoint(frame, layout, row, col) {
  const box = await frame.locator('#mainPanel canvas.nimbem-canvas').boundingBox();
  return {
    x: box.x + layout.ml + (col - 0.5) * layout.cw,
    y: box.y + layout.mt + (row - 0.5) * layout.ch,
  };
}

// Presses the left button at cell `from`, moves to cell `to` in steps and
// lets go there; cells are [row, col] (1-based).
export async function drag(page, frame, layout, from, to) {
  const a = await cellPoint(frame, layout, ...from);
  const b = await cellPoint(frame, layout, ...to);
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  await page.mouse.move(b.x, b.y, { steps: 6 });
  await page.mouse.up();
}

// Like startAx (axemu.mjs), with zebsrv started with `args` (its path is
// wrapped in a small script) and the user's SessionTimeout in minutes.
export async function startAxWith(browser, home, profiles, { args = [], sessionTimeout = 30, iniLines = '' } = {}) {
  const { env, userDir } = axUserFiles(home, profiles, { iniLines, sessionTimeout });
  const real = process.env.ZEBSRV;
  let server;
  if (args.length) {
    const wrapper = join(home, 'zebsrv-with-options.sh');
    const quoted = [real, ...args].map((a) => `'${String(a).replace(/'/g, "'\\''")}'`).join(' ');
    writeFileSync(wrapper, `#!/bin/sh\nexec ${quoted} "$@"\n`, { mode: 0o700 });
    process.env.ZEBSRV = wrapper;
    try {
      server = await launchZebsrv(env);
    } finally {
      process.env.ZEBSRV = real;
    }
  } else {
    server = await launchZebsrv(env);
  }
  return { ...(await axLogin(browser, server)), base: server.base, child: server.child,
    logDir: join(env.XDG_STATE_HOME, 'zebsrv', 'log'),
    // The login link works once; each login makes the next one.
    nextLogin: () => readFileSync(join(env.XDG_RUNTIME_DIR, 'zebsrv', 'launch'), 'utf8').trim() };
}

// Opens a WebSocket to /ws/emulator from `frame` (its origin and cookies),
// sends `messages` (objects are sent as JSON, strings as they are) once it
// is open, and resolves when it closes or after `ms`: { opened, code,
// types (of the messages received), error }.
export function rawSocket(frame, messages, ms = 10000) {
  return frame.evaluate(([messages, ms]) => new Promise((resolve) => {
    const out = { opened: false, code: null, types: [], error: false };
    const ws = new WebSocket((location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/ws/emulator');
    const timer = setTimeout(() => { resolve(out); try { ws.close(); } catch (e) { /* closed */ } }, ms);
    ws.onopen = () => {
      out.opened = true;
      for (const m of messages) ws.send(typeof m === 'string' ? m : JSON.stringify(m));
    };
    ws.onmessage = (ev) => {
      try { out.types.push(JSON.parse(ev.data).t); } catch (e) { out.types.push('?'); }
    };
    ws.onerror = () => { out.error = true; };
    ws.onclose = (ev) => { out.code = ev.code; clearTimeout(timer); resolve(out); };
  }), [messages, ms]);
}

// The peer ports of the established TCP connections to local `port` now.
export function peersOf(port) {
  const out = execFileSync('ss', ['-Htn', 'state', 'established', `( sport = :${port} )`], { encoding: 'utf8' });
  return out.split('\n').filter(Boolean).map((l) => l.trim().split(/\s+/).pop());
}

// Watches the TCP connections made to `port` (every 100 ms) until stop(),
// which looks once more: seen() is the set of the peers that were connected
// at some time.
export function watchConnections(port) {
  const seen = new Set();
  let running = true;
  const loop = (async () => {
    while (running) {
      for (const p of peersOf(port)) seen.add(p);
      await sleep(100);
    }
  })();
  return {
    seen: () => [...seen],
    now: () => peersOf(port),
    stop: async () => {
      running = false;
      await loop;
      for (const p of peersOf(port)) seen.add(p);
      return [...seen];
    },
  };
}

// Saves a picture of the page in ZEB_SHOTS_DIR (when set) as <name>.png.
export async function pageShot(page, name) {
  const dir = process.env.ZEB_SHOTS_DIR;
  if (!dir) return;
  mkdirSync(dir, { recursive: true });
  await page.screenshot({ path: join(dir, `${name}.png`) });
}

// The 3270 buffer address of (row, col) (1-based) in 12-bit form, as hex.
const CODES = [0x40, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0x4A, 0x4B, 0x4C, 0x4D,
  0x4E, 0x4F, 0x50, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0x5A, 0x5B,
  0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x61, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9,
  0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7,
  0xF8, 0xF9, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F];
export function address3270(row, col, cols) {
  const pos = (row - 1) * cols + col - 1;
  return [CODES[pos >> 6], CODES[pos & 63]].map((b) => b.toString(16).padStart(2, '0')).join('');
}
