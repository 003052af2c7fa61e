// The emulator widget's WebSocket under stress, against zebsrv and scripted
// hosts: a socket cut by the kernel (ss -K, root only) while the host sends
// a new screen (the widget reconnects, shows that screen as s3270 does, and
// the host sees no new connection); a page whose main thread is blocked
// while the host sends 500 screens (the server holds frames back for the
// acks, then shows the last screen); and sockets that break the greeting
// rules (closed with 4400, the widget untouched).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { useBrowser, privateHome, s3270Screen, onPath, rowDiff } from './zebsrv.mjs';
import {
  SIM_AX_ID, startAx, openAx, scriptHost, fixtureScript, waitScreen, mirror, sleep, until, ebcdicHex,
  noDialogs,
} from './axemu.mjs';
import { rawSocket } from './axemu2.mjs';

const browser = useBrowser();
const screenOf = (name) => fixtureScript(name).match(/^send (\S+)/m)[1];
const LOGON = screenOf('logon');
// Connections the scripted host negotiated (each client's WILL TERMINAL-TYPE).
const negotiations = (capture) => readFileSync(capture, 'utf8').split('\n').filter((l) => l === '> fffb18').length;

const root = process.getuid && process.getuid() === 0;
test('a socket cut by the kernel: overlay, reconnect, the screen sent meanwhile', {
  skip: !root ? 'ss -K needs root' : (!onPath('s3270') ? 's3270 is not installed' : false),
}, async (t) => {
  const home = privateHome('axsock-cut-');
  // The second screen goes out on the test's cue, once the socket is down.
  const cue = join(home, 'cut.cue');
  const second = screenOf('colours').toLowerCase();
  const host = await scriptHost(home, 'cut', `mode tn3270\nsend ${LOGON}\nwaitfor ${cue}\nsend ${second}\n`,
    { timeout: 60, verbose: true });
  const peer = await scriptHost(home, 'peer', fixtureScript('colours'), { timeout: 60 });
  const expected = await s3270Screen(peer.port, '3278-2');
  const { page, context, base, dialogs, ws } = await startAx(browser(), home,
    [{ name: 'SIM-AX', id: SIM_AX_ID, port: host.port }]);
  const { frame } = await openAx(page, SIM_AX_ID, 'LOGON MENU');
  const port = new URL(base).port;
  const cut = () => execFileSync('ss', ['-K', 'dst', '127.0.0.1', 'dport', '=', `:${port}`], { stdio: 'ignore' });
  const lost = () => frame.evaluate(() => {
    const veil = document.querySelector('#mainPanel .nimbem-veil');
    return veil && !veil.hidden ? veil.textContent : '';
  });
  // The page notes the overlay's text when it shows: a quick reconnect may
  // hide it again before a poll from here sees it.
  await frame.evaluate(() => {
    new MutationObserver(() => {
      const veil = document.querySelector('#mainPanel .nimbem-veil');
      if (veil && !veil.hidden && !window.__veilSeen) window.__veilSeen = veil.textContent;
    }).observe(document.getElementById('mainPanel'), { subtree: true, childList: true, attributes: true });
  });
  cut();
  if (!(await until(async () => ws.sockets[0].closed, 10000))) {
    t.skip('ss -K does not cut sockets here (no sock_destroy in the kernel)');
    await context.close();
    return;
  }
  const seen = () => frame.evaluate(() => window.__veilSeen || '');
  assert.match(await until(async () => (await seen()) || lost(), 30000) || '', /Connection to zebsrv lost/,
    'the overlay shows');
  // Keep every reconnect cut until the host has sent its second screen.
  writeFileSync(cue, '');
  const sent = () => host.errors().includes(`< ${second.slice(0, 40)}`);
  for (const end = Date.now() + 30000; !sent() && Date.now() < end;) {
    cut();
    await sleep(100);
  }
  assert.ok(sent(), 'the host sent its second screen');
  cut();
  const back = Date.now();
  assert.ok(await until(async () => (await lost()) === '', 30000), 'the widget reconnects');
  const shown = await waitScreen(page, (m) => m.rows.some((r) => r.includes('AFTER THE WRAP')),
    { timeout: 30000, what: 'the screen sent while the socket was down' });
  t.diagnostic(`reconnected and painted ${Date.now() - back} ms after the last cut`);
  assert.deepEqual(rowDiff(expected, shown.mirror.rows), [], 'the mirror equals s3270');
  assert.equal(negotiations(host.capture), 1, 'the host saw no new connection');
  noDialogs(dialogs);
  await context.close();
});

