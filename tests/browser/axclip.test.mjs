// Copy and paste through the browser clipboard on the emulator widget, with
// the real mouse and keyboard: a dragged selection copied by Ctrl+C is the
// mirror's cells row by row (CR LF after each), a non-display field copies
// as blanks, a double click selects one field, a click moves the cursor and
// a tiny drag selects nothing; the caret and the selections leave no
// trace on the canvas; Ctrl+V pastes row by row at the cursor and
// leaves the cursor after the pasted text, and Enter sends exactly the
// pasted fields. The toolbar's copy and paste do the
// same. The non-display field's text never reaches the page, its sockets or
// the clipboard.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, privateHome } from './zebsrv.mjs';
import {
  SIM_AX_ID, startAx, openAx, scriptHost, fixtureScript, userRecords, waitScreen, mirror, until, ebcdicHex, noDialogs,
  roundTrip,
} from './axemu.mjs';
import { cellPoint, drag, address3270, pageShot } from './axemu2.mjs';

const browser = useBrowser();
const COLS = 132;
// The host record of the model 5 fixture screen.
const SCREEN_MODEL5 = fixtureScript('model5').match(/^send (\S+)/m)[1];

test('copy and paste through the clipboard: keys, mouse and toolbar', async () => {
  const home = privateHome('axclip-');
  // The Enter record both pastes must give: the cursor (any), then the two
  // modified fields in CP037.
  const enter = `7d....11${address3270(4, 11, COLS)}${ebcdicHex('ABMUSER')}11${address3270(5, 11, COLS)}${ebcdicHex('CDCRET')}`;
  const host = await scriptHost(home, 'model5',
    `mode tn3270\nsend ${SCREEN_MODEL5}\nexpect ${enter}\nsend ${SCREEN_MODEL5}\nexpect ${enter}\n`, { timeout: 60 });
  const { page, context, base, dialogs, ws } = await startAx(browser(), home,
    [{ name: 'SIM-AX', id: SIM_AX_ID, port: host.port, type: 'IBM-3278-5-E' }]);
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: base });
  const seen = [];  // every mirror text and clipboard text of the run
  const shown = async (check, what) => {
    const s = await waitScreen(page, (m, p) => { seen.push(m.rows.join('\n')); return check(m, p); }, { what });
    return s;
  };
  let { frame } = await openAx(page, SIM_AX_ID, 'MODEL 5 SCREEN');
  await shown((m) => m.rows.length === 27 && m.rows[3].slice(10, 17) === 'IBMUSER', 'the model 5 screen');
  const layout = ws.last('layout');
  assert.equal(layout.cols, COLS);
  const clipboard = async () => {
    const text = await frame.evaluate(() => navigator.clipboard.readText());
    seen.push(text);
    return text;
  };
  const setClipboard = (text) => frame.evaluate((t) => navigator.clipboard.writeText(t), text);
  const lastSel = () => ws.last('sel');
  // The server's selection once it has taken every mouse message the page
  // sent (a round trip; the page sends nothing more after the button is let
  // go), as the page holds it: { r, text }.
  const selAfter = async () => {
    await roundTrip(frame);
    return frame.evaluate(() => ({ r: window.NimbEm.view.selRect, text: window.NimbEm.view.selText }));
  };
  // The server's selection once it covers the cells from `from` to `to`
  // (row, column, from 1): a loaded machine may send the drag's last move
  // late, so wait for the selection itself rather than for a quiet time.
  const near = (a, b) => Math.abs(a - b) < 0.5;
  const selCovering = async (n, from, to) => {
    const want = [layout.ml + (from[1] - 1) * layout.cw, layout.mt + (from[0] - 1) * layout.ch,
      (to[1] - from[1] + 1) * layout.cw, (to[0] - from[0] + 1) * layout.ch];
    await until(() => {
      if (ws.received('sel').length <= n) return false;
      const r = lastSel()?.r;
      return !!r && r.length === 4 && r.every((v, i) => near(v, want[i]));
    }, 10000);
    return lastSel();
  };

  // The screen's pixels, freshly painted whole, without the caret (the
  // focus elsewhere): a hash per row of device pixels.
  const pixels = () => frame.evaluate(() => {
    const c = document.querySelector('#mainPanel canvas.nimbem-canvas');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const rows = [];
    for (let y = 0; y < c.height; y++) {
      let h = 0;
      for (let x = 0; x < c.width * 4; x++) h = (h * 31 + d[y * c.width * 4 + x]) | 0;
      rows.push(h);
    }
    return rows;
  });
  await frame.evaluate(() => window.NimbEm.view.input.blur());
  const seqBefore = Number(await frame.locator('#mainPanel .zeb-screen-text').getAttribute('data-seq'));
  await frame.evaluate(() => window.NimbEm.link.send({ t: 'resync' }));
  await until(async () => Number(await frame.locator('#mainPanel .zeb-screen-text').getAttribute('data-seq')) > seqBefore, 5000);
  const before = await pixels();
  await frame.evaluate(() => window.NimbEm.UiActivate());

  // A drag from R1C1 to R2C10, then Ctrl+C: the mirror's cells, CR LF after each row.
  let rows = (await mirror(frame)).rows;
  let n = ws.received('sel').length;
  await drag(page, frame, layout, [1, 1], [2, 10]);
  await selCovering(n, [1, 1], [2, 10]);
  await pageShot(page, 'axclip-selection');
  await setClipboard('');
  await page.keyboard.press('Control+KeyC');
  const block = `${rows[0].slice(0, 10)}\r\n${rows[1].slice(0, 10)}\r\n`;
  assert.equal(await until(async () => (await clipboard()) || '', 3000), block);
  // The toolbar's copy button copies the same selection. (Left Ctrl let go
  // alone is Reset, which clears the selection: select again.)
  n = ws.received('sel').length;
  await drag(page, frame, layout, [1, 1], [2, 10]);
  await selCovering(n, [1, 1], [2, 10]);
  await setClipboard('');
  await page.frame({ name: 'toolbar' }).locator('#tbCopy').click();
  assert.equal(await until(async () => (await clipboard()) || '', 3000), block, 'the toolbar copies');

  // The non-display field copies as eight blanks.
  n = ws.received('sel').length;
  await drag(page, frame, layout, [5, 11], [5, 18]);
  await selCovering(n, [5, 11], [5, 18]);
  await setClipboard('x');
  await page.keyboard.press('Control+KeyC');
  assert.equal(await until(async () => ((await clipboard()) !== 'x' ? clipboard() : ''), 3000), `${' '.repeat(8)}\r\n`);

  // A double click in USER selects its 8 cells exactly.
  const user = await cellPoint(frame, layout, 4, 13);
  await page.mouse.dblclick(user.x, user.y);
  let sel = await selAfter();
  assert.equal(sel.text, 'IBMUSER \r\n', 'the double click selects the field');
  assert.deepEqual(sel.r, [layout.ml + 10 * layout.cw, layout.mt + 3 * layout.ch, 8 * layout.cw, layout.ch]);

  // A single click moves the cursor to the clicked cell.
  const at = await cellPoint(frame, layout, 4, 15);
  await page.mouse.click(at.x, at.y);
  await shown((m) => m.cursor.join(',') === '4,15', 'the cursor at the clicked cell');

  // A drag shorter than half a cell selects nothing.
  const p = await cellPoint(frame, layout, 2, 3);
  await page.mouse.move(p.x, p.y);
  await page.mouse.down();
  await page.mouse.move(p.x + layout.cw / 4, p.y, { steps: 3 });
  await page.mouse.up();
  sel = await selAfter();
  assert.ok(sel.r === null, `no selection after a tiny drag: ${JSON.stringify(sel)}`);

  // The caret and the selections are inverted on the screen's canvas and
  // taken off again: after every move and selection above, with the caret
  // hidden, the canvas holds exactly the pixels it held before them.
  await frame.evaluate(() => window.NimbEm.view.input.blur());
  const after = await pixels();
  const differ = after.map((h, y) => (h === before[y] ? -1 : y)).filter((y) => y >= 0);
  assert.deepEqual(differ, [], 'no pixel row keeps a trace of the caret or a selection');
  await frame.evaluate(() => window.NimbEm.UiActivate());

  // Ctrl+V pastes row by row from the cursor: "AB" over IBMUSER, "CD" into
  // the non-display field below, which stays blank on the screen.
  const paste = async (how) => {
    await setClipboard('AB\r\nCD');
    const c = await cellPoint(frame, layout, 4, 11);
    await page.mouse.click(c.x, c.y);
    await shown((m) => m.cursor.join(',') === '4,11', 'the cursor on USER');
    await how();
    const s = await shown((m) => m.rows[3].slice(10, 17) === 'ABMUSER', 'the pasted text');
    assert.equal(s.mirror.rows[4].slice(10, 18), ' '.repeat(8), 'the non-display field stays blank');
    // The cursor stands after the pasted text, as after typing it.
    await shown((m) => m.cursor.join(',') === '5,13', 'the cursor after the pasted "CD"');
  };
  await paste(() => page.keyboard.press('Control+KeyV'));
  assert.equal(ws.sent('paste').at(-1).msg.src, 'key');
  await page.keyboard.press('Enter');
  // The host checks the record, then shows the screen again.
  await until(() => userRecords(host.capture).length >= 1, 5000);
  ({ frame } = await shown((m) => m.rows[3].slice(10, 17) === 'IBMUSER' && m.inhibit === '0',
    'the screen shown again').catch((e) => { throw new Error(`${e.message}\nhost: ${host.errors()}`); }));
  await paste(() => page.frame({ name: 'toolbar' }).locator('#tbPaste').click());
  await frame.evaluate(() => window.NimbEm.UiActivate());
  await page.keyboard.press('Enter');
  const records = await until(() => (userRecords(host.capture).length >= 2 ? userRecords(host.capture) : null), 5000);
  assert.ok(records, `two Enter records: ${userRecords(host.capture)}\n${host.errors()}`);
  assert.equal(records[0].slice(6), records[1].slice(6), 'both pastes send the same fields');
  assert.equal(host.errors(), '', 'the host saw the records it expects');

  // The non-display text never reached the page.
  for (const dir of ['sent', 'received']) {
    const bad = ws[dir]().filter((e) => e.raw.includes('SECRET'));
    assert.deepEqual(bad.map((e) => e.raw.slice(0, 200)), [], `no ${dir} frame holds the hidden text`);
  }
  assert.deepEqual(seen.filter((t) => t.includes('SECRET')), [], 'no mirror or clipboard text holds it');
  noDialogs(dialogs);
  await context.close();
});
