// The emulator widget (the control page) as a user meets it, in headless
// Chromium on loopback, against scripted TN3270 hosts:
//
// 1. Echo: KEYS letters typed one at a time into a 60-character input (Home
//    every 50 letters, so that the field never fills), each timed from its
//    keydown (event.timeStamp) to the end of the painting of the frame that
//    shows the letter in its cell. Each key goes up once its letter shows,
//    as a person's does; KEYS more, each pressed with its key-up at once,
//    are shown beside (see timedKey).
// 2. AID round trip: ENTERS presses of Enter against a host that answers
//    each at once with the next numbered screen, each timed from its keydown
//    to the end of the painting of the frame that shows the new number. In
//    the same run s3270 takes the same script from a host of its own:
//    Enter() + Wait(Output) on its standard input (its Enter() returns once
//    the answer has unlocked the keyboard, which a short run against a host
//    that waits 10 ms before each answer shows).
// 3. Many widgets: WIDGETS pages, each with the widget attached to a
//    connection of its own, whose host sends a full screen every 100 ms
//    (bench/emulator_hosts.py ticker). zebsrv's CPU time (utime + stime of
//    /proc/PID/stat) over SECONDS seconds, and how far each page's mirror is
//    behind its host: for each screen the host sent, from its send (the wall
//    clock the host writes into the screen) to the first mirror that shows
//    it or a later one (Date.now() in the page; host and browser share the
//    machine's clock).
//
// "The end of the painting" is when the widget has drawn the frame on its
// canvas and rewritten its text mirror with the frame's seq: a
// MutationObserver on the mirror takes performance.now() at that point (the
// widget paints a frame synchronously in the message's handler, then writes
// the mirror). The time to the next animation frame after it is shown too.
//
// Why a frame pending at a key-down costs an echo up to a frame: after a
// discrete input event such as a key-down, Chromium holds the page's
// ordinary tasks (the WebSocket message with the echo among them) until its
// next frame is committed, whenever a frame is pending then (its
// DeferRendererTasksAfterInput feature); the main thread idles meanwhile.
// So whatever the page draws on its own just before a key goes down puts
// that key among the slow ones. The widget's own clock is the caret's
// blink: it starts its period again at every move of the caret, so while
// letters are typed it draws nothing between them. A blink on a free clock
// held back 3-4 % of the letters by 8-16 ms (p99 above 10 ms).
// ZEB_CHROMIUM_ARGS="--disable-features=DeferRendererTasksAfterInput" gives
// the figures without the hold, for comparison.
//
// Prints a table of the figures against their targets. With --smoke, a
// few iterations of each only check that the benchmark runs and that its
// figures are sane (exit status 1 when not); they assert no speed.
//
// usage: ZEBSRV=build/app/zebsrv node bench/emulator_browser.mjs
//          [--keys 1000] [--enters 500] [--widgets 20] [--seconds 30]
//          [--only echo,aid,widgets] [--trace FILE] [--timeline FILE] [--smoke]
// (needs tests/browser's npm packages, /usr/bin/chromium and, for the
// peer's figure, s3270 on the PATH; --trace writes a Chromium performance
// trace of the echo run; --timeline writes, per Enter of the AID run, the
// wall-clock ms of its keydown, key message sent, frame received, painted,
// and the same per letter of the echo run to FILE.echo)
// ZEB_CHROMIUM_ARGS in the environment adds Chromium switches (blank-separated)
// to compare how the browser's own settings move the figures.
import { execFileSync, spawn } from 'node:child_process';
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { createInterface } from 'node:readline';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

const here = dirname(fileURLToPath(import.meta.url));
const browserTests = new URL('../tests/browser/', import.meta.url);
const {
  launchBrowser, launchZebsrv, startProcess, stopServers, finishServers, onPath, privateHome,
} = await import(new URL('zebsrv.mjs', browserTests));
const { axUserFiles, windowOptions, openAx, sleep } = await import(new URL('axemu.mjs', browserTests));