test('a blocked page while the host sends 500 screens: frames wait for acks', async (t) => {
  const home = privateHome('axsock-burst-');
  // "SCREEN nnn" in CP037: the words once, the digits F0-F9.
  const word = ebcdicHex('SCREEN ');
  const digits = (n) => [...String(n).padStart(3, '0')].map((d) => `f${d}`).join('');
  const screens = Array.from({ length: 500 }, (_, i) => `send F5C31140401D60${word}${digits(i + 1)}`);
  const host = await scriptHost(home, 'burst', `mode tn3270\nsend ${LOGON}\nexpect 7d....\n${screens.join('\n')}\n`,
    { timeout: 60 });
  const { page, context, dialogs, ws } = await startAx(browser(), home,
    [{ name: 'SIM-AX', id: SIM_AX_ID, port: host.port }]);
  const { frame } = await openAx(page, SIM_AX_ID, 'LOGON MENU');
  const sockets = ws.sockets.length;
  const seq0 = (await mirror(frame)).seq;
  const frames0 = ws.received('frame').length;
  const pressed = Date.now();
  await page.keyboard.press('Enter');
  // The page's main thread busy for 1.5 s: no frame is painted nor acked.
  await frame.evaluate(() => { const end = performance.now() + 1500; while (performance.now() < end); });
  const unblocked = Date.now();
  const last = await waitScreen(page, (m) => m.rows[0].includes('SCREEN 500'), { timeout: 10000,
    what: 'screen 500' });
  t.diagnostic(`screen 500 painted ${Date.now() - unblocked} ms after the unblock`);
  // While nothing is acked the server builds no frame: at most a few reach
  // Chromium during the block. (After it, each ack may bring one more while
  // the host's screens are still being read: a loaded machine reads them
  // more slowly, so only the block is counted.)
  const during = ws.received('frame').slice(frames0).filter((e) => e.at >= pressed && e.at <= unblocked).length;
  const frames = ws.received('frame').length - frames0;
  assert.ok(during <= 10, `at most 10 frames during the block (${during}; ${frames} in all, seq ${seq0} to `
    + `${last.mirror.seq})`);
  assert.ok(frames < 100, `far fewer frames than screens (${frames})`);
  // Numbered from 1 on this socket, one after another: none was dropped.
  const seqs = ws.received('frame').map((e) => e.msg.seq);
  assert.deepEqual(seqs, seqs.map((_, i) => i + 1));
  assert.equal(ws.sockets.length, sockets, 'no reconnect');
  assert.ok(!ws.sockets.some((s) => s.closed), 'the socket stayed open');
  noDialogs(dialogs);
  await context.close();
});

test('sockets that break the greeting get 4400; the widget is untouched', async () => {
  const home = privateHome('axsock-ver-');
  const host = await scriptHost(home, 'logon', `mode tn3270\nsend ${LOGON}\n`, { timeout: 60 });
  const { page, context, dialogs, ws } = await startAx(browser(), home,
    [{ name: 'SIM-AX', id: SIM_AX_ID, port: host.port }]);
  const { frame } = await openAx(page, SIM_AX_ID, 'LOGON MENU');
  const href = await frame.evaluate(() => location.href);
  const cases = [
    ['another version', [{ t: 'hello', v: 2, page: href }]],
    ['no hello first', [{ t: 'attach', bag: [['ID', '1']], w: 800, h: 600, dpr: 1 }]],
    ['a page of another origin', [{ t: 'hello', v: 1, page: 'http://127.0.0.1:1/AxEmulator.htm' }]],
    ['a second hello', [{ t: 'hello', v: 1, page: href }, ...Array(100).fill({ t: 'hello', v: 1, page: href })]],
  ];
  for (const [what, messages] of cases) {
    const r = await rawSocket(frame, messages);
    assert.equal(r.code, 4400, what);
    assert.ok(!r.types.includes('frame'), `${what}: no frame`);
  }
  assert.ok(!ws.sockets[0].closed, 'the widget socket stays open');
  await page.keyboard.type('Z');
  await waitScreen(page, (m) => m.rows[2].includes('Z'), { what: 'a typed key' });
  noDialogs(dialogs);
  await context.close();
});
