// The page of the HTML emulation: AIDs from the keypad and the keyboard,
// connect and disconnect, the status line (with the insert state and the
// cursor), insert or overwrite, the 5250 field keys and the connection bar.
'use strict';
let submitting = false;
const statusTexts = {1: ['DISCONNECTED', ''], 2: ['ON-LINE', ''], 3: ['SSCP-LU', ''],
                     4: ['IN SESSION', ''], 5: ['IN SESSION', 'X-SYSTEM'], 6: ['IN SESSION', 'X-LOCK']};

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
  showPosition();
}

// Typing inserts, or overwrites the characters after the caret; the Insert
// key switches, and the choice stays for the pages of the next screens.
const OVERWRITE_KEY = 'zebsrv.htmlemu.overwrite';
function overwriting() {
  try {
    return sessionStorage.getItem(OVERWRITE_KEY) === '1';
  } catch (e) {
    return false;
  }
}
function setOverwriting(on) {
  try {
    sessionStorage.setItem(OVERWRITE_KEY, on ? '1' : '0');
  } catch (e) {
    // Storage refused: the mode lasts for this page.
  }
  overwriteHere = on;
  showPosition();
}
let overwriteHere = overwriting();
document.addEventListener('beforeinput', (e) => {
  const input = e.target;
  if (!overwriteHere || !isScreenInput(input) || e.inputType !== 'insertText' || !e.data) return;
  const at = input.selectionStart;
  if (at === null || at !== input.selectionEnd || at >= input.value.length) return;
  e.preventDefault();
  let text = input.value.slice(0, at) + e.data + input.value.slice(at + e.data.length);
  if (input.maxLength > 0) text = text.slice(0, input.maxLength);
  input.value = text;
  const caret = Math.min(at + e.data.length, text.length);
  input.setSelectionRange(caret, caret);
  input.dispatchEvent(new Event('input', {bubbles: true}));
});

// The status line's insert state and cursor position ("row,column" as the
// terminal's status line writes it): the caret's cell in the input the user
// is in, else where the host put the cursor.
function cursorCell() {
  const form = zebForm();
  const input = currentInput();
  if (input && input.selectionStart !== null) {
    const cells = input.maxLength > 0 ? input.maxLength : input.value.length + 1;
    return Number(input.dataset.pos) + Math.max(0, Math.min(input.selectionStart, cells - 1));
  }
  if (input) return Number(input.dataset.pos);
  return form ? Number(form.dataset.cursor) || 0 : 0;
}
function showPosition() {
  const form = zebForm();
  const bar = statusFrame();
  if (!form || !bar || !bar.setPosition) return;
  const cols = Number(form.dataset.cols) || 0;
  const cell = cursorCell();
  const two = (n) => String(n).padStart(2, '0');
  const where = form.querySelector('pre') && cols > 0 && cell > 0
    ? two(Math.floor((cell - 1) / cols) + 1) + ',' + two(((cell - 1) % cols) + 1) : '';
  bar.setPosition(overwriteHere ? 'Overwrite' : 'Insert', where);
}
for (const event of ['keyup', 'mouseup', 'focusin', 'input', 'selectionchange'])
  document.addEventListener(event, () => showPosition());
function sendaid(aid) {
  const form = zebForm();
  if (!form || submitting || form.hINPUTSTATUS.value === 'X-WAIT') return;
  submitting = true;
  if (window.forgetDraft) forgetDraft();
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
  if (window.forgetDraft) forgetDraft();
  submitAid('CONNECT');
}
function disconnect() {
  const form = zebForm();
  form.hCNXSTATUS.value = 'DISCONNECTING';
  showStatus();
  if (toolbar() && toolbar().disconnected) toolbar().disconnected();
  submitting = true;
  if (window.forgetDraft) forgetDraft();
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
  if (window.saveDraft) saveDraft();
  const inputs = screenInputs();
  const next = inputs[(inputs.indexOf(input) + 1) % inputs.length];
  if (next) next.focus();
}

// The keys of the keyboard that do what a key of the keypad does, by the
// session's kind, as the built-in keyboard maps have them: F1-F24 are PF1-24,
// Shift+F1-F12 PF13-24; on 3270 left Ctrl+F1-F3 are PA1-PA3, Pause is Clear
// and Page Up/Down are PF7/PF8; on 5250 Pause is Help, Page Up/Down roll and
// the numeric keypad's + and - are Field Exit and Field -.
const pfName = (n) => 'PF' + String(n).padStart(2, '0');
const heldControls = new Set();  // 1 left, 2 right (KeyboardEvent.location)
function keyAction(e, kind) {
  const f = /^F([0-9]{1,2})$/.exec(e.key);
  if (f) {
    const n = Number(f[1]);
    if (n < 1 || n > 24) return null;
    if (e.ctrlKey) {
      const left = heldControls.has(1) || !heldControls.has(2);
      return kind === 'TN3270' && !e.shiftKey && left && n <= 3 ? {aid: 'PA' + n} : {};
    }
    if (e.shiftKey) return n <= 12 ? {aid: pfName(n + 12)} : {};
    return {aid: pfName(n)};
  }
  if (e.key === 'Enter') return {aid: 'ENTER'};
  if (e.ctrlKey || e.shiftKey) return null;
  if (kind === 'TN5250') {
    if (e.code === 'NumpadAdd') return {field: 'exit'};
    if (e.code === 'NumpadSubtract') return {field: 'minus'};
  }
  const paged = kind === 'TN5250' ? {PageUp: 'PAGEUP', PageDown: 'PAGEDOWN', Pause: 'HELP'}
                                  : {PageUp: 'PF07', PageDown: 'PF08', Pause: 'CLEAR'};
  return paged[e.key] ? {aid: paged[e.key]} : null;
}
document.addEventListener('keydown', (e) => {
  if (e.key === 'Control') heldControls.add(e.location);
  if (e.altKey || e.metaKey || e.isComposing) return;
  if (e.key === 'Insert' && !e.ctrlKey && !e.shiftKey) {
    e.preventDefault();
    if (!e.repeat) setOverwriting(!overwriteHere);
    return;
  }
  const form = zebForm();
  const action = keyAction(e, form && form.dataset.kind === 'TN5250' ? 'TN5250' : 'TN3270');
  if (!action) return;
  // The browser's own use of the key (reload, help, find) never happens.
  e.preventDefault();
  if (e.repeat) return;
  if (action.field) fieldKey(action.field);
  else if (action.aid) sendaid(action.aid);
});
document.addEventListener('keyup', (e) => {
  if (e.key === 'Control') heldControls.delete(e.location);
});
window.addEventListener('blur', () => heldControls.clear());
document.addEventListener('DOMContentLoaded', () => {
  checkScreenId();
  const form = zebForm();
  if (form) {
    document.cookie = 'hSID=' + form.hSID.value + '; SameSite=Strict';
    // A reload shows the screen now held, and never posts the last key again.
    try {
      history.replaceState(history.state, '', 'emulator.cgi?CnxId=' + encodeURIComponent(form.hCNXID.value));
    } catch (e) {
      // The page stays at its address.
    }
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
