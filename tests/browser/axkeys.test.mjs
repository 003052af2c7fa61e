// Keys through the emulator widget reach the host as a terminal sends them:
// - 3270 logon: "TSOUSER" and Enter go out byte for byte as s3270 sends
//   String("TSOUSER") Enter() on the same script, the cursor moving as in
//   s3270; the AID keys of the "Halvern 3270" map (F3, Shift+F1 PF13,
//   left Ctrl+F1 PA1, both Enters, Pause Clear) send their AIDs; the numeric
//   keypad's 8 without NumLock moves up, right Ctrl+Enter goes to the next
//   row's input, Insert toggles the insert panel; one `key` message per
//   press with the set-1 scan code;
// - typeahead: keys typed while the host takes a second to answer Enter
//   wait (X-WAIT), never show in the old screen and stand in the new
//   screen's input; the host gets nothing until its answer, then PF3 with
//   them; a letter in a numeric input locks the keyboard, the status line
//   saying why ("X NUM"), until left Ctrl (Reset);
// - 5250 sign-on and field keys: user, Tab, password, Enter in one record,
//   the password never drawn nor sent to the page; the numeric-only error
//   on the error row and its code in the status line until Reset; Home on
//   the first input sends Record Backspace; Field Exit right-adjusts a
//   zero-fill field; typeahead after Enter; the host's Write Error Code
//   shows its message and the operator-error lock (X-LOCK, "Reset unlocks")
//   until Reset.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFileSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, finishServers, onPath, privateHome } from './zebsrv.mjs';
import {
  startAx, newAxPage, openAx, waitScreen, mirror, panels, installProbe, axLog, scriptHost, host5250,
  fixtureScript, userRecords, ebcdicHex, until, noDialogs, roundTrip, SIM_AX_ID, AX5250_ID, hostsDir,
} from './axemu.mjs';

const noS3270 = onPath('s3270') ? false : 's3270 missing';
const slowId = '{A7E30000-0000-4000-8000-0000000051A0}';
const keepId = '{A7E30000-0000-4000-8000-0000000051A1}';

// The logon screen's record (tests/webapp/fixture_screens.py), and the
// script of the key checks: each AID the host expects ('..' any byte) is
// answered by the logon screen again, which restores the keyboard; after
// the local keys, an Enter.
const logon = /^send (\S+)$/m.exec(fixtureScript('logon'))[1];
const userid = '11c26e' + 'e3e2d6e4e2c5d9';  // SBA R3C15, "TSOUSER"
const aids = [
  ['TSOUSER, Enter', `7d....${userid}`],
  ['F3', 'f3....'], ['Shift+F1', 'c1....'], ['ControlLeft+F1', '6c'], ['NumpadEnter', '7d....'],
  ['Enter', '7d....'], ['Pause', '6d'],
];
const keysScript = ['mode tn3270', `send ${logon}`,
  ...aids.flatMap(([, pattern]) => [`expect ${pattern}`, `send ${logon}`]), 'expect 7d....', `send ${logon}`,
  'quiet 60', ''].join('\n');
// The logon screen, then (once the user has typed: the test's cue) a Write
// that leaves the input alone: "HOST NOTE" at R10C2 (SBA 114BD1), WCC
// keyboard restore without resetting the MDTs; then Enter with what was typed.
const keepScript = (cue) => ['mode tn3270', `send ${logon}`, `waitfor ${cue}`,
  `send F1C2114BD1${ebcdicHex('HOST NOTE')}`, `expect 7d....${userid}`, `send ${logon}`, 'quiet 60', ''].join('\n');

// The 5250 screens: the sign-on of the TN5250 host's tests, then a screen
// with a numeric-only input (R5C20), a right-adjust zero-fill input
// (R7C20) and a plain one (R9C20), then one with an input at R3C11.
const signon = readFileSync(join(hostsDir, 'test_tn5250.py'), 'utf8');
const SIGNON = /^SIGNON = \(([\s\S]*?)\)\n/m.exec(signon)[1].split('\n').map((l) => /'(.*)'/.exec(l)[1]).join('');
const fields = 'record 03 cu; wtd 00 08; soh 00 00 00 18 00 00 00; sba 1 35; attr 20; text "Field Tests";'
  + ' sba 5 10; attr 20; text "Number"; sba 5 19; sf 4300 24 5;'
  + ' sba 7 10; attr 20; text "Amount"; sba 7 19; sf 4005 24 5;'
  + ' sba 9 10; attr 20; text "Command"; sba 9 19; sf 4000 24 10; ic 5 20; rmf 00 00';
