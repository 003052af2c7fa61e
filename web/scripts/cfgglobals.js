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
  // The tabs: "defaults" and, for an administrator, "administration".
  const tabs = [['tabDefaults', 'frmAction'], ['tabAdmin', 'frmAdd']];
  const show = (tabId) => {
    for (const [t, p] of tabs) {
      const tab = document.getElementById(t);
      const panel = document.getElementById(p);
      if (!tab || !panel) continue;
      const on = t === tabId;
      tab.className = on ? 'tab_on' : 'tab_off';
      tab.setAttribute('aria-selected', String(on));
      panel.hidden = !on;
    }
  };
  for (const [t] of tabs) {
    const tab = document.getElementById(t);
    if (!tab) continue;
    tab.addEventListener('click', () => show(t));
    tab.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); show(t); }
    });
  }
  // "make shared" / "make private": the answer in the hidden frame shows
  // the page again on this tab, or says why the item was not moved.
  const admin = document.forms.frmAdd;
  if (admin) {
    for (const button of admin.querySelectorAll('button.move')) {
      button.addEventListener('click', () => {
        admin.elements.rqType.value = button.dataset.rq;
        admin.elements.idxFile.value = button.dataset.id;
        admin.elements.idxType.value = button.dataset.type;
        admin.submit();
      });
    }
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
