// What the user typed into the screen but did not send yet outlives a reload
// of the page: it is kept in the tab's session storage, per connection, with
// the identity of the screen it was typed into, and put back only while that
// very screen is still shown. The text of a non-display field is never kept.
'use strict';
(function () {
  const PREFIX = 'zebsrv.htmlemu.draft.';
  function storageKey(form) { return PREFIX + form.hCNXID.value; }
  function store() {
    try {
      return window.sessionStorage;
    } catch (e) {
      return null;  // storage refused: nothing is kept
    }
  }
  // The screen: its number, size, the host's text and its input fields as
  // the host wrote them.
  function screenIdentity(form) {
    const pre = form.querySelector('pre');
    let text = form.hSID.value + '|' + form.dataset.rows + 'x' + form.dataset.cols + '|' + pre.textContent;
    for (const input of screenInputs()) text += '|' + input.name + ':' + input.type + ':' + input.maxLength + ':' + input.defaultValue;
    let hash = 0x811c9dc5;
    for (let i = 0; i < text.length; i++) hash = Math.imul(hash ^ text.charCodeAt(i), 0x01000193) >>> 0;
    return form.hSID.value + ':' + hash.toString(16) + ':' + text.length;
  }
  const kept = () => screenInputs().filter((input) => input.type === 'text');
  function saveDraft() {
    const form = zebForm();
    const s = store();
    if (!form || !s || !form.querySelector('pre')) return;
    const values = {};
    for (const input of kept()) if (input.value !== input.defaultValue) values[input.name] = [input.defaultValue, input.value];
    if (!Object.keys(values).length) {
      s.removeItem(storageKey(form));
      return;
    }
    const typed = operator.typed && operator.typed.type === 'text' ? operator.typed.name : '';
    try {
      s.setItem(storageKey(form), JSON.stringify({screen: screenIdentity(form), values, typed, caret: operator.caret}));
    } catch (e) {
      // A full storage keeps nothing.
    }
  }
  function forgetDraft() {
    const form = zebForm();
    const s = store();
    if (form && s) s.removeItem(storageKey(form));
  }
  function restoreDraft() {
    const form = zebForm();
    const s = store();
    if (!form || !s) return;
    let draft = null;
    try {
      draft = JSON.parse(s.getItem(storageKey(form)) || 'null');
    } catch (e) {
      draft = null;
    }
    if (!draft) return;
    if (!form.querySelector('pre') || draft.screen !== screenIdentity(form) || typeof draft.values !== 'object') {
      s.removeItem(storageKey(form));
      return;
    }
    for (const input of kept()) {
      const value = draft.values[input.name];
      if (Array.isArray(value) && value[0] === input.defaultValue && typeof value[1] === 'string')
        input.value = value[1].slice(0, input.maxLength > 0 ? input.maxLength : undefined);
    }
    const typed = kept().find((input) => input.name === draft.typed);
    if (!typed) return;
    const caret = Math.min(Number(draft.caret) || 0, typed.value.length);
    operator.placing = true;
    typed.focus();
    operator.placing = false;
    typed.setSelectionRange(caret, caret);
    noteTyped(typed, caret);
    if (typeof showPosition === 'function') showPosition();
  }
  window.forgetDraft = forgetDraft;
  window.saveDraft = saveDraft;
  document.addEventListener('input', (e) => {
    if (isScreenInput(e.target)) saveDraft();
  });
  window.addEventListener('pagehide', () => {
    // A page that sent its input has nothing left to keep.
    if (!submitting) saveDraft();
  });
  document.addEventListener('DOMContentLoaded', restoreDraft);
})();
