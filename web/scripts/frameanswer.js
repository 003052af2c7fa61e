// Answers of the server to a form posted into a hidden frame. The page
// carries what to do in data attributes:
//   data-message          show the text in a message box
//   data-navigate         move the frame "mainscreen" of the top window
//   data-navigate-parent  move the parent window
//   data-top              move the whole window
//   data-reload           reload the named frames of the parent ("connbar toolbar")
'use strict';
(function () {
  const sameSite = (target) => typeof target === 'string' && target !== '' &&
    !/^[a-z][a-z0-9+.-]*:/i.test(target) && !target.startsWith('//') && !target.includes('\\');
  // A frame of win by name. Not win.frames[name]: the window's own objects
  // (its "toolbar" bar) hide frames of the same name.
  function frameOf(win, name) {
    const frame = win.document.querySelector(`frame[name="${CSS.escape(name)}"],iframe[name="${CSS.escape(name)}"]`);
    return frame ? frame.contentWindow : null;
  }
  function run(el) {
    const d = el.dataset;
    if (d.message !== undefined) alert(d.message);
    if (d.navigate !== undefined && sameSite(d.navigate)) {
      const main = frameOf(top, 'mainscreen');
      if (main) main.location = d.navigate; else top.location = d.navigate;
    }
    if (d.navigateParent !== undefined && sameSite(d.navigateParent)) parent.location = d.navigateParent;
    if (d.top !== undefined && sameSite(d.top)) top.location = d.top;
    if (d.reload !== undefined) {
      for (const name of d.reload.split(/\s+/)) {
        const frame = name ? frameOf(parent, name) : null;
        if (frame) frame.location.reload();
      }
    }
  }
  document.addEventListener('DOMContentLoaded', () => {
    for (const el of document.querySelectorAll('[data-message],[data-navigate],[data-navigate-parent],[data-top],[data-reload]'))
      run(el);
  });
})();
