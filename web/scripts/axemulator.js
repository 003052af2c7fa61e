// The functions of the control page that the toolbar, its popups, the
// connection bar and the keypad call. Each works through the emulator
// object NimbEm; after each the terminal takes the keyboard focus again.
'use strict';
let axPageLoaded = false;

function axControl() { return window.NimbEm; }
// Runs a page action: its failure goes to the console (the widget has
// already shown the user what went wrong), then the focus goes back.
function axAction(run) {
  const control = axControl();
  if (!control) return undefined;
  let result;
  try {
    result = run(control);
  } catch (e) {
    console.warn(e);
  }
  if (result && typeof result.catch === 'function') result.catch((e) => console.warn(e && e.message));
  if (axPageLoaded) control.UiActivate();
  return result;
}
function axHidePopup() {
  const layer = document.getElementById('popupLayer');
  if (layer) layer.style.visibility = 'hidden';
}
// The toolbar's popup menu left without a choice (Esc, a click elsewhere):
// it closes and the terminal takes the keys again. After Esc (`now`) at
// once, so that keys typed right behind it (queued while the page was
// busy) reach the terminal, not the closed menu; after a click elsewhere
// once the focus change that closed it is done.
function axClosePopup(now) {
  const layer = document.getElementById('popupLayer');
  if (!layer || layer.style.visibility !== 'visible') return;
  layer.style.visibility = 'hidden';
  if (now === true) setFocus();
  else setTimeout(setFocus, 0);
}
function axConnectOrDisconnect() {
  axAction((c) => (c.IsConnected ? c.SwitchConnection() : c.Connect()));
}

function sendaid(aid) { axAction((c) => c.SendAid(aid)); }
// The keypad's Field Exit, Field + and Field - run as the keys of the
// keyboard map do.
const AX_FIELD_KEYS = {exit: 'FieldExit', plus: 'FieldPlus', minus: 'FieldMinus'};
function fieldKey(kind) {
  const name = Object.prototype.hasOwnProperty.call(AX_FIELD_KEYS, kind) ? AX_FIELD_KEYS[kind] : '';
  if (name) axAction((c) => c.SendAid(name));
}
// The connection settings change while the session is off line only.
function connectionSettings() {
  axAction((c) => {
    if (c.enabled('actConnectionsSettings')) return c.call('actConnectionsSettings', []);
    c.view.notice('Connection settings can be changed while disconnected: press "Disconnect from the host" ' +
                  '(the plug) first.');
    return undefined;
  });
}
function setFocus() {
  const c = axControl();
  if (c && axPageLoaded) c.UiActivate();
}
function changeSessionID(number, kind) {
  const c = axControl();
  if (c && String(c.ID) !== String(number)) location = 'emulator.cgi?CnxId=' + encodeURIComponent(number);
}
function changeSession(number, profile) { axAction((c) => { c.ID = String(number); }); }
function refreshConnection() { axAction((c) => c.SwitchConnection()); }
function connect() { axConnectOrDisconnect(); }
function disconnect() { axConnectOrDisconnect(); }
function duplicateConnection() {
  axAction((c) => {
    parent.frames.connbar.location = 'startcnxs?op=dupl&mode=tab&sessionId=' + encodeURIComponent(c.ID);
  });
}
function copyText() { axAction((c) => c.CopyText()); }
function pasteText() { axAction((c) => c.PasteText()); }
function startRecording() { axAction((c) => c.MacroStartRecording()); }
function stopRecording() { axAction((c) => c.MacroStop()); }
function fileUpload() { axAction((c) => c.FileUpload()); }
function fileDownload() { axAction((c) => c.FileDownload()); }
function printScreen() { axAction((c) => c.PrintScreen()); }
function MacroListHtml() {
  const c = axControl();
  return c ? c.MacroListHtml : '';
}
function playMacro() {
  axHidePopup();
  axAction((c) => c.MacroStartPlaying());
}
function playSelectedMacro(name) {
  axHidePopup();
  axAction((c) => c.selectMacro(name).then(() => c.MacroStartPlaying()));
}
function ShowMacroEditor() {
  axHidePopup();
  axAction((c) => c.ShowMacroEditor());
}
function setScreenStyle(id) {
  axHidePopup();
  axAction((c) => {
    c.ScrXmlLocation = 'getscrxml.cgi?ScrId=' + encodeURIComponent(id) + '&CnxId=' + encodeURIComponent(c.ID);
  });
}
function setKeymap(id) {
  axHidePopup();
  axAction((c) => {
    c.KbdXmlLocation = 'getKeyxml.cgi?KbdId=' + encodeURIComponent(id) + '&CnxId=' + encodeURIComponent(c.ID);
  });
}
function showHelp() { window.open('help/index.html', 'helpWin', 'resizable=yes,scrollbars=yes,status=yes'); }
