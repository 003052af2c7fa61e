// The keypad of both emulation pages: the keys of the session's kind (3270
// or 5250, as the page's form or the connection bar says), each sending its
// AID through the page (sendaid); Field Exit, Field + and Field - go to the
// page's fieldKey, which runs them as the keyboard's keys do. Page up and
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
