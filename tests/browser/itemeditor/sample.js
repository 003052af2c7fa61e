// The sample editor's script: on save it posts one field of its own, the
// editor state's "mark", and refuses to save while the font name is empty.
'use strict';
(function () {
  window.ItemEditor.beforeSubmit = (form) => {
    if (!form.elements.FontName.value) return false;
    const state = window.ItemEditor.state();
    window.ItemEditor.setField('Extra', state ? state.mark : 'no state');
    return true;
  };
  window.ItemEditor.onTab = (n) => { document.body.dataset.tabSeen = String(n); };
})();
