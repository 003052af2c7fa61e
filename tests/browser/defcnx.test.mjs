// The connection settings dialog's "Defined connections" in the emulator
// widget, disconnected: the user's stored connections of the session's kind
// in its list, a changed port stored under a new name with "Save As" (the
// user's connections.xml holds it at once, the start page and the
// connections list show it), names the store refuses, choosing a connection
// keeps the shown settings under the one chosen before and fills the
// dialog, "Rename" and "Delete" (after its question) act on the file.
// Deleting the connection of a running session: the question says so, the
// start page and the tab bar still list the session under its name, its
// Duplicate is refused with the reason (no second session), and the start
// page's link shows it.
// Security (user id and password) is on 5250 only: a password typed there
// is stored sealed. With ZEB_SHOTS_DIR set, the dialog is saved there.
// OK stores only over the version the dialog was filled from: after the
// connection editor of another tab changed address and port, OK is refused
// with the editor's reason, the dialog stays open and is filled anew, and
// the file keeps that change; OK again stores the device name with it. A
// shared connection (an administrator may write the shared folder) is
// refused a password in the open dialog, nothing written; without the
// password, OK stores its device name. A dialog opened after such a change
// shows the session's settings, and OK stores only what the user changed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { useBrowser, privateHome } from './zebsrv.mjs';
import {
  SIM_AX_ID, AX5250_ID, startAx, newAxPage, waitScreen, until, axFrame, axConnectionsXml,
} from './axemu.mjs';
import { cellPoint, pageShot } from './axemu2.mjs';

const browser = useBrowser();

// The stored connections of the user's file: name -> Host Port.
function storedPorts(userDir) {
  const text = readFileSync(join(userDir, 'connections.xml'), 'utf8');
  const out = {};
  for (const m of text.matchAll(/<Connection\b[^>]*\bName="([^"]*)"[\s\S]*?<\/Connection>/g)) {
    const port = m[0].match(/<Host\b[^>]*\bPort="(\d+)"/);
    out[m[1]] = port ? Number(port[1]) : null;
  }
  return out;
}

// Opens the display session of profile `id` (whose host refuses) in the
// page's main frame and its connection settings dialog: { frame, settings }.
async function offlineSettings(page, ws, id) {
  const start = page.frame({ name: 'mainscreen' });
  await start.locator(`a.new[data-cnx="${id}"][data-type="Screen"]`).click();
  await until(() => axFrame(page), 15000);
  const off = await waitScreen(page, (m, p) => p[0] === 'OFF LINE' && p[4] !== '',
    { timeout: 15000, what: 'the refused connect' });
  return { frame: off.frame, settings: await openSettings(page, ws, off.frame) };
}

// Opens the connection settings dialog of the widget in frame from its
// context menu; the dialog's locator.
async function openSettings(page, ws, frame) {
  const layout = await until(() => ws.last('layout'), 5000);
  const p = await cellPoint(frame, layout.msg || layout, 10, 40);
  await page.mouse.click(p.x, p.y, { button: 'right' });
  await frame.getByRole('menuitem', { name: 'Connection settings…' }).click();
  const settings = frame.locator('dialog.nimbem-dlg-connection');
  await settings.waitFor({ timeout: 5000 });
  return settings;
}

// The dialog's buttons as drawn (visible, with a box), in order.
const drawnButtons = (settings) => settings.locator(':scope > form > .nimbem-buttons button').evaluateAll(
  (bs) => bs.filter((b) => b.getBoundingClientRect().width > 0 && getComputedStyle(b).visibility === 'visible')
    .map((b) => b.textContent));

