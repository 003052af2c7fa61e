// Headless Chromium works a scripted TN3270E host through the HTML emulation:
// the start page opens a display session, the user types into the screen,
// presses Enter and sees the next screen; the host checks the bytes it got.
// A second host puts hostile text into its fields.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync, existsSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  startProcess, startZebsrv, openDisplay as openDisplayOf, exited, privateHome, useBrowser, connectionsXml, until,
} from './zebsrv.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const zebhost = join(here, '..', 'hosts', 'zebhost.py');
const browser = useBrowser();
const profileId = (i) => `{0000000${i}-1111-1111-1111-111111111111}`;

// --- 3270 data stream helpers for the host scripts
const codes = [0x40, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0x4A, 0x4B, 0x4C, 0x4D,
  0x4E, 0x4F, 0x50, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0x5A, 0x5B, 0x5C, 0x5D,
  0x5E, 0x5F, 0x60, 0x61, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0x6A, 0x6B, 0x6C, 0x6D,
  0x6E, 0x6F, 0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x7B, 0x7C, 0x7D,
  0x7E, 0x7F];
const hex2 = (n) => n.toString(16).padStart(2, '0').toUpperCase();
const sba = (pos) => '11' + hex2(codes[pos >> 6]) + hex2(codes[pos & 63]);
// CP037 for the characters the scripts use.
const cp037 = {
  ' ': 0x40, '<': 0x4C, '>': 0x6E, '"': 0x7F, '&': 0x50, "'": 0x7D, '=': 0x7E, '.': 0x4B, '1': 0xF1,
};
for (let i = 0; i < 9; i++) {
  cp037[String.fromCharCode(65 + i)] = 0xC1 + i; cp037[String.fromCharCode(97 + i)] = 0x81 + i;
  cp037[String.fromCharCode(74 + i)] = 0xD1 + i; cp037[String.fromCharCode(106 + i)] = 0x91 + i;
}
for (let i = 0; i < 8; i++) {
  cp037[String.fromCharCode(83 + i)] = 0xE2 + i; cp037[String.fromCharCode(115 + i)] = 0xA2 + i;
}
const ebcdic = (text) => [...text].map((c) => hex2(cp037[c])).join('');

// A scripted host, and a zebsrv whose user has the profiles of profiles(port).
async function setup(name, script, profiles, zebsrvOptions) {
  const home = privateHome(`htmlemu-${name}-`);
  writeFileSync(join(home, 'host.script'), typeof script === 'function' ? script(home) : script);
  const capture = join(home, 'capture.txt');
  const host = await startProcess('python3', ['-u', zebhost, 'script', join(home, 'host.script'),
    '--capture', capture, '--linger', '30', '--timeout', '120', '--accept-timeout', '170'], {}, (l) => l.length >= 1);
  const port = Number(host.lines[0]);
  const connections = connectionsXml(profiles.map((p, i) => ({ name: p.name, id: profileId(i), port,
    extended: !!p.extended })));
  const { page, base, dialogs, context } = await startZebsrv(browser(), home, connections, zebsrvOptions);
  const records = () => (existsSync(capture) ? readFileSync(capture, 'utf8') : '')
    .split('\n').filter((l) => l.startsWith('> ')).map((l) => l.slice(2));
  return { page, base, records, dialogs, context, host: host.child, home };
}

// Opens the display session of profile `profileIndex`, whose screen shows `text`.
const openDisplay = (page, profileIndex, text) => openDisplayOf(page, profileId(profileIndex), text);

const screen1 = 'F5C3' + sba(0) + '1D60' + ebcdic('LOGON MENU') + sba(166) + '1D40' + '13' + sba(175) + '1D60';
const screen2 = 'F5C3' + sba(0) + '1D60' + ebcdic('WELCOME');

// The client's 3270 records (telnet negotiation left out), each with its
// TN3270E header when there is one (records number from 0).
const dataRecords = (records) => records().filter((r) => r.endsWith('ffef'));

