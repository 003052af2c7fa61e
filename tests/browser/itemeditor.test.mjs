// The item editors' shared page (web/itemeditor.xsl and scripts/itemeditor.js)
// in Chromium, on a small sample editor sheet made with xsltproc and served
// by request routing (no zebsrv): the name line of each operation, the tabs
// with Previous and Next round the ends, Save and Remove as the form posts
// them (with the mark of the item shown; the sample editor adding its own
// field, or refusing), Enter that never posts, and the help item of the
// field focused or pointed at.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser } from './zebsrv.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const web = join(here, '..', '..', 'web');
const BASE = 'http://editor.test';
const ID = '{B0000000-0000-0000-0000-000000000001}';
const NAME = 'Mine & <yours>';

let browser, work;
const pages = {};

// The sample page for an operation, as the routine sends it: the sheet's
// output with the state tag replaced by the editor's JSON.
function makePage(op) {
  const doc = `<ScreenLayouts><ScreenLayout Id="${ID}" Name="Mine &amp; &lt;yours&gt;">`
    + '<Font Name="Courier" Size="10"/></ScreenLayout>'
    + `<Response><RetCode>0</RetCode><Data><EditConnection Operation="${op}" ConnName="${ID}" Version="mark-${op}"/></Data></Response>`
    + '</ScreenLayouts>';
  writeFileSync(join(work, 'doc.xml'), doc);
  const out = execFileSync('xsltproc', ['--nonet', join(work, 'sample.xsl'), join(work, 'doc.xml')],
    { encoding: 'utf8' });
  const tag = '<#EditorState>';
  assert.equal(out.split(tag).length, 2, 'one state tag');
  return out.replace(tag, JSON.stringify({ mark: `state of ${op}` }));
}

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'itemeditor-'));
  copyFileSync(join(web, 'itemeditor.xsl'), join(work, 'itemeditor.xsl'));
  copyFileSync(join(here, 'itemeditor', 'sample.xsl'), join(work, 'sample.xsl'));
  for (const op of ['Edit', 'View', 'Copy', 'New']) pages[op] = makePage(op);
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  rmSync(work, { recursive: true, force: true });
});

// A page of the sample editor for op; posts holds each form post's fields.
async function open(op) {
  const context = await browser.newContext({ viewport: { width: 1024, height: 768 } });
  const page = await context.newPage();
  const posts = [];
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.route(`${BASE}/**`, async (route) => {
    const request = route.request();
    const url = new URL(request.url());
    const send = (body, type) => route.fulfill({ status: 200, contentType: type, body });
    if (request.method() === 'POST') {
      posts.push(Object.fromEntries(new URLSearchParams(request.postData() || '')));
      return send('<!DOCTYPE html><title>answer</title>', 'text/html');
    }
    if (url.pathname === '/editscrs') return send(pages[op], 'text/html');
    if (url.pathname === '/helpedt') {
      return send('<!DOCTYPE html><script src="scripts/helpstub.js"></script>', 'text/html');
    }
    if (url.pathname === '/scripts/helpstub.js') {
      return send('window.showHelpItem = (k) => { parent.document.body.dataset.help = k; };',
        'text/javascript');
    }
    if (url.pathname === '/scripts/sample.js') {
      return send(readFileSync(join(here, 'itemeditor', 'sample.js')), 'text/javascript');
    }
    const m = /^\/(scripts|style)\/([a-z0-9_.-]+)$/i.exec(url.pathname);
    if (m) {
      try {
        return send(readFileSync(join(web, m[1], m[2])), m[1] === 'style' ? 'text/css' : 'text/javascript');
      } catch {
        return route.fulfill({ status: 404, body: '' });
      }
    }
    return route.fulfill({ status: 404, body: '' });
  });
  await page.goto(`${BASE}/editscrs`);
  await page.waitForFunction(() => window.ItemEditor && window.ItemEditor.op !== '');
  return { page, posts, errors, close: () => context.close() };
}

const waitPosts = async (posts, n) => {
  for (let i = 0; i < 100 && posts.length < n; ++i) await new Promise((r) => setTimeout(r, 50));
};

test('the name line of each operation', async () => {
  const cases = [
    // op, name shown, rqSaveAction, Save on, Remove on
    ['Edit', NAME, 'Modify', true, true],
    ['View', NAME, 'Modify', false, false],
    ['Copy', `New ${NAME}`, 'Copy', true, false],
    ['New', NAME, 'Add', true, false],
  ];
  for (const [op, name, action, saveOn, removeOn] of cases) {
    const { page, errors, close } = await open(op);
    const got = await page.evaluate(() => ({
      name: document.getElementById('SCRNAME').value,
      size: document.getElementById('SCRNAME').size,
      action: document.getElementById('rqSaveAction').value,
      rqType: document.getElementById('rqType').value,
      id: document.getElementById('SCRID').value,
      ori: document.getElementById('SCRIDORI').value,
      save: !document.getElementById('btnSave').disabled,
      remove: !document.getElementById('btnRemove').disabled,
      state: window.ItemEditor.state(),
      op: window.ItemEditor.op,
    }));
    assert.deepEqual(got, {
      name, size: 34, action, rqType: 'none', id: ID, ori: ID, save: saveOn, remove: removeOn,
      state: { mark: `state of ${op}` }, op,
    }, op);
    assert.deepEqual(errors, []);
    await close();
  }
});

