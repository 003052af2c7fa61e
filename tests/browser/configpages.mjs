// Shared pieces of the configuration page browser tests (hostile names,
// cross-site posts, sharing): a zebsrv whose user owns hand-written
// configuration files in the user folder, the items of those files, a TCP
// listener that counts the host connections, and the checks on saved files.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { userInfo } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { xmlAttr, zebsrvEnv, globalsXml, launchZebsrv, recordDialogs } from './zebsrv.mjs';

export const here = dirname(fileURLToPath(import.meta.url));
export const source = join(here, '..', '..');
const web = join(source, 'web');

// The browser window of every configuration test.
export const windowOptions = { viewport: { width: 1024, height: 768 }, deviceScaleFactor: 1 };

// The user folder key of a login name, as the store makes it.
export function folderKey(name) {
  let key = '';
  [...Buffer.from(name, 'utf8')].forEach((c, i) => {
    const ch = String.fromCharCode(c);
    if (/[A-Za-z0-9_-]/.test(ch) || (ch === '.' && i > 0)) key += ch;
    else key += `%${c.toString(16).toUpperCase().padStart(2, '0')}`;
  });
  return key;
}

// The first item `tag` of the built-in document `file` with another Name and
// Id (and Kind, for a keyboard map).
function builtIn(file, tag, { name, id, kind }) {
  const text = readFileSync(join(web, file), 'utf8');
  const start = text.indexOf(`<${tag} `);
  const end = text.indexOf(`</${tag}>`, start) + tag.length + 3;
  let item = text.slice(start, end);
  item = item.replace(/ Name="[^"]*"/, ` Name="${xmlAttr(name)}"`).replace(/ Id="[^"]*"/, ` Id="${xmlAttr(id)}"`);
  if (kind) item = item.replace(/ Kind="[^"]*"/, ` Kind="${kind}"`);
  return ` ${item}\n`;
}

const documentOf = (root, items) =>
  `<?xml version="1.0" encoding="UTF-8"?>\n<${root}>\n${items.join('')}</${root}>\n`;

export const screensXml = (layouts) => documentOf('ScreenLayouts', layouts.map((l) => builtIn('basescrn.xml', 'ScreenLayout', l)));
export const printersXml = (layouts) => documentOf('PrinterLayouts', layouts.map((l) => builtIn('baseprinter.xml', 'PrinterLayout', l)));
export const keyboardsXml = (maps) => documentOf('KeyboardMaps', maps.map((m) => builtIn('basekbmap.xml', 'KeyboardMap', m)));

// A connection file: one Connection per { name, id, port, kind, password }
// (TN3270 display with HTML emulation on 127.0.0.1 unless told; a TN5250
// profile with a password gets it as the display terminal's, Extended).
export function connectionsFile(profiles) {
  const a = (v) => xmlAttr(String(v));
  const one = ({ name, id, port = 23, kind = 'TN3270', password }) => {
    const type = kind === 'TN5250' ? 'IBM-3179-2' : 'IBM-3278-2-E';
    const sign = password === undefined ? '' : ` UserId="QSECOFR" Password="${a(password)}"`;
    return ` <Connection Name="${a(name)}" Kind="${kind}" Types="Screen" Id="${a(id)}">
  <Host Address="127.0.0.1" Port="${a(port)}" Extended="true"/>
  <Socks Version="svNoSocks"/>
  <DisplayTerminal Type="${type}"${sign}/>
  <ConnPrefs EmulationKind="HTML"/>
 </Connection>
`;
  };
  return documentOf('Connections', profiles.map(one));
}

