// File transfer as a user does it in the emulator widget, against a small
// DFT host (IND$FILE in DFT mode, standard library Python, below):
// - send: the toolbar's upload button opens the settings dialog with
//   "Receive" disabled; TSO shows Append and enables space allocation; the
//   chosen file goes up in pieces and Start types the command; the progress
//   dialog counts the bytes sent, says "File Transfer Complete." and closes
//   by itself 3 s later; the host holds the file byte for byte;
// - receive: the download button, the host's bytes as a browser download;
// - Abort in the middle of a DFT send: the host gets the cancel reply and
//   the page says "File transfer aborted. cancelled by user.";
// - the host dying in the middle: "File transfer aborted. Disconnected.";
// - the queue: Add twice, Delete, double click loads an entry;
// - a TN5250 session refuses a transfer (its buttons are hidden; the call
//   is answered with the reason, shown in a message, and no dialog opens);
// - afterwards no transfer file is left in the runtime folder or /tmp.
// With ZEB_SHOTS_DIR set, both dialogs are saved there as pictures.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { existsSync, readFileSync, readdirSync, readlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { useBrowser, privateHome, signon5250 } from './zebsrv.mjs';
import { SIM_AX_ID, AX5250_ID, startAx, openAx, startHost, host5250, until, sleep } from './axemu.mjs';
import { pageShot } from './axemu2.mjs';

const browser = useBrowser();

// Random bytes for a file the host sends in ASCII mode: such a file never
// holds the DOS end-of-file mark 0x1A, which the client drops at the end of
// a data record, nor a CR (with CrLf a CR LF comes back as LF).
const hostFileBytes = (n) => randomBytes(n).map((b) => (b === 0x1A ? 0x1B : b === 0x0D ? 0x0E : b));
// Ascii with CrLf (the dialog's defaults): an LF goes to the host as CR LF
// unless a CR stands before it, and a CR LF comes back as LF.
const withCrLf = (bytes) => {
  const out = [];
  bytes.forEach((b, i) => {
    if (b === 0x0A && (i === 0 || bytes[i - 1] !== 0x0D)) out.push(0x0D);
    out.push(b);
  });
  return Buffer.from(out);
};
const withoutCrLf = (bytes) => Buffer.from(bytes.filter((b, i) => !(b === 0x0D && bytes[i + 1] === 0x0A)));

