// The tool bar of the emulation frameset. Its buttons call functions of the
// page in "mainscreen"; the connection bar tells it which connection shows.
// Each button's picture has three states: 1 plain, 2 pointed at, 3 pressed;
// the connect button shows 3, the plug in its socket, while connected.
'use strict';
let isConnected = false;
function mainPage() { return parent.frames.mainscreen; }
function showState(button) {
  const img = button.querySelector('img[data-pic]');
  if (!img) return;
  const pressed = button.classList.contains('pressed');
  let state = 1;
  if (button.classList.contains('down')) state = 3;
  else if (pressed && button.id !== 'tbConn') state = 3;
  else if (pressed || button.matches(':hover') || button.matches(':focus-visible')) state = 2;
  const src = img.dataset.pic + state + '.gif';
  if (img.getAttribute('src') !== src) img.setAttribute('src', src);
}
function press(button) {
  button.classList.add('pressed');
  showState(button);
  setTimeout(() => { button.classList.remove('pressed'); showState(button); }, 100);
}
function label(button, text) {
  button.title = text;
  button.setAttribute('aria-label', text);
  const img = button.querySelector('img');
  if (img) img.alt = text;
}
function connected() {
  isConnected = true;
  const b = document.getElementById('tbConn');
  if (!b) return;
  b.classList.add('down');
  label(b, 'Disconnect');
  showState(b);
}
function disconnected() {
  isConnected = false;
  const b = document.getElementById('tbConn');
  if (!b) return;
  b.classList.remove('down');
  label(b, 'Connect');
  showState(b);
}
function changeSessionID(number, kind) {
  document.getElementById('toolbarScreen').hidden = number === '' || number === undefined;
  document.getElementById('toolbarPrinter').hidden = !(number === '' || number === undefined);
}
function checkEmulationMode(isHtml, number, kind) {
  document.getElementById('tbKeypad').hidden = !isHtml;
  changeSessionID(number, kind);
}
document.addEventListener('DOMContentLoaded', () => {
  for (const button of document.querySelectorAll('button')) {
    // The other states' pictures load now, so that none flickers later.
    const img = button.querySelector('img[data-pic]');
    if (img) for (const state of [2, 3]) new Image().src = img.dataset.pic + state + '.gif';
    for (const event of ['mouseenter', 'mouseleave', 'focus', 'blur'])
      button.addEventListener(event, () => showState(button));
    button.addEventListener('click', () => {
      press(button);
      const main = mainPage();
      if (button.dataset.home) { top.location = 'index.htm'; return; }
      if (button.dataset.help) { window.open('help/index.html', 'helpWin', 'resizable=yes,scrollbars=yes,status=yes'); return; }
      if (button.dataset.keypad) {
        const pad = main && main.document.getElementById('keypadlayer');
        if (pad) pad.hidden = !pad.hidden;
        return;
      }
      const fn = button.dataset.call;
      if (fn && main && typeof main[fn] === 'function') main[fn]();
    });
  }
  (function finish() {
    const bar = parent.frames.connbar;
    if (bar && typeof bar.ToolbarLoadFinish === 'function') bar.ToolbarLoadFinish();
    else setTimeout(finish, 5);
  })();
  const main = mainPage();
  if (main && typeof main.UpdateConStatus === 'function') main.UpdateConStatus();
});
