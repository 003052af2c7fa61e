// The connection bar: loads the active connection into "mainscreen", moves
// between tabs and closes connections.
'use strict';
function ToolbarLoadFinish() {
  const form = document.forms.cnnData;
  const bar = parent.frames.toolbar;
  if (!form || !bar || !bar.checkEmulationMode) return;
  bar.checkEmulationMode(form.cnnKind.value.toUpperCase() === 'HTML', form.cID.value, form.Kind.value);
}
document.addEventListener('DOMContentLoaded', () => {
  const form = document.forms.cnnData;
  if (form && parent.frames.mainscreen) parent.frames.mainscreen.location = form.cnnName.value;
  for (const tab of document.querySelectorAll('a.tab')) {
    tab.addEventListener('click', (e) => {
      e.preventDefault();
      const main = parent.frames.mainscreen;
      const number = tab.dataset.cnx;
      if (number === '') {
        if (main) main.location = 'emulator.cgi';
      } else if (main && typeof main.changeSessionID === 'function') {
        main.changeSessionID(number, tab.dataset.emukind);
      } else if (main) {
        main.location = 'emulator.cgi?CnxId=' + encodeURIComponent(number);
      }
      const bar = parent.frames.toolbar;
      if (bar && bar.checkEmulationMode)
        bar.checkEmulationMode(tab.dataset.emukind.toUpperCase() === 'HTML', number, tab.dataset.kind);
    });
  }
  for (const close of document.querySelectorAll('img.close')) {
    close.addEventListener('click', () => {
      if (confirm('This action close the selected session.\nContinue?'))
        location = 'startcnxs?op=close&mode=tab&sessionid=' + encodeURIComponent(close.dataset.close);
    });
  }
});
