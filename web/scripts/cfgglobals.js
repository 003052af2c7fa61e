// The global settings page: "Save" posts the defaults into the hidden
// frame, whose answer shows the page again saying that it saved or, with
// the user's choices as typed, why not. Enter in a field does not post. A
// refused time-out is marked and takes the focus.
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
  const notice = document.getElementById('saveNotice');
  const timeout = form.elements.SessionTimeOut;
  if (notice && notice.classList.contains('refused') && timeout &&
      /Session Timeout/.test(notice.textContent)) {
    timeout.setAttribute('aria-invalid', 'true');
    timeout.focus();
    timeout.select();
  }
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
