// Shared pieces of the HTML emulation browser tests: child processes, a
// zebsrv with a private home and a user's connection profiles, and opening a
// display session from the start page.
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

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
    }, 15000);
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

export function killChildren() {
  for (const child of children) child.kill('SIGKILL');
}

export const xmlAttr = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/"/g, '&quot;');

// A zebsrv whose user owns the connection file `connectionsXml`, and a
// browser page on its start page. `waitTimeoutMs` bounds how long a request
// waits for the host's answer. With `viaRoot`, the page goes to "/" after
// the login and must end on the index.htm frameset (the splash page leads
// there: no user settings exist yet); else it opens index.htm at once.
export async function startZebsrv(browser, home, connectionsXml, { waitTimeoutMs = 2000, viaRoot = false } = {}) {
  const env = { ...process.env };
  delete env.ZEBSRV_TOKEN;
  for (const v of ['XDG_RUNTIME_DIR', 'XDG_STATE_HOME', 'XDG_CONFIG_HOME', 'XDG_DATA_HOME']) {
    env[v] = join(home, v.toLowerCase());
    mkdirSync(env[v], { mode: 0o700 });
  }
  mkdirSync(join(env.XDG_CONFIG_HOME, 'zebsrv'), { mode: 0o700 });
  writeFileSync(join(env.XDG_CONFIG_HOME, 'zebsrv', 'zebsrv.ini'),
    `[Server]\nListen=127.0.0.1:0\nHtmlEmuWaitTimeoutMs=${waitTimeoutMs}\n`);
  const config = join(env.XDG_DATA_HOME, 'zebsrv', 'config');
  mkdirSync(config, { recursive: true, mode: 0o700 });
  const connections = join(home, 'connections.xml');
  writeFileSync(join(config, 'globals.xml'), `<?xml version="1.0" encoding="UTF-8"?>
<Globals>
 <ConfigFile FileType="Connections" Url="${xmlAttr(connections)}" Owner="User"/>
 <ConfigFile FileType="ScreenLayouts" Url="screens.xml" Owner="User"/>
 <ConfigFile FileType="PrinterLayouts" Url="printers.xml" Owner="User"/>
 <ConfigFile FileType="KeyboardMaps" Url="keyboards.xml" Owner="User"/>
 <ConfigFile FileType="Macros" Url="macros.xml" Owner="User"/>
 <ConnPrefs ShowSplash="false" SessionTimeout="30"/>
</Globals>
`);
  writeFileSync(connections, connectionsXml);
  const server = await startProcess(process.env.ZEBSRV, [], { env }, (l) => l.length >= 2);
  servers.push(server.child);
  const base = server.lines[0].replace('zebsrv listening on ', '').replace(/\/$/, '');
  const context = await browser.newContext();
  const page = await context.newPage();
  const dialogs = [];
  page.on('dialog', async (d) => { dialogs.push(d.message()); await d.dismiss(); });
  await page.goto(server.lines[1]);
  if (viaRoot) {
    await page.goto(`${base}/`);
    await page.waitForURL(`${base}/index.htm`, { timeout: 15000 });
    assert.equal(await page.evaluate(() => document.querySelectorAll('frameset > frame').length), 2);
    assert.ok(page.frame({ name: 'contents' }), 'the menu frame');
    await page.frame({ name: 'mainscreen' }).waitForSelector('a.new', { timeout: 10000 });
  } else {
    await page.goto(`${base}/index.htm`);
  }
  return { page, base, dialogs, context };
}

// Clicks the "display" link of the profile `id` on the start page and waits
// for the emulation page whose screen holds `text`.
export async function openDisplay(page, id, text) {
  const start = page.frame({ name: 'mainscreen' });
  await start.waitForSelector('a.new');
  await start.locator(`a.new[data-cnx="${id}"][data-type="Screen"]`).click();
  await page.waitForURL(/emulation\.cgi$/, { timeout: 3000 });
  let main;
  await assert.doesNotReject(async () => {
    for (let i = 0; i < 60; i++) {
      main = page.frame({ name: 'mainscreen' });
      if (main && /emulator\.cgi/.test(main.url())) break;
      await new Promise((r) => setTimeout(r, 50));
    }
    await main.waitForFunction((t) => {
      const pre = document.querySelector('pre');
      return pre && pre.textContent.includes(t);
    }, text, { timeout: 3000 });
  });
  return main;
}

// The screen rows of the emulator page: the text of its <pre> with each input
// replaced by its value padded to its SIZE. The render writes no blank for
// the attribute cell after an input; where the row goes on after an input,
// one blank stands for that cell.
export function screenRows(frame) {
  return frame.evaluate(() => {
    const nodes = [...document.querySelector('pre').childNodes];
    let text = '';
    nodes.forEach((node, i) => {
      if (node.nodeName !== 'INPUT') {
        text += node.textContent;
        return;
      }
      text += node.value.padEnd(Number(node.getAttribute('size')));
      const next = nodes[i + 1];
      if (next && !next.textContent.startsWith('\n')) text += ' ';
    });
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