for (const [name, extended, header] of [['SIM', false, ''], ['SIM-E', true, '0000000000']]) {
  test(`${name}: log in, open the display, type, Enter, PF10, toolbar disconnect`, async () => {
    // The cursor stands after the typed text (address 174).
    const script = `mode ${extended ? 'tn3270e' : 'tn3270'}\nsend ${screen1}\n` +
      `expect 7DC26E11C2E7${ebcdic('TSOUSER')}\nsend ${screen2}\nexpect 7A4040\nsend ${screen2}\nquiet 60\n`;
    // The post waits for the host's answer however busy the machine is: the
    // late answer has its own test below.
    const { page, records, dialogs, context, host } =
      await setup(`e2e-${name}`, script, [{ name, extended }], { viaRoot: true, waitTimeoutMs: 60000 });
    const main = await openDisplay(page, 0, 'LOGON MENU');
    const tab = page.frame({ name: 'connbar' });
    assert.equal((await tab.locator('a.tab').first().textContent()).trim(), `${name} - (1)`);
    assert.equal(await main.evaluate(() => document.activeElement.name), 'hR3C8');
    // The screen count; in TN3270E the host's BIND clears the screen, and
    // counts as one more screen when it is seen apart from the first write.
    const sid = Number(await main.evaluate(() => document.forms.ZebForm.hSID.value));
    assert.ok(extended ? sid === 1 || sid === 2 : sid === 1, `hSID ${sid}`);
    await page.keyboard.type('TSOUSER');
    await page.keyboard.press('Enter');
    await main.waitForSelector('pre:has-text("WELCOME")', { timeout: 60000 }).catch(async (e) => {
      const shown = await page.frame({ name: 'mainscreen' }).evaluate(() => [location.href, document.readyState,
        document.forms.ZebForm?.hINPUTSTATUS.value, document.querySelector('pre')?.textContent]).catch((x) => x.message);
      throw new Error(`${e.message}\nthe host got: ${records().join(' ')}\nthe page: ${JSON.stringify(shown)}`);
    });
    const mainAfter = page.frame({ name: 'mainscreen' });
    assert.equal(await mainAfter.evaluate(() => document.forms.ZebForm.hSID.value), String(sid + 1));
    assert.deepEqual(dataRecords(records), [`${header}7dc26e11c2e7e3e2d6e4e2c5d9ffef`]);
    // The keypad's PF10: the next record.
    await mainAfter.frameLocator('iframe[name=theKeypad]').locator('button[data-aid="PF10"]:visible').click();
    assert.ok(await until(() => dataRecords(records).length >= 2, 30000, 50), 'PF10 reached the host');
    assert.match(dataRecords(records)[1], extended ? /^000000[0-9a-f]{4}7a/ : /^7a/);
    // The page the PF10 post answered is freshly loaded: its toolbar
    // button disconnects.
    const loaded = page.frame({ name: 'mainscreen' });
    await loaded.waitForFunction((n) => document.forms.ZebForm && document.forms.ZebForm.hSID.value === n,
      String(sid + 2), { timeout: 60000 });
    await loaded.waitForLoadState('load');
    await page.frame({ name: 'toolbar' }).locator('#tbConn').click();
    const shown = await until(() => page.frame({ name: 'mainscreen' }).evaluate(() => {
      const form = document.forms.ZebForm;
      return form && form.hCNXSTATUS.value === 'DISCONNECTED' && document.readyState === 'complete'
        ? { pre: !!document.querySelector('pre') } : null;
    }).catch(() => null), 60000, 50);
    assert.deepEqual(shown, { pre: false }, 'the page shows DISCONNECTED with no screen');
    // The host saw the close: its script ended and it left.
    assert.ok(await exited(host, 30000), 'the host saw no close');
    assert.equal(host.exitCode, 0, 'the host script held');
    assert.equal(dataRecords(records).length, 2);
    assert.deepEqual(dialogs, []);
    await context.close();
  });
}

