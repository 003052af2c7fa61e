// The connection editor's save as a user meets it: in headless Chromium, a
// zebsrv on loopback whose configuration (XDG_DATA_HOME) is on tmpfs holds
// 250 connections; the editor of one of them is opened in the frameset's
// main frame, its port changed, and Save pressed; the time runs from the
// click (performance.now() in the editor) to the load event of the list page
// that replaces it (its navigation timing), both on the wall clock of the
// browser. Prints each save's time, then the median and the 95th percentile.
//
// Usage: ZEBSRV=build/app/zebsrv node bench/editors_click.mjs [SAVES=30]
// (run from the source root; needs tests/browser's npm packages and
// /usr/bin/chromium, as the browser tests do)
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const browserTests = new URL('../tests/browser/', import.meta.url);
const { launchBrowser, finishServers, stopServers } = await import(new URL('zebsrv.mjs', browserTests));
const { startConfigServer, connectionsFile } = await import(new URL('configpages.mjs', browserTests));

const saves = Number(process.argv[2] || 30);
if (!process.env.ZEBSRV || !(saves > 0)) {
  console.error('usage: ZEBSRV=build/app/zebsrv node bench/editors_click.mjs [SAVES=30]');
  process.exit(2);
}

const shm = '/dev/shm';
const home = mkdtempSync(join(existsSync(shm) ? shm : tmpdir(), 'zeb-editors-'));
const profiles = Array.from({ length: 250 }, (_, i) => ({
  name: `Host ${i}`, id: `{3C0F1D2E-0000-4000-8000-${String(i).padStart(12, '0')}}`, port: 23,
}));
const target = profiles[125].id;

const browser = await launchBrowser();
const times = [];
try {
  const { page, base, dialogs } = await startConfigServer(browser, home, { connections: connectionsFile(profiles) });
  const main = () => page.frame({ name: 'mainscreen' });
  await main().waitForSelector('a', { timeout: 15000 });
  for (let n = 0; n < saves; n++) {
    await main().goto(`${base}/editcnxs?CNXID=${encodeURIComponent(target)}&rqType=Edit`);
    const editor = main();
    await editor.waitForLoadState('load');
    await editor.locator('span[data-tab="host"]').click();
    await editor.locator('input[name="Port"]').fill(String(1000 + n));
    const clicked = await editor.evaluate(() => {
      const at = performance.timeOrigin + performance.now();
      document.getElementById('btnSave').click();
      return at;
    });
    let loaded;
    for (let i = 0; i < 1000 && loaded === undefined; i++) {
      const frame = main();
      loaded = await frame.evaluate(() => {
        if (!/\/listcnxs$/i.test(location.pathname)) return undefined;
        const nav = performance.getEntriesByType('navigation')[0];
        return nav && nav.loadEventEnd > 0 ? performance.timeOrigin + nav.loadEventStart : undefined;
      }).catch(() => undefined);
      if (loaded === undefined) await new Promise((r) => setTimeout(r, 5));
    }
    if (loaded === undefined) throw new Error(`save ${n + 1}: the list did not load (${dialogs.join(' | ')})`);
    times.push(loaded - clicked);
    console.log(`save ${n + 1}: ${(loaded - clicked).toFixed(1)} ms`);
  }
  if (dialogs.length) throw new Error(`dialogs: ${dialogs.join(' | ')}`);
} finally {
  await browser.close();
  const unclean = await stopServers();
  await finishServers(null);
  rmSync(home, { recursive: true, force: true });
  if (unclean.length) console.error(`zebsrv did not end cleanly: ${unclean}`);
}
const sorted = [...times].sort((a, b) => a - b);
const pick = (q) => sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
console.log(`${times.length} saves, 250 connections: median ${pick(0.5).toFixed(1)} ms, p95 ${pick(0.95).toFixed(1)} ms`);
