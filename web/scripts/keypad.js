// The keypad of the HTML emulation: the keys of the session's kind (3270 or
// 5250, as the page's form says), each sending its AID through the page;
// Field Exit, Field + and Field - edit the page's input field. Page up and
// down are PF07 and PF08 on 3270 connections.
'use strict';
function sessionKind() {
  try {
    const form = parent.document.forms.ZebForm;
    if (form && form.dataset.kind) return form.dataset.kind.toUpperCase();
    const bar = top.frames.connbar;
    const cnn = bar && bar.document.forms.cnnData;
    return cnn ? cnn.Kind.value.toUpperCase() : '';
  } catch (e) {
    return '';
  }
}
document.addEventListener('DOMContentLoaded', () => {
  const kind = sessionKind() === 'TN5250' ? 'TN5250' : 'TN3270';
  // Only the keys of the session's kind stay in the page.
  for (const keys of document.querySelectorAll('.keys')) {
    if (keys.dataset.kind === kind) keys.hidden = false;
    else keys.remove();
  }
  for (const button of document.querySelectorAll('button')) {
    // A key leaves the focus where the user was typing.
    button.addEventListener('mousedown', (e) => e.preventDefault());
    button.addEventListener('click', () => {
      if (button.dataset.field) {
        if (parent.fieldKey) parent.fieldKey(button.dataset.field);
        return;
      }
      let aid = button.dataset.aid;
      if (button.dataset.page) aid = button.dataset.page === 'up' ? 'PF07' : 'PF08';
      if (aid && parent.sendaid) parent.sendaid(aid);
    });
  }
});
