// The keyboard as a user meets it in the HTML emulation:
// - on a recorded z/VM logon (s3270_Test_sruvm-attn), the user clicks the
//   COMMAND field, types a command and presses Enter: the replay host gets
//   exactly the record s3270 sends for the same keys, and the page shows the
//   host's next screen as s3270 does; Enter pressed where the recorded user
//   pressed it sends exactly the recorded record; on a recorded TSO logon
//   (s3270_Test_sscp-lu) "l tso" goes out exactly as recorded and the
//   trace's next screen shows as s3270 shows it;
// - with the keyboard locked by the host, Enter answers at once with the
//   lock on the status line and a message that the key was not sent; Reset
//   leaves a lock that waits for the host (3270 X-SYSTEM) and clears the
//   5250 error state the host sets with Write Error Code, which the status
//   line shows as an operator error (X-LOCK), not as a wait for the host.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync, existsSync, mkdirSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  startProcess, startZebsrv, openDisplay, drawnScreen, s3270Screen, rowDiff, signon5250, exited, onPath,
  privateHome, useBrowser, connectionsXml, sleep,
} from './zebsrv.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const hosts = join(here, '..', 'hosts');
const traces = process.env.ZEB_TRACES || join(here, '..', '..', '..', 'shared', 'peer-data', 'x3270-traces');
const sruvm = join(traces, 's3270_Test_sruvm-attn.trc');
const noTrace = !existsSync(sruvm) ? 'no peer traces' : false;
const noS3270 = noTrace || (onPath('s3270') ? false : 's3270 missing');
const browser = useBrowser();


// A private home, and a host started from tests/hosts that prints its port.
async function startHost(name, args) {
  const home = privateHome(`keyboard-${name}-`);
  const host = await startProcess('python3', ['-u', ...args(home)], {}, (l) => l.length >= 1);
  let errors = '';
  host.child.stderr.on('data', (d) => { errors += d; });
  return { home, child: host.child, port: Number(host.lines[0]), errors: () => errors };
}

// A profile; a 3270 one asks for TN3270E, as the recording client did.
const profile = (id, kind, port, type) => connectionsXml([{ name: 'KEYS', kind, id, port, type,
  extended: kind === 'TN3270' ? true : undefined }]);

// A zebsrv whose user has the profile `id` on `host`, and its display
// session open on the screen that shows `text`: startZebsrv's page, dialogs
// and context, and the emulator frame `main`.
async function openSession(host, id, kind, type, text) {
  const zeb = await startZebsrv(browser(), host.home, profile(id, kind, host.port, type));
  return { ...zeb, main: await openDisplay(zeb.page, id, text) };
}

// The client records a host logged with --capture (telnet negotiation and
// the query reply left out).
const userRecords = (file) => (existsSync(file) ? readFileSync(file, 'utf8') : '').split('\n')
  .filter((l) => l.startsWith('> ') && l.endsWith('ffef') && !/^> (ff|88)/.test(l)).map((l) => l.slice(2, -4));

// The host's next screen after the command: an Erase/Write (24 x 80) with
// keyboard restore, a protected line, a label and an 8-character input.
const nextScreen = 'f5c31140401de8c4c9c1d3c5c440e3d640e5e3c1d411c2601d60c1d7d7d3c9c3c1e3c9d6d5407e7e7e6e1d40'
  + '1311c27a1d60c6f37ec5a789a3';
const nextText = 'DIALED TO VTAM';

// The main frame once its screen holds `text`.
async function screenWith(page, text, timeout = 10000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const main = page.frame({ name: 'mainscreen' });
    try {
      if (main && await main.evaluate((t) => {
        const pre = document.querySelector('pre');
        return !!pre && (pre.textContent.includes(t)
          || [...pre.querySelectorAll('input')].some((i) => i.value.includes(t)));
      }, text)) return main;
    } catch (e) { /* the frame navigates */ }
    if (Date.now() > deadline) throw new Error(`no screen with ${text}`);
    await sleep(25);
  }
}