const third = 'record 03 cu; wtd 00 08; soh 00 00 00 18 00 00 00; sba 1 35; attr 20; text "Third Screen";'
  + ' sba 3 10; sf 4000 24 10; ic 3 11; rmf 00 00';
const password = 'PW7Q2Z';
// A second after answering the last Enter, the host writes an error with
// Write Error Code; a second later a note on row 10 that frees the keyboard
// (the operator's error still holds it until Reset).
const hostError = 'record 03 hex 0421; text "CPF1107 Password not correct for user profile."; rmf 00 00';
const hostNote = 'record 02 wtd 00 08; sba 10 2; text "NOTE"';

let browser;
let ax;
let hostKeys;
let hostSlow;
let hostKeep;
let keepCue;
let host52;

before(async () => {
  browser = await launchBrowser();
  const home = privateHome('axkeys-');
  // The key host takes s3270 first (which leaves after its Enter), then the widget.
  hostKeys = await scriptHost(home, 'keys', keysScript, { connections: noS3270 ? 1 : 2, timeout: 20 });
  hostSlow = await scriptHost(home, 'slow', fixtureScript('slowanswer'), { timeout: 20 });
  keepCue = join(home, 'keep.cue');
  hostKeep = await scriptHost(home, 'keep', keepScript(keepCue), { timeout: 30 });
  host52 = await host5250(home, 'signon', ['terminal IBM-3179-2', SIGNON,
    `expect 00..12a0 0000 04 0000 03 07.. f1 110635 d8e2c5c3d6c6d9 110735 ${ebcdicHex(password)}`,
    fields, 'expectany', fields, 'expectany', 'quiet 1', third, 'expectany', third, 'quiet 1', hostError, 'quiet 1',
    hostNote, 'quiet 60', ''].join('\n'));
  ax = await startAx(browser, home, [
    { name: 'SIM-AX', id: SIM_AX_ID, port: hostKeys.port, extended: false },
    { name: 'AX-SLOW', id: slowId, port: hostSlow.port, extended: false },
    { name: 'AX-KEEP', id: keepId, port: hostKeep.port, extended: false },
    { name: 'AX5250', kind: 'TN5250', id: AX5250_ID, port: host52.port },
  ]);
});

after(async () => {
  assert.deepEqual(await finishServers(browser), [], 'every zebsrv ends cleanly');
});

// s3270 on the key host: types TSOUSER a letter at a time, reading the
// cursor after each, then Enter. The cursors ([row, col], 0-based).
function s3270Keys(port) {
  const script = [`Connect(127.0.0.1:${port})`, 'Wait(15,InputField)', 'Query(Cursor)',
    ...[...'TSOUSER'].flatMap((c) => [`String("${c}")`, 'Query(Cursor)']), 'Enter()', 'Wait(0.5,Seconds)', 'Quit()', ''];
  return new Promise((resolve, reject) => {
    const child = execFile('s3270', ['-model', '3278-2'], { encoding: 'utf8', timeout: 20000 },
      (err, out) => (err ? reject(err) : resolve(out.split('\n').filter((l) => /^data: \d+ \d+$/.test(l))
        .map((l) => l.slice(6).split(' ').map(Number)))));
    child.stdin.end(script.join('\n'));
  });
}

// The widget has the keyboard (its hidden input holds the focus).
async function focused(frame) {
  await frame.waitForFunction(() => document.activeElement?.classList.contains('nimbem-input'), null,
    { timeout: 10000 });
}

// The key-down messages the page sent since index `from`: [sc, m].
const downs = (ws, from) => ws.sent('key').slice(from).filter((e) => e.msg.d === 1).map((e) => [e.msg.sc, e.msg.m]);

