// The session trace as a user and a viewer see it: tracing switched on for a
// connection on the /traces page, a password typed into the host's hidden
// field, Enter, disconnect. The password is in neither the trace file, nor
// the viewer socket's stream, nor the records page; the file is private;
// zebtrace and an independent decoder (tests/hosts/test_sessiontrace.py)
// read the same records; the viewer socket follows the live trace and is
// closed when the trace ends. With ZEB_SHOTS_DIR set, the /traces page is
// saved as a picture.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { createConnection } from 'node:net';
import { dirname, join } from 'node:path';
import { useBrowser, privateHome } from './zebsrv.mjs';
import { SIM_AX_ID, hostsDir, startAx, openAx, scriptHost, waitScreen, until, ebcdicHex, userRecords }
  from './axemu.mjs';
import { pageShot } from './axemu2.mjs';

const browser = useBrowser();

// "PASSWORD" protected, a hidden input field of 20 cells at (1, 11) holding
// the cursor; after Enter with "SECRET" in it, a second screen.
const SCRIPT = `send F5C31140401D60${ebcdicHex('PASSWORD')}1D4C1311405E1D60
expect 7D....11404A${ebcdicHex('SECRET')}
send F5C31140401D60${ebcdicHex('WELCOME')}
`;

// A client of the trace socket: frames as they come, a reply after each
// record, everything received kept.
function viewer(path) {
  const sock = createConnection(path);
  const state = { frames: [], all: Buffer.alloc(0), closed: false, buf: Buffer.alloc(0) };
  sock.on('data', (d) => {
    state.all = Buffer.concat([state.all, d]);
    state.buf = Buffer.concat([state.buf, d]);
    while (state.buf.length >= 4 && state.buf.length >= 4 + state.buf.readUInt32LE(0)) {
      const n = state.buf.readUInt32LE(0);
      state.frames.push({ at: Date.now(), body: state.buf.subarray(4, 4 + n) });
      state.buf = state.buf.subarray(4 + n);
    }
  });
  sock.on('close', () => { state.closed = true; });
  sock.on('error', () => {});
  state.sock = sock;
  return state;
}

// The names in a list frame (value stream: list, then per trace day, ms,
// name, day, ms).
function listNames(body) {
  assert.equal(body[0], 1, 'a list frame');
  const names = [];
  let p = 1;
  const int = () => { const t = body[p++]; const n = { 2: 1, 3: 2, 4: 4 }[t]; p += n; };
  while (body[p] !== 0) {
    int(); int();
    assert.equal(body[p++], 6);
    const len = body[p++];
    names.push(body.subarray(p, p + len).toString('latin1'));
    p += len;
    const endAt = p;
    int(); int();
    names[names.length - 1] = { name: names[names.length - 1], live: body[endAt + 1] === 0 };
  }
  return names;
}

