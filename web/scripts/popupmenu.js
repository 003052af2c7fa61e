// The popup menus of the toolbar. The page sizes its frame to 20 pixels per
// row (data-rows on the body); a click on a row calls the function named by
// its data-call in the emulator page that owns the popup frame, with its
// data-arg when it has one. While it shows, the menu has the keys: Esc, or
// a click anywhere else (the menu loses the focus), closes it and gives the
// keys back to the terminal (axClosePopup of the emulator page).
'use strict';
(function () {
  const calls = ['setKeymap', 'setScreenStyle', 'playSelectedMacro', 'ShowMacroEditor'];
  document.addEventListener('DOMContentLoaded', () => {
    const rows = Number(document.body.dataset.rows) || 0;
    const frame = window.frameElement;
    if (frame) {
      frame.height = String(rows * 20);
      frame.style.height = (rows * 20) + 'px';
    }
    for (const row of document.querySelectorAll('tr[data-call]')) {
      row.addEventListener('click', () => {
        const name = row.dataset.call;
        const page = parent;
        if (!calls.includes(name) || page === window || typeof page[name] !== 'function') return;
        if (row.dataset.arg !== undefined) page[name](row.dataset.arg); else page[name]();
      });
    }
    const page = parent;
    if (page === window || typeof page.axClosePopup !== 'function') return;
    const layer = frame ? frame.closest('#popupLayer') : null;
    if (!layer || layer.style.visibility !== 'visible') return;
    document.addEventListener('keydown', (e) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      page.axClosePopup(true);
    });
    window.addEventListener('blur', () => page.axClosePopup());
    window.focus();
  });
})();