test('tabs show their fieldset and title; Previous and Next go round', async () => {
  const { page, close } = await open('Edit');
  const shown = () => page.evaluate(() => ({
    tabs: [...document.querySelectorAll('.tabbar [data-tab]')].map((t) => t.className),
    pages: [...document.querySelectorAll('fieldset.tabpage')].map((f) => !f.hidden && f.offsetHeight > 0),
    title: document.getElementById('tabTitle').textContent,
    heard: document.body.dataset.tabSeen,
  }));
  const first = { tabs: ['tab_on', 'tab_off'], pages: [true, false], title: 'Basic Colors', heard: '0' };
  const second = { tabs: ['tab_off', 'tab_on'], pages: [false, true], title: 'General', heard: '1' };
  assert.deepEqual(await shown(), first, 'the first tab at load');
  const steps = [
    ['#btnNext', second], ['#btnNext', first], ['#btnPrev', second], ['#btnPrev', first],
    ['#tab1', second], ['#tab0', first],
  ];
  for (const [button, want] of steps) {
    await page.click(button);
    assert.deepEqual(await shown(), want, button);
  }
  await page.focus('#tab1');
  await page.keyboard.press('Enter');
  assert.deepEqual(await shown(), second, 'Enter on a tab');
  await close();
});

test('Save posts the form with the editor fields; Remove posts Delete', async () => {
  const cases = [
    // op, button, the fields posted
    ['Edit', '#btnSave', { rqType: 'Modify', rqSaveAction: 'Modify', SCRNAME: NAME, Extra: 'state of Edit' }],
    ['Copy', '#btnSave', { rqType: 'Copy', rqSaveAction: 'Copy', SCRNAME: `New ${NAME}`, Extra: 'state of Copy' }],
    ['New', '#btnSave', { rqType: 'Add', rqSaveAction: 'Add', SCRNAME: NAME, Extra: 'state of New' }],
    ['Edit', '#btnRemove', { rqType: 'Delete', rqSaveAction: 'Modify', SCRNAME: NAME }],
  ];
  for (const [op, button, fields] of cases) {
    const { page, posts, close } = await open(op);
    await page.click(button);
    await waitPosts(posts, 1);
    assert.equal(posts.length, 1, `${op} ${button}`);
    assert.deepEqual(posts[0], {
      SCRNAME: fields.SCRNAME, SCRID: ID, SCRIDORI: ID, ItemVersion: `mark-${op}`, rqType: fields.rqType,
      rqSaveAction: fields.rqSaveAction, FontName: 'Courier', FontSize: '10',
      ...(fields.Extra ? { Extra: fields.Extra } : {}),
    }, `${op} ${button}`);
    // The page stays: the answer goes to the hidden frame.
    assert.equal(new URL(page.url()).pathname, '/editscrs');
    await close();
  }
});

test('nothing posts: View, Enter in a field, an editor that refuses', async () => {
  const view = await open('View');
  await view.page.click('#btnSave', { force: true });
  await view.page.click('#btnRemove', { force: true });
  await view.page.evaluate(() => document.getElementById('btnSave').click());
  await view.close();

  const edit = await open('Edit');
  for (const field of ['#SCRNAME', '#FontName']) {
    await edit.page.click('#tab0');
    await edit.page.focus(field);
    await edit.page.keyboard.press('Enter');
  }
  // The editor refuses while its field is empty; rqType goes back.
  await edit.page.fill('#FontName', '');
  await edit.page.click('#btnSave');
  assert.equal(await edit.page.inputValue('#rqType'), 'none');
  // A post that did happen would be seen before this one.
  await edit.page.fill('#FontName', 'Mono');
  await edit.page.click('#btnSave');
  await waitPosts(edit.posts, 1);
  assert.deepEqual(edit.posts.map((p) => [p.rqType, p.FontName]), [['Modify', 'Mono']]);
  await edit.close();
  assert.deepEqual(view.posts, []);
});

test('a field shows its help item on focus and under the pointer', async () => {
  const { page, close } = await open('Edit');
  await page.waitForFunction(() => {
    const f = document.querySelector('iframe[name="helpFrame"]');
    return f && f.contentWindow && typeof f.contentWindow.showHelpItem === 'function';
  });
  const help = () => page.evaluate(() => document.body.dataset.help || '');
  await page.focus('#SCRNAME');
  assert.equal(await help(), 'SCRNAME');
  await page.hover('#FontName');
  assert.equal(await help(), 'FontName');
  await page.click('#tab1');
  await page.focus('#FontSize');
  assert.equal(await help(), 'FontSize');
  await close();
});