// The host: plain TN3270, one input field on row 2; a command typed there
// starts a DFT transfer ("put" takes the client's Data replies, "get" sends
// the file given). Records are those of the peer trace s3270_Test_ft-crash
// (Open 0x29 with FT:DATA, SetCursor+Get, Close, the message Open 0x23,
// Insert+Data "TRANS03 File transfer complete$"). It prints its port, and
// logs each client record as "> hex" and each event to the log file.
const HOST = String.raw`
import socket, sys, time, codecs
log_path, put_path, get_path, delay = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4])
IAC, SB, SE, EOR, DO, WILL = 255, 250, 240, 239, 253, 251
srv = socket.socket(); srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(('127.0.0.1', 0)); srv.listen(1)
print(srv.getsockname()[1], flush=True)
srv.settimeout(120)
c, _ = srv.accept(); c.settimeout(60)
logf = open(log_path, 'a')
def log(s): logf.write(s + '\n'); logf.flush()
buf = bytearray()
def raw(b): c.sendall(bytes(b))
def record(b): raw(bytes(b).replace(b'\xff', b'\xff\xff') + bytes([IAC, EOR]))
def read_record():
    global buf
    while True:
        i = 0; out = bytearray()
        while i < len(buf):
            if buf[i] == IAC and i + 1 < len(buf):
                cmd = buf[i + 1]
                if cmd == IAC: out.append(IAC); i += 2; continue
                if cmd == EOR:
                    buf = buf[i + 2:]; log('> ' + out.hex()); return bytes(out)
                if cmd == SB:
                    j = buf.find(bytes([IAC, SE]), i)
                    if j < 0: break
                    i = j + 2; continue
                if cmd in (251, 252, 253, 254):
                    if i + 2 >= len(buf): break
                    i += 3; continue
                i += 2; continue
            if buf[i] == IAC: break
            out.append(buf[i]); i += 1
        data = c.recv(65536)
        if not data: raise SystemExit('client gone')
        buf += data
# Negotiation: terminal type, then binary and end of record both ways.
raw([IAC, DO, 24]); time.sleep(0.2); raw([IAC, SB, 24, 1, IAC, SE]); time.sleep(0.2)
raw([IAC, DO, 25, IAC, WILL, 25, IAC, DO, 0, IAC, WILL, 0]); time.sleep(0.3)
def e(t): return codecs.encode(t, 'cp037')
CODES = bytes.fromhex('40c1c2c3c4c5c6c7c8c94a4b4c4d4e4f50d1d2d3d4d5d6d7d8d95a5b5c5d5e5f'
                      '6061e2e3e4e5e6e7e8e96a6b6c6d6e6ff0f1f2f3f4f5f6f7f8f97a7b7c7d7e7f')
def sba(row, col):
    pos = (row - 1) * 80 + col - 1
    return bytes([0x11, CODES[pos >> 6], CODES[pos & 63]])
# EraseWrite, WCC restore; "COMMAND:" protected at R2C1, an input from R2C11
# to R2C79 with the cursor at its start.
screen = bytes([0xF5, 0xC3]) + sba(2, 1) + bytes([0x1D, 0x60]) + e('COMMAND:')
screen += sba(2, 10) + bytes([0x1D, 0x40, 0x13]) + sba(2, 80) + bytes([0x1D, 0x60])
record(screen)
WSF = bytes.fromhex('f300064000f1c2')
OPEN_DATA = bytes.fromhex('0029d000120106010104030a0a000100000000010050055203f0080627043fef030946543a44415441')
GET = bytes.fromhex('000fd04511010500060009050103000009d0461101040080')
CLOSE = bytes.fromhex('0005d04112')
OPEN_MSG = bytes.fromhex('0023d000120106010104030a0a000000001101010050055203f0030946543a4d534720')
def data_field(payload):
    n = len(payload)
    return (10 + n).to_bytes(2, 'big') + bytes.fromhex('d04704c08061') + (n + 5).to_bytes(2, 'big') + payload
INSERT = bytes.fromhex('000ad047110105008000')
def expect(prefix, what):
    r = read_record()
    if not r.startswith(bytes.fromhex(prefix)): log('unexpected ' + what + ' ' + r.hex()); raise SystemExit(1)
    return r
def finish(text):
    record(WSF + CLOSE); expect('880005d04109', 'close ack')
    record(WSF + OPEN_MSG); expect('880005d00009', 'msg open ack')
    record(WSF + INSERT + data_field(text.encode('ascii').ljust(85)))
    expect('88000bd04705630600000001', 'msg data ack')
    log('finished ' + text)
while True:
    r = read_record()
    text = codecs.decode(r[3:], 'cp037', 'replace')
    k = text.find('IND$FILE')
    if r[:1] != b'\x7d' or k < 0: continue
    log('command ' + text[k:].split('\x00')[0].strip())
    put = ' put ' in text[k:]
    record(WSF + OPEN_DATA); expect('880005d00009', 'open ack')
    if put:
        got = bytearray()
        while True:
            time.sleep(delay)
            record(WSF + GET)
            r = read_record()
            if r == bytes.fromhex('880009d04608690422' + '00'): log('eof'); break
            if r == bytes.fromhex('880009d04608690401' + '00'): log('cancel reply'); break
            n = int.from_bytes(r[15:17], 'big') - 5
            got += r[17:17 + n]; log('data %d' % n)
        open(put_path, 'wb').write(got)
        finish('TRANS99 Transfer cancelled$' if r.endswith(b'\x01\x00') else 'TRANS03 File transfer complete$')
    else:
        data = open(get_path, 'rb').read()
        for rec, at in enumerate(range(0, len(data), 8000), 1):
            time.sleep(delay)
            record(WSF + INSERT + data_field(data[at:at + 8000]))
            expect('88000bd0470563060000' + rec.to_bytes(2, 'big').hex(), 'data ack')
        finish('TRANS03 File transfer complete$')
`;