const zebhost = join(here, '..', 'tests', 'hosts', 'zebhost.py');
const hosts = join(here, 'emulator_hosts.py');

const { values: opt } = parseArgs({
  options: {
    keys: { type: 'string' }, enters: { type: 'string' }, widgets: { type: 'string' },
    seconds: { type: 'string' }, only: { type: 'string' }, trace: { type: 'string' }, timeline: { type: 'string' },
    smoke: { type: 'boolean', default: false },
  },
});
const smoke = opt.smoke;
const KEYS = Number(opt.keys || (smoke ? 15 : 1000));
const ENTERS = Number(opt.enters || (smoke ? 10 : 500));
const WIDGETS = Number(opt.widgets || (smoke ? 2 : 20));
const SECONDS = Number(opt.seconds || (smoke ? 2 : 30));
const WARM = smoke ? 2 : 20;
const parts = new Set((opt.only || 'echo,aid,widgets').split(','));
if (!process.env.ZEBSRV || ![KEYS, ENTERS, WIDGETS, SECONDS].every((n) => n > 0)) {
  console.error('usage: ZEBSRV=build/app/zebsrv node bench/emulator_browser.mjs [--keys N] [--enters N] '
    + '[--widgets N] [--seconds S] [--only echo,aid,widgets] [--trace FILE] [--smoke]');
  process.exit(2);
}
process.env.ZEB_WORK_DIR ||= tmpdir();

// -------------------------------------------------------------- statistics

const pct = (values, p) => {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.max(0, Math.ceil(s.length * p) - 1))];
};
const median = (v) => pct(v, 0.5);
const ms = (v) => (Number.isFinite(v) ? `${v.toFixed(2)} ms` : String(v));

// ------------------------------------------------------------------ set-up

// A zebsrv whose user has the widget profiles `profiles` (axUserFiles)
// with the base screen layouts and keyboard maps, and a logged-in browser
// context. No WebSocket frames are captured: the pages run as a user's do.
async function startServer(browser, home, profiles) {
  const { env } = axUserFiles(home, profiles);
  const server = await launchZebsrv(env);
  const context = await browser.newContext(windowOptions);
  await context.addInitScript(socketProbe);
  const first = await context.newPage();
  await first.goto(server.login);
  const newPage = async () => {
    const page = await context.newPage();
    page.on('dialog', (d) => d.dismiss().catch(() => {}));
    await page.goto(`${server.base}/index.htm`);
    return page;
  };
  return { server, context, first, newPage };
}

// In every page: the times (performance.now()) at which the widget sent a
// key-down message and received a frame message, and every message's type
// with its time (the newest 64 of each), to split a key's time into the
// page's part before sending, the server's and the wire's part, and the
// painting.
const socketProbe = () => {
  const Base = window.WebSocket;
  const log = { sent: [], recv: [], all: [] };
  window.__zws = log;
  const keep = (list, t) => { list.push(t); if (list.length > 64) list.shift(); };
  window.WebSocket = class extends Base {
    constructor(...args) {
      super(...args);
      this.addEventListener('message', (ev) => {
        if (typeof ev.data === 'string' && ev.data.slice(0, 25).includes('"t":"frame"')) keep(log.recv, performance.now());
        if (typeof ev.data === 'string') keep(log.all, [performance.now(), ev.data.slice(6, 12)]);
      });
    }
    send(data) {
      if (typeof data === 'string' && data.slice(0, 24).includes('"t":"key"') && data.includes('"d":1')) {
        keep(log.sent, performance.now());
      }
      return super.send(data);
    }
  };
};

const profileId = (i) => `{B3E70000-0000-4000-8000-${String(i).padStart(12, '0')}}`;

