// The form of the HTML emulation: the cursor field, the AID and the check
// for a page brought back from the history.
'use strict';
function zebForm() { return document.forms.ZebForm; }
function cookieValue(name) {
  for (const part of document.cookie.split(';')) {
    const [k, v] = part.trim().split('=');
    if (k === name) return v;
  }
  return null;
}
function checkScreenId() {
  const form = zebForm();
  const sid = cookieValue('hSID');
  if (form && sid !== null && sid !== form.hSID.value) history.forward();
}
function enfocar() {
  const form = zebForm();
  if (!form) return;
  const inputs = Array.from(form.elements).filter(
    (e) => e.tagName === 'INPUT' && (e.type === 'text' || e.type === 'password'));
  let target = null;
  if (form.hCSR.value !== '') target = inputs.find((e) => e.name === form.hCSR.value) || null;
  if (!target) target = inputs[0] || null;
  if (target) target.focus();
}
function submitAid(aid) {
  const form = zebForm();
  form.hAID.value = aid;
  form.submit();
}
function setcursor(csr) {
  const form = zebForm();
  form.hCSR.value = csr;
  form.hAID.value = 'ENTER';
  form.submit();
}