test('defined connections: save as, refused name, choose, rename, delete', async () => {
  const home = privateHome('defcnx-');
  // Port 1 refuses: the session stays disconnected, as the dialog needs.
  const ax = await startAx(browser(), home, [
    { name: 'SIM-AX', id: SIM_AX_ID, port: 1 },
    { name: 'AS-FIVE', kind: 'TN5250', id: AX5250_ID, port: 1 },
  ]);
  const { page, ws, userDir } = ax;
  const { frame: offFrame, settings } = await offlineSettings(page, ws, SIM_AX_ID);
  const off = { frame: offFrame };
  // 3270 signs on without the dialog's user id and password: no Security.
  assert.deepEqual(await drawnButtons(settings), ['Ok', 'Cancel']);
  const group = settings.locator('fieldset.nimbem-cnxprofiles');
  const list = group.locator('select[name=profile]');
  const port = settings.locator('input[name=port]');
  const options = () => list.locator('option').allTextContents();
  // The 3270 session's own connection, chosen; the 5250 one is not listed.
  assert.equal(await group.locator('legend').innerText(), 'Defined connections');
  assert.deepEqual(await options(), ['', 'SIM-AX']);
  assert.equal(await list.inputValue(), 'SIM-AX');
  assert.ok(await group.isVisible(), 'the group is drawn');

  const prompt = off.frame.locator('dialog.nimbem-dlg-cnxprompt');
  const answer = async (button, text) => {
    await group.getByRole('button', { name: button }).click();
    await prompt.waitFor({ timeout: 5000 });
    if (text !== undefined) await prompt.locator('input').fill(text);
  };
  const ask = off.frame.locator('dialog.nimbem-dlg-cnxmessage');
  const message = ask.locator('p');
  const press = async (name, box = prompt) => {
    await box.getByRole('button', { name }).click();
    await box.waitFor({ state: 'detached', timeout: 5000 });
  };

  // Save As with another port: stored at once, with that port.
  await port.fill('2323');
  await answer('Save As', 'MVS-TEST');
  await pageShot(page, 'defcnx-saveas-prompt');
  await press('OK');
  assert.ok(await until(async () => (await list.inputValue()) === 'MVS-TEST', 5000), 'the new name is chosen');
  assert.deepEqual(await options(), ['', 'MVS-TEST', 'SIM-AX']);
  assert.deepEqual(storedPorts(userDir), { 'SIM-AX': 1, 'AS-FIVE': 1, 'MVS-TEST': 2323 });
  await pageShot(page, 'defcnx-dialog');

  // The start page and the connections list of another page show it now.
  const other = await newAxPage(ax);
  const main = () => other.page.frame({ name: 'mainscreen' });
  await main().locator(`a.new[data-cnx="${SIM_AX_ID}"]`).first().waitFor({ timeout: 10000 });
  assert.match(await main().locator('body').innerText(), /MVS-TEST/);
  await main().goto(`${ax.base}/listcnxs`);
  assert.match(await main().locator('body').innerText(), /MVS-TEST/);
  await pageShot(other.page, 'defcnx-list');

  // Names the store refuses: the message, nothing written.
  const before = readFileSync(join(userDir, 'connections.xml'), 'utf8');
  for (const [name, text] of [['sim-ax', 'The specified connection already exists!'], ['   ', 'The name is empty.']]) {
    await answer('Save As', name);
    await press('OK');
    await ask.waitFor({ timeout: 5000 });
    assert.equal(await message.innerText(), text, `"${name}"`);
    await press('OK', ask);
  }
  assert.equal(readFileSync(join(userDir, 'connections.xml'), 'utf8'), before);

  // Choosing another connection keeps what the dialog shows under the one
  // chosen before, then fills the dialog.
  await port.fill('2424');
  await list.selectOption('SIM-AX');
  assert.ok(await until(async () => (await port.inputValue()) === '1', 5000), 'SIM-AX fills the dialog');
  assert.deepEqual(storedPorts(userDir), { 'SIM-AX': 1, 'AS-FIVE': 1, 'MVS-TEST': 2424 });
  await list.selectOption('MVS-TEST');
  assert.ok(await until(async () => (await port.inputValue()) === '2424', 5000), 'MVS-TEST fills the dialog');

  // Rename, preset with the chosen name.
  await answer('Rename');
  assert.equal(await prompt.locator('input').inputValue(), 'MVS-TEST');
  await prompt.locator('input').fill('MVS-NEW');
  await press('OK');
  assert.ok(await until(async () => (await list.inputValue()) === 'MVS-NEW', 5000), 'the new name is chosen');
  assert.deepEqual(storedPorts(userDir), { 'SIM-AX': 1, 'AS-FIVE': 1, 'MVS-NEW': 2424 });
  await main().goto(`${ax.base}/listcnxs`);
  const listed = await main().locator('body').innerText();
  assert.match(listed, /MVS-NEW/);
  assert.doesNotMatch(listed, /MVS-TEST/);

  // Delete asks first; "No" keeps it, "Yes" deletes and chooses the first left.
  const askDelete = async () => {
    await group.getByRole('button', { name: 'Delete' }).click();
    await ask.waitFor({ timeout: 5000 });
    assert.equal(await message.innerText(), 'Do you wish to delete the connection?');
  };
  await askDelete();
  await press('No', ask);
  assert.ok('MVS-NEW' in storedPorts(userDir));
  await askDelete();
  await pageShot(page, 'defcnx-delete-question');
  await press('Yes', ask);
  assert.ok(await until(async () => (await list.inputValue()) === 'SIM-AX', 5000), 'the first one left');
  assert.equal(await port.inputValue(), '1');
  assert.deepEqual(await options(), ['', 'SIM-AX']);
  assert.deepEqual(storedPorts(userDir), { 'SIM-AX': 1, 'AS-FIVE': 1 });

  // SIM-AX runs this session: the question says so before it goes.
  await group.getByRole('button', { name: 'Delete' }).click();
  await ask.waitFor({ timeout: 5000 });
  assert.equal(await message.innerText(), 'The connection "SIM-AX" has a running session; it stays open until '
    + 'you close it. Do you wish to delete the connection?');
  const asked = await message.boundingBox();
  assert.ok(asked && asked.width > 100 && asked.height > 10, 'the question is drawn');
  await pageShot(page, 'defcnx-delete-running');
  await press('Yes', ask);
  assert.ok(await until(async () => (await options()).length === 1, 5000), 'SIM-AX is gone from the list');
  assert.deepEqual(storedPorts(userDir), { 'AS-FIVE': 1 });
  await settings.getByRole('button', { name: 'Cancel' }).click();
  await settings.waitFor({ state: 'detached', timeout: 5000 });

  // The start page of the same browser session lists the running session
  // under its name, with its link and close icon, and the tab bar keeps its tab.
  await main().goto(`${ax.base}/startcnxs`);
  const gone = main().locator('div.connection.gone');
  await gone.waitFor({ timeout: 10000 });
  assert.equal((await gone.locator('.ConnName').innerText()).trim(), 'SIM-AX (connection deleted)');
  assert.match(await gone.locator('.started').innerText(), /^Started Sessions \(1\)\s+SIM-AX \(1\)\s+Inactive/);
  const link = gone.locator('a.resume');
  assert.equal(await link.evaluate((a) => {
    const r = a.getBoundingClientRect();
    return r.width > 30 && document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2) === a;
  }), true, 'the link is drawn where a click reaches it');
  await pageShot(other.page, 'defcnx-start-deleted');
  const connbar = page.frame({ name: 'connbar' });
  const navigated = (name) => page.waitForEvent('framenavigated', { predicate: (f) => f.name() === name });
  const reloaded = navigated('mainscreen');  // the bar shows its active session again
  await connbar.goto(connbar.url());
  await reloaded;
  const tab = connbar.locator('a.tab');
  assert.deepEqual(await tab.allInnerTexts(), ['SIM-AX - (1)']);
  assert.ok((await tab.boundingBox())?.width > 30, 'the tab is drawn');
  // Duplicate has no settings to start another session from: the user is
  // told why, the bar keeps its one tab and the start page one session.
  const told = '"SIM-AX" cannot be duplicated: its connection was deleted. This session stays open until you close it.';
  const onScreen = (what) => waitScreen(page, (m, p) => p[0] === 'OFF LINE' && p[4] !== '', { timeout: 15000, what });
  await onScreen('the session the bar shows');
  const [barLoaded, mainLoaded] = [navigated('connbar'), navigated('mainscreen')];
  await page.frame({ name: 'toolbar' }).locator('#tbDup').click();
  await Promise.all([barLoaded, mainLoaded]);
  assert.ok(await until(() => ax.dialogs.includes(told), 10000), `the reason: ${ax.dialogs}`);
  assert.deepEqual(await page.frame({ name: 'connbar' }).locator('a.tab').allInnerTexts(), ['SIM-AX - (1)']);
  await onScreen('the session on screen again');
  await pageShot(page, 'defcnx-duplicate-refused');
  await main().goto(`${ax.base}/startcnxs`);
  assert.match(await gone.locator('.started').innerText(), /^Started Sessions \(1\)\s+SIM-AX \(1\)\s+Inactive/);
  // The start page's link shows the session, as it was (no settings to load
  // again, so no notice); its keyboard map menu lists the maps of its kind.
  await link.click();
  const resumed = await waitScreen(other.page, (m, p) => p[0] === 'OFF LINE' && p[4] !== '',
    { timeout: 15000, what: 'the running session of the deleted connection' });
  assert.equal(await resumed.frame.locator('.nimbem-notice').isVisible().catch(() => false), false, 'no notice');
  await pageShot(other.page, 'defcnx-resumed-deleted');
  const otherToolbar = other.page.frame({ name: 'toolbar' });
  await otherToolbar.waitForSelector('#tbKeybMenu:not([hidden])', { timeout: 10000 });
  await otherToolbar.click('#tbKeybMenu');
  const maps = await until(async () => {
    const menu = axFrame(other.page)?.childFrames().find((f) => f.name() === 'thePopup');
    const rows = menu && await menu.locator('tr[data-call="setKeymap"]').allInnerTexts().catch(() => []);
    return rows && rows.length ? rows : null;
  }, 5000);
  assert.ok(maps && maps.some((m) => /3270/.test(m)), `the keyboard maps: ${maps}`);
  await other.page.keyboard.press('Escape');

  // 5250 has Security: a password typed there is stored sealed.
  const five = await newAxPage(ax);
  const { frame: fiveFrame, settings: fiveSettings } = await offlineSettings(five.page, five.ws, AX5250_ID);
  assert.deepEqual(await drawnButtons(fiveSettings), ['Security', 'Ok', 'Cancel']);
  await fiveSettings.getByRole('button', { name: 'Security' }).click();
  const security = fiveFrame.locator('dialog.nimbem-dlg-security');
  await security.locator('input[name=password]').fill('Pw9clear');
  await security.getByRole('button', { name: 'Ok' }).click();
  await security.waitFor({ state: 'detached', timeout: 5000 });
  await fiveSettings.locator('fieldset.nimbem-cnxprofiles').getByRole('button', { name: 'Save As' }).click();
  const fivePrompt = fiveFrame.locator('dialog.nimbem-dlg-cnxprompt');
  await fivePrompt.locator('input').fill('AS-TEST');
  await fivePrompt.getByRole('button', { name: 'OK' }).click();
  await fivePrompt.waitFor({ state: 'detached', timeout: 5000 });
  const fiveList = fiveSettings.locator('select[name=profile]');
  assert.ok(await until(async () => (await fiveList.inputValue()) === 'AS-TEST', 5000), 'AS-TEST is chosen');
  const file = readFileSync(join(userDir, 'connections.xml'), 'utf8');
  assert.match(file, /Name="AS-TEST"[\s\S]*?<DisplayTerminal\b[^>]*\bPassword="enc:v1:/);
  assert.ok(!file.includes('Pw9clear'), 'no clear password in the file');
  await pageShot(five.page, 'defcnx-5250-security');
  await ax.context.close();
});

