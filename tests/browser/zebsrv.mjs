// Shared pieces of the HTML emulation browser tests: the browser, child
// processes, a zebsrv with a private home and a user's connection profiles,
// and opening a display session from the start page.
import { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFile, execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

export const children = [];
const servers = [];

// Starts a process and resolves once ready(lines of its stdout) holds.
export function startProcess(command, args, options, ready) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, options);
    children.push(child);
    const lines = [];
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`${command} did not start: ${lines}`));
    }, 30000);
    createInterface({ input: child.stdout }).on('line', (line) => {
      lines.push(line);
      if (ready(lines)) {
        clearTimeout(timer);
        resolve({ child, lines });
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`${command} exited with ${code}: ${lines}`));
    });
  });
}

// Resolves true once the child has exited, false after ms.
export function exited(child, ms) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve(true);
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(false), ms);
    child.once('exit', () => { clearTimeout(timer); resolve(true); });
  });
}

// Stops every zebsrv started here with SIGTERM and resolves to the list of
// those that did not end cleanly (exit status 0): a sanitizer that found
// something makes the status other.
export async function stopServers() {
  const bad = [];
  for (const child of servers) {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    if (!(await exited(child, 30000))) bad.push(`${child.pid} did not end`);
    else if (child.exitCode !== 0) bad.push(`${child.pid} ended with ${child.exitCode ?? child.signalCode}`);
  }
  servers.length = 0;
  return bad;
}

// Ends `child` and resolves once it has ended: SIGTERM first, so that one
// that owns a daemon (the private cupsd's fixture, say) stops it before it
// goes; SIGKILL if it still runs after 15 s.
export async function stopChild(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  child.kill('SIGTERM');
  if (!(await exited(child, 15000))) {
    child.kill('SIGKILL');
    await exited(child, 15000);
  }
}

