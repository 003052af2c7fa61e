// The help frame of the configuration pages: focusing or pointing at a
// field shows its help item in the frame "helpFrame" (a page of
// helpedt?page=...). The item is the field's data-help key when it has
// one (tabs, radio buttons), else the field's name. Buttons have no help.
'use strict';
(function () {
  const noHelp = 'button, input[type=button], input[type=submit], input[type=reset], '
    + 'input[type=image], input[type=hidden]';
  function keyOf(target) {
    if (!(target instanceof Element)) return '';
    const label = target.closest('label');
    let field = target.closest('[data-help], input, select, textarea');
    if (!field && label && label.control) field = label.control;
    if (!field) return '';
    if (field.dataset.help) return field.dataset.help;
    if (field.matches(noHelp)) return '';
    return field.name || '';
  }
  function show(key) {
    if (!key) return;
    const frame = document.querySelector('iframe[name="helpFrame"]');
    const win = frame ? frame.contentWindow : null;
    // The frame may still be loading: its page defines showHelpItem.
    if (win && typeof win.showHelpItem === 'function') win.showHelpItem(key);
  }
  document.addEventListener('focusin', (e) => show(keyOf(e.target)));
  document.addEventListener('pointerover', (e) => show(keyOf(e.target)));
})();
