// The keypad of the HTML emulation: each button sends its AID through the
// page. Page up and down are PF07 and PF08 on 3270 connections.
'use strict';
document.addEventListener('DOMContentLoaded', () => {
  const kind = () => {
    try {
      const bar = top.frames.connbar;
      const form = bar && bar.document.forms.cnnData;
      return form ? form.Kind.value : '';
    } catch (e) {
      return '';
    }
  };
  for (const button of document.querySelectorAll('button')) {
    button.addEventListener('click', () => {
      let aid = button.dataset.aid;
      if (button.dataset.page) {
        const is3270 = kind().toUpperCase() === 'TN3270';
        aid = button.dataset.page === 'up' ? (is3270 ? 'PF07' : 'PAGEUP') : (is3270 ? 'PF08' : 'PAGEDOWN');
      }
      if (aid && parent.sendaid) parent.sendaid(aid);
    });
  }
});
