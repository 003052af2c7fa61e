// The connection editor in Chromium: its page checks, what posts that
// bypass the page get from the server, copy and removal from the list, a
// TN5250 sign-on password that never comes back to the browser (a HAR of
// the whole run), and two browser sessions saving the same profile. Each
// tab of the editor is drawn and its fields are checked for alignment and
// overlap; with ZEB_SHOTS_DIR set, each is also saved there as a picture.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { userInfo } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, privateHome, launchZebsrv, finishServers, zebsrvEnv, sleep } from './zebsrv.mjs';
import { folderKey, connectionsFile, windowOptions, sha256, accessLines, xpath } from './configpages.mjs';

const MVS1 = '{3A9F0001-0000-4000-8000-000000000001}';
const UNKNOWN = '{3A9F0001-0000-4000-8000-0000000000FF}';
const shots = process.env.ZEB_SHOTS_DIR;
const shoot = (page, name) => (shots ? page.screenshot({ path: join(shots, `${name}.png`) }) : null);

let browser, server, home;

// zebsrv with the user's connection file (MVS1 only), and its login link.
async function startServer() {
  home = privateHome('configedit-');
  const { env, config } = zebsrvEnv(home);
  const userDir = join(config, folderKey(userInfo().username));
  mkdirSync(userDir, { recursive: true, mode: 0o700 });
  const files = ['Connections connections', 'ScreenLayouts screens', 'PrinterLayouts printers',
    'KeyboardMaps keyboards', 'Macros macros'].map((s) => s.split(' '));
  writeFileSync(join(config, 'globals.xml'), `<?xml version="1.0" encoding="UTF-8"?>\n<Globals>\n${
    files.map(([type, name]) => ` <ConfigFile FileType="${type}" Url="${name}.xml" Owner="User"/>\n`).join('')
  } <ConnPrefs ShowSplash="false" SessionTimeout="30"/>\n</Globals>\n`);
  const connections = join(userDir, 'connections.xml');
  writeFileSync(connections, connectionsFile([{ name: 'MVS1', id: MVS1, port: 2323 }]));
  const { base } = await launchZebsrv(env);
  return {
    launch: join(env.XDG_RUNTIME_DIR, 'zebsrv', 'launch'), connections, base,
    logDir: join(env.XDG_STATE_HOME, 'zebsrv', 'log'),
  };
}

// A browser session of its own (a login) on the frameset. Every dialog is
// recorded; confirms and the question before leaving are accepted.
async function openSession(contextOptions) {
  const context = await browser.newContext({ ...windowOptions, ...contextOptions });
  const page = await context.newPage();
  const dialogs = [];
  page.on('dialog', async (d) => {
    dialogs.push({ type: d.type(), message: d.message() });
    await d.accept();
  });
  // Each login link works once; zebsrv keeps the current one in its
  // launch file.
  await page.goto(readFileSync(server.launch, 'utf8').trim());
  await page.goto(`${server.base}/index.htm`);
  await page.frame({ name: 'mainscreen' }).waitForLoadState('load');
  return { context, page, dialogs };
}

const main = (page) => page.frame({ name: 'mainscreen' });

// Waits until the scripts run at load are done in frame.
async function settled(frame) {
  await frame.waitForLoadState('load');
  await frame.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50))));
}

// Loads an address into "mainscreen" and returns its frame once settled.
async function show(page, address) {
  await main(page).goto(`${server.base}/${address}`);
  await settled(main(page));
  return main(page);
}

// Waits until "mainscreen" holds a page whose address matches re.
async function waitMain(page, re) {
  for (let i = 0; i < 300; i++) {
    const frame = main(page);
    if (frame && re.test(frame.url())) {
      await settled(frame);
      return frame;
    }
    await sleep(50);
  }
  assert.fail(`mainscreen did not reach ${re}: ${main(page)?.url()}`);
}

// Waits for the next dialog after `count` and returns its text.
async function nextDialog(session, count) {
  for (let i = 0; i < 300 && session.dialogs.length <= count; i++) await sleep(50);
  assert.ok(session.dialogs.length > count, 'a message box was shown');
  return session.dialogs[count].message;
}

const postCount = () => accessLines(server.logDir).filter((l) => l.includes('POST /editcnxs')).length;