// A host process from bench/emulator_hosts.py or tests/hosts/zebhost.py
// that prints its port first.
async function startHost(args) {
  const host = await startProcess('python3', ['-u', ...args], {}, (l) => l.length >= 1);
  let errors = '';
  host.child.stderr.on('data', (d) => { errors += d; });
  return { child: host.child, port: Number(host.lines[0]), errors: () => errors.trim() };
}

// The scripted host playing `script` (a text) to one client.
async function scriptHost(home, name, script) {
  const file = join(home, `${name}.script`);
  writeFileSync(file, script);
  return startHost([zebhost, 'script', file, '--linger', '5', '--timeout', '60', '--accept-timeout', '120']);
}
const hostScript = (...args) => execFileSync('python3', [hosts, ...args], { encoding: 'utf8' });

// Opens the profile `id` in `page` and waits for the widget to paint a
// screen holding `text` and to have the keyboard. Returns the widget frame.
async function openWidget(page, id, text) {
  const { frame } = await openAx(page, id, text, { timeout: 30000 });
  await frame.waitForFunction(() => document.activeElement?.classList.contains('nimbem-input'), null,
    { timeout: 10000 }).catch(async () => {
    await frame.locator('#mainPanel canvas.nimbem-canvas').click();
  });
  return frame;
}

// ------------------------------------------------------- keydown to painted

// In the widget frame: window.__zb.arm(row, col, text) expects the next
// keydown to make the mirror show `text` at (row, col) (0-based); done
// resolves to { painted, frame, split } (ms from the keydown's timeStamp to
// the mirror write, and to the next animation frame after it; the parts of
// painted, see socketProbe), or to null after 10 s. arm waits first for
// the keyboard to be free (data-inhibit 0).
const keyProbe = () => {
  const pre = document.querySelector('#mainPanel .zeb-screen-text');
  const z = { want: null, t0: NaN, settle: null, done: null };
  window.__zb = z;
  addEventListener('keydown', (e) => { if (z.want && Number.isNaN(z.t0)) z.t0 = e.timeStamp; }, true);
  const check = () => {
    const w = z.want;
    if (!w || Number.isNaN(z.t0)) return;
    const row = pre.textContent.split('\n')[w.row] || '';
    if (row.slice(w.col, w.col + w.text.length) !== w.text) return;
    const now = performance.now();
    const painted = now - z.t0;
    const log = window.__zws || { sent: [], recv: [], all: [] };
    const sent = log.sent.find((t) => t >= z.t0);
    const recv = sent === undefined ? undefined : log.recv.filter((t) => t >= sent && t <= now).pop();
    const split = sent === undefined || recv === undefined ? null
      : { page: sent - z.t0, server: recv - sent, paint: now - recv,
        at: [z.t0, sent, recv, now].map((t) => performance.timeOrigin + t),
        all: log.all.filter(([t]) => t >= z.t0 - 1 && t <= now).map(([t, k]) => `${k}@${(t - z.t0).toFixed(1)}`) };
    const settle = z.settle;
    z.want = null;
    requestAnimationFrame(() => settle({ painted, frame: performance.now() - z.t0, split }));
  };
  new MutationObserver(check).observe(pre, { childList: true, characterData: true, subtree: true,
    attributes: true });
  z.arm = async (row, col, text) => {
    for (let i = 0; pre.dataset.inhibit !== '0' && i < 1000; i++) await new Promise((r) => setTimeout(r, 1));
    z.t0 = NaN;
    z.want = { row, col, text };
    z.done = new Promise((resolve) => {
      z.settle = resolve;
      setTimeout(() => resolve(null), 10000);
    });
  };
};