test('3270 logon: typed text and AID keys reach the host as s3270 sends them; local keys', async () => {
  const cursors = noS3270 ? null : await s3270Keys(hostKeys.port);
  const { page, ws, dialogs } = ax;
  const { frame, mirror: first } = await openAx(page, SIM_AX_ID, 'LOGON MENU');
  await focused(frame);
  assert.deepEqual(first.cursor, [3, 15], 'the cursor the host set');
  if (cursors) {
    assert.deepEqual(cursors.map(([, c]) => c - cursors[0][1]), [0, 1, 2, 3, 4, 5, 6, 7], 's3270 moves on');
    assert.deepEqual(cursors[0], [2, 14]);
  }
  // The cursor moves a cell per letter, as in s3270.
  let sentKeys = ws.sent('key').length;
  for (const [i, c] of [...'TSOUSER'].entries()) {
    await page.keyboard.type(c);
    await waitScreen(page, (m) => m.cursor[1] === 16 + i && m.rows[2].slice(14, 15 + i) === 'TSOUSER'.slice(0, i + 1),
      { timeout: 3000, what: `"${c}" typed at R3C${15 + i}` });
  }
  assert.deepEqual(downs(ws, sentKeys).map(([sc]) => sc), [20, 31, 24, 22, 31, 18, 19], 'the letters\' scan codes');
  const records = () => userRecords(hostKeys.capture);
  const s3270Record = noS3270 ? null : records()[0];
  const base = noS3270 ? 0 : 1;
  await page.keyboard.press('Enter');
  await until(() => records().length > base, 5000);
  const sent = records()[base];
  assert.match(sent ?? '', /e3e2d6e4e2c5d9/, 'TSOUSER in CP037');
  if (s3270Record) assert.equal(sent, s3270Record, 'the record s3270 sent');

  // AID keys: each one record with its AID, each one key-down (plus its
  // modifier's) with the scan codes of the table.
  const presses = [
    ['F3', 'F3', [[61, 0]]], ['Shift+F1', 'Shift+F1', [[42, 1], [59, 1]]],
    ['ControlLeft+F1', 'ControlLeft+F1', [[29, 4], [59, 4]]], ['NumpadEnter', 'NumpadEnter', [[284, 0]]],
    ['Enter', 'Enter', [[28, 0]]], ['Pause', 'Pause', [[69, 0]]],
  ];
  for (const [i, [name, key, scans]] of presses.entries()) {
    // The host's screen again (the keyboard restored) before the next key.
    await waitScreen(page, (m, p) => m.rows[2].slice(14, 22) === '        ' && p[1] === '', { timeout: 5000,
      what: `the restored logon screen before ${name}` });
    sentKeys = ws.sent('key').length;
    await page.keyboard.press(key);
    assert.ok(await until(() => records().length > base + 1 + i, 5000), `${name} reached the host: records `
      + `${records()}, key-downs ${JSON.stringify(downs(ws, sentKeys))}, panels ${await panels(frame)}`);
    assert.match(records()[base + 1 + i], new RegExp(`^${aids[1 + i][1]}$`), `${name}'s record`);
    assert.deepEqual(downs(ws, sentKeys).map(([sc, m]) => [sc, m & 63]), scans, `${name}'s key messages`);
  }
  assert.equal(records().length, base + aids.length, hostKeys.errors());

  // Local keys: no record.
  let { mirror: m } = await waitScreen(page, (mm, p) => mm.rows[0].includes('LOGON MENU') && p[1] === '',
    { timeout: 5000 });
  const rows = m.rows;
  sentKeys = ws.sent('key').length;
  // Keypad 8 as a keyboard with Num Lock off gives it (Playwright's Numpad8
  // is the Num Lock on key, "8").
  const cdp = await page.context().newCDPSession(page);
  for (const type of ['rawKeyDown', 'keyUp'])
    await cdp.send('Input.dispatchKeyEvent', { type, code: 'Numpad8', key: 'ArrowUp', windowsVirtualKeyCode: 38,
      nativeVirtualKeyCode: 38, location: 3 });
  await cdp.detach();
  ({ mirror: m } = await waitScreen(page, (mm) => mm.cursor[0] === 2, { timeout: 3000, what: 'Numpad8 up' }));
  assert.deepEqual(m.cursor, [2, 15]);
  assert.deepEqual(m.rows, rows, 'Numpad8 without NumLock types nothing');
  assert.deepEqual(downs(ws, sentKeys), [[72, 0]], 'Numpad8 is scan code 72 without NumLock');
  // New Line: from R2 to the next row's input (USERID, R3C15), then ACCOUNT (R5C15).
  for (const want of [[3, 15], [5, 15]]) {
    await page.keyboard.press('ControlRight+Enter');
    await waitScreen(page, (mm) => `${mm.cursor}` === `${want}`, { timeout: 3000, what: `New Line to ${want}` });
  }
  assert.deepEqual(downs(ws, sentKeys).slice(1, 3), [[285, 8], [28, 8]], 'right Ctrl and Enter');
  const panel = async () => (await panels(frame))[2];
  assert.equal(await panel(), 'Overwrite');
  await page.keyboard.press('Insert');
  assert.equal(await until(async () => (await panel()) === 'Insert', 3000), true, 'Insert shows "Insert"');
  await page.keyboard.press('Insert');
  assert.equal(await until(async () => (await panel()) === 'Overwrite', 3000), true, 'and back');
  assert.equal(downs(ws, sentKeys).filter(([sc]) => sc === 338).length, 2, 'Insert is 338');
  // An Enter, which the host gets, is the next record after the AID keys'.
  await page.keyboard.press('Enter');
  assert.ok(await until(() => records().length > base + aids.length, 5000), `Enter reached the host: ${records()}`);
  assert.match(records()[base + aids.length], /^7d....$/, 'local keys send nothing');
  noDialogs(dialogs);
});

