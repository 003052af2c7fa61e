// The host sessions behind the emulator widget outlive its pages, belong to
// one browser session and end with their records: a reload, Home and back,
// and a duplicate leave the host with its one TCP connection; a second page
// on the same connection takes it over and the first one's closing does not
// take it back; closing the record, the host dropping it and the browser
// session's expiry all end it; another browser session (or another origin)
// cannot attach it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer, request } from 'node:http';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { useBrowser, privateHome, exited } from './zebsrv.mjs';
import {
  SIM_AX_ID, startAx, openAx, scriptHost, fixtureScript, waitScreen, mirror, until, sleep, ebcdicHex,
  axFrame, noDialogs, captureSockets, windowOptions, roundTrip,
} from './axemu.mjs';
import { rawSocket, watchConnections, startAxWith } from './axemu2.mjs';

const browser = useBrowser();
const LOGON = fixtureScript('logon').match(/^send (\S+)/m)[1];
const SIM_AXB_ID = '{A7E30000-0000-4000-8000-00000000000B}';
const SIM_AXC_ID = '{A7E30000-0000-4000-8000-00000000000C}';

// The widget's mirror in a page that is the emulator page itself (no frameset).
async function waitOwn(page, check, what, timeout = 10000) {
  const m = await until(async () => {
    const v = await mirror(page.mainFrame());
    return v && check(v) ? v : null;
  }, timeout);
  assert.ok(m, `${what}: ${JSON.stringify(await mirror(page.mainFrame()))}`);
  return m;
}

test('reload, Home and back, a duplicate, a second page: the host keeps one connection', async (t) => {
  const home = privateHome('axpool-keep-');
  const host = await scriptHost(home, 'logon', `mode tn3270\nsend ${LOGON}\n`, { timeout: 60 });
  const watch = watchConnections(host.port);
  const { page, context, dialogs, base } = await startAx(browser(), home,
    [{ name: 'SIM-AX', id: SIM_AX_ID, port: host.port }]);
  let { frame } = await openAx(page, SIM_AX_ID, 'LOGON MENU');
  await page.keyboard.type('XY');
  await waitScreen(page, (m) => (m.rows[2] || '').includes('XY'), { what: 'XY typed' });
  const first = watch.now();
  assert.equal(first.length, 1);

  // A reload of the frame shows the same screen, XY and all.
  await frame.evaluate(() => { window.t2old = true; location.reload(); });
  const reloaded = Date.now();
  const again = await until(async () => {
    const f = axFrame(page);
    if (!f || await f.evaluate(() => window.t2old === true).catch(() => true)) return false;
    const m = await mirror(f);
    return m && m.seq > 0 && (m.rows[2] || '').includes('XY');
  }, 10000);
  assert.ok(again, 'the reloaded page shows the screen with XY');
  t.diagnostic(`the reloaded page showed the screen after ${Date.now() - reloaded} ms`);
  ({ frame } = await waitScreen(page, (m) => (m.rows[2] || '').includes('XY'), { what: 'the screen after the reload' }));

  // Home, then back to the started session.
  await page.frame({ name: 'toolbar' }).locator('#tbHome').click();
  await page.waitForURL(`${base}/index.htm`, { timeout: 10000 });
  const start = await until(() => {
    const f = page.frame({ name: 'mainscreen' });
    return f && /startcnxs|index/.test(f.url()) ? f : null;
  }, 10000);
  await start.locator('a.resume[data-session="1"]').click();
  // The session is the same: what was typed and not sent is still there
  // (checked at the end, so that the rest runs either way).
  ({ frame } = await waitScreen(page, (m) => (m.rows[0] || '').includes('LOGON MENU'),
    { what: 'the screen after Home and back' }));
  const keptXY = await waitScreen(page, (m) => (m.rows[2] || '').includes('XY'), { timeout: 3000 })
    .then(() => '', (e) => e.message);

  // A duplicate is a second connection; the first one stays.
  await page.frame({ name: 'toolbar' }).locator('#tbDup').click();
  assert.ok(await until(() => watch.now().length >= 2, 15000), 'the duplicate connects');
  await sleep(500);  // a window for an absence: no third connection comes (no event marks that)
  const seen = await watch.stop();
  assert.equal(seen.length, 2, `two TCP connections in all: ${seen}`);
  assert.ok(watch.now().includes(first[0]), 'the first connection is the same one');

  // Two pages of the browser session on connection 1: the newer one takes
  // it; the older one says so; closing the older leaves the newer working.
  const url = new URL('emulator.cgi?CnxId=1', `${base}/`).href;
  const older = await context.newPage();
  await older.goto(url);
  await waitOwn(older, (m) => (m.rows[0] || '').includes('LOGON MENU'), 'the older page shows the screen');
  const newer = await context.newPage();
  await newer.goto(url);
  await waitOwn(newer, (m) => (m.rows[0] || '').includes('LOGON MENU'), 'the newer page shows the screen');
  const veil = await until(() => older.evaluate(() => {
    const v = document.querySelector('#mainPanel .nimbem-veil');
    return v && !v.hidden ? v.textContent : '';
  }), 5000);
  assert.match(veil || '', /Shown in another window/);
  await older.close();
  await sleep(500);  // a window for an absence: the older page's closing takes nothing back (no event marks that)
  await newer.locator('#mainPanel textarea.nimbem-input').focus();
  await newer.keyboard.type('Z');
  await waitOwn(newer, (m) => (m.rows[2] || '').includes('Z'), 'the newer page takes keys');
  assert.equal(watch.now().length, 2);
  assert.equal(keptXY, '', 'Home and back keeps the text typed and not sent');
  noDialogs(dialogs);
  await context.close();
});