test('a masked trace: toggled on /traces, followed on the socket, read by two decoders', async () => {
  const home = privateHome('trace-');
  const host = await scriptHost(home, 'host', SCRIPT, { connections: 2, timeout: 20 });
  const ax = await startAx(browser(), home, [{ name: 'SIM-AX', id: SIM_AX_ID, port: host.port }],
    { iniLines: '[Trace]\nServer=true\n' });
  const { page, context, base } = ax;
  const traces = join(ax.logDir, 'traces');
  const socketPath = join(home, 'xdg_runtime_dir', 'zebsrv', 'trace.sock');
  const zebtrace = join(dirname(process.env.ZEBSRV), 'zebtrace');

  // 1. The first connection runs untraced; tracing goes on from the page.
  await openAx(page, SIM_AX_ID, 'PASSWORD');
  assert.deepEqual(readdirSync(traces), [], 'off by default');
  const tp = await context.newPage();
  await tp.goto(`${base}/traces`);
  const box = tp.getByRole('checkbox', { name: 'Trace connection 1' });
  await box.waitFor({ timeout: 10000 });
  assert.equal(await box.isChecked(), false);
  await box.check();
  assert.ok(await until(async () => (await (await tp.request.get(`${base}/tracelist.cgi`)).json())
    .connections[0].tracing, 5000), 'the connection is traced');

  // 2. Reconnect: the whole second connection is traced.
  const toolbar = page.frame({ name: 'toolbar' });
  await toolbar.locator('#tbConn').click();
  await waitScreen(page, (m, p) => p[0] === 'OFF LINE', { what: 'disconnected' });
  await toolbar.locator('#tbConn').click();
  await waitScreen(page, (m, p) => m.rows[0].includes('PASSWORD') && p[0] !== 'OFF LINE' && p[1] === '',
    { what: 'the second connection' });

  // 3. The socket: the list first; CR LF alone gives it again; the live
  // trace's name gives its records.
  const probe = viewer(socketPath);
  assert.ok(await until(() => probe.frames.length === 1, 5000), 'the list comes first');
  const listed = listNames(probe.frames[0].body);
  const live = listed.filter((t) => t.live);
  assert.equal(live.length, 1, JSON.stringify(listed));
  probe.sock.write('\r\n');
  assert.ok(await until(() => probe.frames.length === 2, 5000), 'CR LF alone: the list again');
  assert.deepEqual(listNames(probe.frames[1].body), listed);
  probe.sock.end();
  const name = live[0].name;
  assert.match(name, /^\d{8}_\d{6}_\d{2,}$/);
  const v = viewer(socketPath);
  await until(() => v.frames.length === 1, 5000);
  v.sock.write(`${name}\r\n`);
  let acked = 1;
  const ack = async (ms) => until(() => {
    while (acked < v.frames.length) { v.sock.write('\n'); acked++; }
    return false;
  }, ms);
  await ack(800);
  const before = v.frames.length;
  assert.ok(before > 3, `the records so far (${before - 1})`);

  // 4. The password, Enter: a new record within 1.2 s; the next screen.
  await page.keyboard.type('SECRET');
  const pressed = Date.now();
  await page.keyboard.press('Enter');
  assert.ok(await until(() => {
    while (acked < v.frames.length) { v.sock.write('\n'); acked++; }
    return v.frames.length > before;
  }, 1200), 'a new record within 1.2 s');
  assert.ok(v.frames[before].at - pressed <= 1200);
  await waitScreen(page, (m) => m.rows[0].includes('WELCOME'), { what: 'the answer screen' });
  assert.ok(userRecords(host.capture).some((r) => r.includes(ebcdicHex('SECRET').toLowerCase())),
    'the host got the password');

  // 5. Disconnect: the trace ends and the viewer is closed.
  await ack(300);
  await toolbar.locator('#tbConn').click();
  assert.ok(await until(() => {
    while (acked < v.frames.length) { v.sock.write('\n'); acked++; }
    return v.closed;
  }, 5000), 'the viewer closed at the end of the trace');

  // 6. The file: private, masked, and the two decoders agree.
  const file = join(traces, `${name}.hst`);
  assert.equal(statSync(file).mode & 0o777, 0o600);
  assert.equal(statSync(traces).mode & 0o777, 0o700);
  const bytes = readFileSync(file);
  for (const [where, data] of [['the file', bytes], ['the socket', v.all]]) {
    assert.equal(data.indexOf('SECRET'), -1, `no password in ${where}`);
    assert.equal(data.indexOf(Buffer.from(ebcdicHex('SECRET'), 'hex')), -1, `no EBCDIC password in ${where}`);
  }
  assert.ok(v.all.includes(bytes.subarray(0, 200)), 'the socket sent the file\'s records');
  const ours = execFileSync(zebtrace, [file, '--json'], { encoding: 'utf8' }).trim().split('\n').map(JSON.parse);
  const theirs = execFileSync('python3', [join(hostsDir, 'test_sessiontrace.py'), 'decode', file],
    { encoding: 'utf8' }).trim().split('\n').map(JSON.parse);
  const view = (r) => [r.day, r.ms, r.thread, r.kind, r.kindName, r.name, r.text ?? null, r.cursor ?? null,
    (r.fields || []).map((f) => `R${f.row}C${f.col}L${f.len}:${f.text}`).join('|')];
  assert.deepEqual(ours.map(view), theirs.map(view));
  const shape = ours.map((r) => `${r.kind}${r.text !== undefined && r.kind === 8 || r.kind === 13 ? ` ${r.text}` : ''}`);
  const wanted = ['11', '8 OnConnect', '8 OnScreenChange', '9', '13 ENTER', '10', '8 OnDisconnect', '12'];
  let at = 0;
  for (const s of shape) if (s === wanted[at]) at++;
  assert.equal(at, wanted.length, `the records in order: ${shape.join(', ')}`);
  const sent = ours.find((r) => r.kind === 10);
  assert.ok(sent.fields.some((f) => f.text === '********'), JSON.stringify(sent.fields));

  // 7. The records page, and the page as the user sees it.
  const records = await (await tp.request.get(`${base}/tracerecords.cgi?Name=${name}&From=0`)).text();
  assert.equal(records.indexOf('SECRET'), -1);
  assert.equal(JSON.parse(records).records.length, ours.length);
  assert.equal(JSON.parse(records).live, false);
  for (const bad of ['../x', `${name}.hst`, '20200101_000000_01', `${name}/`]) {
    const r = await tp.request.get(`${base}/tracerecords.cgi?Name=${encodeURIComponent(bad)}&From=0`);
    assert.equal(r.status(), 404, bad);
  }
  const dl = await tp.request.get(`${base}/tracedownload.cgi?Name=${name}`);
  assert.match(dl.headers()['content-disposition'] || '', /attachment/);
  assert.deepEqual(Buffer.from(await dl.body()), bytes);
  await tp.reload();
  const row = tp.locator(`#traces tr[data-name="${name}"]`);
  await row.waitFor({ timeout: 5000 });
  assert.match(await row.innerText(), /finished/);
  await row.getByRole('button', { name: 'View' }).click();
  await tp.locator('#records tbody tr').nth(ours.length - 1).waitFor({ timeout: 5000 });
  assert.equal((await tp.locator('#records').innerText()).indexOf('SECRET'), -1);
  await tp.setViewportSize({ width: 1100, height: 900 });
  await pageShot(tp, 'sessiontrace-traces');
});
