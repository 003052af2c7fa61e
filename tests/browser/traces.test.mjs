// The screen as a user sees it, against s3270 on the same recorded traffic:
// each trace is replayed up to its first user key once to s3270 and once to
// the HTML emulation in Chromium, and the screen drawn in the browser is
// read glyph by glyph from where each glyph is drawn (not from the page's
// text). Every row must hold s3270's text, and every glyph must start within
// a quarter cell of its column and a quarter row of its row. The scripted
// 5250 host's sign-on screen is read the same way against the text that host
// is known to write.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  startProcess, startZebsrv, openDisplay, drawnScreen, traceModel, modelSize, s3270Screen, rowDiff, signon5250,
  onPath, privateHome, useBrowser, connectionsXml, open5250Record,
} from './zebsrv.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const hosts = join(here, '..', 'hosts');
const traces = process.env.ZEB_TRACES || join(here, '..', '..', '..', 'shared', 'peer-data', 'x3270-traces');
const skip = !onPath('s3270') ? 's3270 missing' : !existsSync(traces) ? 'no peer traces' : false;
const browser = useBrowser();

// Trace, the model both clients take (null: the one the trace was recorded
// at), and a text of its first screen. No trace was recorded on a 27 x 132
// terminal: all_chars writes with Erase/Write Alternate, so replayed to a
// model 5 it fills a 27 x 132 screen (its rows, addressed for 80 columns,
// fall across the wider rows), with every character of the code page.
const cases = [
  ['s3270_Test_ibmlink', null, 'Provided by AT'],
  ['s3270_Test_sruvm-attn', null, 'For Authorized Use Only'],
  ['s3270_Test_all_chars', null, 'All printable characters'],
  ['b3270_Test_reverse', null, 'Field:'],
  ['s3270_Test_all_chars', '3278-5-E', 'All printable characters'],
  ['c3270_Test_ibmlink2', null, 'CUSTOMER ASSISTANCE'],
  ['s3270_Test_sscp-lu', null, 'Application Developer System'],
  ['s3270_Test_wrap', null, 'CICS Trace Control Facility'],
  ['s3270_Test_target', null, 'x3270 test target'],
  ['s3270_Test_ft-crash', null, 'ISPF Command Shell'],
];

// One cell of s3270's screen against the drawn one. s3270 draws EBCDIC 0xFF
// as a dot where a blank is drawn here, a no-break space is a blank, and the
// soft hyphen (which a browser draws with no width) must be drawn as some
// visible one-cell glyph.
const sameCell = (want, shown) => {
  const w = want === '\u25CF' || want === '\u00A0' ? ' ' : want;
  if (w === '\u00AD') return shown !== ' ';
  return w === shown;
};

const profileId = '{00000000-7777-7777-7777-777777777777}';

// Each trace's replay host and s3270's screen, made ahead of the tests two
// at a time: one host per trace serves s3270 first, then the page.
const references = new Map();
const modelOf = (name, model) => model || traceModel(join(traces, `${name}.trc`)).model;
const queue = [Promise.resolve(), Promise.resolve()];
function reference(name, model) {
  const key = `${name} ${model}`;
  if (!references.has(key)) {
    const lane = references.size % queue.length;
    const made = queue[lane].then(async () => {
      const host = await startProcess('python3', ['-u', join(hosts, 'zebhost.py'), 'replay',
        join(traces, `${name}.trc`), '--stop-at-aid', '--connections', '2', '--timeout', '1', '--linger', '30',
        '--accept-timeout', '600'], {}, (l) => l.length >= 1);
      const port = Number(host.lines[0]);
      return { port, rows: await s3270Screen(port, modelOf(name, model)) };
    });
    queue[lane] = made.catch(() => {});
    references.set(key, made);
  }
  return references.get(key);
}

before(() => {
  if (skip) return;
  // Started here, awaited by each test: a failure belongs to its test.
  for (const [name, model] of cases) reference(name, model).catch(() => {});
});

for (const [name, model, text] of cases) {
  const s3270Model = skip ? model : modelOf(name, model);
  test(`${name} (${s3270Model}): drawn as s3270 shows it, every glyph on its cell`, { skip }, async () => {
    const home = privateHome(`traces-${name}-`);
    const { port, rows: ref } = await reference(name, model);
    // The first screen's size: the model's, or 24 x 80 after an Erase/Write.
    const [rows, cols] = [ref.length, ref.length ? [...ref[0]].length : 0];
    assert.ok([24, modelSize(s3270Model)[0]].includes(rows), `s3270's screen:\n${ref.join('\n')}`);

    const connections = connectionsXml([{ name: 'TRACE', id: profileId, port, extended: true,
      type: `IBM-3278-${/^\d{4}-(\d)/.exec(s3270Model)[1]}-E` }]);
    const { page, dialogs, context } = await startZebsrv(browser(), home, connections);
    const main = await openDisplay(page, profileId, text);
    const drawn = await drawnScreen(main, rows, cols);
    const report = [...rowDiff(ref, drawn.rows, sameCell), ...drawn.problems.slice(0, 20)];
    assert.ok(report.length === 0, `${name} drawn against s3270 (cell ${drawn.cell.w.toFixed(2)} x `
      + `${drawn.cell.h.toFixed(2)} px):\n${report.join('\n')}`);
    assert.deepEqual(dialogs, []);
    await context.close();
  });
}

// No 5250 reference emulator is packaged for Debian: the sign-on screen is
// read as drawn and compared with the text the scripted host writes.
test('5250 sign-on of the scripted host: drawn as written, every glyph on its cell', async () => {
  const signon = signon5250();
  const { main, dialogs, context } = await open5250Record(browser(), privateHome('traces-5250-'), signon.record,
    { name: 'SIGNON', id: '{00000000-7777-7777-7777-777777775250}', text: 'COPYRIGHT' });
  const drawn = await drawnScreen(main, 24, 80);
  const report = [...rowDiff(signon.rows, drawn.rows), ...drawn.problems.slice(0, 20)];
  assert.ok(report.length === 0, `the 5250 sign-on as drawn:\n${report.join('\n')}`);
  assert.deepEqual(dialogs, []);
  await context.close();
});
