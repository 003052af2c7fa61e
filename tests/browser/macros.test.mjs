// Macros in the emulator widget against the scripted TN3270 host: recording
// from the toolbar (typing, Enter, two host screens, PF3) and the stored
// stream byte for byte, play (the same AID records reach the host), a manual
// Enter that stops play, a screen without the recorded field (play skips to
// the wait), a password that is never stored and asked for at play; then the
// macro manager dialog: export without a selection, export bytes, import,
// a rename clash, No at "Are you sure?", and a page name that tries to leave
// the store. With ZEB_SHOTS_DIR set, the dialogs are saved as pictures.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync, readdirSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { useBrowser, privateHome } from './zebsrv.mjs';
import {
  SIM_AX_ID, startAx, openAx, scriptHost, waitScreen, until, ebcdicHex, userRecords, axFrame, roundTrip,
} from './axemu.mjs';
import { address3270, pageShot } from './axemu2.mjs';

const browser = useBrowser();
const A = (row, col) => address3270(row, col, 80);
const E = ebcdicHex;

// A screen: a protected title on row 1 and one input field whose first cell
// is (row, col), ten cells long, with the cursor in it; attr 40 shows the
// field, 4c hides what is typed into it.
const screen = (title, row, col, attr = '40') =>
  `f5c3 11${A(1, 1)}1d60${E(title)} 11${A(row, col - 1)}1d${attr} 11${A(row, col + 10)}1d60 11${A(row, col)}13`
    .replace(/ /g, '');
const LOGON = screen('MACRO LOGON', 5, 20);
const TWO = screen('SCREEN TWO', 7, 10);
const THREE = screen('SCREEN THREE', 7, 10);
const PASSWORD = screen('PASSWORD', 5, 20, '4c');
// What the host must get: "T" in R5C20 with Enter, the cursor after it; PF3
// with the cursor where SCREEN THREE put it.
const ENTER_T = `7d${A(5, 21)}11${A(5, 20)}${E('T')}`;
const PF3 = `f3${A(7, 10)}`;

// The hand-built macro stream of 1(5,20,"T") 2(341,ENTER) 0 2(cursor of
// R7C10 = 490, 1-based,PF03) named "A", with the creation text it carries.
function handBuilt(created) {
  const text = (s) => [0x06, s.length, ...Buffer.from(s, 'latin1')];
  return Buffer.from([
    0x02, 0x01, ...text('A'), ...text(created), 0x08, 0x02, 0x04, 0x01,
    0x02, 0x01, 0x02, 0x05, 0x02, 0x14, ...text('T'),
    0x02, 0x02, 0x03, 0x55, 0x01, ...text('ENTER'),
    0x02, 0x00,
    0x02, 0x02, 0x03, 0xea, 0x01, ...text('PF03'),
    0x00]);
}

const toolbar = (page) => page.frame({ name: 'toolbar' });
async function press(page, id) {
  const b = toolbar(page).locator(`#${id}`);
  await b.waitFor({ state: 'visible', timeout: 10000 });
  await b.click();
}
// The stored macro's bytes through the export action (the profile data as stored).
async function exported(frame, name) {
  return frame.evaluate(async (n) => {
    const r = await fetch(`macroexport.cgi?CnxId=${encodeURIComponent(window.NimbEm.ID)}&Name=${encodeURIComponent(n)}`);
    return { status: r.status, bytes: [...new Uint8Array(await r.arrayBuffer())] };
  }, name);
}
// Answers the save prompt with name.
async function saveAs(frame, name) {
  const prompt = frame.getByRole('dialog', { name: 'Saving a new macro' });
  await prompt.waitFor({ timeout: 5000 });
  await prompt.locator('input').fill(name);
  await prompt.getByRole('button', { name: 'OK' }).click();
  await prompt.waitFor({ state: 'detached', timeout: 5000 });
}
// Runs `act` (a toolbar button, a page function) and waits for the session's
// answer to the call `member` of the widget it makes: { ok, error }.
async function answered(ws, member, act) {
  const from = ws.sent('call').length;
  await act();
  const call = await until(() => ws.sent('call').slice(from).find((e) => e.msg.m === member), 5000);
  assert.ok(call, `the page calls ${member}`);
  const result = await until(() => ws.received('result').find((e) => e.at >= call.at && e.msg.id === call.msg.id),
    5000);
  assert.ok(result, `the session answers ${member}`);
  return result.msg;
}
// Record pressed, and the recorder on.
async function record(page, ws) {
  assert.equal((await answered(ws, 'MacroStartRecording', () => press(page, 'tbRecord'))).ok, true, 'recording');
}
const records = (host) => userRecords(host.capture);
async function waitRecords(host, n, what) {
  const got = await until(() => (records(host).length >= n ? records(host) : null), 10000);
  assert.ok(got, `${what}: ${JSON.stringify(records(host))} ${host.errors()}`);
  return got;
}