// The Host and DisplayTerminal attributes of the connection `name` in file
// (no password: '').
function storedHost(file, name) {
  const text = readFileSync(file, 'utf8');
  const m = [...text.matchAll(/<Connection\b[^>]*\bName="([^"]*)"[\s\S]*?<\/Connection>/g)]
    .find((c) => c[1] === name);
  if (!m) return null;
  const attr = (el, a) => (m[0].match(new RegExp(`<${el}\\b[^>]*\\b${a}="([^"]*)"`)) || [])[1];
  return { address: attr('Host', 'Address'), port: attr('Host', 'Port'), device: attr('DisplayTerminal', 'LUName'),
    password: attr('DisplayTerminal', 'Password') || '' };
}

test('defined connections: OK refused over a newer change and for a shared password', async () => {
  const home = privateHome('defcnx-ok-');
  const shared = join(home, 'shared');
  mkdirSync(shared, { mode: 0o755 });
  const TEAM_ID = '{A7E30000-0000-4000-8000-00000000AA01}';
  const sharedFile = join(shared, 'connections.xml');
  writeFileSync(sharedFile, axConnectionsXml([{ name: 'TEAM-FIVE', kind: 'TN5250', id: TEAM_ID, port: 1 }]));
  const ax = await startAx(browser(), home, [{ name: 'AS-FIVE', kind: 'TN5250', id: AX5250_ID, port: 1 }],
    { iniLines: `SharedConfigPath=${shared}\n` });
  const mine = join(ax.userDir, 'connections.xml');
  const { page, ws } = ax;

  // Tab A: the dialog of the AS-FIVE session, open.
  const { frame, settings } = await offlineSettings(page, ws, AX5250_ID);
  assert.equal(await settings.locator('select[name=profile]').inputValue(), 'AS-FIVE');
  const error = settings.locator(':scope > form > .nimbem-dialog-error');
  const field = (name) => settings.locator(`[name=${name}]`);

  // Tab B, the same browser session: the connection editor moves it.
  const other = await newAxPage(ax);
  const edit = async (address, port) => {
    const editor = other.page.frame({ name: 'mainscreen' });
    await editor.goto(`${ax.base}/editcnxs?CNXID=${encodeURIComponent(AX5250_ID)}&rqType=Edit`);
    await editor.click('.tabbar [data-tab="host"]');
    await editor.fill('#Host', address);
    await editor.fill('#Port', port);
    await editor.click('#btnSave');
    assert.ok(await until(() => /\/ListCnxs$/i.test(other.page.frame({ name: 'mainscreen' }).url()), 10000),
      'the editor saved');
  };
  await edit('moved.example', '8023');
  const moved = storedHost(mine, 'AS-FIVE');
  assert.deepEqual([moved.address, moved.port], ['moved.example', '8023']);
  const before = readFileSync(mine, 'utf8');

  // Tab A changes only the device name: OK is refused, the reason drawn in
  // the open dialog, the file as the editor left it; the dialog now shows
  // the connection as it is.
  await field('deviceName').fill('DEV5');
  await settings.getByRole('button', { name: 'Ok' }).click();
  await error.waitFor({ state: 'visible', timeout: 5000 });
  assert.equal(await error.innerText(), 'This list was changed in another window or session and has been '
    + 'reloaded; your change was not saved.');
  const drawn = await error.boundingBox();
  assert.ok(drawn && drawn.width > 100 && drawn.height > 10, 'the reason is drawn');
  assert.ok(await settings.isVisible(), 'the dialog stays open');
  assert.ok(await until(async () => (await field('address').inputValue()) === 'moved.example', 5000),
    'the dialog is filled anew');
  assert.equal(await field('port').inputValue(), '8023');
  assert.equal(await field('deviceName').inputValue(), '');
  await pageShot(page, 'defcnx-ok-stale');
  assert.equal(readFileSync(mine, 'utf8'), before);

  // OK again with the device name: stored over the editor's change.
  await field('deviceName').fill('DEV5');
  await settings.getByRole('button', { name: 'Ok' }).click();
  await settings.waitFor({ state: 'detached', timeout: 5000 });
  assert.deepEqual(storedHost(mine, 'AS-FIVE'),
    { address: 'moved.example', port: '8023', device: 'DEV5', password: '' });

  // The same for the save before another connection is chosen: refused,
  // said, AS-FIVE still chosen and shown as the editor left it.
  const again = await openSettings(page, ws, frame);
  await edit('again.example', '8024');
  const edited = readFileSync(mine, 'utf8');
  await again.locator('[name=port]').fill('9999');
  await again.locator('select[name=profile]').selectOption('TEAM-FIVE');
  const told = frame.locator('dialog.nimbem-dlg-cnxmessage');
  await told.waitFor({ timeout: 5000 });
  assert.match(await told.locator('p').innerText(), /^This list was changed in another window or session/);
  await told.getByRole('button', { name: 'OK' }).click();
  assert.equal(await again.locator('select[name=profile]').inputValue(), 'AS-FIVE');
  assert.equal(await again.locator('[name=port]').inputValue(), '8024');
  assert.equal(readFileSync(mine, 'utf8'), edited);
  await again.getByRole('button', { name: 'Cancel' }).click();
  await again.waitFor({ state: 'detached', timeout: 5000 });

  // Opened after that change, the dialog shows the settings the session
  // runs with; OK stores only the device name typed, over the change.
  const later = await openSettings(page, ws, frame);
  assert.equal(await later.locator('[name=address]').inputValue(), 'moved.example');
  await later.locator('[name=deviceName]').fill('DEV6');
  await later.getByRole('button', { name: 'Ok' }).click();
  await later.waitFor({ state: 'detached', timeout: 5000 });
  assert.deepEqual(storedHost(mine, 'AS-FIVE'),
    { address: 'again.example', port: '8024', device: 'DEV6', password: '' });

  // The shared TEAM-FIVE: a password and a device name are refused in the
  // open dialog, neither file written.
  const team = await newAxPage(ax);
  const { frame: teamFrame, settings: teamSettings } = await offlineSettings(team.page, team.ws, TEAM_ID);
  assert.equal(await teamSettings.locator('select[name=profile]').inputValue(), 'TEAM-FIVE');
  const teamError = teamSettings.locator(':scope > form > .nimbem-dialog-error');
  const security = teamFrame.locator('dialog.nimbem-dlg-security');
  const setPassword = async (text) => {
    await teamSettings.getByRole('button', { name: 'Security' }).click();
    await security.locator('input[name=password]').fill(text);
    await security.getByRole('button', { name: 'Ok' }).click();
    await security.waitFor({ state: 'detached', timeout: 5000 });
  };
  await setPassword('Pw9clear');
  await teamSettings.locator('[name=deviceName]').fill('TEAMDEV');
  const sharedBefore = readFileSync(sharedFile, 'utf8');
  const mineBefore = readFileSync(mine, 'utf8');
  await teamSettings.getByRole('button', { name: 'Ok' }).click();
  await teamError.waitFor({ state: 'visible', timeout: 5000 });
  assert.equal(await teamError.innerText(), 'A shared connection cannot hold a stored password: every user can '
    + 'read the shared profiles. Leave the password empty to store the other settings.');
  assert.ok((await teamError.boundingBox())?.height > 10, 'the reason is drawn');
  assert.ok(await teamSettings.isVisible(), 'the dialog stays open');
  assert.equal(await teamSettings.locator('[name=deviceName]').inputValue(), 'TEAMDEV', 'the input is kept');
  await pageShot(team.page, 'defcnx-ok-shared-password');
  assert.equal(readFileSync(sharedFile, 'utf8'), sharedBefore);
  assert.equal(readFileSync(mine, 'utf8'), mineBefore);

  // The password taken out again (its box holds the one typed): OK stores
  // the device name in the shared file, with no password.
  await teamSettings.getByRole('button', { name: 'Security' }).click();
  assert.equal(await security.locator('input[name=password]').inputValue(), 'Pw9clear');
  await security.locator('input[name=password]').fill('');
  await security.getByRole('button', { name: 'Ok' }).click();
  await security.waitFor({ state: 'detached', timeout: 5000 });
  await teamSettings.getByRole('button', { name: 'Ok' }).click();
  await teamSettings.waitFor({ state: 'detached', timeout: 5000 });
  assert.deepEqual(storedHost(sharedFile, 'TEAM-FIVE'),
    { address: '127.0.0.1', port: '1', device: 'TEAMDEV', password: '' });
  assert.equal(readFileSync(mine, 'utf8'), mineBefore);
  await ax.context.close();
});
