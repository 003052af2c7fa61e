// The connection profile editor (zebeditconnections.xsl): the lists that
// follow the host kind, the tabs that follow the session types, the SSL
// port, the password state, the checks of the fields before a save, and a
// view whose fields cannot be changed.
// Data comes from the page's JSON blocks (kbd3270, kbd5250, trm3270,
// trm5250, pwstate); scripts/editscr.js does the tabs and the posting.
'use strict';
(function () {
  function block(id) {
    const el = document.getElementById(id);
    if (!el) return null;
    try {
      return JSON.parse(el.textContent);
    } catch (e) {
      return null;
    }
  }

  // Replaces the options of select: one per value, with its text.
  function fill(select, values, texts, selected) {
    if (!select) return;
    select.replaceChildren();
    values.forEach((value, i) => {
      const option = document.createElement('option');
      option.value = String(value);
      option.textContent = String(texts[i] ?? value);
      option.selected = value === selected;
      select.append(option);
    });
  }

  const isNumber = (text) => /^\s*[+-]?\d+\s*$/.test(text);

  document.addEventListener('DOMContentLoaded', () => {
    const form = document.getElementById('frmEdit');
    if (!form) return;
    const editor = window.ZebEditor;
    const field = (name) => form.elements.namedItem(name);
    const keyboards = { TN3270: block('kbd3270'), TN5250: block('kbd5250') };
    const models = { TN3270: block('trm3270'), TN5250: block('trm5250') };
    const stored = block('pwstate') || {};
    const kind = () => (document.getElementById('KindTN3270').checked ? 'TN3270' : 'TN5250');

    function showRows(selector, shown) {
      for (const row of form.querySelectorAll(selector)) row.hidden = !shown;
    }

    // The user and password rows belong to an extended 5250 connection.
    function applySignOn() {
      showRows('tr.signon', kind() === 'TN5250' && field('Host_Extended').checked);
    }

    function applyKind() {
      const k = kind();
      document.getElementById('rowAsociated').hidden = k !== 'TN3270';
      const maps = keyboards[k] || { names: [], ids: [], sel: '' };
      fill(field('KeyboardLayout'), maps.ids || [], maps.names || [], maps.sel);
      const m = models[k] || { models: [], sel: '' };
      fill(field('TrmType'), m.models || [], m.models || [], m.sel);
      applySignOn();
    }

    function applyTypes() {
      editor.setTabShown('display', field('typScreen').checked);
      editor.setTabShown('printer', field('typPrinter').checked);
    }

    function applyVerify() {
      document.getElementById('sslWarning').hidden = field('SSLVerify').checked;
    }

    for (const radio of form.querySelectorAll('input[name="Kind"]')) radio.addEventListener('change', applyKind);
    field('Host_Extended').addEventListener('change', applySignOn);
    for (const name of ['typScreen', 'typPrinter']) {
      field(name).addEventListener('change', (e) => {
        if (!field('typScreen').checked && !field('typPrinter').checked) {
          e.target.checked = true;
          alert("You can't uncheck both emulation types at the same time");
        }
        applyTypes();
      });
    }
    field('SSL').addEventListener('change', () => {
      const port = field('Port');
      if (field('SSL').checked && port.value === '23') port.value = '992';
      else if (!field('SSL').checked && port.value === '992') port.value = '23';
    });
    field('SSLVerify').addEventListener('change', applyVerify);

    // Stored passwords are never sent to the page: an empty field keeps
    // the stored one, the box beside it removes it.
    const passwords = [['Password', 'ClearPassword', stored.display], ['Socks_Password', 'ClearSocksPassword', stored.socks]];
    for (const [name, clear, isStored] of passwords) {
      if (!isStored) continue;
      field(name).placeholder = '(unchanged)';
      field(clear).closest('label').hidden = false;
      field(clear).addEventListener('change', () => {
        field(name).disabled = field(clear).checked;
        if (field(clear).checked) field(name).value = '';
      });
    }

    applyKind();
    applyTypes();
    applyVerify();

    // A view shows the profile as it is: the page says so, text fields are
    // read-only (they still take the focus, for their help) and the other
    // fields are off.
    if (form.dataset.op === 'View') {
      document.body.classList.add('viewmode');
      const note = document.createElement('p');
      note.className = 'viewnote';
      note.id = 'viewNote';
      note.setAttribute('role', 'note');
      note.textContent = 'You are viewing this connection: nothing here can be changed. ' +
        'To change it, choose Edit on the list, or Duplicate to make a copy of your own.';
      form.querySelector('.nameline').after(note);
      for (const el of form.querySelectorAll('input, select, textarea')) {
        if (el.type === 'hidden') continue;
        if (el.tagName === 'TEXTAREA' || /^(text|password|number|search|url|email|tel)$/.test(el.type)) el.readOnly = true;
        else el.disabled = true;
      }
    }

    // A new profile starts where its first value goes.
    if (form.dataset.op === 'New') {
      editor.show('host');
      field('Host').focus();
    }

    function check() {
      const lines = [];
      const empty = (label) => lines.push(`"${label}" field is empty.`);
      const port = (label, text) => {
        if (!isNumber(text)) lines.push(`"${label}" field have to be a number.`);
        else if (Number(text) === 0) lines.push(`"${label}" field must be <> 0.`);
      };
      if (!field('Host').value.trim()) empty('Host address');
      port('Host port', field('Port').value);
      if (field('typScreen').checked && !isNumber(field('autoDisplaySession').value)) {
        lines.push('"Autoconnect sessions" field have to be a number.');
      }
      if (field('typPrinter').checked && !field('PrinterLU').value.trim()) empty('Printer Device Name');
      if (field('Socks_Version').selectedIndex > 0) {
        if (!field('Socks_Host').value.trim()) empty('Socks host address');
        if (!field('Socks_Port').value.trim()) empty('Socks port');
        else port('Socks port', field('Socks_Port').value);
        if (field('Socks_Authentication').checked) {
          if (!field('Socks_UserId').value.trim()) empty('Autentication user ID');
          const kept = stored.socks && !field('ClearSocksPassword').checked;
          if (!field('Socks_Password').value && !kept) empty('Autentication user password');
        }
      }
      if (document.getElementById('OriginExternal').checked && !field('CharTableName').value) {
        empty('Character Table filename');
      }
      return lines;
    }

    document.getElementById('btnSave').addEventListener('click', () => {
      const lines = check();
      if (lines.length) {
        alert(`Check please the following errors:\n${lines.join('\n')}\n`);
        return;
      }
      field('rqType').value = field('rqSaveAction').value;
      editor.submit();
    });
    document.getElementById('btnRemove').addEventListener('click', () => {
      if (!confirm('This action destroys the selected connection.\nConfirm?')) return;
      field('rqType').value = 'Delete';
      editor.submit();
    });
  });
})();
