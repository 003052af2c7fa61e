// The connection bar: loads the active connection into "mainscreen", moves
// between tabs and closes connections.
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
      const bar = toolbarFrame();
      if (bar && bar.checkEmulationMode)
        bar.checkEmulationMode(tab.dataset.emukind.toUpperCase() === 'HTML', number, tab.dataset.kind);
    });
  }
  for (const icon of document.querySelectorAll('img.close')) {
    const close = () => {
      if (confirm('This action close the selected session.\nContinue?'))
        location = 'startcnxs?op=close&mode=tab&sessionid=' + encodeURIComponent(icon.dataset.close);
    };
    icon.addEventListener('click', close);
    icon.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); close(); }
    });
  }
});