test('typeahead: keys typed while the host answers wait for the new screen; X-LOCK and Reset', async () => {
  const { page, dialogs } = await newAxPage(ax);
  const { frame } = await openAx(page, slowId, 'LOGON MENU');
  await focused(frame);
  await installProbe(frame);
  // Enter, taken by the server; "ABC", taken too; then F3.
  await page.keyboard.press('Enter');
  await roundTrip(frame);
  await page.keyboard.type('ABC');
  await roundTrip(frame);
  await page.keyboard.press('F3');
  // The answer, with the typed keys in its first input (R4C15).
  await waitScreen(page, (m) => m.rows[0].includes('ANSWER SCREEN') && m.rows[3].slice(14, 17) === 'ABC',
    { timeout: 5000, what: 'ABC in the answer\'s COMMAND input' });
  const records = () => userRecords(hostSlow.capture);
  assert.ok(await until(() => records().length >= 2, 5000), `PF3 reached the host: ${hostSlow.errors()}`);
  const log = await axLog(frame);
  const enter = log.find((e) => e.kind === 'key' && e.code === 'Enter');
  const answer = log.find((e) => e.kind === 'mirror' && e.text.includes('ANSWER SCREEN'));
  assert.ok(enter && answer, 'the Enter key-down and the answer are logged');
  const status = log.filter((e) => e.kind === 'status');
  const wait = status.find((e) => e.at >= enter.at && e.p[1] === 'X-WAIT');
  // The lock shows at the send, long before the host's answer (about 2 ms
  // after the key-down on an idle machine; the bound is the answer itself,
  // so that a loaded machine does not fail it).
  assert.ok(wait && wait.at < answer.at, `X-WAIT ${wait ? Math.round(wait.at - enter.at) : 'never'} ms `
    + `after Enter: ${JSON.stringify(status.map((e) => [Math.round(e.at - enter.at), e.p[1]]))}`);
  assert.ok(answer.at - enter.at > 900, 'the host took its second');
  const between = status.filter((e) => e.at > wait.at && e.at < answer.at).map((e) => e.p[1]);
  assert.ok(between.every((s) => s === 'X-WAIT' || s === 'X-SYSTEM'), `panel 1 until the answer: ${between}`);
  const early = log.filter((e) => e.kind === 'mirror' && e.at < answer.at && /ABC/.test(e.text));
  assert.deepEqual(early, [], 'the old screen never shows ABC');
  // The host's script got Enter alone, a quiet second (a record in it fails
  // the script), then PF3 with ABC in COMMAND.
  assert.deepEqual(records().slice(0, 2).map((r) => r.slice(0, 2)), ['7d', 'f3']);
  assert.match(records()[1], /11c37ec1c2c3$/);
  assert.equal(hostSlow.errors(), '');

  // ACCOUNT (R6C15) is numeric: a letter locks the keyboard, which takes
  // nothing until Reset (left Ctrl alone); the status line says why.
  await waitScreen(page, (m, p) => p[1] === '' && m.inhibit === '0', { timeout: 5000, what: 'the unlocked answer' });
  await page.keyboard.press('Tab');
  await waitScreen(page, (m) => `${m.cursor}` === '6,15', { timeout: 3000, what: 'the cursor in ACCOUNT' });
  await page.keyboard.type('A');
  const locked = await waitScreen(page, (m, p) => p[1] === 'X NUM' && m.inhibit === '1',
    { timeout: 3000, what: 'X NUM' });
  await page.keyboard.type('1');
  // Once the server has taken "1", the whole screen and the lock as they are now.
  await roundTrip(frame, { whole: true });
  const still = await mirror(frame);
  assert.deepEqual([still.rows, still.inhibit], [locked.mirror.rows, '1'], '"1" changes nothing while locked');
  await page.keyboard.press('ControlLeft');
  await waitScreen(page, (m, p) => p[1] === '' && m.inhibit === '0', { timeout: 3000, what: 'Reset' });
  await page.keyboard.type('1');
  await waitScreen(page, (m) => m.rows[5].slice(14, 15) === '1', { timeout: 3000, what: '"1" in ACCOUNT' });
  // Row 6 holds the label "ACCOUNT ===>": only the input's cells count.
  assert.ok(!locked.mirror.rows[5].slice(14, 22).includes('A'), 'the refused letter is not shown');
  noDialogs(dialogs);
});

