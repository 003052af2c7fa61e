// What every editor page shares: its tabs (span[data-tab] in the .tabbar,
// each showing the .panel[data-panel] of the same name), the Previous and
// Next buttons that step through the tabs shown, Enter that never submits
// the form, and the question before leaving a page with changes.
//
// The page's own script uses window.ZebEditor:
//   show(name)            shows that tab
//   setTabShown(name, on) shows or hides a tab (a hidden tab is skipped)
//   submit()              posts the form; leaving is then not questioned
'use strict';
(function () {
  const state = { form: null, op: '', changed: false, submitting: false };

  const tabs = () => [...document.querySelectorAll('.tabbar [data-tab]')];
  const panel = (name) => document.querySelector(`.panel[data-panel="${CSS.escape(name)}"]`);
  const shownTabs = () => tabs().filter((t) => !t.hidden);

  function show(name) {
    for (const tab of tabs()) {
      const on = tab.dataset.tab === name;
      tab.className = on ? 'tab_on' : 'tab_off';
      tab.setAttribute('aria-selected', on ? 'true' : 'false');
      const p = panel(tab.dataset.tab);
      if (p) p.hidden = !on;
    }
  }

  function current() {
    const on = tabs().find((t) => t.classList.contains('tab_on'));
    return on ? on.dataset.tab : '';
  }

  function setTabShown(name, shown) {
    const tab = tabs().find((t) => t.dataset.tab === name);
    if (!tab) return;
    tab.hidden = !shown;
    if (!shown && current() === name) show(shownTabs()[0].dataset.tab);
  }

  // Previous (-1) or Next (+1) through the tabs shown, round the end.
  function step(by) {
    const list = shownTabs();
    if (!list.length) return;
    const at = list.findIndex((t) => t.dataset.tab === current());
    show(list[(at + by + list.length) % list.length].dataset.tab);
  }

  function submit() {
    state.submitting = true;
    state.form.submit();
  }

  window.ZebEditor = { show, setTabShown, submit, current };

  document.addEventListener('DOMContentLoaded', () => {
    const form = document.querySelector('form[target="postFrame"][data-op]');
    if (!form) return;
    state.form = form;
    state.op = form.dataset.op || '';
    for (const tab of tabs()) {
      tab.addEventListener('click', () => show(tab.dataset.tab));
      tab.addEventListener('keydown', (e) => {
        if (e.key === 'Enter' || e.key === ' ') {
          e.preventDefault();
          show(tab.dataset.tab);
        }
      });
    }
    const prev = document.getElementById('btnPrev');
    const next = document.getElementById('btnNext');
    if (prev) prev.addEventListener('click', () => step(-1));
    if (next) next.addEventListener('click', () => step(1));
    const first = shownTabs()[0];
    if (first) show(first.dataset.tab);
    // Enter in a field does not send the form; only the Save button does.
    form.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' && e.target instanceof HTMLInputElement) e.preventDefault();
    });
    form.addEventListener('submit', (e) => {
      if (!state.submitting) e.preventDefault();
    });
    // A change after a post (say, after a refused save) asks again.
    const touched = () => {
      state.changed = true;
      state.submitting = false;
    };
    form.addEventListener('input', touched);
    form.addEventListener('change', touched);
  });

  window.addEventListener('beforeunload', (e) => {
    if (state.op === 'View' || state.submitting || !state.changed) return;
    e.preventDefault();
    e.returnValue = 'Any changes you made will be lost.';
  });
})();