test('hostile host text and profile name stay text', async () => {
  const hostile = '"><img src=x onerror=window.pwned=1>';
  const screen = 'F5C3' + sba(0) + '1D60' + ebcdic('<b>"&\'') +
    sba(80) + '1D40' + '13' + ebcdic(hostile) + sba(80 + 1 + hostile.length) + '1D60' +
    sba(240) + '1D4C' + ebcdic('SECRET') + sba(250) + '1D60';
  const script = `mode tn3270\nsend ${screen}\nexpect 7DC1D1\nsend ${screen}\n`;
  const name = '"><img src=x onerror=alert(1)>';
  const { page, records, dialogs, context } = await setup('xss', script, [{ name }]);
  const start = page.frame({ name: 'mainscreen' });
  await start.waitForSelector('.ConnName');
  assert.equal(await start.locator('.ConnName').first().textContent(), name);
  const main = await openDisplay(page, 0, '<b>"&\'');
  assert.equal(await main.evaluate(() => window.pwned), undefined);
  assert.equal(await main.evaluate(() => document.forms.ZebForm.hR2C2.value), hostile);
  const source = await main.evaluate(() => document.documentElement.outerHTML);
  assert.ok(!source.includes('SECRET'), 'non-display text is not in the page');
  await page.keyboard.press('Enter');
  await until(() => records().some((r) => /^7d/.test(r)), 30000, 50);
  assert.deepEqual(records().filter((r) => /^7d/.test(r)), ['7dc1d1ffef']);
  assert.equal(await page.evaluate(() => window.pwned), undefined);
  assert.deepEqual(dialogs, []);
  await context.close();
});

test('a screen the host sends on its own replaces the page', async () => {
  // The host sends the next screen once the page shows the first.
  const script = (home) => `mode tn3270\nsend ${screen1}\nwaitfor ${join(home, 'shown')}\nsend ${screen2}\nquiet 15\n`;
  const { page, dialogs, context, home } = await setup('unsolicited', script, [{ name: 'SIM' }]);
  await openDisplay(page, 0, 'LOGON MENU');
  writeFileSync(join(home, 'shown'), '');
  const shown = await until(() => page.frame({ name: 'mainscreen' }).evaluate(() => {
    const pre = document.querySelector('pre');
    return !!pre && pre.textContent.includes('WELCOME');
  }).catch(() => false), 60000, 100);
  assert.ok(shown, 'the page reloaded to the new screen');
  assert.deepEqual(dialogs, []);
  await context.close();
});

test('keys pressed while an Enter is on its way send nothing more', async () => {
  // The host answers once every key below has been pressed, then takes a
  // PF1 pressed on its answer: a key sent meanwhile would reach it first.
  const script = (home) => `mode tn3270\nsend ${screen1}\nexpect 7DC2E7\nwaitfor ${join(home, 'pressed')}\n`
    + `send ${screen2}\nexpect F1....\nquiet 15\n`;
  const { page, records, dialogs, context, home } = await setup('once', script, [{ name: 'SIM' }]);
  const main = await openDisplay(page, 0, 'LOGON MENU');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');
  await main.frameLocator('iframe[name=theKeypad]').locator('button[data-aid="PF03"]:visible').click({ timeout: 1000 })
    .catch(() => {});
  await page.keyboard.press('Enter');
  writeFileSync(join(home, 'pressed'), '');
  const sent = () => records().filter((r) => !/^ff/.test(r));
  const welcome = await until(() => page.frame({ name: 'mainscreen' }).evaluate(() => {
    const pre = document.querySelector('pre');
    return !!pre && pre.textContent.includes('WELCOME') && document.readyState === 'complete';
  }).catch(() => false), 60000, 100);
  assert.ok(welcome, 'the host\'s answer shows');
  await page.frame({ name: 'mainscreen' }).frameLocator('iframe[name=theKeypad]').locator('button[data-aid="PF01"]:visible')
    .click();
  await until(() => sent().length >= 2, 30000, 50);
  assert.deepEqual(sent(), ['7dc2e7ffef', 'f14040ffef']);
  assert.deepEqual(dialogs, []);
  await context.close();
});

