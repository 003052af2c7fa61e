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
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { useBrowser, privateHome } from './zebsrv.mjs';
import { SIM_AX_ID, AX5250_ID, startAx, newAxPage, waitScreen, until, axFrame } from './axemu.mjs';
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
  const layout = await until(() => ws.last('layout'), 5000);
  const p = await cellPoint(off.frame, layout.msg || layout, 10, 40);
  await page.mouse.click(p.x, p.y, { button: 'right' });
  await off.frame.getByRole('menuitem', { name: 'Connection settings…' }).click();
  const settings = off.frame.locator('dialog.nimbem-dlg-connection');
  await settings.waitFor({ timeout: 5000 });
  return { frame: off.frame, settings };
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