test('macro record and play: the stream, the same AIDs, stop, skip, password', async () => {
  const home = privateHome('macros-play-');
  const cue = join(home, 'three.cue');
  const host = await scriptHost(home, 'host', [
    'mode tn3270e',
    `send ${LOGON}`,
    // recording
    `expect ${ENTER_T}`, `send ${TWO}`, 'sleep 0.5', `send ${THREE}`,
    `expect ${PF3}`, `send ${LOGON}`,
    // play: the same two records
    `expect ${ENTER_T}`, `send ${TWO}`, 'sleep 0.5', `send ${THREE}`,
    `expect ${PF3}`, `send ${LOGON}`,
    // play again, stopped by the user's own Enter after the first screen;
    // SCREEN THREE then (a macro still playing would take it for its wait
    // and send PF3), where the test's Enter must be the next record
    `expect ${ENTER_T}`, `send ${TWO}`,
    `expect 7d${A(7, 10)}`, `send ${THREE}`,
    `expect 7d${A(7, 10)}`, `send ${TWO}`,
    // play on a screen without R5C20: no Enter, the wait (SCREEN THREE, on
    // the test's cue once play has started), PF3
    `waitfor ${cue}`, `send ${THREE}`, `expect ${PF3}`,
    // a password typed while recording, and given again at play
    `send ${PASSWORD}`,
    `expect 7d${A(5, 26)}11${A(5, 20)}${E('SECRET')}`, `send ${PASSWORD}`,
    `expect 7d${A(5, 26)}11${A(5, 20)}${E('SECRET')}`, `send ${LOGON}`,
    '',
  ].join('\n'), { timeout: 60 });
  const { page, context, dialogs, ws } = await startAx(browser(), home,
    [{ name: 'SIM-AX', id: SIM_AX_ID, port: host.port }]);
  let { frame } = await openAx(page, SIM_AX_ID, 'MACRO LOGON');
  await waitScreen(page, (m) => m.inhibit === '0' && m.cursor.join(',') === '5,20', { what: 'LOGON, keyboard free' });

  // Record. (The session tells the recorder of SCREEN THREE as it takes the
  // screen in, before it can send any key's AID: F3 can follow at once.)
  await record(page, ws);
  await page.keyboard.type('T');
  await page.keyboard.press('Enter');
  await waitScreen(page, (m) => m.rows[0].includes('SCREEN THREE') && m.inhibit === '0', { what: 'SCREEN THREE' });
  await page.keyboard.press('F3');
  await waitScreen(page, (m) => m.rows[0].includes('MACRO LOGON') && m.inhibit === '0', { what: 'LOGON again' });
  await press(page, 'tbStop');
  await pageShot(page, 'macros-prompt');
  await saveAs(frame, 'A');
  // The session's form stores the macro after the prompt has closed.
  const first = (await until(async () => {
    const e = await exported(frame, 'A');
    return e.status === 200 && e;
  }, 10000)) || (await exported(frame, 'A'));
  assert.equal(first.status, 200);
  const created = Buffer.from(first.bytes.slice(7, 7 + first.bytes[6])).toString('latin1');
  assert.match(created, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
  assert.deepEqual(Buffer.from(first.bytes).toString('hex'), handBuilt(created).toString('hex'),
    'the stored stream is the hand-built one');

  // Play: the same two records.
  await frame.evaluate(() => window.playSelectedMacro('A'));
  await waitRecords(host, 4, 'the played Enter and PF3');
  assert.deepEqual(records(host).slice(2, 4), [ENTER_T, PF3]);
  await waitScreen(page, (m) => m.rows[0].includes('MACRO LOGON') && m.inhibit === '0', { what: 'LOGON after play' });

  // A manual Enter during play stops it: no PF3 follows, on SCREEN THREE
  // either, where an Enter of the test's is the next record.
  await frame.evaluate(() => window.playMacro());
  await waitScreen(page, (m) => m.rows[0].includes('SCREEN TWO') && m.inhibit === '0', { what: 'SCREEN TWO in play' });
  await page.keyboard.press('Enter');
  await waitScreen(page, (m) => m.rows[0].includes('SCREEN THREE') && m.inhibit === '0', { what: 'SCREEN THREE' });
  await page.keyboard.press('Enter');
  await waitRecords(host, 7, 'the user\'s Enter and the test\'s');
  assert.deepEqual(records(host).slice(4), [ENTER_T, `7d${A(7, 10)}`, `7d${A(7, 10)}`],
    'the macro sent nothing after the user\'s Enter');

  // On SCREEN TWO (no R5C20) the macro skips the Enter and waits for a
  // screen: SCREEN THREE, which the host sends once play has started.
  await waitScreen(page, (m) => m.rows[0].includes('SCREEN TWO') && m.inhibit === '0', { what: 'SCREEN TWO' });
  assert.equal((await answered(ws, 'MacroStartPlaying', () => frame.evaluate(() => window.playMacro()))).ok, true,
    'play starts');
  writeFileSync(cue, '');
  await waitRecords(host, 8, 'PF3 after the skipped Enter');
  assert.equal(records(host)[7], PF3);

  // The password: typed while recording, absent from the store file.
  await waitScreen(page, (m) => m.rows[0].includes('PASSWORD') && m.inhibit === '0', { what: 'PASSWORD' });
  await record(page, ws);
  await page.keyboard.type('SECRET');
  await page.keyboard.press('Enter');
  await waitRecords(host, 9, 'the typed password');
  await waitScreen(page, (m) => m.rows[0].includes('PASSWORD') && m.inhibit === '0', { what: 'PASSWORD again' });
  await press(page, 'tbStop');
  await saveAs(frame, 'Pw');
  const profiles = join(home, 'xdg_data_home', 'zebsrv', 'profiles');
  const store = readFileSync(join(profiles, 'Macros.zpf'));
  for (const needle of [Buffer.from('SECRET'), Buffer.from(E('SECRET'), 'hex')])
    assert.equal(store.indexOf(needle), -1, `"${needle.toString('hex')}" is not in Macros.zpf`);
  // Play asks for it, and the host gets it.
  await frame.evaluate(() => window.playSelectedMacro('Pw'));
  const ask = frame.getByRole('dialog', { name: 'Password' });
  await ask.waitFor({ timeout: 5000 });
  assert.equal(await ask.locator('input').getAttribute('type'), 'password');
  await pageShot(page, 'macros-password');
  await ask.locator('input').fill('SECRET');
  await ask.getByRole('button', { name: 'OK' }).click();
  await waitRecords(host, 10, 'the password given at play');
  assert.equal(records(host)[9], `7d${A(5, 26)}11${A(5, 20)}${E('SECRET')}`);
  assert.equal(host.errors(), '', 'the host saw what its script expects');
  assert.deepEqual(dialogs, []);
  await context.close();
});

test('macro manager: export, import, rename clash, No keeps, no path names', async () => {
  const home = privateHome('macros-manager-');
  const host = await scriptHost(home, 'host', `mode tn3270e\nsend ${LOGON}\nquiet 60\n`, { timeout: 90 });
  const { page, context, dialogs, ws } = await startAx(browser(), home,
    [{ name: 'SIM-AX', id: SIM_AX_ID, port: host.port }],
    { contextOptions: { acceptDownloads: true } });
  const { frame } = await openAx(page, SIM_AX_ID, 'MACRO LOGON');
  await waitScreen(page, (m) => m.inhibit === '0', { what: 'LOGON, keyboard free' });

  // Two macros, "A" and "B", recorded without an AID (two empty macros).
  for (const name of ['A', 'B']) {
    await press(page, 'tbRecord');
    await press(page, 'tbStop');
    await saveAs(frame, name);
  }

  await frame.evaluate(() => window.ShowMacroEditor());
  const box = frame.locator('dialog#macros');
  await box.waitFor({ timeout: 5000 });
  const list = box.locator('select.macros-list');
  const names = () => list.evaluate((s) => [...s.options].map((o) => o.value));
  assert.deepEqual(await names(), ['A', 'B']);
  assert.equal(await box.getByRole('button', { name: 'File' }).getAttribute('accesskey'), 'f');
  await pageShot(page, 'macros-manager');

  // Export without a selection: the message, no download.
  await list.evaluate((s) => { s.selectedIndex = -1; });
  let downloads = 0;
  page.on('download', () => { downloads += 1; });
  await box.getByRole('button', { name: 'File' }).click();
  await box.getByRole('menuitem', { name: 'Export' }).click();
  const ask = box.locator('.macros-ask');
  await ask.waitFor({ timeout: 3000 });
  assert.equal(await ask.locator('p').innerText(), 'One macro must be selected.');
  await pageShot(page, 'macros-noselection');
  await ask.getByRole('button', { name: 'OK' }).click();

  // Export of "A": A.zbm holding the stored bytes, the only download (none
  // came from the export above, which would have started first).
  await list.selectOption('A');
  await box.getByRole('button', { name: 'File' }).click();
  const [download] = await Promise.all([page.waitForEvent('download', { timeout: 10000 }),
    box.getByRole('menuitem', { name: 'Export' }).click()]);
  assert.equal(download.suggestedFilename(), 'A.zbm');
  assert.equal(downloads, 1, 'no download without a selection');
  const file = readFileSync(await download.path());
  const stored = await exported(frame, 'A');
  assert.deepEqual([...file], stored.bytes);
  assert.equal(file[0], 0x02, 'a macro stream');

  // Import Logon.zbm from a temporary folder: "Logon" is added.
  const logon = join(home, 'Logon.zbm');
  writeFileSync(logon, file);
  await box.locator('input[type=file]').setInputFiles(logon);
  await until(async () => (await names()).includes('Logon'), 5000);
  assert.deepEqual((await names()).sort(), ['A', 'B', 'Logon']);
  // A file that is not a macro: the message.
  const junk = join(home, 'Junk.zbm');
  writeFileSync(junk, 'not a macro');
  await box.locator('input[type=file]').setInputFiles(junk);
  await ask.waitFor({ timeout: 5000 });
  assert.equal(await ask.locator('p').innerText(), 'Error importing macro file.');
  await ask.getByRole('button', { name: 'OK' }).click();
  assert.ok(!(await names()).includes('Junk'));

  // Rename "A" to "B" (taken): the message, "A" kept.
  await list.selectOption('A');
  await box.locator('input.macros-name').fill('B');
  await box.getByRole('button', { name: 'Rename' }).first().click();
  await ask.waitFor({ timeout: 5000 });
  assert.equal(await ask.locator('p').innerText(), 'Invalid macro name or the name already exist!');
  await pageShot(page, 'macros-rename-clash');
  await ask.getByRole('button', { name: 'OK' }).click();
  assert.ok((await names()).includes('A'), '"A" is still there');

  // No at "Are you sure?" keeps the macro; Yes deletes it.
  await list.selectOption('B');
  await box.getByRole('button', { name: 'Delete' }).first().click();
  await ask.waitFor({ timeout: 3000 });
  assert.equal(await ask.locator('p').innerText(), 'Are you sure?');
  await ask.getByRole('button', { name: 'No' }).click();
  // Once the session has taken what the page sent (a delete would have
  // brought its list back without "B").
  await roundTrip(frame);
  assert.ok((await names()).includes('B'), 'No keeps "B"');
  await box.getByRole('button', { name: 'Delete' }).first().click();
  await ask.getByRole('button', { name: 'Yes' }).click();
  await until(async () => !(await names()).includes('B'), 5000);
  assert.deepEqual((await names()).sort(), ['A', 'Logon']);
  await box.getByRole('button', { name: 'Close' }).click();
  await box.waitFor({ state: 'detached', timeout: 5000 });

  // A name that tries to leave the store plays nothing and opens nothing.
  const before = userRecords(host.capture).length;
  const answer = await frame.evaluate(async () => {
    try {
      await window.NimbEm.selectMacro('../../etc/passwd');
      return 'selected';
    } catch (e) {
      return e.message;
    }
  });
  assert.notEqual(answer, 'selected');
  // The page asks to select the name, which is refused: it asks for no play.
  const calls = ws.sent('call').length;
  const select = await answered(ws, 'selectMacro',
    () => frame.evaluate(() => window.playSelectedMacro('../../etc/passwd')));
  assert.equal(select.ok, false, 'the name is refused');
  const exportAnswer = await exported(frame, '../../etc/passwd');
  assert.notEqual(exportAnswer.status, 200);
  await roundTrip(frame);
  assert.deepEqual(ws.sent('call').slice(calls).map((e) => e.msg.m), ['selectMacro'], 'no play is asked for');
  assert.equal(userRecords(host.capture).length, before, 'nothing was played');
  assert.deepEqual(dialogs, []);
  await context.close();
});
