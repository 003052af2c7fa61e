// The macros tool of the emulator widget: the macro manager dialog
// (<dialog id="macros">: the list of stored macros, Delete, Rename with the
// new name, Close, and the File menu with Rename, Delete, Export and Import),
// the "Saving a new macro" prompt and the password prompt of a playing macro.
// List, rename and delete go to the server over the widget channel
// ({t: 'macro', op}); export is a download of macroexport.cgi and import an
// upload to macroimport.cgi, both of the page's connection (NimbEm.ID).
'use strict';
(function (root) {
  const TOOLS = root.NimbEmTools;
  if (!TOOLS) return;
  const { el, heading, buttons, errorLine, RESULT_OK, RESULT_CANCEL } = TOOLS.ui;
  const MAX_IMPORT = 1024 * 1024;
  const TEXT = {
    noSelection: 'One macro must be selected.',
    confirm: 'Are you sure?',
    importError: 'Error importing macro file.',
  };

  // The manager that is open, if any: {setNames, showError}.
  let manager = null;

  // "&File" -> a button "File" with the access key F (underlined).
  function accessButton(caption, run, cls) {
    const at = caption.indexOf('&');
    const key = at >= 0 ? caption.charAt(at + 1) : '';
    const b = el('button', {type: 'button', class: cls || ''});
    if (at >= 0) {
      b.append(caption.slice(0, at), el('u', {text: key}), caption.slice(at + 2));
      b.accessKey = key.toLowerCase();
    } else {
      b.textContent = caption;
    }
    b.addEventListener('click', run);
    return b;
  }

  // A question or a message inside the manager, with its own buttons; the
  // rest of the dialog waits while it shows.
  function inlineAsk(box, text, answers) {
    return new Promise((resolve) => {
      const panel = el('div', {class: 'macros-ask', role: 'alertdialog', 'aria-modal': 'true'});
      const p = el('p', {text});
      const id = 'macros-ask-' + Math.random().toString(36).slice(2);
      p.id = id;
      panel.setAttribute('aria-labelledby', id);
      const row = el('div', {class: 'nimbem-buttons'});
      for (const [caption, value] of answers) {
        row.append(accessButton(caption, () => {
          panel.remove();
          box.classList.remove('asking');
          resolve(value);
        }));
      }
      panel.append(p, row);
      box.classList.add('asking');
      box.append(panel);
      const first = row.querySelector('button');
      if (first) first.focus();
    });
  }

  function buildManager(msg, box, current, finish) {
    box.id = 'macros';
    heading(box, msg.title || 'Macros');
    const control = root.NimbEm;
    let busy = false;

    // The File menu.
    const menu = el('div', {class: 'macros-menu', role: 'menu', hidden: true});
    const fileButton = accessButton('&File', () => {
      menu.hidden = !menu.hidden;
      fileButton.setAttribute('aria-expanded', String(!menu.hidden));
      if (!menu.hidden) menu.querySelector('button').focus();
    }, 'macros-file');
    fileButton.setAttribute('aria-haspopup', 'menu');
    fileButton.setAttribute('aria-expanded', 'false');
    const item = (caption, run) => {
      const b = accessButton(caption, () => { menu.hidden = true; run(); });
      b.setAttribute('role', 'menuitem');
      return b;
    };
    const fileInput = el('input', {type: 'file', accept: '.zbm', hidden: true});
    menu.append(item('Rename', () => rename()), item('Delete', () => remove()),
                el('hr', {role: 'separator'}), item('&Export', () => exportMacro()),
                item('&Import', () => fileInput.click()));
    menu.addEventListener('keydown', (ev) => {
      if (ev.key === 'Escape') { ev.stopPropagation(); ev.preventDefault(); menu.hidden = true; fileButton.focus(); }
    });
    const toolbar = el('div', {class: 'macros-toolbar', role: 'toolbar'}, [fileButton, menu]);

    const listId = 'macros-list-' + Math.random().toString(36).slice(2);
    const caption = el('div', {class: 'macros-panel', text: '  Macro name'});
    caption.id = listId + '-label';
    const list = el('select', {class: 'macros-list', size: 12});
    list.id = listId;
    list.setAttribute('aria-labelledby', caption.id);
    const nameBox = el('input', {type: 'text', class: 'macros-name', maxLength: 31, autocomplete: 'off'});
    nameBox.setAttribute('aria-label', 'New macro name');
    const error = errorLine();
    const bottom = el('div', {class: 'macros-bottom'}, [
      accessButton('&Delete', () => remove()),
      accessButton('&Rename', () => rename()),
      nameBox,
      accessButton('&Close', () => finish(RESULT_OK), 'default'),
    ]);
    box.append(toolbar, caption, list, bottom, error, fileInput);

    function setNames(names, currentName) {
      const keep = list.value;
      list.replaceChildren(...(names || []).map((n) => el('option', {value: String(n), text: String(n)})));
      const pick = [keep, currentName].find((n) => n && (names || []).includes(n));
      list.value = pick === undefined ? '' : pick;
      if (list.selectedIndex < 0) list.selectedIndex = -1;
    }
    // A refused rename: the message with its OK button, the list as it was.
    async function showError(text) {
      error.textContent = '';
      error.hidden = true;
      if (!text) return;
      busy = true;
      await inlineAsk(box, String(text), [['OK', true]]);
      busy = false;
      nameBox.focus();
    }
    function selected() { return list.selectedIndex >= 0 ? list.value : ''; }

    async function rename() {
      const from = selected();
      const to = nameBox.value;
      if (!from || to === '' || busy) return;
      showError('');
      TOOLS.sendMacro({op: 'rename', from, to});
    }
    async function remove() {
      const name = selected();
      if (!name || busy) return;
      busy = true;
      const yes = await inlineAsk(box, TEXT.confirm, [['&Yes', true], ['&No', false]]);
      busy = false;
      if (yes) TOOLS.sendMacro({op: 'delete', name});
      list.focus();
    }
    async function exportMacro() {
      const name = selected();
      if (!name) {
        busy = true;
        await inlineAsk(box, TEXT.noSelection, [['OK', true]]);
        busy = false;
        return;
      }
      const a = el('a', {href: 'macroexport.cgi?CnxId=' + encodeURIComponent(control.ID)
        + '&Name=' + encodeURIComponent(name), download: name + '.zbm', hidden: true});
      box.append(a);
      a.click();
      a.remove();
    }
    fileInput.addEventListener('change', async () => {
      const file = fileInput.files && fileInput.files[0];
      fileInput.value = '';
      if (!file) return;
      const base = file.name.replace(/\.[^.]*$/, '');
      let ok = false;
      if (file.size <= MAX_IMPORT) {
        try {
          const answer = await fetch('macroimport.cgi?CnxId=' + encodeURIComponent(control.ID)
            + '&Name=' + encodeURIComponent(base), {method: 'POST', body: file,
            headers: {'Content-Type': 'application/octet-stream'}});
          ok = answer.ok;
        } catch (e) {
          ok = false;
        }
      }
      if (!ok) {
        busy = true;
        await inlineAsk(box, TEXT.importError, [['OK', true]]);
        busy = false;
      }
      TOOLS.sendMacro({op: 'list'});
    });
    list.addEventListener('keydown', (ev) => {
      if (ev.key === 'Delete') { ev.preventDefault(); remove(); }
    });
    nameBox.addEventListener('keydown', (ev) => {
      if (ev.key === 'Enter') { ev.preventDefault(); rename(); }
    });

    setNames(msg.names, msg.current);
    manager = {setNames, showError, box};
    const done = () => { if (manager && manager.box === box) manager = null; };
    box.addEventListener('close', done);
    const observer = new MutationObserver(() => { if (!box.isConnected) { done(); observer.disconnect(); } });
    if (box.parentNode) observer.observe(box.parentNode, {childList: true});
    else setTimeout(() => box.parentNode && observer.observe(box.parentNode, {childList: true}), 0);
    setTimeout(() => list.focus(), 0);
  }

  function buildNamePrompt(msg, box, current, finish) {
    heading(box, msg.title || 'Saving a new macro');
    const input = el('input', {type: 'text', value: msg.value || '', maxLength: 31, autocomplete: 'off'});
    current.fields.value = input;
    const form = el('form', {method: 'dialog'}, [
      el('label', {}, [el('span', {text: msg.prompt || 'Macro name: '}), input]), errorLine(),
      buttons([['OK', () => finish(RESULT_OK, input.value), true], ['Cancel', () => finish(RESULT_CANCEL)]])]);
    form.addEventListener('submit', (ev) => { ev.preventDefault(); finish(RESULT_OK, input.value); });
    box.append(form);
    setTimeout(() => input.focus(), 0);
  }

  // The value goes to the server once, in the answer; the box is emptied
  // when the dialog ends.
  function buildPassword(msg, box, current, finish) {
    heading(box, msg.title || 'Password');
    const input = el('input', {type: 'password', value: '', autocomplete: 'off'});
    current.fields.value = input;
    const answer = (result) => {
      const value = result === RESULT_OK ? input.value : undefined;
      input.value = '';
      finish(result, value);
    };
    const form = el('form', {method: 'dialog'}, [
      el('label', {}, [el('span', {text: msg.prompt || 'Password: '}), input]), errorLine(),
      buttons([['OK', () => answer(RESULT_OK), true], ['Cancel', () => answer(RESULT_CANCEL)]])]);
    form.addEventListener('submit', (ev) => { ev.preventDefault(); answer(RESULT_OK); });
    box.append(form);
    setTimeout(() => input.focus(), 0);
  }

  TOOLS.sendMacro = (fields) => {
    if (root.NimbEm) root.NimbEm.sendTool(Object.assign({t: 'macro'}, fields));
  };
  TOOLS.dialogs.macros = buildManager;
  TOOLS.dialogs.macroname = buildNamePrompt;
  TOOLS.dialogs.macropassword = buildPassword;
  TOOLS.messages.macro = (msg, control) => {
    if (msg.op !== 'list') return;
    if (typeof msg.macroList === 'string' && control && control.state) control.state.macroList = msg.macroList;
    if (!manager) return;
    manager.setNames(Array.isArray(msg.names) ? msg.names.map(String) : [], String(msg.current || ''));
    manager.showError(msg.error ? String(msg.error) : '');
  };
})(window);
