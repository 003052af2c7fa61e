// Shared pieces of the HTML emulation browser tests: child processes, a
// zebsrv with a private home and a user's connection profiles, and opening a
// display session from the start page.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

export const children = [];

// Starts a process and resolves once ready(lines of its stdout) holds.
export function startProcess(command, args, options, ready) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, options);
    children.push(child);
    const lines = [];
    const timer = setTimeout(() => reject(new Error(`${command} did not start: ${lines}`)), 15000);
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

export function killChildren() {
  for (const child of children) child.kill('SIGKILL');
}

export const xmlAttr = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/"/g, '&quot;');

// A zebsrv whose user owns the connection file `connectionsXml`, and a
// browser page on its start page. `waitTimeoutMs` bounds how long a request
// waits for the host's answer.
export async function startZebsrv(browser, home, connectionsXml, { waitTimeoutMs = 2000 } = {}) {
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
  const base = server.lines[0].replace('zebsrv listening on ', '').replace(/\/$/, '');
  const context = await browser.newContext();
  const page = await context.newPage();
  const dialogs = [];
  page.on('dialog', async (d) => { dialogs.push(d.message()); await d.dismiss(); });
  await page.goto(server.lines[1]);
  await page.goto(`${base}/index.htm`);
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