test('the host answers Enter late: the status bar shows X-SYSTEM, then IN SESSION', async () => {
  // The host answers the Enter once the page has shown X-SYSTEM, after the
  // post's 500 ms wait.
  const script = (home) => `mode tn3270\nsend ${screen1}\nexpect 7DC2E7\nwaitfor ${join(home, 'locked')}\n`
    + `send ${screen2}\nquiet 15\n`;
  const { page, dialogs, context, home } = await setup('late', script, [{ name: 'SIM' }], { waitTimeoutMs: 500 });
  // Every text the status bar is given, in order, kept in the top window
  // across reloads of the emulator frame.
  await context.addInitScript(() => {
    window.addEventListener('DOMContentLoaded', () => {
      if (window === top || typeof window.setStatus !== 'function') return;
      const set = window.setStatus;
      window.setStatus = (cnx, input, ...rest) => {
        (top.statusLog = top.statusLog || []).push(`${cnx}|${input}`);
        set(cnx, input, ...rest);
      };
    });
  });
  await openDisplay(page, 0, 'LOGON MENU');
  await page.keyboard.press('Enter');
  const log = () => page.evaluate(() => window.statusLog || []).catch(() => []);
  // The page comes back while the keyboard is still locked; the status poll
  // then sees the host's answer.
  const done = (l) => {
    const i = l.findIndex((e) => e.endsWith('|X-SYSTEM'));
    return i >= 0 && l.indexOf('IN SESSION|', i) > i;
  };
  let seen = [];
  await until(async () => (seen = await log()).some((e) => e.endsWith('|X-SYSTEM')), 60000, 100);
  writeFileSync(join(home, 'locked'), '');
  await until(async () => done(seen = await log()), 60000, 100);
  assert.ok(done(seen), `status texts ${seen}`);
  // The emulator frame may still reload to the host's new screen: read the
  // status line of whichever page stands there.
  const shown = async () => {
    const bar = page.frame({ name: 'mainscreen' })?.childFrames().find((f) => f.name() === 'statusbar');
    if (!bar) return null;
    return [await bar.locator('#cnxStatus').textContent({ timeout: 1000 }),
      await bar.locator('#inputStatus').textContent({ timeout: 1000 })];
  };
  let texts = null;
  await until(async () => {
    texts = await shown().catch(() => null);
    return texts && texts[0] === 'IN SESSION' && texts[1] === '';
  }, 30000, 100);
  assert.deepEqual(texts, ['IN SESSION', '']);
  assert.deepEqual(dialogs, []);
  await context.close();
});

test('a page of another loopback port cannot drive the session', async () => {
  const script = `mode tn3270\nsend ${screen1}\nquiet 6\n`;
  const { page, base, records, dialogs, context } = await setup('forgery', script, [{ name: 'SIM' }]);
  await openDisplay(page, 0, 'LOGON MENU');
  const site = privateHome('htmlemu-site-');
  writeFileSync(join(site, 'attack.html'), `<!DOCTYPE html><html><body>
<form id="f" method="POST" action="${base}/emulator.cgi">
<input name="hCNXID" value="1"><input name="hSID" value="1"><input name="hAID" value="ENTER">
<input name="hR3C8" value="EVIL"></form>
<img id="i" src="${base}/startcnxs?op=close&sessionID=1&mode=main">
<script>document.getElementById('f').submit();</script></body></html>`);
  const other = await startProcess('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1',
    '--directory', site], {}, (l) => l.some((x) => /Serving HTTP/.test(x)));
  const otherPort = other.lines.find((l) => /Serving HTTP/.test(l)).match(/port (\d+)/)[1];
  const attacker = await context.newPage();
  const statuses = [];
  attacker.on('response', (r) => { if (r.url().startsWith(base)) statuses.push(r.status()); });
  await attacker.goto(`http://127.0.0.1:${otherPort}/attack.html`);
  await attacker.waitForLoadState('networkidle');
  assert.ok(statuses.length >= 1 && statuses.every((s) => s === 403), `statuses ${statuses}`);
  assert.deepEqual(records().filter((r) => !/^ff/.test(r)), []);
  const tab = page.frame({ name: 'connbar' });
  await tab.evaluate(() => location.reload());
  await tab.waitForSelector('a.tab');
  assert.equal((await tab.locator('a.tab').first().textContent()).trim(), 'SIM - (1)');
  assert.deepEqual(dialogs, []);
  await context.close();
});
