// A page of another loopback origin that the logged-in user visits tries the
// configuration routes with the user's cookies: a form removing a
// connection, a form saving the settings, a no-cors fetch importing a file,
// and a picture whose address opens a connection. Each is refused (403 in
// the access log), no file changes and the host sees no connection.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, finishServers, stopServers, privateHome, startProcess } from './zebsrv.mjs';
import {
  startConfigServer, connectionsFile, countingHost, sha256, accessLines, settled,
} from './configpages.mjs';

const MVS1 = '{3C0F1D2E-0000-4000-8000-00000000A001}';

let browser, host, zeb, attackerBase;

before(async () => {
  browser = await launchBrowser();
  host = await countingHost();
  const home = privateHome('crosssite-');
  zeb = await startConfigServer(browser, home, {
    connections: connectionsFile([{ name: 'MVS1', id: MVS1, port: host.port }]),
  });
  const { base } = zeb;
  const site = join(home, 'site');
  mkdirSync(site);
  const xml = '<Connections><Connection Name="EVIL" Kind="TN3270" Types="Screen" Id="{E}">'
    + '<Host Address="127.0.0.1" Port="23"/></Connection></Connections>';
  writeFileSync(join(site, 'attack.html'), `<!DOCTYPE html><html><body>
<iframe name="sink1"></iframe><iframe name="sink2"></iframe>
<form id="del" method="POST" action="${base}/editcnxs" target="sink1">
 <input name="rqType" value="Delete"><input name="CNXID" value="${MVS1}">
</form>
<form id="glob" method="POST" action="${base}/cfgglobals" target="sink2">
 <input name="rqType" value="Save"><input name="SessionTimeOut" value="1">
 <input name="EmulationKind" value="HTML">
</form>
<img src="${base}/index?op=open&conn0=${encodeURIComponent(MVS1)}&cntyp0=Screen">
<script>
document.getElementById('del').submit();
document.getElementById('glob').submit();
const body = new URLSearchParams({ Type: 'Connections', FileName: 'evil.xml', XML: ${JSON.stringify(xml)} });
fetch('${base}/importitem.cgi', { method: 'POST', mode: 'no-cors', credentials: 'include', body });
</script></body></html>`);
  const started = await startProcess('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1',
    '--directory', site], {}, (l) => l.some((x) => /Serving HTTP/.test(x)));
  attackerBase = `http://127.0.0.1:${started.lines.find((l) => /Serving HTTP/.test(l)).match(/port (\d+)/)[1]}`;
});

after(async () => {
  if (browser) await browser.close();
  if (host) await host.close();
  assert.deepEqual(await stopServers(), [], 'zebsrv ends cleanly');
  await finishServers(null);
});

test('four cross-site attempts on the configuration routes are refused', async (t) => {
  const { page, context, paths, globals, logDir } = zeb;
  // The user's own session works: the list shows MVS1.
  await page.goto(`${zeb.base}/listcnxs`);
  await settled(page);
  assert.equal(await page.locator(`tr.item[data-id="${MVS1}"]`).count(), 1);
  const userGlobals = join(zeb.userDir, 'globals.xml');
  const state = (file) => (existsSync(file) ? sha256(file) : 'absent');
  const before = { connections: state(paths.connections), globals: state(globals), user: state(userGlobals) };
  const linesBefore = accessLines(logDir).length;

  const evil = await context.newPage();
  await evil.goto(`${attackerBase}/attack.html`);
  const wanted = [['POST', '/editcnxs'], ['POST', '/cfgglobals'], ['POST', '/importitem.cgi'], ['GET', '/index']];
  let hits = [];
  for (let i = 0; i < 150; i++) {
    await evil.waitForTimeout(100);
    hits = accessLines(logDir).slice(linesBefore).map((l) => l.split(' ').slice(1, 4));
    if (wanted.every(([m, p]) => hits.some(([hm, hp]) => hm === m && hp === p))) break;
  }
  t.diagnostic(`logged: ${hits.map((h) => h.join(' ')).join(', ')}`);
  for (const [method, path] of wanted) {
    const hit = hits.filter(([m, p]) => m === method && p === path);
    assert.ok(hit.length >= 1, `${method} ${path} reached zebsrv: ${hits.join(' | ')}`);
    for (const h of hit) assert.equal(h[2], '403', h.join(' '));
  }
  await evil.close();
  // Nothing changed and nothing was opened. Each attempt has been answered
  // (its 403 is logged): what it could have changed is in place by now, and
  // a session it had opened would be listed on the start page.
  assert.equal(state(paths.connections), before.connections, 'connections.xml unchanged');
  assert.equal(state(globals), before.globals, 'globals.xml unchanged');
  assert.equal(state(userGlobals), before.user, "the user's globals.xml unchanged");
  await page.goto(`${zeb.base}/startcnxs`);
  assert.doesNotMatch(await page.evaluate(() => document.body.textContent), /Started Sessions/);
  assert.equal(host.count(), 0, 'the host saw no connection');
  assert.deepEqual(zeb.dialogs, []);
});