// Ends every child started here (stopChild) and resolves once each has ended.
export async function stopChildren() {
  await Promise.all(children.splice(0).map(stopChild));
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Waits until check() holds (polling), at most ms; its last value.
export async function until(check, ms, step = 20) {
  const deadline = Date.now() + ms;
  let v = await check();
  while (!v && Date.now() < deadline) {
    await sleep(step);
    v = await check();
  }
  return v;
}

// Resolves to check()'s first truthy value, asked every 100 ms; fails the
// test after ms, naming `what`.
export async function waitFor(what, check, ms = 15000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) assert.fail(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// Records the page's browser dialogs: each message goes into the list
// returned, the dialog dismissed. The question before leaving a page
// (beforeunload: a connected emulator, a changed editor) is accepted: the
// tests leave.
export function recordDialogs(page) {
  const dialogs = [];
  page.on('dialog', async (d) => {
    if (d.type() === 'beforeunload') return d.accept();
    dialogs.push(d.message());
    return d.dismiss();
  });
  return dialogs;
}

// Whether the program `name` is on the PATH.
export const onPath = (name) => (process.env.PATH || '').split(':').some((d) => existsSync(join(d, name)));

// The programs among `names` found neither on PATH nor in /usr/sbin (where
// cupsd is, off a user's PATH).
export const missingTools = (...names) => names.filter((p) => !onPath(p) && !existsSync(`/usr/sbin/${p}`));

// A new folder only the user may enter, named `prefix` and a random tail, in
// ZEB_WORK_DIR (else the current folder).
export function privateHome(prefix) {
  const home = mkdtempSync(join(process.env.ZEB_WORK_DIR || process.cwd(), prefix));
  chmodSync(home, 0o700);
  return home;
}

// The system's Chromium, headless; `options` go over the launch options.
export function launchBrowser(options = {}) {
  return chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'], ...options });
}

// Closes `browser` (if any), stops every zebsrv and then the other
// children, even when one step fails; resolves to the zebsrv that did not
// end cleanly (stopServers).
export async function finishServers(browser) {
  try {
    if (browser) await browser.close();
    return await stopServers();
  } finally {
    await stopChildren();
  }
}

// The test file's browser: launched before its tests (unless `skip`),
// closed after them with every zebsrv, each of which must end cleanly.
// Returns a getter of the browser. node:test runs a file's before hooks
// side by side: a hook that needs the browser must launch it itself
// (launchBrowser, then finishServers in an after hook).
export function useBrowser({ skip = false } = {}) {
  let browser;
  before(async () => {
    if (!skip) browser = await launchBrowser();
  });
  after(async () => {
    assert.deepEqual(await finishServers(browser), [], 'every zebsrv ends cleanly');
  });
  return () => browser;
}

export const xmlAttr = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/"/g, '&quot;');

// A connection file of display profiles with HTML emulation whose host is
// on 127.0.0.1: one per { name, kind, id, port, type, extended } (kind
// TN3270 and type IBM-3278-2-E unless given; without `extended`, no
// Extended attribute).
export function connectionsXml(profiles) {
  const attr = (v) => xmlAttr(String(v));
  const one = ({ name, kind = 'TN3270', id, port, type = 'IBM-3278-2-E', extended }) =>
    ` <Connection Name="${attr(name)}" Kind="${attr(kind)}" Types="Screen" Id="${attr(id)}">
  <Host Address="127.0.0.1" Port="${attr(port)}"${extended === undefined ? '' : ` Extended="${!!extended}"`}/>
  <DisplayTerminal Type="${attr(type)}"/>
  <ConnPrefs EmulationKind="HTML"/>
 </Connection>
`;
  return `<?xml version="1.0" encoding="UTF-8"?>\n<Connections>\n${profiles.map(one).join('')}</Connections>\n`;
}

// The private folders of a zebsrv under home (XDG runtime, state, config
// and data) and its zebsrv.ini: a free loopback port, then `iniLines` of the
// [Server] section. The environment to start it with, and its
// configuration folder (not made yet).
export function zebsrvEnv(home, iniLines = '') {
  const env = { ...process.env };
  delete env.ZEBSRV_TOKEN;
  for (const v of ['XDG_RUNTIME_DIR', 'XDG_STATE_HOME', 'XDG_CONFIG_HOME', 'XDG_DATA_HOME']) {
    env[v] = join(home, v.toLowerCase());
    mkdirSync(env[v], { mode: 0o700 });
  }
  mkdirSync(join(env.XDG_CONFIG_HOME, 'zebsrv'), { mode: 0o700 });
  writeFileSync(join(env.XDG_CONFIG_HOME, 'zebsrv', 'zebsrv.ini'), `[Server]\nListen=127.0.0.1:0\n${iniLines}`);
  return { env, config: join(env.XDG_DATA_HOME, 'zebsrv', 'config') };
}

// Starts zebsrv with env and waits for its two lines (address, login
// link); stopServers ends it. Returns { child, base, login }.
export async function launchZebsrv(env) {
  const server = await startProcess(process.env.ZEBSRV, [], { env }, (l) => l.length >= 2);
  servers.push(server.child);
  return { child: server.child, base: server.lines[0].replace('zebsrv listening on ', '').replace(/\/$/, ''),
    login: server.lines[1] };
}

// The machine's globals.xml: each user's five documents (the connections
// at `connections`, the others in the user's folder) and the user
// preferences ShowSplash and a 30-minute time-out.
export function globalsXml(connections, showSplash = false) {
  return `<?xml version="1.0" encoding="UTF-8"?>
<Globals>
 <ConfigFile FileType="Connections" Url="${xmlAttr(connections)}" Owner="User"/>
 <ConfigFile FileType="ScreenLayouts" Url="screens.xml" Owner="User"/>
 <ConfigFile FileType="PrinterLayouts" Url="printers.xml" Owner="User"/>
 <ConfigFile FileType="KeyboardMaps" Url="keyboards.xml" Owner="User"/>
 <ConfigFile FileType="Macros" Url="macros.xml" Owner="User"/>
 <ConnPrefs ShowSplash="${showSplash}" SessionTimeout="30"/>
</Globals>
`;
}

// A zebsrv whose user owns the connection file `connectionsXml`, and a
// browser page on its start page. `waitTimeoutMs` bounds how long a request
// waits for the host's answer. With `viaRoot`, the page goes to "/" after
// the login and must end on the index.htm frameset (no user settings exist
// yet: the splash page shows, and its Continue leads there); else it opens
// index.htm at once.
// `showSplash` is the user's ShowSplash setting; `contextOptions` are the
// browser context's (a viewport, say).
export async function startZebsrv(browser, home, connectionsXml,
  { waitTimeoutMs = 2000, viaRoot = false, showSplash = false, contextOptions = {} } = {}) {
  const { env, config } = zebsrvEnv(home, `HtmlEmuWaitTimeoutMs=${waitTimeoutMs}\n`);
  mkdirSync(config, { recursive: true, mode: 0o700 });
  const connections = join(home, 'connections.xml');
  writeFileSync(join(config, 'globals.xml'), globalsXml(connections, showSplash));
  writeFileSync(connections, connectionsXml);
  const server = await launchZebsrv(env);
  const { base } = server;
  const context = await browser.newContext(contextOptions);
  const page = await context.newPage();
  const dialogs = recordDialogs(page);
  await page.goto(server.login);
  if (viaRoot) {
    await page.goto(`${base}/`);
    const onward = page.locator('#continue');
    if (!page.url().endsWith('/index.htm') && await onward.count()) await onward.click();
    await page.waitForURL(`${base}/index.htm`, { timeout: 30000 });
    assert.equal(await page.evaluate(() => document.querySelectorAll('frameset > frame').length), 2);
    assert.ok(page.frame({ name: 'contents' }), 'the menu frame');
    await page.frame({ name: 'mainscreen' }).waitForSelector('a.new', { timeout: 30000 });
  } else {
    await page.goto(`${base}/index.htm`);
  }
  return { page, base, dialogs, context };
}

// Clicks the "display" link of the profile `id` on the start page and waits
// for the emulation page whose screen holds `text` (in its text or in the
// value of one of its inputs).
export async function openDisplay(page, id, text) {
  const start = page.frame({ name: 'mainscreen' });
  await start.waitForSelector('a.new');
  await start.locator(`a.new[data-cnx="${id}"][data-type="Screen"]`).click();
  // A loaded machine may take a while: the frameset's load waits for the
  // emulator page, which waits for the host's first screen.
  await page.waitForURL(/emulation\.cgi$/, { timeout: 30000, waitUntil: 'commit' });
  let main;
  await assert.doesNotReject(async () => {
    main = await until(() => {
      const frame = page.frame({ name: 'mainscreen' });
      return frame && /emulator\.cgi/.test(frame.url()) && frame;
    }, 30000, 50) || page.frame({ name: 'mainscreen' });
    await main.waitForFunction((t) => {
      const pre = document.querySelector('pre');
      return pre && (pre.textContent.includes(t) || [...pre.querySelectorAll('input')].some((i) => i.value.includes(t)));
    }, text, { timeout: 30000 });
    // Keys go where the focus is: the page puts it in the input that holds
    // the host's cursor once it has loaded, and a key pressed before then
    // reaches the frameset, not the screen.
    await main.waitForFunction(() => document.readyState === 'complete'
      && (!document.querySelector('pre input') || document.activeElement?.tagName === 'INPUT'), null,
    { timeout: 30000 });
  });
  return main;
}

// The HTML emulation of a scripted TN5250 host (tests/hosts/tn5250_host.py)
// that writes `record` (its script line) to an IBM-3179-2 and then stays
// quiet: zebsrv in `home` with the one connection { name, id }, the display
// opened once its screen holds `text`. Returns startZebsrv's answer and the
// emulation frame (main).
export async function open5250Record(browser, home, record, { name, id, text }) {
  const script = join(home, 'host.script');
  writeFileSync(script, ['terminal IBM-3179-2', record, 'quiet 60', ''].join('\n'));
  const host = await startProcess('python3', ['-u', fileURLToPath(new URL('../hosts/tn5250_host.py', import.meta.url)),
    script, '--timeout', '10'], {}, (l) => l.length >= 1);
  const port = Number(host.lines[0]);
  const started = await startZebsrv(browser, home,
    connectionsXml([{ name, kind: 'TN5250', id, port, type: 'IBM-3179-2' }]));
  return { ...started, main: await openDisplay(started.page, id, text) };
}

// The screen rows of the emulator page: the text of its <pre> with each input
// replaced by its value padded to its SIZE (the render writes every cell,
// the attribute cell after an input as a blank).
export function screenRows(frame) {
  return frame.evaluate(() => {
    let text = '';
    for (const node of document.querySelector('pre').childNodes) {
      text += node.nodeName === 'INPUT' ? node.value.padEnd(Number(node.getAttribute('size'))) : node.textContent;
    }
    return text.split('\n');
  });
}

// s3270's screen rows: Connect, then Wait(`wait`) (InputField, Output, ...),
// then Ascii().
export function s3270Rows(port, model, wait) {
  const out = execFileSync('s3270', ['-model', model], {
    input: `Connect(127.0.0.1:${port})\nWait(20,${wait})\nAscii()\nQuit()\n`,
    encoding: 'utf8', env: { ...process.env, LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8' }, timeout: 60000,
  });
  return out.split('\n').filter((l) => l.startsWith('data: ')).map((l) => l.slice(6));
}

// The screen as drawn: every glyph of the emulator page's screen placed in
// the cell its drawn box stands in, on the grid of the screen's font (the
// cell width measured on a run of 'M', the row height on a run of lines),
// counted from the screen's content edge. Text is read glyph by glyph
// through a Range; an input's value is placed from the input's content edge
// in its own font's advance. Returns { rows, problems, cell }: `rows` the
// text of each row (`rows` x `cols`, blank where nothing is drawn), and
// `problems` each glyph that stands off its cell by a quarter cell or more
// (or a quarter row), outside the grid, on another glyph, or drawn with no
// width, and each input whose box does not span its cells.
export function drawnScreen(frame, rows, cols) {
  return frame.evaluate(([rows, cols]) => {
    const screen = document.querySelector('form[name=ZebForm] pre') || document.querySelector('pre');
    if (!screen) return { rows: [], problems: ['no screen on the page'], cell: null };
    // A hidden block in the given element's font: `lines` lines of ten 'M'.
    const advance = (host, font) => {
      const probe = document.createElement('span');
      probe.style.cssText = 'position:absolute;visibility:hidden;display:block;white-space:pre;'
        + 'padding:0;border:0;margin:0;width:auto;left:0;top:0';
      if (font) {
        for (const p of ['fontFamily', 'fontSize', 'fontWeight', 'fontStyle', 'letterSpacing', 'fontStretch']) {
          probe.style[p] = font[p];
        }
      }
      probe.textContent = Array(10).fill('MMMMMMMMMM').join('\n');
      host.appendChild(probe);
      const r = probe.getBoundingClientRect();
      probe.remove();
      return { w: r.width / 10, h: r.height / 10 };
    };
    const cell = advance(screen);
    const sst = getComputedStyle(screen);
    const box = screen.getBoundingClientRect();
    const left = box.left + screen.clientLeft + parseFloat(sst.paddingLeft);
    const top = box.top + screen.clientTop + parseFloat(sst.paddingTop);
    const grid = Array.from({ length: rows }, () => Array(cols).fill(' '));
    const problems = [];
    const show = (ch) => `'${ch}' U+${ch.codePointAt(0).toString(16).toUpperCase().padStart(4, '0')}`;
    // Puts glyph `ch` whose box starts at x and is centred on y; `what`
    // names it in a problem.
    const place = (ch, x, y, what) => {
      const col = Math.round((x - left) / cell.w);
      const row = Math.floor((y - top) / cell.h);
      const dx = x - left - col * cell.w;
      const dy = y - top - (row + 0.5) * cell.h;
      const where = `row ${row + 1} column ${col + 1}`;
      if (row < 0 || row >= rows || col < 0 || col >= cols) {
        problems.push(`${what} ${show(ch)} drawn outside the screen (${where})`);
        return;
      }
      if (Math.abs(dx) >= cell.w / 4) {
        problems.push(`${what} ${show(ch)} at ${where} starts ${(dx / cell.w).toFixed(2)} cell off its column`);
      }
      if (Math.abs(dy) >= cell.h / 4) {
        problems.push(`${what} ${show(ch)} at ${where} stands ${(dy / cell.h).toFixed(2)} row off its row`);
      }
      if (grid[row][col] !== ' ') {
        problems.push(`${what} ${show(ch)} drawn over ${show(grid[row][col])} at ${where}`);
      }
      grid[row][col] = ch;
    };
    const blank = (ch) => /^\s$/u.test(ch);
    const walker = document.createTreeWalker(screen, NodeFilter.SHOW_TEXT);
    const range = document.createRange();
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = node.data;
      for (let i = 0; i < text.length;) {
        const ch = String.fromCodePoint(text.codePointAt(i));
        range.setStart(node, i);
        range.setEnd(node, i + ch.length);
        i += ch.length;
        if (blank(ch)) continue;
        const r = range.getBoundingClientRect();
        if (r.width < 0.5) {
          // Skip what no box is drawn for at all (a hidden element).
          if (r.height === 0 && r.top === 0 && r.left === 0) continue;
          const col = Math.round((r.left - left) / cell.w);
          const row = Math.floor((r.top + r.height / 2 - top) / cell.h);
          problems.push(`text ${show(ch)} at row ${row + 1} column ${col + 1} is drawn with no width`);
          continue;
        }
        place(ch, r.left, r.top + r.height / 2, 'text');
      }
    }
    for (const input of screen.querySelectorAll('input')) {
      if (input.type === 'hidden') continue;
      const ib = input.getBoundingClientRect();
      if (ib.width === 0 && ib.height === 0) continue;
      const ist = getComputedStyle(input);
      const x0 = ib.left + parseFloat(ist.borderLeftWidth) + parseFloat(ist.paddingLeft)
        + parseFloat(ist.textIndent || '0') - input.scrollLeft;
      const y = ib.top + ib.height / 2;
      const own = advance(screen, ist);
      const size = Number(input.getAttribute('size') || input.maxLength);
      const col0 = Math.round((ib.left - left) / cell.w);
      const row0 = Math.floor((y - top) / cell.h) + 1;
      if (Math.abs(ib.left - left - col0 * cell.w) >= cell.w / 4) {
        problems.push(`input ${input.name} at row ${row0} column ${col0 + 1} starts `
          + `${((ib.left - left - col0 * cell.w) / cell.w).toFixed(2)} cell off its column`);
      }
      const wide = (ib.width / cell.w);
      if (size > 0 && Math.abs(wide - size) >= 0.25) {
        problems.push(`input ${input.name} at row ${row0} column ${col0 + 1} is ${wide.toFixed(2)} cells `
          + `wide for a field of ${size}`);
      }
      if (input.type === 'password') continue;  // drawn as dots; a non-display field shows blank
      const value = [...input.value];
      value.forEach((ch, k) => {
        if (!blank(ch)) place(ch, x0 + k * own.w, y, `input ${input.name}`);
      });
    }
    return { rows: grid.map((r) => r.join('')), problems, cell };
  }, [rows, cols]);
}

// The rows and columns of a 3270 model number (3278-4-E, 3279-2, ...).
export function modelSize(model) {
  const sizes = { 2: [24, 80], 3: [32, 80], 4: [43, 80], 5: [27, 132] };
  const m = /^\d{4}-(\d)/.exec(model);
  return sizes[m ? m[1] : '2'];
}

// The screen size a trace was recorded at, and its model: the " Model ..."
// header line, or the "// rows" and "// columns" lines of a scripted trace.
export function traceModel(path) {
  const text = readFileSync(path, 'latin1').split('\n', 400);
  for (const line of text) {
    const m = /^ Model (\S+),\s*(\d+) rows x (\d+) cols/.exec(line);
    if (m) return { model: m[1], rows: Number(m[2]), cols: Number(m[3]) };
  }
  const rows = text.map((l) => /^\/\/ rows (\d+)/.exec(l)).find(Boolean);
  const cols = text.map((l) => /^\/\/ columns (\d+)/.exec(l)).find(Boolean);
  const size = [Number(rows ? rows[1] : 24), Number(cols ? cols[1] : 80)];
  const n = { '24x80': 2, '32x80': 3, '43x80': 4, '27x132': 5 }[size.join('x')] || 2;
  return { model: `3278-${n}-E`, rows: size[0], cols: size[1] };
}

// s3270 -model `model` connected to 127.0.0.1:port: after its keyboard
// unlocks and the host has been quiet for `quietSeconds`, the screen rows,
// and the rest of the s3270 script's commands run before Ascii() (each a
// line such as 'MoveCursor(41,15)').
export async function s3270Screen(port, model, { quietSeconds = 0.5, then = [] } = {}) {
  const script = [`Connect(127.0.0.1:${port})`, 'Wait(15,Unlock)', `Wait(${quietSeconds},Seconds)`, ...then,
    'Ascii()', 'Quit()', ''].join('\n');
  const out = await new Promise((resolve, reject) => {
    const child = execFile('s3270', ['-model', model], {
      encoding: 'utf8', env: { ...process.env, LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8' }, timeout: 60000,
    }, (err, stdout) => (err ? reject(err) : resolve(stdout)));
    child.stdin.end(script);
  });
  const lines = out.split('\n');
  // Ascii() is the last command that prints data lines.
  let block = [];
  let last = [];
  for (const line of lines) {
    if (line.startsWith('data: ')) block.push(line.slice(6));
    else if (line === 'ok' || line === 'error') {
      if (block.length) last = block;
      block = [];
    }
  }
  return last;
}

// Where the drawn rows differ from the reference rows: one text per row
// that differs, with the row number, the expected and the shown text, and
// each differing cell (column, expected and shown code points).
// `same(expected, shown)` decides for one cell.
export function rowDiff(expected, shown, same = (a, b) => a === b) {
  const code = (ch) => (ch === ' ' ? "' '" : `U+${ch.codePointAt(0).toString(16).toUpperCase().padStart(4, '0')}`);
  const out = [];
  for (let r = 0; r < Math.max(expected.length, shown.length); r++) {
    const a = [...(expected[r] ?? '')];
    const b = [...(shown[r] ?? '')];
    const cells = [];
    for (let c = 0; c < Math.max(a.length, b.length); c++) {
      if (!same(a[c] ?? ' ', b[c] ?? ' ')) cells.push(`${c + 1}: ${code(a[c] ?? ' ')} shown ${code(b[c] ?? ' ')}`);
    }
    if (cells.length) {
      out.push(`row ${r + 1}\n  expected |${a.join('')}|\n  shown    |${b.join('')}|\n  columns  `
        + `${cells.slice(0, 6).join('; ')}${cells.length > 6 ? `; ... (${cells.length} cells)` : ''}`);
    }
  }
  return out;
}

// A 5250 sign-on screen for the scripted TN5250 host (tests/hosts/
// tn5250_host.py): its script line, its inputs, and the 24 x 80 text a
// terminal shows for it. Labels and inputs are given by the column of their
// attribute cell; some rows go on after an input, so that what follows an
// input is seen at its column too.
export function signon5250() {
  const labels = [
    [1, 35, '22', 'Sign On'],
    [2, 47, '20', 'System  . . . . . :   ZEBHOST'],
    [3, 47, '20', 'Subsystem . . . . :   QINTER'],
    [4, 47, '20', 'Display . . . . . :   QPADEV0001'],
    [6, 16, '20', 'User  . . . . . . . . . . . . . .'],
    [6, 63, '20', '(name)'],
    [7, 16, '20', 'Password  . . . . . . . . . . . .'],
    [9, 16, '20', 'Program/procedure . . . . . . . .'],
    [10, 16, '20', 'Menu  . . . . . . . . . . . . . .'],
    [10, 63, '22', 'F4=List'],
    [11, 16, '20', 'Current library . . . . . . . . .'],
    [24, 41, '20', '(C) COPYRIGHT ZEBSRV TEST HOST'],
  ];
  const inputs = [[6, 52, '24', 10], [7, 52, '27', 10], [9, 52, '24', 10], [10, 52, '24', 10],
    [11, 52, '24', 10]];
  const items = ['cu', 'wtd 00 08', 'soh 00 00 00 18 00 00 00'];
  const rows = Array.from({ length: 24 }, () => Array(80).fill(' '));
  const cells = [...labels.map((l) => [l[0], l[1], 'l', l]), ...inputs.map((f) => [f[0], f[1], 'f', f])]
    .sort((a, b) => a[0] - b[0] || a[1] - b[1]);
  for (const [row, col, kind, what] of cells) {
    if (kind === 'l') {
      items.push(`sba ${row} ${col}`, `attr ${what[2]}`, `text "${what[3]}"`);
      [...what[3]].forEach((ch, i) => { rows[row - 1][col + i] = ch; });
    } else {
      items.push(`sba ${row} ${col}`, `sf 4000 ${what[2]} ${what[3]}`);
    }
  }
  items.push('ic 6 53', 'rmf 00 00');
  return { record: `record 03 ${items.join('; ')}`, inputs, rows: rows.map((r) => r.join('')) };
}
