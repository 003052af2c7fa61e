// The connection bar: loads the active connection into "mainscreen", moves
// between tabs and closes connections. The tab of the session on screen is
// the marked one; the bar grows to as many rows as its tabs need, so that
// every session stays in reach.
'use strict';
// The toolbar frame. Not parent.frames.toolbar: that name is the window's
// own tool bar object, which shadows the frame.
function toolbarFrame() {
  const frame = parent.document.querySelector('frame[name=toolbar]');
  return frame ? frame.contentWindow : null;
}
function ToolbarLoadFinish() {
  // The toolbar may call before this page's body is parsed.
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', ToolbarLoadFinish, { once: true });
    return;
  }
  const form = document.forms.cnnData;
  const bar = toolbarFrame();
  if (!form || !bar || !bar.checkEmulationMode) return;
  const tab = tabOf(shown);
  if (tab) bar.checkEmulationMode(tab.dataset.emukind.toUpperCase() === 'HTML', shown, tab.dataset.kind);
  else bar.checkEmulationMode(form.cnnKind.value.toUpperCase() === 'HTML', form.cID.value, form.Kind.value);
}
// The session whose screen is shown ('' for the printer connections).
let shown = '';
// The session to keep on screen when another one closes.
const KEEP = 'zebKeepSession';
function tabOf(number) {
  return [...document.querySelectorAll('a.tab')].find((a) => a.dataset.cnx === String(number)) || null;
}
function mark(number) {
  shown = String(number);
  for (const tab of document.querySelectorAll('a.tab')) {
    const on = tab.dataset.cnx === shown;
    tab.parentElement.className = on ? 'activo' : 'inactivo';
    if (on) tab.setAttribute('aria-current', 'page');
    else tab.removeAttribute('aria-current');
  }
}
// The server's active session follows the one shown (a reload of the bar
// then keeps it).
function tellServer(number) {
  if (number === '') return;
  fetch('startcnxs?mode=tab&sessionid=' + encodeURIComponent(number), { credentials: 'same-origin' })
    .catch(() => {});
}
// The frameset's first row fits the tabs' rows (at most 40 % of the window).
function fitHeight() {
  const tabs = document.querySelector('.tabs');
  const frameset = parent.document.querySelector('frameset');
  if (!tabs || !frameset) return;
  const limit = Math.max(22, Math.floor(parent.innerHeight * 0.4));
  const want = Math.min(limit, Math.max(22, Math.ceil(tabs.getBoundingClientRect().height)));
  document.body.classList.toggle('scrolls', want === limit && tabs.scrollHeight > limit);
  const rows = frameset.rows.split(',');
  if (rows.length === 3 && rows[0].trim() !== String(want)) frameset.rows = [want, rows[1], rows[2]].join(',');
}
document.addEventListener('DOMContentLoaded', () => {
  const form = document.forms.cnnData;
  const main = parent.frames.mainscreen;
  const keep = sessionStorage.getItem(KEEP);
  sessionStorage.removeItem(KEEP);
  if (form && keep !== null && keep !== form.cID.value && tabOf(keep)) {
    // Another session closed: the one on screen stays there.
    mark(keep);
    tellServer(keep);
  } else if (form) {
    mark(form.cID.value);
    if (main) main.location = form.cnnName.value;
  }
  const tabs = document.querySelector('.tabs');
  if (tabs && parent !== window) {
    new ResizeObserver(fitHeight).observe(tabs);
    fitHeight();
  }
  for (const tab of document.querySelectorAll('a.tab')) {
    tab.addEventListener('click', (e) => {
      e.preventDefault();
      const main = parent.frames.mainscreen;
      const number = tab.dataset.cnx;
      mark(number);
      tellServer(number);
      if (number === '') {
        if (main) main.location = 'emulator.cgi';
      } else if (main && typeof main.changeSessionID === 'function') {
        main.changeSessionID(number, tab.dataset.emukind);
      } else if (main) {
        main.location = 'emulator.cgi?CnxId=' + encodeURIComponent(number);
      }
      const bar = toolbarFrame();
      if (bar && bar.checkEmulationMode)
        bar.checkEmulationMode(tab.dataset.emukind.toUpperCase() === 'HTML', number, tab.dataset.kind);
      // The keys go to the session chosen.
      try {
        if (main && typeof main.setFocus === 'function') {
          main.focus();
          main.setFocus();
        }
      } catch (err) {
        // its page is loading
      }
    });
  }
  for (const icon of document.querySelectorAll('img.close')) {
    const close = () => {
      if (!confirm('This action closes the selected session.\nContinue?')) return;
      if (icon.dataset.close !== shown) sessionStorage.setItem(KEEP, shown);
      location = 'startcnxs?op=close&mode=tab&sessionid=' + encodeURIComponent(icon.dataset.close);
    };
    icon.addEventListener('click', close);
    icon.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); close(); }
    });
  }
});
