// The status line of the HTML emulation: shows the texts the page gives it
// (connection, keyboard, insert state, cursor position, and a message such
// as why a key was not sent) and polls the state of the host session.
'use strict';
let statusShown = null, positionShown = null;
function setPosition(insert, cursor) {
  positionShown = [insert, cursor];
  const insertCell = document.getElementById('insertMode');
  const cursorCell = document.getElementById('cursorPos');
  if (!insertCell || !cursorCell) return;
  insertCell.textContent = insert;
  cursorCell.textContent = cursor;
}
function setStatus(cnx, input, message = '') {
  statusShown = [cnx, input, message];
  const cnxCell = document.getElementById('cnxStatus');
  const inputCell = document.getElementById('inputStatus');
  const messageCell = document.getElementById('message');
  // The page may call before this frame's body is parsed: the texts are
  // shown once it is.
  if (!cnxCell || !inputCell || !messageCell) return;
  cnxCell.textContent = cnx;
  inputCell.textContent = input;
  messageCell.textContent = message;
}
document.addEventListener('DOMContentLoaded', () => {
  if (statusShown) setStatus(...statusShown);
  if (positionShown) setPosition(...positionShown);
});
(function () {
  let period = 100, pass = 0, pending = null, sends = 0, last = -1;
  function form() { return parent.document.forms.ZebForm; }
  function send() {
    const f = form();
    if (!f) { setTimeout(send, 5); return; }
    const img = new Image();
    img.onload = () => {
      if (pending !== img) return;
      pending = null;
      const width = img.naturalWidth;
      if (width && width % 10 !== last % 10) {
        last = width;
        if (parent.changeStatus) parent.changeStatus(width);
        period = 100;
      }
    };
    img.onerror = () => { if (pending === img) pending = null; };
    img.src = 'getstatusid?CnxId=' + encodeURIComponent(f.hCNXID.value) + '&time=' + Date.now();
    pending = img;
    sends = 0;
  }
  function loop() {
    if (pass++ % 2 === 1) {
      if (!pending || ++sends >= 2) send();
    }
    period = period < 50000 ? period + 500 : 100000;
    setTimeout(loop, period);
  }
  window.addEventListener('load', () => {
    // The page may have shown its status before this frame was ready.
    if (typeof parent.showStatus === 'function') parent.showStatus();
    setTimeout(loop, period);
  });
})();
