// The behaviour every item editor page (screen styles, keyboard maps,
// printer layouts) shares, on the page itemeditor.xsl builds:
// - Save copies rqSaveAction into rqType and posts the form into the
//   hidden frame "postFrame"; Remove posts it with rqType "Delete";
// - Enter in a field never posts the form;
// - the tabs: tab n shows the form's n-th fieldset.tabpage and its title,
//   Previous and Next step through the tabs round the ends.
// - a view (operation View) takes no changes: text fields are read-only,
//   the other fields ignore the mouse and the keys that would change them
//   (they keep their values, which the editor's own script still reads),
//   and all of them are drawn as read-only.
// Field help on focus and pointer-over comes from helper.js.
//
// The editor's own script uses window.ItemEditor:
//   state()               the parsed <script id="EditorState"> JSON (null
//                         when the page has none or it does not parse)
//   op                    the operation shown (New, Edit, View, Copy)
//   form()                the form
//   setField(name, value) sets a hidden field of the form, adding it
//   beforeSubmit          set it to function (form) { ... }: it runs before
//                         a save posts and adds the editor's own fields;
//                         returning false cancels the save
//   showTab(n)            shows tab n; onTab: set to function (n) to hear
//                         of every tab shown
//   tab()                 the tab shown (0 without tabs)
'use strict';
(function () {
  let shown = 0;
  let parsed;

  const form = () => document.getElementById('frmEdit');
  const tabs = () => [...document.querySelectorAll('.tabbar [data-tab]')];
  const pages = () => {
    const f = form();
    return f ? [...f.querySelectorAll('fieldset.tabpage')] : [];
  };

  function state() {
    if (parsed !== undefined) return parsed;
    const el = document.getElementById('EditorState');
    parsed = null;
    if (el && el.textContent.trim()) {
      try {
        parsed = JSON.parse(el.textContent);
      } catch (e) {
        parsed = null;
      }
    }
    return parsed;
  }

  function setField(name, value) {
    const f = form();
    if (!f) return null;
    let field = f.elements.namedItem(name);
    if (field instanceof RadioNodeList) field = field[0];
    if (!field) {
      field = document.createElement('input');
      field.type = 'hidden';
      field.name = name;
      f.appendChild(field);
    }
    field.value = value == null ? '' : String(value);
    return field;
  }

  function showTab(n) {
    const list = tabs();
    if (!list.length) return;
    n = Math.max(0, Math.min(list.length - 1, Number(n) || 0));
    list.forEach((tab, i) => {
      const on = i === n;
      tab.className = on ? 'tab_on' : 'tab_off';
      tab.setAttribute('aria-selected', on ? 'true' : 'false');
    });
    pages().forEach((page, i) => {
      page.hidden = i !== n;
    });
    const title = document.getElementById('tabTitle');
    if (title) title.textContent = list[n].dataset.title || '';
    shown = n;
    if (typeof api.onTab === 'function') api.onTab(n);
  }

  function step(by) {
    const count = tabs().length;
    if (count) showTab((shown + by + count) % count);
  }

  function post(f) {
    // form.submit() sends no submit event, so the guard below stays shut.
    HTMLFormElement.prototype.submit.call(f);
  }

  function save() {
    const f = form();
    const saveButton = document.getElementById('btnSave');
    if (!f || (saveButton && saveButton.disabled)) return;
    f.elements.rqType.value = f.elements.rqSaveAction.value;
    if (typeof api.beforeSubmit === 'function' && api.beforeSubmit(f) === false) {
      f.elements.rqType.value = 'none';
      return;
    }
    post(f);
  }

  function remove() {
    const f = form();
    const removeButton = document.getElementById('btnRemove');
    if (!f || (removeButton && removeButton.disabled)) return;
    f.elements.rqType.value = 'Delete';
    post(f);
  }

  const api = {
    state,
    setField,
    showTab,
    tab: () => shown,
    form,
    op: '',
    beforeSubmit: null,
    onTab: null,
  };
  window.ItemEditor = api;

  // The fields of a view: read-only, and what would change a choice is
  // stopped before it reaches the field.
  const TEXT_TYPES = /^(text|password|number|search|url|email|tel)$/;
  function lockForView(f) {
    const fields = () => [...f.querySelectorAll('input:not([type="hidden"]), select, textarea')];
    for (const el of fields()) {
      if (el.tagName === 'TEXTAREA' || TEXT_TYPES.test(el.type)) el.readOnly = true;
      el.setAttribute('aria-readonly', 'true');
    }
    const isField = (t) => t instanceof Element && t.matches('input, select, textarea');
    const isText = (t) => t.tagName === 'TEXTAREA' || TEXT_TYPES.test(t.type);
    const stop = (e) => {
      if (!isField(e.target)) return;
      // A read-only text may still be clicked into and its text selected.
      if ((e.type === 'mousedown' || e.type === 'click') && isText(e.target)) return;
      if (e.type === 'keydown' && (e.key === 'Tab' || e.key === 'Escape')) return;
      e.preventDefault();
    };
    for (const type of ['mousedown', 'click', 'keydown', 'beforeinput', 'paste', 'drop'])
      f.addEventListener(type, stop, true);
  }

  document.addEventListener('DOMContentLoaded', () => {
    const f = form();
    if (!f) return;
    api.op = f.dataset.op || '';
    if (api.op === 'View') lockForView(f);
    const saveButton = document.getElementById('btnSave');
    const removeButton = document.getElementById('btnRemove');
    if (saveButton) saveButton.addEventListener('click', save);
    if (removeButton) removeButton.addEventListener('click', remove);
    for (const tab of tabs()) {
      const choose = () => showTab(Number(tab.dataset.tab));
      tab.addEventListener('click', choose);
      tab.addEventListener('keydown', (e) => {
        if (e.key === 'Enter' || e.key === ' ') {
          e.preventDefault();
          choose();
        }
      });
    }
    const prev = document.getElementById('btnPrev');
    const next = document.getElementById('btnNext');
    if (prev) prev.addEventListener('click', () => step(-1));
    if (next) next.addEventListener('click', () => step(1));
    if (tabs().length) showTab(0);
    // Enter never posts the form (a text field would submit it); buttons
    // and text areas keep their own Enter.
    f.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter') return;
      const t = e.target;
      if (t instanceof HTMLButtonElement || t instanceof HTMLTextAreaElement) return;
      if (t instanceof HTMLElement && t.getAttribute('role') === 'tab') return;
      e.preventDefault();
    });
    f.addEventListener('submit', (e) => e.preventDefault());
  });
})();