// The status line's cells (connection, keyboard and message) of the page
// that stands loaded; null while a page loads.
async function statusLine(page) {
  try {
    const main = page.frame({ name: 'mainscreen' });
    if (!main || await main.evaluate(() => document.readyState) !== 'complete') return null;
    const bar = main.childFrames().find((f) => f.name() === 'statusbar');
    return await bar.evaluate(() => {
      const cell = (id) => document.getElementById(id);
      if (document.readyState !== 'complete' || !cell('inputStatus')) return null;
      return { cnx: cell('cnxStatus').textContent, input: cell('inputStatus').textContent,
        message: cell('message')?.textContent ?? '' };
    });
  } catch (e) {
    return null;
  }
}

// Waits until check(status line) holds; the status line then.
async function statusUntil(page, check, timeout) {
  const deadline = Date.now() + timeout;
  let last;
  while (Date.now() < deadline) {
    const now = await statusLine(page);
    if (now) {
      last = now;
      if (check(now)) return now;
    }
    await sleep(10);
  }
  throw new Error(`status line stayed ${JSON.stringify(last)}`);
}

test('z/VM logon: a command typed into COMMAND goes out as s3270 sends it; the next screen shows',
  { skip: noS3270 }, async () => {
    // s3270, the same keys: its record and its next screen.
    const ref = await startHost('sruvm-s3270', (home) => [join(hosts, 'zebhost.py'), 'replay', sruvm,
      '--answer', nextScreen, '--capture', join(home, 'capture'), '--timeout', '1', '--linger', '5']);
    const s3270Next = await s3270Screen(ref.port, '3279-4', {
      then: ['MoveCursor(41,16)', 'String("DIAL VTAM")', 'Enter()', 'Wait(10,Unlock)', 'Wait(0.3,Seconds)'],
    });
    const [expected] = userRecords(join(ref.home, 'capture'));
    // AID Enter, the cursor after the command, SBA to the field, the text.
    assert.equal(expected, '7df3e911f360c4c9c1d340e5e3c1d4', 's3270 sent the command');
    assert.ok(s3270Next.some((r) => r.includes(nextText)), s3270Next.join('\n'));

    const host = await startHost('sruvm', (home) => [join(hosts, 'zebhost.py'), 'replay', sruvm,
      '--aid-record', expected, '--answer', nextScreen, '--capture', join(home, 'capture'), '--timeout', '1',
      '--linger', '1']);
    const id = '{00000000-8888-8888-8888-888888880001}';
    const { page, dialogs, context, main } = await openSession(host, id, 'TN3270', 'IBM-3278-4-E', 'COMMAND');
    await main.click('input[name="hR42C17"]');
    await page.keyboard.type('DIAL VTAM');
    await page.keyboard.press('Enter');
    // Read the screen as drawn at once: once the replay host ends, the page
    // moves on to show the closed connection.
    const next = await screenWith(page, nextText);
    const drawn = await drawnScreen(next, s3270Next.length, 80);
    assert.equal(await exited(host.child, 20000), true, 'the replay host ends');
    assert.equal(host.child.exitCode, 0, host.errors());
    assert.deepEqual(userRecords(join(host.home, 'capture')), [expected]);
    const report = [...rowDiff(s3270Next, drawn.rows), ...drawn.problems.slice(0, 10)];
    assert.ok(report.length === 0, `the next screen against s3270's:\n${report.join('\n')}`);
    assert.deepEqual(dialogs, []);
    await context.close();
  });

test('z/VM logon: Enter where the recorded user pressed it sends the recorded record', { skip: noTrace },
  async () => {
    // The recorded user pressed Enter on the logo screen with the cursor in
    // USERID, where the host put it: 7d 6ff0, exactly.
    const host = await startHost('sruvm-recorded', (home) => [join(hosts, 'zebhost.py'), 'replay', sruvm,
      '--exact-aid', '--answer', nextScreen, '--capture', join(home, 'capture'), '--timeout', '1',
      '--linger', '1']);
    const id = '{00000000-8888-8888-8888-888888880002}';
    const { page, dialogs, context } = await openSession(host, id, 'TN3270', 'IBM-3278-4-E', 'COMMAND');
    await page.keyboard.press('Enter');
    await screenWith(page, nextText);
    assert.equal(await exited(host.child, 20000), true, 'the replay host ends');
    assert.equal(host.child.exitCode, 0, host.errors());
    assert.deepEqual(userRecords(join(host.home, 'capture')), ['7d6ff0']);
    assert.deepEqual(dialogs, []);
    await context.close();
  });

