// The page of the HTML emulation: AIDs, connect and disconnect, the status
// line, the keypad's field keys and the connection bar.
'use strict';
let submitting = false;
const statusTexts = {1: ['DISCONNECTED', ''], 2: ['ON-LINE', ''], 3: ['SSCP-LU', ''],
                     4: ['IN SESSION', ''], 5: ['IN SESSION', 'X-SYSTEM']};

// The status line's frame. Not window.frames.statusbar: that name is the
// window's own status bar object, which shadows the frame.
function statusFrame() {
  const frame = document.querySelector('iframe[name=statusbar]');
  return frame ? frame.contentWindow : null;
}
function showStatus() {
  const form = zebForm();
  const bar = statusFrame();
  if (!form || !bar || !bar.setStatus) return;
  bar.setStatus(form.hCNXSTATUS.value, form.hINPUTSTATUS.value, form.hMSG ? form.hMSG.value : '');
}
function sendaid(aid) {
  const form = zebForm();
  if (!form || submitting || form.hINPUTSTATUS.value === 'X-WAIT') return;
  submitting = true;
  form.hINPUTSTATUS.value = 'X-WAIT';
  if (form.hMSG) form.hMSG.value = '';
  showStatus();
  setTimeout(() => submitAid(aid), 1);
}
// The toolbar frame (parent.frames.toolbar is the window's tool bar object).
function toolbar() {
  const frame = parent.document.querySelector('frame[name=toolbar]');
  return frame ? frame.contentWindow : null;
}
function connect() {
  const form = zebForm();
  form.hCNXSTATUS.value = 'CONNECTING';
  showStatus();
  if (toolbar() && toolbar().connected) toolbar().connected();
  submitting = true;
  submitAid('CONNECT');
}
function disconnect() {
  const form = zebForm();
  form.hCNXSTATUS.value = 'DISCONNECTING';
  showStatus();
  if (toolbar() && toolbar().disconnected) toolbar().disconnected();
  submitting = true;
  submitAid('DISCONNECT');
}
function refreshConnection() {
  const form = zebForm();
  if (form.hCNXSTATUS.value === 'IN SESSION') disconnect(); else connect();
}
function changeStatus(n) {
  const form = zebForm();
  const texts = statusTexts[n];
  if (!form || !texts) return;
  form.hCNXSTATUS.value = texts[0];
  if (form.hINPUTSTATUS.value !== 'X-WAIT') form.hINPUTSTATUS.value = texts[1];
  showStatus();
  UpdateConStatus();
}
function UpdateConStatus() {
  const form = zebForm();
  const bar = toolbar();
  if (!form || !bar) return;
  const on = form.hCNXSTATUS.value !== 'DISCONNECTED';
  if (on && bar.connected) bar.connected();
  if (!on && bar.disconnected) bar.disconnected();
}
function changeSessionID(id) {
  const form = zebForm();
  if (form && String(id) !== form.hCNXID.value) location = 'emulator.cgi?CnxId=' + encodeURIComponent(id);
}
function duplicateConnection() {
  const form = zebForm();
  parent.frames.connbar.location = 'startcnxs?op=dupl&mode=tab&sessionId=' + encodeURIComponent(form.hCNXID.value);
}
function setFocus() { enfocar(); }
function showHelp() { window.open('help/index.html', 'helpWin', 'resizable=yes,scrollbars=yes,status=yes'); }

// The 5250 field keys, on the input the user is in: "exit" (Field Exit),
// "plus" (Field +) and "minus" (Field -) clear the field from the caret to
// its end and go to the next input. In a signed-numeric field (data-signed)
// Field - closes the digits with a '-' sign, which the session sends as a
// negative number, and Field Exit and Field + leave it positive.
function fieldKey(kind) {
  const input = currentInput();
  if (!input) return;
  const caret = input.selectionStart === null ? input.value.length : input.selectionStart;
  let text = input.value.slice(0, caret);
  if ('signed' in input.dataset) {
    text = text.replace(/[\s+-]+$/, '');
    if (kind === 'minus' && text.length < input.maxLength) text += '-';
  }
  input.value = text;
  noteTyped(input, text.length);
  const inputs = screenInputs();
  const next = inputs[(inputs.indexOf(input) + 1) % inputs.length];
  if (next) next.focus();
}

document.addEventListener('keydown', (e) => {
  if (e.key === 'Enter') {
    e.preventDefault();
    sendaid('ENTER');
  }
});
document.addEventListener('DOMContentLoaded', () => {
  checkScreenId();
  const form = zebForm();
  if (form) {
    document.cookie = 'hSID=' + form.hSID.value + '; SameSite=Strict';
    form.addEventListener('submit', () => { submitting = true; });
  }
  enfocar();
  showStatus();
  // The tool bar stays while pages change beneath it: tell it this page's state.
  UpdateConStatus();
  const bar = statusFrame();
  if (bar && bar.document.readyState !== 'complete') {
    document.querySelector('iframe[name=statusbar]').addEventListener('load', showStatus);
  }
});
