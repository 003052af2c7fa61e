// The tool bar of the emulation frameset. Its buttons call functions of the
// page in "mainscreen"; the connection bar tells it which connection shows.
'use strict';
let isConnected = false;
function mainPage() { return parent.frames.mainscreen; }
function press(button) {
  button.classList.add('pressed');
  setTimeout(() => button.classList.remove('pressed'), 100);
}
function connected() {
  isConnected = true;
  const b = document.getElementById('tbConn');
  if (b) b.classList.add('down');
}
function disconnected() {
  isConnected = false;
  const b = document.getElementById('tbConn');
  if (b) b.classList.remove('down');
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