// Presses `key` in the widget and times it to the mirror showing `text`.
// held: the key goes up once the text shows, as a person's key does (a
// finger stays on a key for tens of milliseconds); else it goes up at once
// after going down (a synthetic press). Chromium runs the rendering that
// follows an input event before other tasks, so a key-up that arrives
// before the server's answer holds that answer back until the browser's
// next frame: the synthetic press times Chromium's frame clock as much as
// the widget.
async function timedKey(page, frame, key, row, col, text, held = true) {
  await frame.evaluate(([r, c, t]) => window.__zb.arm(r, c, t), [row, col, text]);
  if (held) await page.keyboard.down(key);
  else await page.keyboard.press(key);
  const got = await frame.evaluate(() => window.__zb.done);
  if (held) await page.keyboard.up(key);
  if (!got) {
    const shown = await frame.evaluate(() => document.querySelector('#mainPanel .zeb-screen-text').textContent);
    throw new Error(`"${key}" did not show "${text}" at row ${row + 1} col ${col + 1} within 10 s:\n${shown}`);
  }
  return got;
}

async function echo(browser) {
  const home = privateHome('zeb-echo-');
  const host = await scriptHost(home, 'echo', hostScript('echo'));
  const { context, newPage } = await startServer(browser, home,
    [{ name: 'SIM-AX', id: profileId(0), port: host.port, extended: false }]);
  try {
    const page = await newPage();
    const frame = await openWidget(page, profileId(0), 'ECHO BENCH');
    await frame.evaluate(keyProbe);
    const letters = 'abcdefghijklmnopqrstuvwxyz';
    let typed = 0;
    // n letters (after WARM more), each held or pressed.
    const type = async (n, held) => {
      const painted = [];
      const frames = [];
      const splits = [];
      for (let i = 0; i < n + WARM; i++, typed++) {
        const k = typed;
        const p = k % 50;
        if (p === 0 && k > 0) {
          await page.keyboard.press('Home');
          await frame.waitForFunction(() => document.querySelector('#mainPanel .zeb-screen-text')
            .dataset.cursor === '3,15', null, { timeout: 10000, polling: 5 });
        }
        const ch = letters[(k + Math.floor(k / 50)) % 26];
        const t = await timedKey(page, frame, ch, 2, 14 + p, ch, held);
        if (i >= WARM) {
          painted.push(t.painted);
          frames.push(t.frame);
          if (t.split) splits.push(t.split);
        }
      }
      return { painted, frames, splits };
    };
    if (opt.trace) await browser.startTracing(page, { path: opt.trace, screenshots: false });
    const held = await type(KEYS, true);
    if (opt.trace) await browser.stopTracing();
    const pressed = await type(KEYS, false);
    return { ...held, pressed: pressed.painted };
  } finally {
    await context.close();
    await stopServers();
    host.child.kill('SIGKILL');
    rmSync(home, { recursive: true, force: true });
  }
}

async function roundTrip(browser) {
  const home = privateHome('zeb-aid-');
  const host = await scriptHost(home, 'aid', hostScript('roundtrip', String(ENTERS + WARM)));
  const { context, newPage } = await startServer(browser, home,
    [{ name: 'SIM-AX', id: profileId(0), port: host.port, extended: false }]);
  try {
    const page = await newPage();
    const frame = await openWidget(page, profileId(0), 'SCREEN 000000');
    await frame.evaluate(keyProbe);
    const net = [];
    if (opt.timeline) {
      const cdp = await page.context().newCDPSession(page);
      await cdp.send('Network.enable');
      cdp.on('Network.webSocketFrameSent', (e) => net.push(['>', e.timestamp * 1000, e.response.payloadData.slice(0, 20)]));
      cdp.on('Network.webSocketFrameReceived', (e) => net.push(['<', e.timestamp * 1000, e.response.payloadData.slice(0, 20)]));
    }
    const painted = [];
    const frames = [];
    const splits = [];
    for (let i = 0; i < ENTERS + WARM; i++) {
      const t = await timedKey(page, frame, 'Enter', 0, 1, `SCREEN ${String(i + 1).padStart(6, '0')}`);
      if (i >= WARM) {
        painted.push(t.painted);
        frames.push(t.frame);
        if (t.split) splits.push(t.split);
      }
    }
    if (opt.timeline) {
      const gaps = [];
      net.forEach(([d, t, p], i) => {
        if (d !== '>' || !p.includes('"d":1')) return;
        const first = net.slice(i).find(([d2, , p2]) => d2 === '<' && p2.includes('status'));
        const fr = net.slice(i).find(([d2, , p2]) => d2 === '<' && p2.includes('frame'));
        if (first && fr) gaps.push([first[1] - t, fr[1] - t]);
      });
      console.log(`network service: key sent to first status / to frame (medians): ${ms(median(gaps.map((g) => g[0])))} / ${ms(median(gaps.map((g) => g[1])))}`);
    }
    return { painted, frames, splits };
  } finally {
    await context.close();
    await stopServers();
    host.child.kill('SIGKILL');
    const errors = host.errors();
    rmSync(home, { recursive: true, force: true });
    if (errors && !/^$/.test(errors)) console.error(`scripted host (widget run): ${errors}`);
  }
}

