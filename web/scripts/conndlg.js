// The "Defined connections" group of the connection settings dialog: the
// user's stored connections of the session's kind in a list, and "Save As",
// "Rename" and "Delete". Choosing a connection fills the dialog from the
// fields the server sent with it (never a password: an empty password box
// keeps the chosen connection's). The three buttons ask for a name or a
// confirmation in a small dialog of their own, send a "conndlg" message and
// show the list the server answers with, or its refusal. Delete's question
// says when sessions opened from that connection are running.
// The dialog hands back (field "version") the version of the stored
// connection its fields were filled from: a store the server refuses
// because that connection was changed in another window or session since
// comes back "reloaded", and the dialog is filled from it as it is now.
// Until a connection fills the dialog, it shows the session's own settings
// (field "basis" "session"): a store over the session's connection then
// takes only the fields the user changed.
'use strict';
(function (root) {
  const TOOLS = root.NimbEmTools;
  if (!TOOLS) return;
  const {el, heading, buttons} = TOOLS.ui;

  let active = null;  // the group of the open dialog: {id, reply(msg)}

  function send(fields) {
    if (root.NimbEm) root.NimbEm.sendTool(Object.assign({t: 'conndlg'}, fields));
  }
  function sameName(a, b) { return String(a).toUpperCase() === String(b).toUpperCase(); }

  // A small modal dialog inside box; resolves with what close() is given.
  function subDialog(box, title, build, kind = 'cnxprompt') {
    return new Promise((resolve) => {
      const sub = el('dialog', {class: 'nimbem-dialog nimbem-dlg-' + kind});
      heading(sub, title);
      const close = (value) => { sub.close(); sub.remove(); resolve(value); };
      sub.addEventListener('cancel', (ev) => { ev.preventDefault(); close(null); });
      build(sub, close);
      box.append(sub);
      sub.showModal();
    });
  }
  function askName(box, title, value) {
    return subDialog(box, title, (sub, close) => {
      const input = el('input', {type: 'text', value: value || '', maxLength: 64, name: 'cnxname'});
      const form = el('form', {method: 'dialog'}, [
        el('label', {}, [el('span', {text: 'Enter connection name:'}), input]),
        buttons([['OK', () => close(input.value), true], ['Cancel', () => close(null)]])]);
      form.addEventListener('submit', (ev) => { ev.preventDefault(); close(input.value); });
      sub.append(form);
      setTimeout(() => { input.focus(); input.select(); }, 0);
    });
  }
  function tell(box, title, text) {
    return subDialog(box, title, (sub, close) => {
      sub.append(el('p', {text}), buttons([['OK', () => close(true), true]]));
    }, 'cnxmessage');
  }
  function confirmYes(box, title, text) {
    return subDialog(box, title, (sub, close) => {
      sub.append(el('p', {text}), buttons([['Yes', () => close(true), true], ['No', () => close(false)]]));
    }, 'cnxmessage');
  }

  // The question before a delete; it names the sessions of this browser
  // opened from that connection, which stay open (and listed on the start
  // page) until they are closed.
  function deleteQuestion(name, profiles) {
    const p = profiles.find((x) => x.name === name);
    const n = p && Number(p.sessions) > 0 ? Number(p.sessions) : 0;
    const ask = 'Do you wish to delete the connection?';
    if (!n) return ask;
    const running = n === 1 ? 'a running session; it stays' : n + ' running sessions; they stay';
    return 'The connection "' + name + '" has ' + running + ' open until you close ' +
           (n === 1 ? 'it' : 'them') + '. ' + ask;
  }

  TOOLS.connectionProfiles = function (msg, form, current, dialog) {
    let profiles = msg.profiles.slice();
    const list = el('select', {name: 'profile', 'aria-label': 'Defined connections'});
    current.fields.profile = list;
    const version = el('input', {type: 'hidden', name: 'version', value: String(msg.version || '')});
    current.fields.version = version;
    const basis = el('input', {type: 'hidden', name: 'basis', value: String(msg.basis || '')});
    current.fields.basis = basis;
    const bSave = el('button', {type: 'button', text: 'Save As'});
    const bRename = el('button', {type: 'button', text: 'Rename'});
    const bDelete = el('button', {type: 'button', text: 'Delete'});
    const set = el('fieldset', {class: 'nimbem-cnxprofiles'}, [
      el('legend', {text: 'Defined connections'}),
      el('div', {class: 'nimbem-cnxrow'}, [list, bSave, bRename, bDelete]), version, basis]);
    form.insertBefore(set, form.querySelector('.nimbem-dialog-error'));
    const box = () => current.box;

    let chosen = '';  // the connection the dialog shows
    function fillList(selected) {
      chosen = profiles.some((p) => p.name === selected) ? selected : '';
      list.replaceChildren(el('option', {value: '', text: ''}),
                           ...profiles.map((p) => el('option', {value: p.name, text: p.name})));
      list.value = profiles.some((p) => p.name === selected) ? selected : '';
      const none = list.value === '';
      bRename.disabled = none;
      bDelete.disabled = none;
    }
    function fill(name) {
      const p = profiles.find((x) => x.name === name);
      if (!p) return;
      version.value = String(p.version || '');
      basis.value = '';
      for (const [key, value] of Object.entries(p.fields || {})) {
        if (key === 'userid') continue;
        const input = current.fields[key];
        if (!input) continue;
        if (input.type === 'checkbox') input.checked = !!value;
        else input.value = String(value);
      }
      dialog.setSecurity(String((p.fields || {}).userid || ''), !!p.passwordSet);
    }
    fillList(msg.selected || '');
    // Another connection chosen: the settings shown are kept under the one
    // chosen before (a refused value keeps that one chosen), then the new
    // one fills the dialog.
    list.addEventListener('change', async () => {
      const next = list.value;
      if (chosen) {
        const answer = await request({op: 'save', name: chosen, values: dialog.values()});
        if (answer.error) {
          const before = chosen;
          fillList(chosen);
          if (answer.reloaded) fill(before);
          if (!answer.field) await tell(box(), 'Saving connection', answer.error);
          return;
        }
      }
      fill(next);
      fillList(next);
    });

    // One request at a time; the answer comes as a "conndlg" message.
    let waiting = null;
    function request(fields) {
      return new Promise((resolve) => {
        for (const b of [bSave, bRename, bDelete]) b.disabled = true;
        waiting = resolve;
        send(Object.assign({id: current.id}, fields));
      });
    }
    active = {
      id: current.id,
      reply(answer) {
        profiles = Array.isArray(answer.profiles) ? answer.profiles : profiles;
        if (answer.op === 'ok') {
          // OK's store was refused (the dialog shows why): the list as it
          // is now, and the chosen connection anew when it changed elsewhere.
          fillList(answer.selected || '');
          if (answer.reloaded) fill(answer.selected || '');
          return;
        }
        bSave.disabled = false;
        const done = waiting;
        waiting = null;
        if (done) done(answer);
      },
    };

    bSave.addEventListener('click', async () => {
      const name = await askName(box(), 'Save connection parameters', '');
      if (name === null) return;
      if (name.trim() !== '' && profiles.some((p) => sameName(p.name, name.trim()))) {
        await tell(box(), 'Saving connection', 'The specified connection already exists!');
        return;
      }
      const answer = await request({op: 'saveAs', name, base: list.value, values: dialog.values()});
      fillList(answer.error ? list.value : answer.selected);
      // The fields shown are the new connection's now.
      const made = !answer.error && profiles.find((p) => p.name === answer.selected);
      if (made) version.value = String(made.version || '');
      if (answer.error && !answer.field) await tell(box(), 'Saving connection', answer.error);
    });
    bRename.addEventListener('click', async () => {
      const from = list.value;
      if (!from) return;
      let name = from;
      for (;;) {
        name = await askName(box(), 'Rename connection', name);
        if (name === null || name.trim() === '' || sameName(name.trim(), from)) return;
        const answer = await request({op: 'rename', from, to: name});
        fillList(answer.error ? from : answer.selected);
        if (!answer.error) return;
        await tell(box(), 'Renaming connection', answer.error);
        if (answer.error !== 'The connection name already exists!') return;
      }
    });
    bDelete.addEventListener('click', async () => {
      const name = list.value;
      if (!name) return;
      if (!await confirmYes(box(), 'Deleting connection', deleteQuestion(name, profiles))) return;
      const answer = await request({op: 'delete', name});
      if (answer.error) {
        fillList(name);
        await tell(box(), 'Deleting connection', answer.error);
        return;
      }
      // The first one left is chosen and fills the dialog.
      const next = profiles.length ? profiles[0].name : '';
      fillList(next);
      fill(next);
    });
  };

  TOOLS.messages.conndlg = (msg) => {
    if (active && active.id === msg.id) active.reply(msg);
  };
})(typeof window !== 'undefined' ? window : globalThis);