// A zebsrv on a free loopback port whose user folder holds `files`
// ({ connections, screens, printers, keyboards }: document texts; a missing
// one is not written), and a logged-in browser context at 1024 x 768 with a
// page on the index.htm frameset. Returns { page, context, base, dialogs,
// userDir, logDir, paths, child }.
export async function startConfigServer(browser, home, files = {}, { showSplash = false } = {}) {
  const { env, config } = zebsrvEnv(home, 'HtmlEmuWaitTimeoutMs=2000\n');
  const userDir = join(config, folderKey(userInfo().username));
  mkdirSync(userDir, { recursive: true, mode: 0o700 });
  const names = { connections: 'connections.xml', screens: 'screens.xml', printers: 'printers.xml',
    keyboards: 'keyboards.xml', macros: 'macros.xml' };
  writeFileSync(join(config, 'globals.xml'), globalsXml(names.connections, showSplash));
  const paths = Object.fromEntries(Object.entries(names).map(([k, v]) => [k, join(userDir, v)]));
  for (const [kind, text] of Object.entries(files)) if (text !== undefined) writeFileSync(paths[kind], text);
  const server = await launchZebsrv(env);
  const { base } = server;
  const context = await browser.newContext({ ...windowOptions, acceptDownloads: true });
  const page = await context.newPage();
  const dialogs = recordDialogs(page);
  await page.goto(server.login);
  await page.goto(`${base}/index.htm`);
  return {
    page, context, base, dialogs, userDir, paths, child: server.child,
    logDir: join(env.XDG_STATE_HOME, 'zebsrv', 'log'),
    globals: join(config, 'globals.xml'),
  };
}

export const sha256 = (path) => createHash('sha256').update(readFileSync(path)).digest('hex');

export const accessLines = (logDir) => readFileSync(join(logDir, 'access.log'), 'utf8').trim().split('\n');

// xmllint's verdict on `file` against config/schema/<kind>.xsd: '' when it
// is valid, else xmllint's text.
export function schemaErrors(file, kind) {
  try {
    execFileSync('xmllint', ['--noout', '--schema', join(source, 'config', 'schema', `${kind}.xsd`), file],
      { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
    return '';
  } catch (e) {
    return `${e.stderr || e.message}`;
  }
}

// The string value of an XPath over `file`, read by xmllint.
export const xpath = (file, expr) =>
  execFileSync('xmllint', ['--xpath', `string(${expr})`, file], { encoding: 'utf8' }).replace(/\n$/, '');

// A loopback TCP listener that counts the connections made to it; it never
// answers, and closes each at once (`hangUp`) or keeps it open.
// { port, count(), close() }.
export async function countingHost({ hangUp = false } = {}) {
  const sockets = [];
  const server = createServer((s) => {
    sockets.push(s);
    s.on('error', () => {});
    if (hangUp) s.destroy();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    port: server.address().port,
    count: () => sockets.length,
    close: () => new Promise((resolve) => {
      for (const s of sockets) s.destroy();
      server.close(resolve);
    }),
  };
}

// Waits until `frame` (a Page or Frame) has loaded and the scripts that run
// at load are done.
export async function settled(frame) {
  await frame.waitForLoadState('load');
  await frame.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50))));
}

// What every frame of `page` shows about hostile names: the elements whose id
// starts with "pwn", and whether each of `names` appears literally as text
// (an element's textContent, an option's text or an input's value).
export async function hostileScan(page, names) {
  const found = { pwn: [], seen: Object.fromEntries(names.map((n) => [n, false])) };
  for (const frame of page.frames()) {
    let r;
    try {
      r = await frame.evaluate((names) => {
        const pwn = [...document.querySelectorAll('[id^="pwn"], [id^="PWN"]')].map((e) => e.outerHTML);
        const texts = [];
        for (const e of document.querySelectorAll('body *')) {
          if (e.tagName === 'SCRIPT' || e.tagName === 'STYLE') continue;
          texts.push(e.textContent);
          if ('value' in e && typeof e.value === 'string') texts.push(e.value);
        }
        return { pwn, seen: names.map((n) => texts.some((t) => t.includes(n))) };
      }, names);
    } catch {
      continue;  // a frame that went away meanwhile
    }
    found.pwn.push(...r.pwn);
    names.forEach((n, i) => { found.seen[n] ||= r.seen[i]; });
  }
  return found;
}

// Fails unless no "pwn" element exists in any frame and each of `names` is
// shown as text somewhere on the page.
export async function assertNamesAreText(page, names, where) {
  const { pwn, seen } = await hostileScan(page, names);
  assert.deepEqual(pwn, [], `${where}: markup of a stored name became elements`);
  for (const n of names) assert.ok(seen[n], `${where}: the name ${JSON.stringify(n)} is not shown as text`);
}