// s3270 driven through its standard input: Enter() + Wait(Output) per
// iteration against the same script (each answer `delay` s late).
async function s3270RoundTrip(n, delay = 0) {
  const home = privateHome('zeb-s3270-');
  const host = await scriptHost(home, 's3270', hostScript('roundtrip', String(n + WARM), String(delay)));
  const proc = spawn('s3270', [], { stdio: ['pipe', 'pipe', 'ignore'] });
  const lines = createInterface({ input: proc.stdout });
  const queue = [];
  let waiting = null;
  lines.on('line', (l) => { if (waiting) { const w = waiting; waiting = null; w(l); } else queue.push(l); });
  const next = () => (queue.length ? Promise.resolve(queue.shift()) : new Promise((r) => { waiting = r; }));
  const run = async (cmd) => {
    proc.stdin.write(`${cmd}\n`);
    const out = [];
    for (;;) {
      const l = (await next()).trim();
      if (l === 'ok') return out;
      if (l === 'error') throw new Error(`s3270: ${cmd} failed: ${out.join(' ')}`);
      out.push(l);
    }
  };
  try {
    await run(`Connect(N:127.0.0.1:${host.port})`);
    await run('Wait(10,Unlock)');
    const times = [];
    for (let i = 0; i < n + WARM; i++) {
      const t = performance.now();
      await run('Enter()');
      await run('Wait(10,Output)');
      if (i >= WARM) times.push(performance.now() - t);
    }
    const last = (await run('Ascii(0,1,13)')).join('');
    if (!last.includes(`SCREEN ${String(n + WARM).padStart(6, '0')}`)) throw new Error(`s3270: last screen ${last}`);
    await run('Quit()');
    return times;
  } finally {
    proc.kill('SIGKILL');
    host.child.kill('SIGKILL');
    rmSync(home, { recursive: true, force: true });
  }
}

// ------------------------------------------------------------ many widgets

// In each widget frame: window.__zt collects, for each screen its host sent
// (row 1 "TICK n AT t"), how long after t (host wall clock, ms) the mirror
// first showed it or a later one; screens the mirror skipped are dated
// from the host's fixed 100 ms schedule. reset() starts over.
const tickProbe = () => {
  const pre = document.querySelector('#mainPanel .zeb-screen-text');
  const z = { last: -1, lags: [], skipped: 0, shown: 0, reset() { this.lags = []; this.skipped = 0; this.shown = 0; } };
  window.__zt = z;
  const check = () => {
    const m = /TICK (\d{6}) AT (\d{13})/.exec(pre.textContent);
    if (!m) return;
    const n = Number(m[1]);
    if (n <= z.last) return;
    const now = Date.now();
    const at = Number(m[2]);
    for (let j = z.last + 1; z.last >= 0 && j < n; j++) {
      z.lags.push(now - (at - (n - j) * 100));
      z.skipped++;
    }
    z.lags.push(now - at);
    z.shown++;
    z.last = n;
  };
  new MutationObserver(check).observe(pre, { childList: true, characterData: true, subtree: true });
  check();
};