test('TSO logon: "l tso" typed where the host put the cursor goes out as recorded; the next screen is the '
  + 'trace\'s', { skip: noS3270 }, async () => {
  const trace = join(traces, 's3270_Test_sscp-lu.trc');
  const then = ['String("l tso")', 'Enter()', 'Wait(10,Unlock)', 'Wait(0.3,Seconds)'];
  const ref = await startHost('sscp-lu-s3270', () => [join(hosts, 'zebhost.py'), 'replay', trace, '--timeout', '1',
    '--aid-timeout', '2', '--linger', '1']);
  const s3270Next = await s3270Screen(ref.port, '3279-4-E', { then });
  assert.ok(s3270Next.some((r) => r.includes('IKJ56700A ENTER USERID')), s3270Next.join('\n'));

  const host = await startHost('sscp-lu', (home) => [join(hosts, 'zebhost.py'), 'replay', trace, '--exact-aid',
    '--capture', join(home, 'capture'), '--timeout', '1', '--linger', '1']);
  const id = '{00000000-8888-8888-8888-888888880005}';
  const { page, dialogs, context } = await openSession(host, id, 'TN3270', 'IBM-3278-4-E',
    'Application Developer System');
  await page.keyboard.type('l tso');
  await page.keyboard.press('Enter');
  const next = await screenWith(page, 'IKJ56700A ENTER USERID');
  const drawn = await drawnScreen(next, s3270Next.length, 80);
  // 3270-DATA records with an AID, after their TN3270E header.
  const sent = (existsSync(join(host.home, 'capture')) ? readFileSync(join(host.home, 'capture'), 'utf8') : '')
    .split('\n').filter((l) => /^> 00.{8}7d/.test(l)).map((l) => l.slice(12, -4));
  assert.deepEqual(sent, ['7d5cf5115cf09340a3a296'], host.errors());
  assert.doesNotMatch(host.errors(), /user AID record differs/);
  const report = [...rowDiff(s3270Next, drawn.rows), ...drawn.problems.slice(0, 10)];
  assert.ok(report.length === 0, `the next screen against s3270's:\n${report.join('\n')}`);
  assert.deepEqual(dialogs, []);
  await context.close();
});

// The keypad's Reset key of the page in `frame`.
const pressReset = (frame) => frame.frameLocator('iframe[name=theKeypad]')
  .locator('button[data-aid="RESET"]:visible').click();

// Presses Enter on a locked keyboard: the page must answer with the lock on
// the status line and the message that the key was not sent because the
// keyboard is locked. The server gives that message only when the terminal
// refuses the key, before any wait for the host, so the message itself shows
// the answer came at once (a clock bound would only measure the machine).
async function refusedEnter(page, lock) {
  await page.keyboard.press('Enter');
  const status = await statusUntil(page, (s) => /not sent/i.test(s.message) && s.input !== 'X-WAIT', 10000);
  assert.match(status.message, /Keyboard locked: key not sent$/, JSON.stringify(status));
  assert.match(status.input, lock, JSON.stringify(status));
  return status;
}

