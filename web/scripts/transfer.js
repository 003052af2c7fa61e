// The file-transfer tool of the emulator widget: the settings dialog
// (<dialog id="ftsettings">, tabs "Transfers" and "Advanced", the transfer
// queue) and the progress dialog (<dialog id="ftprogress">).
//
// The server opens both. Sending, the chosen file is uploaded into the
// server's transfer slot (ftupload.cgi, 1 MiB pieces) before Start answers
// the dialog; receiving, the server tells when the file is ready
// ({t: 'ftDone', url, name}) and the page downloads it. Queue operations
// and Abort go to the server as {t: 'ft', op}. The server checks every
// value; the page only enables and hides what the host kind allows.
'use strict';
(function (root) {
  const TOOLS = root.NimbEmTools;
  if (!TOOLS) return;
  const { el, heading, buttons, errorLine, answerText, RESULT_OK, RESULT_CANCEL } = TOOLS.ui;
  const HOST_KINDS = ['VM/CMS', 'TSO', 'CICS'];
  const VM = 0, TSO = 1;
  const SEND_ONLY = 1, RECEIVE_ONLY = 2;

  let settings = null;   // the open settings dialog: {id, queue(msg), load(msg)}
  let progress = null;   // the open progress dialog: {id, show(msg)}
  const lastProgress = new Map();  // progress of dialogs not shown yet, by id

  function send(msg) {
    if (root.NimbEm) root.NimbEm.sendTool(Object.assign({t: 'ft'}, msg));
  }

  // "&Send" -> the text with its access key underlined, and the key.
  function caption(text) {
    const at = text.indexOf('&');
    if (at < 0) return {nodes: [text], key: ''};
    const key = text.charAt(at + 1);
    return {nodes: [text.slice(0, at), el('u', {text: key}), text.slice(at + 2)], key: key.toLowerCase()};
  }
  function accessButton(text, run, cls) {
    const c = caption(text);
    const b = el('button', {type: 'button', class: cls || ''}, c.nodes);
    if (c.key) b.accessKey = c.key;
    b.addEventListener('click', run);
    return b;
  }
  // A label with its control; the access key goes to the control.
  function labelled(text, control, cls) {
    const c = caption(text);
    if (c.key) control.accessKey = c.key;
    return el('label', {class: cls || ''}, [el('span', {}, c.nodes), control]);
  }
  function check(id, text, cls) {
    const input = el('input', {type: 'checkbox', id});
    const c = caption(text);
    if (c.key) input.accessKey = c.key;
    return {input, label: el('label', {class: 'check ' + (cls || '')}, [input, el('span', {}, c.nodes)])};
  }
  function radio(id, group, text) {
    const input = el('input', {type: 'radio', id, name: group});
    const c = caption(text);
    if (c.key) input.accessKey = c.key;
    return {input, label: el('label', {class: 'check'}, [input, el('span', {}, c.nodes)])};
  }
  function number(id, min, max, step) {
    return el('input', {type: 'number', id, min: String(min), max: String(max), step: String(step || 1),
                        class: 'ft-number'});
  }

  // ------------------------------------------------------------ settings

  function buildSettings(msg, box, current, finish) {
    box.id = 'ftsettings';
    heading(box, msg.title || 'File Transfer Settings');
    const control = root.NimbEm;
    const mode = Number(msg.mode) || 0;
    const slot = String(msg.slot || '');
    const chunk = Number(msg.chunk) || 1024 * 1024;
    const maxBytes = Number(msg.maxBytes) || 0;
    const c = {};  // the controls by id

    // Tabs.
    const tabTransfers = el('button', {type: 'button', role: 'tab', text: 'Transfers', class: 'ft-tab'});
    const tabAdvanced = el('button', {type: 'button', role: 'tab', text: 'Advanced', class: 'ft-tab'});
    const tabs = el('div', {class: 'ft-tabs', role: 'tablist', id: 'TabControl1'}, [tabTransfers, tabAdvanced]);
    const pnlTransfers = el('div', {class: 'ft-panel', id: 'pnlTransfers', role: 'tabpanel'});
    const pnlAdvanced = el('div', {class: 'ft-panel', id: 'pnlAdvanced', role: 'tabpanel'});
    function showTab(index) {
      pnlTransfers.hidden = index !== 0;
      pnlAdvanced.hidden = index === 0;
      tabTransfers.setAttribute('aria-selected', String(index === 0));
      tabAdvanced.setAttribute('aria-selected', String(index !== 0));
    }
    tabTransfers.addEventListener('click', () => showTab(0));
    tabAdvanced.addEventListener('click', () => showTab(1));

    // Page "Transfers".
    c.cbHostKind = el('select', {id: 'cbHostKind'}, HOST_KINDS.map((k, i) => el('option', {value: String(i), text: k})));
    const sendRadio = radio('rbSend', 'ftDirection', '&Send');
    const receive = radio('rbReceive', 'ftDirection', '&Receive');
    c.rbSend = sendRadio.input;
    c.rbReceive = receive.input;
    c.eHostFileName = el('input', {type: 'text', id: 'eHostFileName', maxLength: 255, autocomplete: 'off'});
    c.eLocalFileName = el('input', {type: 'text', id: 'eLocalFileName', maxLength: 255, autocomplete: 'off'});
    c.bOpenDlg = el('input', {type: 'file', id: 'bOpenDlg'});
    c.bOpenDlg.setAttribute('aria-label', 'Browse');
    const ascii = check('chAscii', 'Ascii');
    const crlf = check('chCrLf', 'CrLf');
    const append = check('chAppend', 'Append');
    c.chAscii = ascii.input;
    c.chCrLf = crlf.input;
    c.chAppend = append.input;
    const transfer = el('fieldset', {id: 'GroupBox2'}, [
      el('legend', {text: 'Transfer'}),
      labelled('&Host File Name:', c.eHostFileName),
      labelled('&PC File Name:', c.eLocalFileName, 'ft-pcfile'),
      el('div', {class: 'ft-browse'}, [c.bOpenDlg]),
      el('div', {class: 'ft-checks'}, [ascii.label, crlf.label, append.label]),
      el('p', {class: 'ft-note', id: 'ftCrLfNote',
               text: 'Ascii with CrLf: LF line ends go to the host as CR LF (a CR LF stays one); CR LF comes back as LF.'}),
    ]);
    c.chCrLf.setAttribute('aria-describedby', 'ftCrLfNote');
    c.lvFiles = el('table', {id: 'lvFiles', class: 'ft-queue', role: 'grid'});
    c.lvFiles.setAttribute('aria-label', 'Transfer queue');
    const queueHead = el('thead', {}, [el('tr', {}, ['', 'PC File', 'Dir', 'Host File'].map((t) => el('th', {text: t})))]);
    const queueBody = el('tbody');
    c.lvFiles.append(queueHead, queueBody);
    const queueBox = el('div', {class: 'ft-queue-box'}, [c.lvFiles]);
    c.bAdd = accessButton('&Add', () => queueOp('add'));
    c.bReplace = accessButton('&Replace', () => queueOp('replace'));
    c.bDelete = accessButton('&Delete', () => queueOp('delete'));
    c.bAdd.id = 'bAdd';
    c.bReplace.id = 'bReplace';
    c.bDelete.id = 'bDelete';
    pnlTransfers.append(
      el('div', {class: 'ft-row'}, [labelled('Host Kind:', c.cbHostKind), el('div', {class: 'ft-dir'}, [sendRadio.label, receive.label])]),
      transfer,
      queueBox,
      el('div', {class: 'ft-queue-buttons'}, [c.bAdd, c.bReplace, c.bDelete]));

    // Page "Advanced".
    c.eBlockSize = number('eBlockSize', 0, 32, 10);
    const blockLabel = labelled('&Block Size:', c.eBlockSize, 'ft-block');
    const rDefault = radio('rbDefault', 'ftRecfm', 'Default');
    const rFixed = radio('rbFixed', 'ftRecfm', 'Fixed:');
    const rVariable = radio('rbVariable', 'ftRecfm', 'Variable');
    const rUndefined = radio('rbUndefined', 'ftRecfm', 'Undefined');
    c.rbDefault = rDefault.input;
    c.rbFixed = rFixed.input;
    c.rbVariable = rVariable.input;
    c.rbUndefined = rUndefined.input;
    c.eFixed = number('eFixed', 0, 32767, 10);
    c.eFixed.setAttribute('aria-label', 'Record length');
    c.gbRecord = el('fieldset', {id: 'gbRecord'}, [el('legend', {text: 'Record'}), rDefault.label,
      el('div', {class: 'ft-fixed'}, [rFixed.label, c.eFixed]), rVariable.label, rUndefined.label]);
    c.udSpace = number('udSpace', 0, 32767);
    c.udIncrement = number('udIncrement', 0, 32767);
    const rBlocks = radio('rbBlocks', 'ftUnits', 'Blocks');
    const rTracks = radio('rbTracks', 'ftUnits', 'Tracks');
    const rCylinders = radio('rbCylinders', 'ftUnits', 'Cylinders');
    c.rbBlocks = rBlocks.input;
    c.rbTracks = rTracks.input;
    c.rbCylinders = rCylinders.input;
    c.gbSpaceAlloc = el('fieldset', {id: 'gbSpaceAlloc'}, [el('legend', {text: 'Space Allocation'}),
      labelled('&Space:', c.udSpace), labelled('&Increment:', c.udIncrement),
      el('div', {class: 'ft-units'}, [rBlocks.label, rTracks.label, rCylinders.label])]);
    c.eFtProgram = el('input', {type: 'text', id: 'eFtProgram', maxLength: 32, autocomplete: 'off'});
    c.eTimeout = number('eTimeout', 10, 240, 10);
    const program = el('fieldset', {id: 'GroupBox1'}, [el('legend', {text: 'Host Program'}),
      labelled('Transfer &Program Name:', c.eFtProgram), labelled('&Timeout', c.eTimeout)]);
    pnlAdvanced.append(blockLabel, el('div', {class: 'ft-groups'}, [c.gbRecord, c.gbSpaceAlloc]), program);

    // Bottom.
    const error = errorLine();
    const status = el('p', {class: 'ft-status', role: 'status'});
    c.bCancel = accessButton('&Cancel', () => { if (!busy) finish(RESULT_CANCEL); });
    c.bOk = accessButton('&Start', () => start(), 'default');
    c.bCancel.id = 'bCancel';
    c.bOk.id = 'bOk';
    box.append(tabs, pnlTransfers, pnlAdvanced, error, status, el('div', {class: 'nimbem-buttons'}, [c.bOk, c.bCancel]));
    for (const [id, node] of Object.entries(c)) current.fields[id] = node;

    // The host-kind rules.
    function hostKindChange() {
      const kind = Number(c.cbHostKind.value);
      c.gbRecord.disabled = kind !== VM && kind !== TSO;
      c.rbUndefined.disabled = kind === VM;
      c.gbSpaceAlloc.disabled = kind !== TSO;
      c.eBlockSize.disabled = kind !== TSO;
      blockLabel.classList.toggle('disabled', kind !== TSO);
      append.label.hidden = kind !== TSO;
    }
    c.cbHostKind.addEventListener('change', hostKindChange);

    // Sending takes a browser file; receiving names the download.
    function directionChange() {
      const sending = c.rbSend.checked;
      c.bOpenDlg.hidden = !sending;
      c.eLocalFileName.readOnly = sending;
      if (sending) {
        const file = c.bOpenDlg.files && c.bOpenDlg.files[0];
        c.eLocalFileName.value = file ? file.name : '';
      }
    }
    c.rbSend.addEventListener('change', directionChange);
    c.rbReceive.addEventListener('change', directionChange);
    c.bOpenDlg.addEventListener('change', directionChange);

    function load(values) {
      if (!values) return;
      for (const [id, value] of Object.entries(values)) {
        const node = c[id];
        if (!node || node === c.bOpenDlg) continue;
        if (node.type === 'checkbox' || node.type === 'radio') node.checked = !!value;
        else node.value = String(value);
      }
      if (mode === SEND_ONLY) c.rbSend.checked = true;
      if (mode === RECEIVE_ONLY) c.rbReceive.checked = true;
      c.rbReceive.disabled = mode === SEND_ONLY;
      c.rbSend.disabled = mode === RECEIVE_ONLY;
      hostKindChange();
      directionChange();
    }
    // What the controls hold, as the server reads it.
    function values() {
      const out = {};
      for (const id of ['cbHostKind', 'eHostFileName', 'eLocalFileName', 'eBlockSize', 'eFixed', 'udSpace',
                        'udIncrement', 'eFtProgram', 'eTimeout'])
        out[id] = c[id].value;
      for (const id of ['rbSend', 'rbReceive', 'chAscii', 'chCrLf', 'chAppend', 'rbDefault', 'rbFixed',
                        'rbVariable', 'rbUndefined', 'rbBlocks', 'rbTracks', 'rbCylinders'])
        out[id] = c[id].checked;
      return out;
    }

    // The queue.
    let selected = '';
    function select(name) {
      selected = name;
      for (const row of queueBody.rows) row.setAttribute('aria-selected', String(row.dataset.name === name));
    }
    function queueOp(op) {
      if (busy) return;
      showError('');
      if ((op === 'replace' || op === 'delete') && !selected) return;
      const msg = {op};
      if (op !== 'add') msg.name = selected;
      if (op === 'add' || op === 'replace') msg.controls = values();
      send(msg);
    }
    function showQueue(m) {
      if (m.lines) {
        queueBody.replaceChildren(...m.lines.map((line) => {
          const row = el('tr', {'data-name': String(line.name), class: line.damaged ? 'damaged' : ''},
                         [line.name, line.pc, line.dir, line.host].map((t) => el('td', {text: String(t || '')})));
          row.addEventListener('click', () => select(String(line.name)));
          row.addEventListener('dblclick', () => {
            select(String(line.name));
            send({op: 'load', name: String(line.name)});
          });
          return row;
        }));
        if (![...queueBody.rows].some((r) => r.dataset.name === selected)) selected = '';
        select(selected);
      }
      if (m.message) showError(m.message, m.field);
    }

    let busy = false;
    function showError(text, field) {
      error.textContent = String(text || '');
      error.hidden = !text;
      for (const node of Object.values(c)) if (node.removeAttribute) node.removeAttribute('aria-invalid');
      if (text && field && c[field]) {
        c[field].setAttribute('aria-invalid', 'true');
        c[field].focus();
      }
    }
    function setBusy(on, text) {
      busy = on;
      c.bOk.disabled = on;
      c.bCancel.disabled = on;
      status.textContent = text || '';
    }

    async function upload(file) {
      for (let offset = 0; offset < file.size; offset += chunk) {
        const part = file.slice(offset, Math.min(file.size, offset + chunk));
        const url = 'ftupload.cgi?CnxId=' + encodeURIComponent(control.ID) + '&Slot=' +
                    encodeURIComponent(slot) + '&Offset=' + offset;
        const response = await fetch(url, {method: 'POST', body: part, credentials: 'same-origin',
                                           headers: {'Content-Type': 'application/octet-stream'}});
        if (!response.ok) throw new Error((await answerText(response)) || response.statusText);
        setBusy(true, 'Uploading ' + file.name + ': ' +
                Math.floor((Math.min(file.size, offset + chunk) * 100) / file.size) + '%');
      }
    }
    let uploaded = null;
    async function start() {
      if (busy) return;
      showError('');
      const out = values();
      if (c.rbSend.checked) {
        const file = c.bOpenDlg.files && c.bOpenDlg.files[0];
        if (!file) return showError('Choose the file to send', 'bOpenDlg');
        if (maxBytes && file.size > maxBytes)
          return showError('The file is larger than the transfer limit (' + maxBytes + ' bytes)', 'bOpenDlg');
        out.eLocalFileName = file.name;
        out.size = file.size;
        if (uploaded !== file) {
          setBusy(true, 'Uploading ' + file.name + '...');
          try {
            await upload(file);
            uploaded = file;
          } catch (e) {
            setBusy(false);
            return showError('The upload failed: ' + (e && e.message), 'bOpenDlg');
          }
        }
        setBusy(false);
      }
      out.slot = slot;
      finish(RESULT_OK, out);
    }

    box.addEventListener('keydown', (ev) => {
      if (ev.key === 'Enter' && ev.target && ev.target.tagName === 'INPUT' && ev.target.type !== 'file') {
        ev.preventDefault();
        start();
      }
    });

    // The server answers Start by closing the dialog, or by naming the
    // control it refuses (the dialog stays).
    current.staysOpen = true;
    load(msg.controls);
    showTab(0);
    settings = {id: msg.id, queue: showQueue, load: (m) => load(m.controls)};
    box.addEventListener('close', () => { if (settings && settings.id === msg.id) settings = null; });
    send({op: 'list'});
    setTimeout(() => (c.rbSend.checked ? c.bOpenDlg : c.eHostFileName).focus(), 0);
  }

  // ------------------------------------------------------------ progress

  function buildProgress(msg, box, current, finish) {
    box.id = 'ftprogress';
    heading(box, msg.title || ' ');
    box.querySelector('h2').setAttribute('aria-label', 'File transfer');
    const lblMsg = el('p', {id: 'lblMsg', class: 'ft-message', role: 'status', text: msg.text || ''});
    const partial = el('p', {class: 'ft-partial', hidden: true});
    let ended = false;
    const bAbort = accessButton('&Abort', () => {
      if (ended) finish(RESULT_CANCEL);
      else send({op: 'abort'});
    }, 'default');
    bAbort.id = 'bAbort';
    box.append(lblMsg, partial, el('div', {class: 'nimbem-buttons'}, [bAbort]));
    function show(m) {
      lblMsg.textContent = String(m.text || '');
      if (m.end && !ended) {
        ended = true;
        bAbort.replaceChildren('Close');
        bAbort.accessKey = '';
      }
      if (m.partial && m.partial.url) {
        const link = el('a', {href: String(m.partial.url), download: String(m.partial.name || 'file.partial'),
                              text: 'Download partial file (' + Number(m.partial.bytes || 0) + ' bytes)'});
        link.addEventListener('click', () => setTimeout(() => { partial.hidden = true; }, 0));
        partial.replaceChildren(link);
        partial.hidden = false;
      }
    }
    progress = {id: msg.id, show};
    if (lastProgress.has(msg.id)) show(lastProgress.get(msg.id));
    lastProgress.clear();
    box.addEventListener('close', () => { if (progress && progress.id === msg.id) progress = null; });
    setTimeout(() => bAbort.focus(), 0);
  }

  // ------------------------------------------------------------ messages

  function download(url, name) {
    const a = el('a', {href: String(url), download: String(name || 'download').replace(/[\\/]/g, '_')});
    a.hidden = true;
    document.body.append(a);
    a.click();
    a.remove();
  }

  TOOLS.dialogs.ftsettings = buildSettings;
  TOOLS.dialogs.ftprogress = buildProgress;
  TOOLS.messages.ftProgress = (msg) => {
    if (progress && progress.id === msg.id) progress.show(msg);
    else lastProgress.set(msg.id, msg);
  };
  TOOLS.messages.ftDone = (msg) => download(msg.url, msg.name);
  TOOLS.messages.ftQueue = (msg) => { if (settings && settings.id === msg.id) settings.queue(msg); };
  TOOLS.messages.ftLoad = (msg) => { if (settings && settings.id === msg.id) settings.load(msg); };
})(window);