const cpuTicks = (pid) => {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return Number(f[11]) + Number(f[12]);  // utime, stime (fields 14 and 15)
};

async function manyWidgets(browser) {
  const home = privateHome('zeb-many-');
  const host = await startHost([hosts, 'ticker', '--connections', String(WIDGETS), '--seconds', '3600']);
  const profiles = Array.from({ length: WIDGETS }, (_, i) => ({
    name: `TICK-${i}`, id: profileId(100 + i), port: host.port, extended: false,
  }));
  const { server, context, newPage } = await startServer(browser, home, profiles);
  try {
    const frames = [];
    const splits = [];
    for (let i = 0; i < WIDGETS; i++) {
      const page = await newPage();
      const frame = await openWidget(page, profileId(100 + i), 'TICK');
      await frame.evaluate(tickProbe);
      frames.push(frame);
    }
    await sleep(smoke ? 500 : 2000);
    await Promise.all(frames.map((f) => f.evaluate(() => window.__zt.reset())));
    const hz = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));
    const pid = server.child.pid;
    const c0 = cpuTicks(pid);
    const t0 = performance.now();
    await sleep(SECONDS * 1000);
    const c1 = cpuTicks(pid);
    const wall = (performance.now() - t0) / 1000;
    const stats = await Promise.all(frames.map((f) => f.evaluate(() => ({ ...window.__zt }))));
    const lags = stats.flatMap((s) => s.lags);
    return {
      cpu: ((c1 - c0) / hz / wall) * 100, wall, lags, shown: stats.map((s) => s.shown),
      skipped: stats.reduce((a, s) => a + s.skipped, 0), worstPage: Math.max(...stats.map((s) => Math.max(...s.lags))),
    };
  } finally {
    await context.close();
    await stopServers();
    host.child.kill('SIGKILL');
    rmSync(home, { recursive: true, force: true });
  }
}

// ------------------------------------------------------------------- main

const rows = [];
const row = (figure, value, target, ok) => rows.push([figure, value, target, ok === undefined ? '' : ok ? 'ok' : 'MISSED']);
const insane = [];
// The medians of a run's parts: keydown to the key's message sent, sent to
// the frame's arrival, arrival to painted.
const splitRow = (what, splits) => {
  for (const [name, at] of [['medians', 0.5], ['p90s', 0.9]]) {
    row(`${what}: page / server+wire / paint (${name})`,
      splits.length ? ['page', 'server', 'paint'].map((k) => ms(pct(splits.map((x) => x[k]), at))).join(' / ') : 'n/a', '');
  }
};
const sane = (what, values) => {
  if (!values.length || !values.every((v) => Number.isFinite(v) && v >= 0 && v < 60000)) insane.push(what);
};

