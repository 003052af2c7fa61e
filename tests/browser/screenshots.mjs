// Pictures of what a user sees, for a person to look at (not a test):
//   node screenshots.mjs FOLDER
// starts zebsrv (ZEBSRV, or build/app/zebsrv) with a replayed z/VM logon
// (s3270_Test_sruvm-attn, 43 x 80) and the scripted TN5250 host's sign-on,
// and writes at 1280 x 800: splash.png (the splash page of a user whose
// ShowSplash is on, reached through "/"), start.png (the start page),
// traces.png (the session traces page, from the menu),
// emulation-3270.png (the emulation frameset on the 3270 screen),
// toolbar.png (its tab bar and toolbar), emulation-5250.png, and the item
// editors: editscrs-basic/extended/general.png, editkeyb.png, editprnt.png.
import { mkdirSync, mkdtempSync, writeFileSync, chmodSync, existsSync } from 'node:fs';
import { join, dirname, resolve } from 'node:path';
import { tmpdir } from 'node:os';
import { fileURLToPath } from 'node:url';
import {
  startProcess, startZebsrv, openDisplay, signon5250, launchBrowser, finishServers, connectionsXml, sleep,
} from './zebsrv.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const hosts = join(here, '..', 'hosts');
const traces = process.env.ZEB_TRACES || join(here, '..', '..', '..', 'shared', 'peer-data', 'x3270-traces');
const out = process.argv[2];
if (!out) {
  console.error('usage: node screenshots.mjs FOLDER');
  process.exit(64);
}
mkdirSync(out, { recursive: true });
process.env.ZEBSRV ||= resolve(here, '..', '..', 'build', 'app', 'zebsrv');
const home = mkdtempSync(join(process.env.ZEB_WORK_DIR || tmpdir(), 'screenshots-'));
chmodSync(home, 0o700);
const id3270 = '{00000000-5353-5353-5353-535353533270}';
const id5250 = '{00000000-5353-5353-5353-535353535250}';

let browser;
try {
  // ZEB_SHOT_TRACE and ZEB_SHOT_TEXT pick another 3270 trace and a text of
  // its first screen to wait for.
  const sruvm = join(traces, `${process.env.ZEB_SHOT_TRACE || 's3270_Test_sruvm-attn'}.trc`);
  if (!existsSync(sruvm)) throw new Error(`no trace ${sruvm}`);
  const host3270 = await startProcess('python3', ['-u', join(hosts, 'zebhost.py'), 'replay', sruvm, '--stop-at-aid',
    '--timeout', '1', '--linger', '300'], {}, (l) => l.length >= 1);
  writeFileSync(join(home, 'host5250.script'),
    ['terminal IBM-3179-2', signon5250().record, 'quiet 300', ''].join('\n'));
  const host5250 = await startProcess('python3', ['-u', join(hosts, 'tn5250_host.py'),
    join(home, 'host5250.script'), '--timeout', '30'], {}, (l) => l.length >= 1);
  const connections = connectionsXml([
    { name: 'z/VM logon', id: id3270, port: Number(host3270.lines[0]), type: 'IBM-3278-4-E', extended: true },
    { name: 'IBM i sign-on', kind: 'TN5250', id: id5250, port: Number(host5250.lines[0]), type: 'IBM-3179-2' },
  ]);
  browser = await launchBrowser();
  const { page, base } = await startZebsrv(browser, home, connections,
    { showSplash: true, contextOptions: { viewport: { width: 1280, height: 800 } } });
  const settle = async () => {
    await page.waitForLoadState('load');
    for (const f of page.frames()) await f.waitForLoadState('load').catch(() => {});
    await sleep(300);
  };
  const shot = async (name, target = page) => {
    await target.screenshot({ path: join(out, name) });
    console.log(join(out, name));
  };

  await page.goto(`${base}/`);
  await settle();
  await shot('splash.png');

  await page.goto(`${base}/index.htm`);
  await page.frame({ name: 'mainscreen' }).waitForSelector('a.new');
  await settle();
  await shot('start.png');

  await openDisplay(page, id3270, process.env.ZEB_SHOT_TEXT || 'COMMAND');
  await settle();
  await shot('emulation-3270.png');
  // The tab bar and the toolbar above the screen.
  const boxes = [];
  for (const name of ['connbar', 'toolbar']) {
    const box = await page.locator(`frame[name=${name}]`).boundingBox();
    if (box) boxes.push(box);
  }
  const bottom = Math.max(...boxes.map((b) => b.y + b.height));
  await page.screenshot({ path: join(out, 'toolbar.png'), clip: { x: 0, y: 0, width: 1280, height: bottom } });
  console.log(join(out, 'toolbar.png'));

  await page.goto(`${base}/index.htm`);
  await page.frame({ name: 'mainscreen' }).waitForSelector('a.new');
  await openDisplay(page, id5250, 'Sign On');
  await settle();
  await shot('emulation-5250.png');

  // "Session traces" from the menu, in the main frame.
  await page.goto(`${base}/index.htm`);
  await page.frame({ name: 'contents' }).getByRole('link', { name: 'Session traces' }).click();
  await page.frame({ name: 'mainscreen' }).waitForSelector('table#traces');
  await settle();
  await shot('traces.png');

  // The three item editors in the main frame: a copy of "Classic" on each
  // of its tabs, a copy of "Halvern 3270", and a new local printer.
  const main = () => page.frame({ name: 'mainscreen' });
  const editor = async (path, ready) => {
    await main().goto(`${base}/${path}`);
    await main().waitForSelector(ready);
    await settle();
  };
  await editor('editscrs?rqType=Copy&SCRID=%7BCC3A666D-F63D-451E-86C1-1256E0F5FEA8%7D', '#scrPreview[data-seq]');
  for (const [i, name] of ['editscrs-basic.png', 'editscrs-extended.png', 'editscrs-general.png'].entries()) {
    if (i) await main().evaluate((n) => window.ItemEditor.showTab(n), i);
    await sleep(200);
    await shot(name);
  }
  await editor('editkeyb?rqType=Copy&KBDID=%7B62873FD1-7B2C-4406-9EBA-6BE3B411081C%7D', '#vwFuncList tbody tr');
  await shot('editkeyb.png');
  await editor('editprnt', 'form');
  await shot('editprnt.png');
} finally {
  await finishServers(browser);
}