// A page on another loopback port opens a WebSocket to zebsrv.
function foreignPage(target) {
  const server = createServer((req, res) => {
    res.setHeader('Content-Type', 'text/html');
    res.end(`<!DOCTYPE html><title>waiting</title><script>
const w = new WebSocket(${JSON.stringify(`ws://${target}/ws/emulator`)});
w.onopen = () => { document.title = 'open'; };
w.onclose = (e) => { if (document.title !== 'open') document.title = 'closed ' + e.code; };
</script>`);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// The status of a raw WebSocket upgrade of /ws/emulator sent with `headers`.
function upgradeStatus(base, headers) {
  return new Promise((resolve, reject) => {
    const req = request(`${base}/ws/emulator`, { headers: {
      Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13',
      'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==', Host: new URL(base).host, ...headers } });
    req.on('response', (res) => { res.resume(); resolve(res.statusCode); });
    req.on('upgrade', (res, socket) => { socket.destroy(); resolve(101); });
    req.on('error', reject);
    req.end();
  });
}

test('a record closed, a host that drops, another browser session, another origin', async (t) => {
  const home = privateHome('axpool-end-');
  const hostA = await scriptHost(home, 'a', `mode tn3270\nsend ${LOGON}\n`, { timeout: 60 });
  const hostB = await scriptHost(home, 'b', `mode tn3270\nsend F5C31140401D60${ebcdicHex('OTHER SESSION')}\n`,
    { timeout: 60 });
  // Host C drops its session on the test's cue, once the start page has shown it active.
  const dropCue = join(home, 'c.drop');
  const hostC = await scriptHost(home, 'c', `mode tn3270\nsend ${LOGON}\nwaitfor ${dropCue}\nclose\n`, { timeout: 60 });
  const profiles = [{ name: 'SIM-AX', id: SIM_AX_ID, port: hostA.port },
    { name: 'SIM-AXB', id: SIM_AXB_ID, port: hostB.port }, { name: 'SIM-AXC', id: SIM_AXC_ID, port: hostC.port }];
  const { page, context, dialogs, base, nextLogin } = await startAxWith(browser(), home, profiles);
  const { frame } = await openAx(page, SIM_AX_ID, 'LOGON MENU');
  assert.equal(await frame.evaluate(() => window.NimbEm.ID), '1');

  // Another browser session (its own login) cannot attach connection 1 ...
  const other = await browser().newContext(windowOptions);
  const otherPage = await other.newPage();
  const otherWs = captureSockets(otherPage);
  await otherPage.goto(nextLogin());
  await otherPage.goto(`${base}/index.htm`);
  const otherStart = await until(() => otherPage.frame({ name: 'mainscreen' }), 10000);
  assert.ok(otherStart, `the other session's start page: ${otherPage.url()} ${await otherPage.content()}`);
  await otherStart.waitForSelector('a.new', { timeout: 10000 });
  const refused = await rawSocket(otherStart, [{ t: 'hello', v: 1, page: otherStart.url() },
    { t: 'attach', bag: [['ID', '1']], w: 800, h: 600, dpr: 1 }]);
  assert.equal(refused.code, 4403, 'the attach is refused');
  assert.ok(!refused.types.includes('frame'), `no frame: ${refused.types}`);
  // ... and its own connection 1 shows its own host.
  const own = await openAx(otherPage, SIM_AXB_ID, 'OTHER SESSION');
  assert.equal(await own.frame.evaluate(() => window.NimbEm.ID), '1');
  // Everything the server sent that page so far, and its whole screen again.
  await roundTrip(own.frame, { whole: true });
  assert.ok(!otherWs.received().some((e) => e.raw.includes('LOGON MENU')), 'never the first session\'s screen');
  await other.close();

  // A page of another origin on loopback: the upgrade is refused (403).
  const foreign = await foreignPage(new URL(base).host);
  const foreignUrl = `http://127.0.0.1:${foreign.address().port}/`;
  const fp = await context.newPage();
  await fp.goto(foreignUrl);
  await fp.waitForFunction(() => document.title !== 'waiting', null, { timeout: 10000 });
  assert.match(await fp.title(), /^closed /, 'the socket never opens');
  await fp.close();
  foreign.close();
  const cookie = (await context.cookies(base)).map((c) => `${c.name}=${c.value}`).join('; ');
  assert.equal(await upgradeStatus(base, { Cookie: cookie, Origin: foreignUrl.slice(0, -1) }), 403,
    'another origin with the user\'s cookies');
  assert.equal(await upgradeStatus(base, { Cookie: cookie, Origin: base }), 101, 'the same request from zebsrv\'s origin');

  // Closing the record ends the host session.
  const closedAt = Date.now();
  await frame.evaluate(() => fetch('startcnxs?op=close&sessionId=1').then((r) => r.status));
  assert.ok(await exited(hostA.child, 10000), 'the host sees the close');
  t.diagnostic(`the host saw the close ${Date.now() - closedAt} ms after op=close`);

  // A host that drops a session whose page is closed: the start page shows
  // the record unconnected.
  await page.goto(`${base}/index.htm`);
  const axc = await openAx(page, SIM_AXC_ID, 'LOGON MENU');
  const number = await axc.frame.evaluate(() => window.NimbEm.ID);
  await page.frame({ name: 'toolbar' }).locator('#tbHome').click();
  await page.waitForURL(`${base}/index.htm`, { timeout: 10000 });
  const state = async () => {
    const f = page.frame({ name: 'mainscreen' });
    await f.waitForSelector(`a.resume[data-session="${number}"]`, { timeout: 10000 });
    return (await f.locator(`tr:has(a.resume[data-session="${number}"]) td:nth-child(3)`).innerText()).trim();
  };
  assert.equal(await state(), 'Active');
  writeFileSync(dropCue, '');
  assert.ok(await exited(hostC.child, 15000), 'the host dropped the session');
  // The start page shows the record unconnected once the session has seen
  // the drop: reload until it does.
  const inactive = await until(async () => {
    await page.reload();
    return (await state()) === 'Inactive';
  }, 10000, 200);
  assert.ok(inactive, 'the start page shows the record unconnected');
  noDialogs(dialogs);
  await context.close();
});

test('the browser session\'s expiry ends its host sessions', async (t) => {
  const home = privateHome('axpool-expiry-');
  const host = await scriptHost(home, 'logon', `mode tn3270\nsend ${LOGON}\n`, { timeout: 60 });
  // One minute of the session clock is three seconds here: long enough for a
  // loaded machine to open the page before the session's idle time runs out.
  const { page, context } = await startAxWith(browser(), home, [{ name: 'SIM-AX', id: SIM_AX_ID, port: host.port }],
    { args: ['--test-clock-scale', '20'], sessionTimeout: 1 });
  await openAx(page, SIM_AX_ID, 'LOGON MENU');
  await page.close();
  const closedAt = Date.now();
  assert.ok(await exited(host.child, 20000), 'the host sees the close once the session expires');
  t.diagnostic(`the host saw the close ${Date.now() - closedAt} ms after the page closed`);
  await context.close();
});