console.log(`load average before: ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
const browser = await launchBrowser(process.env.ZEB_CHROMIUM_ARGS ? { args: ['--no-sandbox', ...process.env.ZEB_CHROMIUM_ARGS.split(' ')] } : {});
try {
  if (parts.has('echo')) {
    const e = await echo(browser);
    if (opt.timeline) writeFileSync(`${opt.timeline}.echo`, e.splits.map((x) => x.at.map((t) => t.toFixed(3)).join(' ') + ' ' + x.all.join(' ')).join('\n'));
    sane('echo', e.painted);
    row(`Echo median (${e.painted.length} keys)`, ms(median(e.painted)), '<= 3 ms', median(e.painted) <= 3);
    row('Echo p99', ms(pct(e.painted, 0.99)), '<= 12 ms', pct(e.painted, 0.99) <= 12);
    row('Echo p90 / max', `${ms(pct(e.painted, 0.9))} / ${ms(Math.max(...e.painted))}`, '');
    row('Echo to next animation frame: median / p99', `${ms(median(e.frames))} / ${ms(pct(e.frames, 0.99))}`, '');
    splitRow('Echo', e.splits);
    sane('echo, synthetic press', e.pressed);
    row('Echo, key up at once (synthetic press): median / p99', `${ms(median(e.pressed))} / ${ms(pct(e.pressed, 0.99))}`, '');
  }
  if (parts.has('aid')) {
    const a = await roundTrip(browser);
    if (opt.timeline) writeFileSync(opt.timeline, a.splits.map((x) => x.at.map((t) => t.toFixed(3)).join(' ') + ' ' + x.all.join(' ')).join('\n'));
    sane('AID round trip', a.painted);
    let peer = null;
    if (onPath('s3270')) {
      if (!smoke) {
        const slow = median(await s3270RoundTrip(10, 0.010));
        if (slow < 10) throw new Error(`s3270 answered in ${slow.toFixed(3)} ms from a host that waits 10 ms`);
      }
      peer = await s3270RoundTrip(ENTERS);
      sane('s3270 round trip', peer);
    }
    const m = median(a.painted);
    const limit = peer ? Math.max(3 * median(peer), median(peer) + 4) : NaN;
    row(`AID round trip median (${a.painted.length} Enters)`, ms(m),
      peer ? `<= max(3 x s3270, s3270 + 4 ms) = ${ms(limit)}` : '(s3270 missing)', peer ? m <= limit : undefined);
    row('AID round trip p99', ms(pct(a.painted, 0.99)), '<= 25 ms', pct(a.painted, 0.99) <= 25);
    row('AID round trip p90 / max', `${ms(pct(a.painted, 0.9))} / ${ms(Math.max(...a.painted))}`, '');
    row('AID to next animation frame: median / p99', `${ms(median(a.frames))} / ${ms(pct(a.frames, 0.99))}`, '');
    splitRow('AID', a.splits);
    if (peer) {
      row('s3270 Enter()+Wait(Output) median / p99', `${ms(median(peer))} / ${ms(pct(peer, 0.99))}`, '(peer)');
      row('ratio of medians widget / s3270', (m / median(peer)).toFixed(2), '');
    }
  }
  if (parts.has('widgets')) {
    const w = await manyWidgets(browser);
    sane('widget lags', w.lags);
    if (!(w.cpu > 0 && w.cpu < 100 * 64)) insane.push('zebsrv CPU');
    if (w.shown.some((n) => n === 0)) insane.push('a widget showed no screen');
    row(`zebsrv CPU, ${WIDGETS} widgets, ${w.wall.toFixed(1)} s`, `${w.cpu.toFixed(1)} % of one core`, '<= 15 %', w.cpu <= 15);
    row('Mirror behind host: max', ms(Math.max(...w.lags)), '<= 200 ms', Math.max(...w.lags) <= 200);
    row('Mirror behind host: median / p99', `${ms(median(w.lags))} / ${ms(pct(w.lags, 0.99))}`, '');
    row('Screens shown / skipped', `${w.shown.reduce((a, b) => a + b, 0)} / ${w.skipped}`, '');
  }
} finally {
  await finishServers(browser);
}

const widths = [0, 1, 2].map((c) => Math.max(...rows.map((r) => r[c].length), 6));
const line = (r) => `${r[0].padEnd(widths[0])}  ${r[1].padStart(widths[1])}  ${r[2].padEnd(widths[2])}  ${r[3]}`;
console.log(line(['figure', 'measured', 'target', '']));
console.log(line(widths.map((w) => '-'.repeat(w)).concat('')));
for (const r of rows) console.log(line(r));
if (smoke) console.log('(smoke run: a few iterations; the figures are not the benchmark\'s)');
if (insane.length) {
  console.error(`figures out of sense: ${insane.join(', ')}`);
  process.exit(1);
}
