// The form of the HTML emulation: the cursor, the AID and the check for a
// page brought back from the history.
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

// The screen's input boxes in screen order; each names its first cell's
// 1-based screen address in data-pos.
function screenInputs() {
  const form = zebForm();
  if (!form) return [];
  return Array.from(form.elements).filter((e) => e.tagName === 'INPUT' && e.dataset.pos);
}
function isScreenInput(e) { return !!e && e.tagName === 'INPUT' && !!e.dataset.pos; }

// Where a terminal operator's cursor would stand: the input the user is in
// (last), the one the user last typed into (typed) and the caret after that
// typing, and whether the user moved to another input.
const operator = { last: null, typed: null, caret: 0, moved: false, placing: false };
document.addEventListener('focusin', (e) => {
  if (!isScreenInput(e.target)) return;
  if (!operator.placing && e.target !== operator.last) operator.moved = true;
  operator.last = e.target;
});
document.addEventListener('input', (e) => {
  if (isScreenInput(e.target)) noteTyped(e.target, e.target.selectionEnd);
});
function noteTyped(input, caret) {
  operator.last = input;
  operator.typed = input;
  operator.caret = caret === null || caret === undefined ? input.value.length : caret;
}
// The input the user is in: the focused one, also while a key of the keypad
// frame is pressed; none when the focus is elsewhere in the page.
function currentInput() {
  const active = document.activeElement;
  if (isScreenInput(active)) return active;
  if (active && active.tagName === 'IFRAME' && operator.last && operator.last.isConnected) return operator.last;
  return null;
}
// The 1-based screen address the page posts as the cursor: after the last
// character typed in the current input (its last cell at most), the input's
// start when the user typed elsewhere or moved there without typing, and 0
// (the host's cursor stays) when the user neither typed nor moved, or is in
// no input.
function cursorAddress() {
  const input = currentInput();
  if (!input || (!operator.typed && !operator.moved)) return 0;
  const pos = Number(input.dataset.pos);
  if (input !== operator.typed) return pos;
  const cells = input.maxLength > 0 ? input.maxLength : input.value.length + 1;
  return pos + Math.max(0, Math.min(operator.caret, cells - 1));
}

// Puts the focus in the input that holds the host's cursor (named by hCSR,
// else the one whose cells hold data-cursor), else in the first input, with
// the caret where the host's cursor stands.
function enfocar() {
  const form = zebForm();
  if (!form) return;
  const inputs = screenInputs();
  const host = Number(form.dataset.cursor) || 0;
  const holds = (e) => host >= Number(e.dataset.pos) && host < Number(e.dataset.pos) + e.maxLength;
  let target = null;
  if (form.hCSR.value !== '') target = inputs.find((e) => e.name === form.hCSR.value) || null;
  if (!target) target = inputs.find(holds) || inputs[0] || null;
  if (!target) return;
  operator.placing = true;
  operator.last = target;
  target.focus();
  operator.placing = false;
  if (holds(target)) {
    const at = Math.min(host - Number(target.dataset.pos), target.value.length);
    try {
      target.setSelectionRange(at, at);
    } catch (e) {
      // An input type without a caret.
    }
  }
}
function submitAid(aid) {
  const form = zebForm();
  form.hAID.value = aid;
  form.hCSR.value = String(cursorAddress());
  form.submit();
}
function setcursor(csr) {
  const form = zebForm();
  form.hCSR.value = csr;
  form.hAID.value = 'ENTER';
  form.submit();
}
