// The start page: opens new connections into the hidden frame, resumes and
// closes running ones.
'use strict';
document.addEventListener('DOMContentLoaded', () => {
  const form = document.forms.frmOP;
  for (const link of document.querySelectorAll('a.new')) {
    link.addEventListener('click', (e) => {
      e.preventDefault();
      form.CNXID.value = link.dataset.cnx;
      form.Op.value = 'New';
      form.ConType.value = link.dataset.type;
      form.target = 'postFrame';
      form.submit();
    });
  }
  for (const link of document.querySelectorAll('a.resume')) {
    link.addEventListener('click', (e) => {
      e.preventDefault();
      form.SessionID.value = link.dataset.session;
      form.Op.value = 'Resume';
      form.target = '_top';
      form.submit();
    });
  }
  for (const icon of document.querySelectorAll('img.close')) {
    const close = () => {
      if (confirm('This action closes the selected session.\nContinue?'))
        location = 'startcnxs?op=close&sessionID=' + encodeURIComponent(icon.dataset.session) + '&mode=main';
    };
    icon.addEventListener('click', close);
    icon.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); close(); }
    });
  }
});