test('3270: Enter on a keyboard the host keeps locked answers at once; Reset leaves X-SYSTEM', async () => {
  // The host takes one Enter and never restores the keyboard.
  const screen = 'f5c3' + '11404040' + '1d60' + 'd3d6c7d6d5' + '1d40' + '13' + '11c1501d60';
  const host = await startHost('locked', (home) => {
    writeFileSync(join(home, 'host.script'), `mode tn3270\nsend ${screen}\nexpect 7d....\nquiet 60\n`);
    // The Enter comes once the page has loaded and the test pressed it: on a
    // loaded machine that may be more than the host's default wait.
    return [join(hosts, 'zebhost.py'), 'script', join(home, 'host.script'), '--capture', join(home, 'capture'),
      '--timeout', '30', '--linger', '5'];
  });
  const id = '{00000000-8888-8888-8888-888888880003}';
  const { page, dialogs, context } = await openSession(host, id, 'TN3270', 'IBM-3278-2-E', 'LOGON');
  const main = page.frame({ name: 'mainscreen' });
  await page.keyboard.press('Enter');
  // The page waits for the host's answer a while, then shows the lock.
  await statusUntil(page, (s) => s.input === 'X-SYSTEM', 15000);
  await refusedEnter(page, /X-SYSTEM/);
  await pressReset(main);
  // Reset's answer: no message, and the lock stays until the host answers.
  await statusUntil(page, (s) => s.message === '' && s.input !== 'X-WAIT', 5000);
  await refusedEnter(page, /X-SYSTEM/);
  assert.equal(host.child.exitCode, null, `the host got the Enter and no more: ${host.errors()}`);
  assert.equal(userRecords(join(host.home, 'capture')).length, 1);
  assert.deepEqual(dialogs, []);
  await context.close();
});

test('5250: Write Error Code locks the keyboard; Enter is refused at once; Reset unlocks', async () => {
  const signon = signon5250();
  const error = 'record 03 hex 0421; text "CPF1107 Password not correct for user profile."; rmf 00 00';
  const again = 'record 03 cu; wtd 00 08; soh 00 00 00 18 00 00 00; sba 1 35; attr 22; text "Signed on"';
  const host = await startHost('5250', (home) => {
    writeFileSync(join(home, 'host.script'),
      ['terminal IBM-3179-2', signon.record, 'expectany', error, 'expectany', again, 'quiet 60', ''].join('\n'));
    return [join(hosts, 'tn5250_host.py'), join(home, 'host.script'), '--log', join(home, 'log'),
      '--timeout', '20'];
  });
  const id = '{00000000-8888-8888-8888-888888880004}';
  const { page, dialogs, context } = await openSession(host, id, 'TN5250', 'IBM-3179-2', 'Sign On');
  await page.keyboard.type('QSECOFR');
  await page.keyboard.press('Enter');
  // The host has answered with the error; the page shows the lock.
  const log = join(host.home, 'log');
  for (let i = 0; i < 200 && !/^< .*0421/m.test(readFileSync(log, 'utf8')); i++) await sleep(50);
  const locked = await statusUntil(page, (s) => s.input !== '' && s.input !== 'X-WAIT', 10000);
  assert.equal(locked.input, 'X-LOCK', 'an operator error that Reset ends, not a wait for the host');
  // The status the status line polls for says the same: the page maps it to X-LOCK.
  const main = page.frame({ name: 'mainscreen' });
  const polled = await main.evaluate((id) => new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve(img.naturalWidth);
    img.onerror = () => resolve(0);
    img.src = `getstatusid?CnxId=${encodeURIComponent(id)}&time=${Date.now()}`;
  }), await main.evaluate(() => document.forms.ZebForm.hCNXID.value));
  assert.equal(polled, 6, 'the polled status: in session, held by an operator error');
  await main.evaluate((n) => changeStatus(n), polled);
  assert.equal((await statusLine(page)).input, 'X-LOCK');
  if (process.env.ZEB_SHOTS_DIR) {
    mkdirSync(process.env.ZEB_SHOTS_DIR, { recursive: true });
    await page.screenshot({ path: join(process.env.ZEB_SHOTS_DIR, 'html5250-xlock.png') });
  }
  // The error text is shown to the user, on the screen or the status line.
  const shown = `${await page.frame({ name: 'mainscreen' }).evaluate(() => document.body.innerText)}`
    + `${locked.message}`;
  await refusedEnter(page, new RegExp(locked.input.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')));
  await pressReset(page.frame({ name: 'mainscreen' }));
  await statusUntil(page, (s) => s.input === '', 5000);
  await page.keyboard.press('Enter');
  await screenWith(page, 'Signed on');
  assert.equal(host.child.exitCode, null, `the host took both records: ${host.errors()}`);
  assert.match(shown, /CPF1107/, 'the error message the host wrote');
  assert.deepEqual(dialogs, []);
  await context.close();
});
