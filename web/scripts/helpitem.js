// The help frame's page: one hidden block per help item, its id the item's
// key. showHelpItem(key) hides the block shown last and shows that key's;
// an unknown key leaves the frame as it is.
'use strict';
let shownHelpItem = null;
// Called by the page that embeds the frame (scripts/helper.js).
function showHelpItem(key) {
  const item = document.getElementById(String(key));
  if (!item || !item.classList.contains('helpitem')) return;
  if (shownHelpItem && shownHelpItem !== item) shownHelpItem.hidden = true;
  item.hidden = false;
  shownHelpItem = item;
}
window.showHelpItem = showHelpItem;
// Until a field is pointed at, the item of the field the page has focused
// shows (a page may focus one before this frame has loaded), else that of
// the tab the page shows when it opened on another than its first, else
// the first item (the page's own).
function focusedKey() {
  try {
    const field = parent !== window && parent.document.activeElement;
    if (!field || field === parent.document.body) return '';
    const holder = field.closest('[data-help]');
    if (holder) return holder.dataset.help;
    return field.name || '';
  } catch (e) {
    return '';
  }
}
function shownTabKey() {
  try {
    if (parent === window) return '';
    const tabs = [...parent.document.querySelectorAll('[role="tab"][data-help]')];
    const shown = tabs.find((t) => t.getAttribute('aria-selected') === 'true');
    return shown && shown !== tabs[0] ? shown.dataset.help : '';
  } catch (e) {
    return '';
  }
}
document.addEventListener('DOMContentLoaded', () => {
  if (shownHelpItem) return;
  for (const key of [focusedKey(), shownTabKey()]) {
    if (key && !shownHelpItem) showHelpItem(key);
  }
  const first = document.querySelector('.helpitem');
  if (!shownHelpItem && first) showHelpItem(first.id);
});