async function dftHost(home, name, { delay = 0, get = null } = {}) {
  const script = join(home, 'dfthost.py');
  writeFileSync(script, HOST);
  const log = join(home, `${name}.log`);
  const put = join(home, `${name}.put`);
  const getFile = join(home, `${name}.get`);
  if (get) writeFileSync(getFile, get);
  const host = await startHost(home, [script, log, put, getFile, String(delay)]);
  const lines = () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : []);
  return { ...host, log, put, lines };
}

// The widget page on the host, connected, and its toolbar.
async function open(home, host) {
  const ax = await startAx(browser(), home, [{ name: 'DFT', id: SIM_AX_ID, port: host.port }]);
  const { frame } = await openAx(ax.page, SIM_AX_ID, 'COMMAND:');
  return { ...ax, frame, toolbar: ax.page.frame({ name: 'toolbar' }) };
}

const progressText = (frame) => frame.locator('#ftprogress #lblMsg').textContent().catch(() => null);

// Records the texts the progress dialog shows, as they change, and when the
// page saw each one and the dialog's end (the page's own clock, which a busy
// machine delays far less than a poll from the test).
function watchProgress(frame) {
  return frame.evaluate(() => {
    window.__ftTexts = [];
    window.__ftTimes = [];
    window.__ftClosedAt = null;
    let seen = false;
    new MutationObserver(() => {
      const m = document.querySelector('#ftprogress #lblMsg');
      const t = m ? m.textContent : null;
      const list = window.__ftTexts;
      if (t !== null && list[list.length - 1] !== t) {
        list.push(t);
        window.__ftTimes.push(performance.now());
      }
      if (m) seen = true;
      else if (seen && window.__ftClosedAt === null) window.__ftClosedAt = performance.now();
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
}
const shownTexts = (frame) => frame.evaluate(() => window.__ftTexts || []);
// Whether the dialog showed text (watched since watchProgress).
const showed = (frame, text) => until(async () => (await shownTexts(frame)).includes(text), 60000);
// Milliseconds from the page's showing `text` to the dialog's end.
const closedAfterText = (frame, text) => frame.evaluate((t) => {
  const i = window.__ftTexts.indexOf(t);
  return i < 0 || window.__ftClosedAt === null ? null : window.__ftClosedAt - window.__ftTimes[i];
}, text);

// The transfer files of the server: names in its transfer folder, and its
// open descriptors on files there (a slot is an unnamed file).
function slotFiles(home, pid) {
  const folder = join(home, 'xdg_runtime_dir', 'zebsrv', 'ft');
  const named = existsSync(folder) ? readdirSync(folder) : [];
  const open = [];
  for (const fd of readdirSync(`/proc/${pid}/fd`)) {
    try {
      const target = readlinkSync(`/proc/${pid}/fd/${fd}`);
      if (target.startsWith(folder)) open.push(target);
    } catch (e) {
      // closed meanwhile
    }
  }
  return { named, open };
}

test('send: settings dialog, upload, progress, the host gets the file, queue', async () => {
  const home = privateHome('ft-send-');
  const host = await dftHost(home, 'send');
  const ax = await open(home, host);
  const { frame, toolbar, page } = ax;

  await toolbar.locator('#tbFileUp').click();
  const settings = frame.locator('dialog#ftsettings');
  await settings.waitFor({ timeout: 30000 });
  assert.equal(await frame.locator('#rbSend').isChecked(), true);
  assert.equal(await frame.locator('#rbReceive').isDisabled(), true, '"Receive" is disabled when sending');
  // The CrLf box is described by the line that says what it does to line ends.
  assert.equal(await frame.locator('#chCrLf').getAttribute('aria-describedby'), 'ftCrLfNote');
  assert.match(await frame.locator('#ftCrLfNote').textContent(), /LF line ends go to the host as CR LF.*CR LF comes back as LF/);
  // VM/CMS: no Append, no space allocation, Undefined off.
  assert.equal(await frame.locator('#chAppend').isVisible(), false);
  assert.equal(await frame.locator('#gbSpaceAlloc').evaluate((f) => f.disabled), true);
  assert.equal(await frame.locator('#rbUndefined').isDisabled(), true);
  await frame.selectOption('#cbHostKind', '1');
  assert.equal(await frame.locator('#chAppend').isVisible(), true, 'TSO shows Append');
  await frame.getByRole('tab', { name: 'Advanced' }).click();
  assert.equal(await frame.locator('#gbSpaceAlloc').evaluate((f) => f.disabled), false, 'TSO allows space');
  assert.equal(await frame.locator('#udSpace').isEnabled(), true);
  assert.equal(await frame.locator('#rbUndefined').isEnabled(), true);
  await pageShot(page, 'transfer-settings-advanced');
  await frame.getByRole('tab', { name: 'Transfers' }).click();
  await frame.selectOption('#cbHostKind', '2');
  assert.equal(await frame.locator('#gbRecord').evaluate((f) => f.disabled), true, 'CICS: no record group');
  assert.equal(await frame.locator('#gbSpaceAlloc').evaluate((f) => f.disabled), true, 'CICS: no space');
  await frame.selectOption('#cbHostKind', '0');

  // A refused value keeps the dialog open on its control.
  // One upload piece and a bit of the next.
  const bytes = randomBytes(1024 * 1024 + 4321);
  const file = join(home, 'data.bin');
  writeFileSync(file, bytes);
  await frame.locator('#bOpenDlg').setInputFiles(file);
  assert.equal(await frame.locator('#eLocalFileName').inputValue(), 'data.bin');
  await frame.locator('#eHostFileName').fill('DATA BIN A');
  await frame.getByRole('tab', { name: 'Advanced' }).click();
  await frame.locator('#eTimeout').fill('5');
  await frame.locator('#bOk').click();
  await until(async () => (await settings.locator('.nimbem-dialog-error').textContent()).includes('range'), 30000);
  assert.match(await settings.locator('.nimbem-dialog-error').textContent(), /Value out of range \(10 to 240\)/);
  await frame.locator('#eTimeout').fill('30');
  await frame.getByRole('tab', { name: 'Transfers' }).click();

  // The queue: two entries added at once keep both, Delete removes one,
  // a double click loads the other.
  await frame.locator('#bAdd').click();
  await until(async () => (await frame.locator('#lvFiles tbody tr').count()) === 1, 30000);
  await frame.locator('#eHostFileName').fill('OTHER BIN A');
  await frame.locator('#bAdd').click();
  await until(async () => (await frame.locator('#lvFiles tbody tr').count()) === 2, 30000);
  const names = await frame.locator('#lvFiles tbody tr').evaluateAll((rows) => rows.map((r) => r.dataset.name));
  assert.notEqual(names[0], names[1], 'entries added within a second keep their own names');
  const rowOther = frame.locator('#lvFiles tbody tr', { hasText: 'OTHER BIN A' });
  await rowOther.click();
  await frame.locator('#bDelete').click();
  await until(async () => (await frame.locator('#lvFiles tbody tr').count()) === 1, 30000);
  assert.match(await frame.locator('#lvFiles tbody tr').textContent(), /data\.bin-->CMS: DATA BIN A/);
  await frame.locator('#eHostFileName').fill('');
  await frame.locator('#lvFiles tbody tr').dblclick();
  await until(async () => (await frame.locator('#eHostFileName').inputValue()) === 'DATA BIN A', 30000);
  await pageShot(page, 'transfer-settings');

  await watchProgress(frame);
  await frame.locator('#bOk').click();
  const progress = frame.locator('dialog#ftprogress');
  await progress.waitFor({ timeout: 30000 });
  await until(async () => /[1-9]\d* bytes sent/.test(await progressText(frame) || ''), 30000);
  await pageShot(page, 'transfer-progress');
  // The dialog says so for 3 s: the page's own record of its texts is read.
  assert.ok(await showed(frame, 'File Transfer Complete.'),
    `complete; shown: ${await shownTexts(frame)}`);
  await progress.waitFor({ state: 'detached', timeout: 30000 });
  const closedAfter = await closedAfterText(frame, 'File Transfer Complete.');
  assert.ok(closedAfter >= 2500 && closedAfter <= 5000, `closed ${closedAfter} ms after the end`);
  const texts = await shownTexts(frame);
  assert.ok(texts.some((t) => /^File transfer started: \d+ bytes sent\.$/.test(t)), `texts: ${texts}`);
  assert.ok(host.lines().some((l) => l === 'command IND$FILE put DATA BIN A (ASCII CRLF'), host.lines().join('\n'));
  assert.ok(await until(() => existsSync(host.put), 30000));
  assert.ok(readFileSync(host.put).equals(withCrLf(bytes)), 'the host holds the file, its LFs as CR LF');
  assert.deepEqual(slotFiles(home, ax.child.pid), { named: [], open: [] }, 'no transfer file left');
  await ax.context.close();
});

test('receive: the host file arrives as a browser download', async () => {
  const home = privateHome('ft-get-');
  const bytes = hostFileBytes(30000);
  for (let at = 50; at + 1 < bytes.length; at += 97) bytes.set([0x0D, 0x0A], at);  // records
  const host = await dftHost(home, 'get', { get: bytes });
  const ax = await open(home, host);
  const { frame, toolbar, page } = ax;
  await toolbar.locator('#tbFileDown').click();
  await frame.locator('dialog#ftsettings').waitFor({ timeout: 30000 });
  assert.equal(await frame.locator('#rbSend').isDisabled(), true);
  assert.equal(await frame.locator('#bOpenDlg').isVisible(), false, 'receiving names a download');
  await frame.locator('#eHostFileName').fill('REPORT DATA A');
  // The file keeps the name typed, blanks and letters outside ASCII too.
  await frame.locator('#eLocalFileName').fill('Größe Bericht €.bin');
  const downloading = page.waitForEvent('download', { timeout: 30000 });
  await watchProgress(frame);
  await frame.locator('#bOk').click();
  const download = await downloading;
  assert.equal(download.suggestedFilename(), 'Größe Bericht €.bin');
  const saved = join(home, 'saved.bin');
  await download.saveAs(saved);
  assert.ok(readFileSync(saved).equals(withoutCrLf(bytes)), 'the download: the host bytes, CR LF as LF');
  assert.ok(await showed(frame, 'File Transfer Complete.'));
  assert.ok(host.lines().some((l) => l === 'command IND$FILE get REPORT DATA A (ASCII CRLF'), host.lines().join('\n'));
  // The slot went with its download: asking again finds nothing.
  const again = await page.evaluate(async (url) => (await fetch(url)).status,
    `${ax.base}/ftdownload.cgi?CnxId=1&Slot=${'0'.repeat(32)}`);
  assert.equal(again, 404);
  await ax.context.close();
});

test('abort in the middle, and the host going away', async () => {
  const home = privateHome('ft-abort-');
  const host = await dftHost(home, 'abort', { delay: 0.4 });
  const ax = await open(home, host);
  const { frame, toolbar, page } = ax;
  const file = join(home, 'big.bin');
  writeFileSync(file, randomBytes(8175 * 12));
  await watchProgress(frame);
  const start = async (hostFile) => {
    await toolbar.locator('#tbFileUp').click();
    await frame.locator('dialog#ftsettings').waitFor({ timeout: 30000 });
    await frame.locator('#bOpenDlg').setInputFiles(file);
    await frame.locator('#eHostFileName').fill(hostFile);
    await frame.locator('#bOk').click();
    await frame.locator('dialog#ftprogress').waitFor({ timeout: 30000 });
    await until(async () => /[1-9]\d* bytes sent/.test(await progressText(frame) || ''), 30000);
  };
  await start('BIG BIN A');
  await frame.locator('#bAbort').click();
  assert.ok(await showed(frame, 'File transfer aborted. cancelled by user.'), `shown: ${await shownTexts(frame)}`);
  assert.ok(await until(() => host.lines().includes('cancel reply'), 30000), host.lines().join('\n'));
  assert.ok(host.lines().includes('> 880009d04608690401' + '00'), 'the host got the cancel reply');
  await pageShot(page, 'transfer-aborted');
  await frame.locator('dialog#ftprogress').waitFor({ state: 'detached', timeout: 30000 });
  assert.ok(await until(() => host.lines().some((l) => l.startsWith('finished')), 30000));

  // The host dies in the middle of the next transfer.
  await start('BIG BIN A');
  const killedAt = Date.now();
  host.child.kill('SIGKILL');
  assert.ok(await showed(frame, 'File transfer aborted. Disconnected.'),
    `${Date.now() - killedAt} ms after: ${await shownTexts(frame)}`);
  await until(() => { const left = slotFiles(home, ax.child.pid); return !left.named.length && !left.open.length; }, 30000);
  assert.deepEqual(slotFiles(home, ax.child.pid), { named: [], open: [] }, 'no transfer file left');
  const tmp = readdirSync('/tmp').filter((n) => /^zebsrv-/.test(n) && existsSync(join('/tmp', n, 'ft')));
  assert.deepEqual(tmp.filter((n) => readdirSync(join('/tmp', n, 'ft')).length), [], 'nothing in /tmp');
  await ax.context.close();
});

test('a receive cut short offers the bytes that came as a partial file', async () => {
  const home = privateHome('ft-partial-');
  const bytes = hostFileBytes(8000 * 6);
  const host = await dftHost(home, 'partial', { get: bytes, delay: 0.5 });
  const ax = await open(home, host);
  const { frame, toolbar, page } = ax;
  await toolbar.locator('#tbFileDown').click();
  await frame.locator('dialog#ftsettings').waitFor({ timeout: 30000 });
  await frame.locator('#eHostFileName').fill('LONG DATA A');
  await frame.locator('#eLocalFileName').fill('long.bin');
  await frame.locator('#bOk').click();
  await until(async () => /[1-9]\d* bytes received/.test(await progressText(frame) || ''), 30000);
  host.child.kill('SIGKILL');
  const link = frame.locator('#ftprogress .ft-partial a');
  await link.waitFor({ timeout: 30000 });
  assert.equal(await progressText(frame), 'File transfer aborted. Disconnected.');
  const text = await link.textContent();
  const count = Number(/\((\d+) bytes\)/.exec(text)[1]);
  assert.ok(count > 0 && count % 8000 === 0, text);
  // The dialog waits for the user while the partial file is offered.
  await sleep(3500);
  assert.equal(await frame.locator('dialog#ftprogress').count(), 1, 'still open');
  const downloading = page.waitForEvent('download', { timeout: 30000 });
  await link.click();
  const download = await downloading;
  assert.equal(download.suggestedFilename(), 'long.bin.partial');
  const saved = join(home, 'partial.bin');
  await download.saveAs(saved);
  assert.ok(readFileSync(saved).equals(bytes.subarray(0, count)), 'the bytes that came, unchanged');
  await frame.locator('#bAbort').click();
  await frame.locator('dialog#ftprogress').waitFor({ state: 'detached', timeout: 30000 });
  assert.deepEqual(slotFiles(home, ax.child.pid), { named: [], open: [] }, 'no transfer file left');
  await ax.context.close();
});

test('a TN5250 session refuses a transfer', async () => {
  const home = privateHome('ft-5250-');
  const signon = signon5250();
  const host = await host5250(home, 'h5250', [signon.record, 'quiet 30', ''].join('\n'), { timeout: 60 });
  const ax = await startAx(browser(), home, [{ name: 'AX5250', kind: 'TN5250', id: AX5250_ID, port: host.port }]);
  const { frame } = await openAx(ax.page, AX5250_ID, 'Sign On');
  const toolbar = ax.page.frame({ name: 'toolbar' });
  assert.equal(await toolbar.locator('#tbFileUp').isVisible(), false, 'no upload button for TN5250');
  const error = await frame.evaluate(() => window.NimbEm.FileUpload().then(() => '', (e) => e.message));
  assert.equal(error, 'File transfer needs a 3270 session.');
  const message = frame.getByRole('dialog', { name: 'File Transfer' });
  await message.waitFor({ timeout: 30000 });
  assert.match(await message.innerText(), /File transfer needs a 3270 session\./);
  assert.equal(await frame.locator('dialog#ftsettings').count(), 0);
  await ax.context.close();
});
