// The global settings page: "Save" posts the defaults into the hidden
// frame, whose answer reloads the page or shows a message. Enter in a field
// does not post.
'use strict';
document.addEventListener('DOMContentLoaded', () => {
  const form = document.forms.frmAction;
  if (!form) return;
  const post = (rqType) => {
    form.elements.rqType.value = rqType;
    form.submit();
  };
  form.addEventListener('submit', (e) => e.preventDefault());
  form.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && e.target instanceof HTMLInputElement) e.preventDefault();
  });
  const save = document.getElementById('btnSave');
  if (save) save.addEventListener('click', () => post('Save'));
  // The defaults of all users: shown to administrators only.
  const saveAll = document.getElementById('btnSaveAll');
  if (saveAll) {
    saveAll.addEventListener('click', () => {
      if (confirm('Save default settings for all users?')) post('SaveAll');
    });
  }
});