// Sets fields of the editor form and posts it as it stands, past the page's
// checks (as a crafted request would).
function bypass(frame, fields) {
  return frame.evaluate((fields) => {
    const form = document.forms.frmEdit;
    for (const [name, value] of Object.entries(fields)) form.elements.namedItem(name).value = value;
    HTMLFormElement.prototype.submit.call(form);
  }, fields);
}

before(async () => {
  browser = await launchBrowser();
  server = await startServer();
  if (shots) mkdirSync(shots, { recursive: true });
});

after(async () => {
  assert.deepEqual(await finishServers(browser), [], 'zebsrv ends cleanly');
});

test('the editor: tabs drawn, checks, posts that bypass the page, copy, remove, passwords', async () => {
  const har = join(home, 'run.har');
  const a = await openSession({ recordHar: { path: har, content: 'embed' } });
  const { page } = a;

  // The tabs of a profile, each drawn: labels in one column, fields in
  // another, nothing over the help frame, all six tabs in one row.
  let ed = await show(page, `editcnxs?CNXID=${encodeURIComponent(MVS1)}&rqType=Edit`);
  await ed.check('#typPrinter');
  const tabs = await ed.$$eval('.tabbar [data-tab]', (els) => els.map((e) => e.dataset.tab));
  assert.deepEqual(tabs, ['general', 'host', 'display', 'printer', 'socks', 'chartable']);
  for (const tab of tabs) {
    await ed.click(`.tabbar [data-tab="${tab}"]`);
    await shoot(page, `editor-${tab}`);
    const layout = await ed.evaluate(() => {
      const box = (e) => e.getBoundingClientRect();
      const panel = document.querySelector('.panel:not([hidden])');
      const rows = [...panel.querySelectorAll('table.fields tr')].filter((r) => r.offsetParent && r.cells[0].textContent.trim());
      const overlap = (p, q) => p.left < q.right && q.left < p.right && p.top < q.bottom && q.top < p.bottom;
      const fields = [...panel.querySelectorAll('input:not([type=hidden]), select')].filter((e) => e.offsetParent);
      return {
        labelLefts: [...new Set(rows.map((r) => Math.round(box(r.cells[0]).left)))],
        fieldLefts: [...new Set(rows.map((r) => Math.round(box(r.cells[1]).left)))],
        tabTops: [...new Set([...document.querySelectorAll('.tabbar [data-tab]')].filter((t) => !t.hidden).map((t) => Math.round(box(t).top)))],
        overHelp: fields.filter((f) => overlap(box(f), box(document.querySelector('iframe.helpframe')))).map((f) => f.name),
        outside: fields.filter((f) => box(f).right > box(panel).right + 1).map((f) => f.name),
        fontPx: parseFloat(getComputedStyle(panel).fontSize),
      };
    });
    assert.equal(layout.labelLefts.length, 1, `${tab}: labels start in one column ${layout.labelLefts}`);
    assert.equal(layout.fieldLefts.length, 1, `${tab}: fields start in one column ${layout.fieldLefts}`);
    assert.equal(layout.tabTops.length, 1, `${tab}: the tabs are one row`);
    assert.deepEqual(layout.overHelp, [], `${tab}: fields over the help frame`);
    assert.deepEqual(layout.outside, [], `${tab}: fields beyond the panel`);
    assert.ok(layout.fontPx >= 12, `${tab}: readable text (${layout.fontPx}px)`);
  }
  // Unchecking SSL verification shows the warning in red.
  await ed.click('.tabbar [data-tab="host"]');
  await ed.uncheck('#SSLVerify');
  const warning = await ed.evaluate(() => {
    const cell = document.querySelector('#sslWarning td.warn');
    return { shown: !!cell.offsetParent, text: cell.textContent, color: getComputedStyle(cell).color };
  });
  assert.deepEqual(warning, { shown: true, text: 'The connection is not protected against a false host.',
    color: 'rgb(179, 38, 30)' });
  await shoot(page, 'editor-host-noverify');

  // An Id that is not there: the page says so, with no tabs.
  const gone = await show(page, `editcnxs?CNXID=${encodeURIComponent(UNKNOWN)}&rqType=Edit`);
  assert.equal(await gone.locator('[data-tab]').count(), 0);
  assert.equal(await gone.locator('.empty .nothing').textContent(), 'This connection no longer exists.');
  await shoot(page, 'editor-unknown');
  ed = await show(page, `editcnxs?CNXID=${encodeURIComponent(MVS1)}&rqType=Edit`);
  await ed.click('.tabbar [data-tab="host"]');

  // An empty host: the page's own check, and nothing is posted.
  const fileBefore = sha256(server.connections);
  let posts = postCount();
  await ed.fill('#Host', '');
  let seen = a.dialogs.length;
  await ed.click('#btnSave');
  const check = await nextDialog(a, seen);
  assert.ok(check.startsWith('Check please the following errors:'), check);
  assert.ok(check.includes('"Host address" field is empty.'), check);

  // Posts past the page's checks: each refused with its message, the file
  // unchanged.
  const refusals = [
    [{ CNXNAME: 'A/B', rqType: 'Modify' }, 'The name contains invalid characters. The invalid character detected is /'],
    [{ CNXNAME: 'MVS1', Host: '127.0.0.1', Port: '70000', rqType: 'Modify' },
      'Please correct the followin info: \n-The port number must be between 1 and 65535'],
  ];
  for (const [fields, message] of refusals) {
    seen = a.dialogs.length;
    await bypass(ed, fields);
    assert.equal(await nextDialog(a, seen), message);
    assert.equal(sha256(server.connections), fileBefore);
  }
  // The access log holds these posts and no other: none came from the
  // page's own check, which would have been logged before them. (The log is
  // written up to a second late: waited for until the last one is there.)
  posts += refusals.length;
  for (let i = 0; i < 100 && postCount() < posts; i++) await sleep(50);
  assert.equal(postCount(), posts, 'no POST reached the server from the page\'s check');
  ed = await show(page, 'editcnxs');
  await shoot(page, 'editor-new');
  seen = a.dialogs.length;
  await bypass(ed, { CNXNAME: ' MVS1', Host: '127.0.0.1', rqType: 'Add' });
  assert.equal(await nextDialog(a, seen), 'A profile named " MVS1" already exists.');
  seen = a.dialogs.length;
  await bypass(ed, { CNXID: UNKNOWN, rqType: 'Delete' });
  assert.equal(await nextDialog(a, seen), 'This connection no longer exists.');
  await waitMain(page, /\/ListCnxs$/);
  assert.equal(sha256(server.connections), fileBefore);

  // Copy from the list: "New MVS1", saved as a profile of its own.
  let list = await show(page, 'listcnxs');
  await list.click(`tr.item[data-id="${MVS1}"] img.act[data-act="copy"]`);
  ed = await waitMain(page, /editcnxs\?/);
  assert.equal(await ed.inputValue('#CNXNAME'), 'New MVS1');
  await ed.click('#btnSave');
  list = await waitMain(page, /\/ListCnxs$/);
  await list.waitForSelector('text=New MVS1');
  const copyId = xpath(server.connections, '//Connection[@Name="New MVS1"]/@Id');
  assert.match(copyId, /^\{[0-9A-F-]{36}\}$/);
  assert.notEqual(copyId, MVS1);
  assert.equal(xpath(server.connections, `//Connection[@Id="${MVS1}"]/@Name`), 'MVS1');
  assert.equal(xpath(server.connections, `//Connection[@Id="${MVS1}"]/Host/@Port`), '2323');

  // Remove from its editor, after the question.
  await list.click(`tr.item[data-id="${copyId}"] img.act[data-act="edit"]`);
  ed = await waitMain(page, /editcnxs\?/);
  seen = a.dialogs.length;
  await ed.click('#btnRemove');
  assert.equal(await nextDialog(a, seen), 'This action destroys the selected connection.\nConfirm?');
  list = await waitMain(page, /\/ListCnxs$/);
  assert.equal(await list.locator('text=New MVS1').count(), 0);
  assert.equal(xpath(server.connections, 'count(//Connection)'), '1');

  // A TN5250 profile with a sign-on password: defined from the list's link,
  // the focus in Host.
  await list.click('a.definenew');
  ed = await waitMain(page, /\/editcnxs$/);
  assert.equal(await ed.evaluate(() => document.activeElement.id), 'Host');
  await ed.fill('#Host', '127.0.0.1');
  await ed.fill('#Port', '2400');
  await ed.fill('#CNXNAME', 'AS1');
  await ed.click('.tabbar [data-tab="general"]');
  await ed.check('#KindTN5250');
  await ed.click('.tabbar [data-tab="host"]');
  assert.ok(await ed.isChecked('#Host_Extended'));
  await ed.fill('#UserId', 'QSECOFR');
  await ed.fill('#Password', 'Pw1');
  await ed.click('#btnSave');
  list = await waitMain(page, /\/ListCnxs$/);
  await list.waitForSelector('text=AS1');
  const as1 = xpath(server.connections, '//Connection[@Name="AS1"]/@Id');
  const sealed = xpath(server.connections, '//Connection[@Name="AS1"]/DisplayTerminal/@Password');
  assert.match(sealed, /^enc:v1:/);
  assert.equal(xpath(server.connections, '//Connection[@Name="AS1"]/DisplayTerminal/@UserId'), 'QSECOFR');

  // Only the port changes: the stored password stays byte for byte.
  await list.click(`tr.item[data-id="${as1}"] img.act[data-act="edit"]`);
  ed = await waitMain(page, /editcnxs\?/);
  await ed.click('.tabbar [data-tab="host"]');
  assert.equal(await ed.inputValue('#Password'), '');
  assert.equal(await ed.getAttribute('#Password', 'placeholder'), '(unchanged)');
  assert.equal(await ed.getAttribute('#Password', 'autocomplete'), 'new-password');
  await shoot(page, 'editor-host-5250');
  await ed.fill('#Port', '2401');
  await ed.click('#btnSave');
  list = await waitMain(page, /\/ListCnxs$/);
  await list.waitForSelector('text=port 2401');
  assert.equal(xpath(server.connections, '//Connection[@Name="AS1"]/DisplayTerminal/@Password'), sealed);
  assert.equal(xpath(server.connections, '//Connection[@Name="AS1"]/Host/@Port'), '2401');

  // "Clear stored password" empties it.
  await list.click(`tr.item[data-id="${as1}"] img.act[data-act="edit"]`);
  ed = await waitMain(page, /editcnxs\?/);
  await ed.click('.tabbar [data-tab="host"]');
  await ed.check('#ClearPassword');
  await ed.click('#btnSave');
  await waitMain(page, /\/ListCnxs$/);
  assert.equal(xpath(server.connections, 'string(//Connection[@Name="AS1"]/DisplayTerminal/@Password)'), '');
  assert.ok(!readFileSync(server.connections, 'utf8').includes('Pw1'));

  // No answer of the whole run carried the password.
  await a.context.close();
  const entries = JSON.parse(readFileSync(har, 'utf8')).log.entries;
  assert.ok(entries.some((e) => (e.request.postData?.text || '').includes('Pw1')), 'the HAR holds the post');
  const leaks = entries.filter((e) => {
    const c = e.response.content || {};
    const text = c.encoding === 'base64' ? Buffer.from(c.text || '', 'base64').toString('latin1') : (c.text || '');
    return text.includes('Pw1');
  }).map((e) => e.request.url);
  assert.deepEqual(leaks, [], 'answers holding the password');
});

test('two browser sessions edit MVS1: the second save is refused', async () => {
  const first = await openSession({});
  const second = await openSession({});
  const address = `editcnxs?CNXID=${encodeURIComponent(MVS1)}&rqType=Edit`;
  const edFirst = await show(first.page, address);
  const edSecond = await show(second.page, address);
  await edFirst.click('.tabbar [data-tab="host"]');
  await edFirst.fill('#Port', '2501');
  await edFirst.click('#btnSave');
  await waitMain(first.page, /\/ListCnxs$/);
  await edSecond.click('.tabbar [data-tab="host"]');
  await edSecond.fill('#Port', '2502');
  const seen = second.dialogs.length;
  await edSecond.click('#btnSave');
  assert.match(await nextDialog(second, seen), /changed in another window or session/);
  const list = await waitMain(second.page, /\/ListCnxs$/);
  await list.waitForSelector('text=port 2501');
  assert.equal(await list.locator('text=port 2502').count(), 0);
  assert.equal(xpath(server.connections, `//Connection[@Id="${MVS1}"]/Host/@Port`), '2501');
  await first.context.close();
  await second.context.close();
});
