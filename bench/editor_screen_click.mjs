// The screen styles editor's preview as a user meets it: in headless
// Chromium, a zebsrv on loopback (configuration on tmpfs) with a copy of
// "Classic"; the colour box of protected normal text is changed CHANGES
// times, and each time runs from the select's change event to the next
// animation frame after the preview drew the answer (performance.now() in
// the page). Prints the median and the 95th percentile.
//
// Usage: ZEBSRV=build/app/zebsrv node bench/editor_screen_click.mjs [CHANGES=100]
// (run from the source root; needs tests/browser's npm packages and
// /usr/bin/chromium, as the browser tests do)
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const browserTests = new URL('../tests/browser/', import.meta.url);
const { launchBrowser, finishServers } = await import(new URL('zebsrv.mjs', browserTests));
const { startConfigServer, screensXml } = await import(new URL('configpages.mjs', browserTests));

const changes = Number(process.argv[2] || 100);
if (!process.env.ZEBSRV || !(changes > 0)) {
  console.error('usage: ZEBSRV=build/app/zebsrv node bench/editor_screen_click.mjs [CHANGES=100]');
  process.exit(2);
}
const shm = '/dev/shm';
const home = mkdtempSync(join(existsSync(shm) ? shm : tmpdir(), 'zeb-scredit-'));
const ID = '{5C000000-0000-4000-8000-000000000001}';
const browser = await launchBrowser();
try {
  const zeb = await startConfigServer(browser, home, { screens: screensXml([{ name: 'Copy of Classic', id: ID }]) });
  const page = await zeb.context.newPage();
  await page.goto(`${zeb.base}/editscrs?rqType=Edit&SCRID=${encodeURIComponent(ID)}`);
  await page.waitForSelector('#scrPreview[data-seq]');
  const times = [];
  for (let i = 0; i < changes; i++) {
    const value = i % 2 ? '16776960' : '255';
    times.push(await page.evaluate((v) => new Promise((resolve) => {
      const canvas = document.getElementById('scrPreview');
      const select = document.querySelector('select[name=colP]');
      let start = 0;
      const seen = new MutationObserver(() => {
        seen.disconnect();
        requestAnimationFrame(() => resolve(performance.now() - start));
      });
      seen.observe(canvas, { attributes: true, attributeFilter: ['data-seq'] });
      select.value = v;
      start = performance.now();
      select.dispatchEvent(new Event('change'));
    }), value));
  }
  times.sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  console.log(`preview after a colour change, ${changes} changes: median ${at(0.5).toFixed(1)} ms, `
    + `p95 ${at(0.95).toFixed(1)} ms (budget 40 / 100 ms)`);
} finally {
  await finishServers(browser);
  rmSync(home, { recursive: true, force: true });
}