test('5250: sign-on, numeric-only error, Record Backspace, Field Exit, typeahead', async () => {
  const { page, ws, dialogs } = await newAxPage(ax);
  const { frame } = await openAx(page, AX5250_ID, 'Sign On');
  await focused(frame);
  await installProbe(frame);
  const hostLog = () => readFileSync(host52.log, 'utf8').split('\n');
  const records = () => hostLog().filter((l) => /^> .{4}12a0/.test(l)).map((l) => l.slice(2).replace(/ffef$/, ''));

  await page.keyboard.type('QSECOFR');
  await page.keyboard.press('Tab');
  await page.keyboard.type(password);
  const { mirror: typed } = await waitScreen(page, (m) => `${m.cursor}` === `7,${53 + password.length}`,
    { timeout: 3000, what: 'the password typed' });
  assert.equal(typed.rows[6].slice(52, 62), ' '.repeat(10), 'the password field shows blanks');
  assert.equal(typed.rows[5].slice(52, 59), 'QSECOFR');
  await page.keyboard.press('Enter');
  await waitScreen(page, (m) => m.rows[0].includes('Field Tests'), { timeout: 5000, what: 'the field screen' });
  assert.equal(records().length, 1, 'one record for the sign-on');
  assert.match(records()[0], new RegExp(`f1110635d8e2c5c3d6c6d9110735${ebcdicHex(password)}$`));
  assert.ok(!ws.received().some((e) => e.raw.includes(password)), 'no frame to the page holds the password');

  // Home where the cursor already stands on the first input: Record Backspace.
  await waitScreen(page, (m) => `${m.cursor}` === '5,20', { timeout: 3000, what: 'the cursor in Number' });
  await page.keyboard.press('Home');
  assert.ok(await until(() => records().length === 2, 5000), 'Home sent a record');
  assert.match(records()[1], /^.{4}12a0000004000003....f8/, 'the Record Backspace AID');
  await waitScreen(page, (m, p) => m.rows[0].includes('Field Tests') && p[1] === '', { timeout: 5000 });

  // A letter in the numeric-only input: the error on the message line and
  // its code in the status line until Reset. The host's Start of Header
  // names row 24 as its error row, so the message stands there (row 25 only
  // when the host names none).
  await page.keyboard.type('A');
  const err = await waitScreen(page, (m, p) => p[1] === 'X-LOCK 0009' && m.rows.length === 25
    && m.rows[23].includes('0009 This field requires numeric characters'), { timeout: 3000, what: 'the 0009 error' });
  assert.equal(err.mirror.rows[4].slice(19, 24), '     ', 'the letter is not typed');
  await page.keyboard.press('ControlLeft');
  await waitScreen(page, (m, p) => p[1] === '' && !(m.rows[23] || '').includes('0009'),
    { timeout: 3000, what: 'Reset clears the error' });

  // Field Exit (numpad +) in the zero-fill input holding "12": "00012".
  await page.keyboard.press('Tab');
  await waitScreen(page, (m) => `${m.cursor}` === '7,20', { timeout: 3000, what: 'the cursor in Amount' });
  await page.keyboard.type('12');
  await page.keyboard.press('NumpadAdd');
  await waitScreen(page, (m) => m.rows[6].slice(19, 24) === '00012', { timeout: 3000, what: '00012 in Amount' });

  // Typeahead: the host answers Enter after a quiet second; "ABC" typed
  // once the server has taken Enter stands in the next screen's input and
  // goes with the next Enter.
  await page.keyboard.press('Enter');
  await roundTrip(frame);
  await page.keyboard.type('ABC');
  await waitScreen(page, (m) => m.rows[0].includes('Third Screen') && m.rows[2].slice(10, 13) === 'ABC',
    { timeout: 5000, what: 'ABC in the third screen\'s input' });
  await page.keyboard.press('Enter');
  assert.ok(await until(() => records().length === 4, 5000), `the last Enter reached the host: ${host52.errors()}`);
  assert.match(records()[3], /f111030bc1c2c3$/, 'ABC at R3C11 with Enter');

  // The host's Write Error Code: its message on the message line and, in the
  // lock panel, the operator error that Reset ends (lowered, as for a refused
  // key), not a wait for the host; still so after the session published its
  // lock (a quiet moment after the error) and the host wrote its note.
  const since = (await axLog(frame)).length;
  await waitScreen(page, (m, p) => p[1] === 'X-LOCK' && (m.rows[23] || '').includes('CPF1107 Password not correct'),
    { timeout: 5000, what: 'the host\'s error and X-LOCK' });
  await waitScreen(page, (m) => (m.rows[9] || '').includes('NOTE'), { timeout: 5000, what: 'the host\'s note' });
  const shown = (await axLog(frame)).slice(since).filter((e) => e.kind === 'status').map((e) => e.p[1]);
  const error = shown.indexOf('X-LOCK');
  assert.deepEqual([...new Set(shown.slice(error))], ['X-LOCK'], `panel 1 from the error on: ${shown}`);
  const lock = await frame.evaluate(() => {
    const o = document.querySelectorAll('#mainPanel output[data-panel]')[1];
    const r = o.getBoundingClientRect();
    return { text: o.innerText, className: o.className, title: o.title, width: r.width, height: r.height };
  });
  assert.equal(lock.text, 'X-LOCK', 'the drawn lock text');
  assert.equal(lock.className, 'lowered');
  assert.match(lock.title, /^X-LOCK: an operator error, the message line says which\. Reset unlocks the keyboard\.$/);
  assert.ok(lock.width > 0 && lock.height > 0, 'the lock panel is shown');
  if (process.env.ZEB_SHOTS_DIR) {
    mkdirSync(process.env.ZEB_SHOTS_DIR, { recursive: true });
    await page.screenshot({ path: join(process.env.ZEB_SHOTS_DIR, 'ax5250-host-error.png') });
  }
  await page.keyboard.press('ControlLeft');
  await waitScreen(page, (m, p) => p[1] === '' && !(m.rows[23] || '').includes('CPF1107'),
    { timeout: 3000, what: 'Reset clears the host\'s error' });
  assert.equal(host52.child.exitCode, null, host52.errors());
  noDialogs(dialogs);
});

test('3270: text typed into a field and the cursor stay when the host then writes elsewhere; Enter sends the text', async () => {
  const { page, dialogs } = await newAxPage(ax);
  const { frame } = await openAx(page, keepId, 'LOGON MENU');
  await focused(frame);
  await page.keyboard.type('TSOUSER');
  await waitScreen(page, (m) => m.rows[2].slice(14, 21) === 'TSOUSER', { timeout: 5000, what: 'TSOUSER typed' });
  writeFileSync(keepCue, '');
  const { mirror: m } = await waitScreen(page, (mm) => mm.rows[9].includes('HOST NOTE'),
    { timeout: 30000, what: "the host's Write on row 10" });
  assert.equal(m.rows[2].slice(14, 21), 'TSOUSER', 'the typed text stays on the screen');
  assert.deepEqual(m.cursor, [3, 22], 'a Write without Insert Cursor leaves the cursor where the user typed');
  await page.keyboard.press('Enter');
  assert.ok(await until(() => userRecords(hostKeep.capture).length > 0, 10000), hostKeep.errors());
  assert.match(userRecords(hostKeep.capture)[0], new RegExp(`^7d....${userid}$`), 'Enter sends the typed text');
  noDialogs(dialogs);
});
