// The tool bar of the emulation frameset. Its buttons call functions of the
// page in "mainscreen"; the connection bar tells it which connection shows.
// Each button's picture has three states: 1 plain, 2 pointed at, 3 pressed;
// the connect button shows 3, the plug in its socket, while connected.
// The buttons marked data-ax belong to the emulator control only; those with
// data-feature show only when the control says it has that feature (macros,
// transfer, print), and file transfer never for TN5250.
'use strict';
let isConnected = false;
const shown = {html: true, kind: '', features: {}};
function applyVisibility() {
  for (const item of document.querySelectorAll('[data-ax]')) {
    const feature = item.dataset.feature;
    let hide = shown.html;
    if (feature && !shown.features[feature]) hide = true;
    if (feature === 'transfer' && String(shown.kind).toUpperCase() === 'TN5250') hide = true;
    item.hidden = hide;
  }
}
// Called by the control page with the features its emulator has.
function showFeatures(features) {
  shown.features = Object.assign({}, features || {});
  applyVisibility();
}
// The toolbar's popup in the page's popup layer: the address is loaded into
// its frame, or, with text to post, a form posting it as "postdata".
function openPopup(button, address, postdata) {
  const main = mainPage();
  const layer = main && main.document.getElementById('popupLayer');
  const frame = layer && layer.querySelector('iframe');
  if (!frame) return;
  frame.width = '120';
  frame.height = '20';
  const left = button.getBoundingClientRect().left - 30;
  layer.style.left = Math.max(0, left) + 'px';
  layer.style.top = '0px';
  layer.style.visibility = 'visible';
  if (postdata === undefined) {
    frame.src = address;
    return;
  }
  const doc = frame.contentDocument;
  const form = doc.createElement('form');
  form.name = 'pl';
  form.method = 'post';
  form.action = new URL(address, main.location.href).href;
  const field = doc.createElement('input');
  field.type = 'hidden';
  field.name = 'postdata';
  field.value = postdata;
  form.append(field);
  (doc.body || doc.documentElement).append(form);
  form.submit();
}
function popup(button) {
  const main = mainPage();
  const control = main && main.NimbEm;
  if (!control) return;
  const id = encodeURIComponent(control.ID);
  if (button.dataset.popup === 'macro') openPopup(button, 'popupmacro.cgi', main.MacroListHtml ? main.MacroListHtml() : '');
  else if (button.dataset.popup === 'screen') openPopup(button, 'popupscr.cgi?CnxId=' + id);
  else if (button.dataset.popup === 'keyboard') openPopup(button, 'popupkbmap.cgi?CnxId=' + id);
}
function mainPage() { return parent.frames.mainscreen; }
// The keypad of the page in "mainscreen": the control page's slides in and
// out beside the screen, the HTML emulation's shows or hides.
function toggleKeypad(main) {
  const pad = main && main.document.getElementById('keypadlayer');
  if (!pad) return;
  if (pad.classList.contains('closed')) pad.classList.remove('closed');
  else if (main.NimbEm) pad.classList.add('closed');
  else pad.hidden = !pad.hidden;
  pad.setAttribute('aria-hidden', String(pad.classList.contains('closed') || pad.hidden));
}
// After a button the keys go to the terminal again, not to the toolbar.
function backToTerminal(main) {
  if (!main) return;
  try {
    main.focus();
    if (typeof main.setFocus === 'function') main.setFocus();
  } catch (e) {
    // a page of another kind is loading in the frame
  }
}
// The name of the button pointed at or focused, shown at the toolbar's end
// (the browser's own tooltip comes only after a pause).
function hint(button) {
  const out = document.getElementById('tbHint');
  if (!out) return;
  out.textContent = button ? button.getAttribute('aria-label') || '' : '';
}
function showState(button) {
  const img = button.querySelector('img[data-pic]');
  if (!img) return;
  const pressed = button.classList.contains('pressed');
  let state = 1;
  if (button.classList.contains('down')) state = 3;
  else if (pressed && button.id !== 'tbConn') state = 3;
  else if (pressed || button.matches(':hover') || button.matches(':focus-visible')) state = 2;
  const src = img.dataset.pic + state + '.gif';
  if (img.getAttribute('src') !== src) img.setAttribute('src', src);
}
function press(button) {
  button.classList.add('pressed');
  showState(button);
  setTimeout(() => { button.classList.remove('pressed'); showState(button); }, 100);
}
function label(button, text) {
  button.title = text;
  button.setAttribute('aria-label', text);
  const img = button.querySelector('img');
  if (img) img.alt = '';
}
function connected() {
  isConnected = true;
  const b = document.getElementById('tbConn');
  if (!b) return;
  b.classList.add('down');
  label(b, 'Disconnect from the host');
  showState(b);
}
function disconnected() {
  isConnected = false;
  const b = document.getElementById('tbConn');
  if (!b) return;
  b.classList.remove('down');
  label(b, 'Connect to the host');
  showState(b);
}
function changeSessionID(number, kind) {
  document.getElementById('toolbarScreen').hidden = number === '' || number === undefined;
  document.getElementById('toolbarPrinter').hidden = !(number === '' || number === undefined);
  shown.kind = kind || '';
  applyVisibility();
}
function checkEmulationMode(isHtml, number, kind) {
  shown.html = !!isHtml;
  changeSessionID(number, kind);
}
document.addEventListener('DOMContentLoaded', () => {
  for (const button of document.querySelectorAll('button')) {
    // The other states' pictures load now, so that none flickers later.
    const img = button.querySelector('img[data-pic]');
    if (img) for (const state of [2, 3]) new Image().src = img.dataset.pic + state + '.gif';
    for (const event of ['mouseenter', 'mouseleave', 'focus', 'blur'])
      button.addEventListener(event, () => showState(button));
    button.addEventListener('click', () => {
      press(button);
      const main = mainPage();
      if (button.dataset.home) {
        top.zebLeaving = true;  // the emulator's guard does not ask
        top.location = 'index.htm';
        return;
      }
      if (button.dataset.popup) {
        // The popup's choice gives the keyboard back when it is made.
        popup(button);
        return;
      }
      if (button.dataset.help) {
        window.open('help/index.html', 'helpWin', 'resizable=yes,scrollbars=yes,status=yes');
      } else if (button.dataset.keypad) {
        toggleKeypad(main);
      } else {
        const fn = button.dataset.call;
        if (fn && main && typeof main[fn] === 'function') main[fn]();
      }
      backToTerminal(main);
    });
    button.addEventListener('mouseenter', () => hint(button));
    button.addEventListener('focus', () => hint(button));
    button.addEventListener('mouseleave', () => hint(null));
    button.addEventListener('blur', () => hint(null));
  }
  (function finish() {
    const bar = parent.frames.connbar;
    if (bar && typeof bar.ToolbarLoadFinish === 'function') bar.ToolbarLoadFinish();
    else setTimeout(finish, 5);
  })();
  const main = mainPage();
  if (main && typeof main.UpdateConStatus === 'function') main.UpdateConStatus();
  // Esc before the popup menu has taken the keys closes it all the same.
  document.addEventListener('keydown', (e) => {
    const page = mainPage();
    if (e.key === 'Escape' && page && typeof page.axClosePopup === 'function') page.axClosePopup(true);
  });
});
