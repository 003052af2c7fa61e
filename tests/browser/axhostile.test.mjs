// Hostile input on the emulator widget's socket, from a page of zebsrv
// itself: a socket that greets properly and then sends malformed messages is
// closed with 4400 after 100 of them, zebsrv's log names only their types
// (never their text), and the widget on the page is not disturbed; then
// zebsrv, stopped with SIGTERM while the widget is attached, ends cleanly.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { useBrowser, privateHome, exited } from './zebsrv.mjs';
import { SIM_AX_ID, startAx, openAx, scriptHost, fixtureScript, waitScreen, noDialogs } from './axemu.mjs';
import { rawSocket } from './axemu2.mjs';

const browser = useBrowser();
const LOGON = fixtureScript('logon').match(/^send (\S+)/m)[1];
// Text that must never reach the log.
const MARK = 'PAYLOADMARK';

// Malformed messages of every sort, each carrying MARK in its text: not
// JSON, not an object, no or odd type, fields missing, of the wrong kind or
// out of range, huge and negative numbers.
function malformed() {
  const kinds = [
    `{not json ${MARK}`,
    `["key", "${MARK}"]`,
    `"${MARK}"`,
    JSON.stringify({ v: MARK }),
    JSON.stringify({ t: 42, s: MARK }),
    JSON.stringify({ t: 'key', note: `${MARK}<script>` }),
    JSON.stringify({ t: 'key', d: 1, sc: MARK, m: 0 }),
    JSON.stringify({ t: 'key', d: 1, sc: -5, m: 0, ch: MARK }),
    JSON.stringify({ t: 'key', d: 1, sc: 1e300, m: 0, ch: MARK }),
    JSON.stringify({ t: 'mouse', e: MARK, x: 1, y: 1, b: 1 }),
    JSON.stringify({ t: 'mouse', e: 'd', x: 9e15, y: -9e15, b: 1, note: MARK }),
    JSON.stringify({ t: 'resize', w: -1, h: 1e12, dpr: MARK }),
    JSON.stringify({ t: 'paste', s: 12, src: MARK }),
    JSON.stringify({ t: 'answer', id: MARK, result: 1 }),
    JSON.stringify({ t: 'call', id: 1, m: 7, a: MARK }),
    JSON.stringify({ t: 'set', id: -1, p: ['ID'], v: MARK }),
    JSON.stringify({ t: 'ack', seq: MARK }),
    JSON.stringify({ t: 'text', s: { x: MARK } }),
    JSON.stringify({ t: 'metrics', family: MARK, asc: 'x', desc: null, advX: [], bold: 3 }),
    JSON.stringify({ t: 'attach', bag: MARK, w: 'wide', h: 1, dpr: 1 }),
  ];
  return Array.from({ length: 100 }, (_, i) => kinds[i % kinds.length]);
}

test('malformed messages close the socket with 4400 and log types only; SIGTERM with a widget attached', async () => {
  const home = privateHome('axhostile-');
  const host = await scriptHost(home, 'logon', `mode tn3270\nsend ${LOGON}\n`, { timeout: 60 });
  const { page, context, dialogs, ws, child, logDir } = await startAx(browser(), home,
    [{ name: 'SIM-AX', id: SIM_AX_ID, port: host.port }]);
  const { frame } = await openAx(page, SIM_AX_ID, 'LOGON MENU');
  const page0 = ws.sockets.length;
  const hello = { t: 'hello', v: 1, page: await frame.evaluate(() => location.href) };

  // 99 are borne; the 100th closes.
  const bad = malformed();
  const borne = await rawSocket(frame, [hello, ...bad.slice(0, 99)], 3000);
  assert.ok(borne.opened);
  assert.deepEqual([borne.code, borne.types], [null, ['welcome']], '99 malformed messages are borne');
  const closed = await rawSocket(frame, [hello, ...bad]);
  assert.equal(closed.code, 4400, 'the 100th malformed message closes with 4400');
  assert.deepEqual(closed.types, ['welcome']);

  // The widget's own socket is not disturbed: a key still types.
  assert.equal(ws.sockets.slice(0, page0).filter((s) => s.closed).length, 0, 'the widget socket stays open');
  await page.keyboard.type('Q');
  await waitScreen(page, (m) => m.rows[2].includes('Q'), { what: 'a typed key' });

  // The log: one line per malformed message with its type only.
  const log = readFileSync(join(logDir, 'zebsrv.log'), 'utf8');
  const lines = log.split('\n').filter((l) => /malformed/i.test(l));
  assert.ok(lines.length >= 100, `a line per malformed message (${lines.length})`);
  assert.deepEqual(lines.filter((l) => !/ malformed message of type ([\w-]{1,32}|\?)$/.test(l)), [],
    'each line ends with the type alone');
  assert.ok(!log.includes(MARK), `no message text in the log: ${log.split('\n').filter((l) => l.includes(MARK)).slice(0, 3)}`);
  assert.ok(!log.includes('<script>'));

  // SIGTERM with the widget attached: zebsrv ends cleanly and says goodbye
  // to the widget (1001, going away).
  // The listener is in place before the signal: on a loaded machine the
  // page could otherwise run it only after the socket had closed.
  await frame.evaluate(() => {
    window.__goingAway = null;
    window.NimbEm.link.ws.addEventListener('close', (ev) => { window.__goingAway = ev.code; });
  });
  child.kill('SIGTERM');
  assert.ok(await exited(child, 30000), 'zebsrv ends');
  assert.equal(child.exitCode, 0, `zebsrv ends cleanly (${child.exitCode ?? child.signalCode})`);
  await frame.waitForFunction(() => window.__goingAway !== null, null, { timeout: 10000 });
  assert.equal(await frame.evaluate(() => window.__goingAway), 1001, 'the widget is told zebsrv is stopping');
  noDialogs(dialogs);
  await context.close();
});
