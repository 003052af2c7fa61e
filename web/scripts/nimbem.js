// The emulator widget and its script object.
//
// The terminal is drawn by zebsrv: this script only paints the display list
// the server sends over the WebSocket /ws/emulator, shows the caret, the
// selection, the status line and the dialogs the server asks for, and sends
// the keys, the mouse, the clipboard text and the dialog answers back. It has
// no page logic: the page scripts use the object `NimbEm` (also
// `mainPanel.control`), whose members are the emulator control's by name.
//
// Messages are JSON objects with their type in `t` (protocol version 1).
// Cell ops use 0-based view rows and columns; every length is in CSS pixels.
// Fields this script reads beyond the message list:
//   state.actions    {actCopy, actPaste, actChChar, actSaveEbcdicTable,
//                     actConnectionsSettings, actConnect: Booleans (enabled),
//                     connectCaption: text}
//   state.inhibit    optional Boolean; without it, a text in status panel 1
//   dialog kinds     "connecting" {title, text}; "message" {title, text};
//                    "input" {title, prompt, value}; "chartable" {chars: the
//                    texts of bytes 32.. (240 cells, empty ones "")};
//                    "connection" {title, groups: [{caption, fields: [{name,
//                    label, type: text|number|check|select|combo|password,
//                    value, options, max, upper, hidden}]}], security:
//                    {userid, passwordSet}, profiles: [{name, fields,
//                    passwordSet, version}], selected, version, basis};
//                    "security" {userid, passwordSet}
//   answer value     input: the text; chartable: the byte; connection:
//                    {name: value, ..., userid, password} (an empty
//                    password keeps the stored one); security: {userid, password}
//   call m           the members' names, and for the context menu the
//                    actions "actChChar", "actSaveEbcdicTable",
//                    "actConnectionsSettings"
//
// In node (the unit tests) only the key tables and the modifier tracker are
// exported; the widget starts only in a page.
'use strict';
(function (root) {
  // ------------------------------------------------------------ key tables

  // The code -> scan code table, the modifier bits and their tracker, and
  // the Num Lock rule (scripts/scancodes.js, loaded before this script in a
  // page).
  const {SCAN_CODES, KEYCODE_CODES, MOD, MOD_OF_CODE, codeOf, scanCodeOf, ModifierTracker, numLockOf} =
      root.ZebScanCodes || require('./scancodes.js');

  const NUMLOCK_ANY = 2;
  // Whether (sc, bits, nl) is in the key set [[sc, bits, nl (0, 1, or 2: any)], ...].
  function inKeySet(keys, sc, bits, nl) {
    for (const k of keys)
      if (k[0] === sc && k[1] === bits && (k[2] === NUMLOCK_ANY || k[2] === nl)) return true;
    return false;
  }

  // Whether a key-up is that of a modifier key the key set maps: its release
  // may fire, so the browser must not act on it.
  function mappedModifierUp(keys, sc) {
    return MOD_SCANS.has(sc) && keys.some((k) => k[0] === sc);
  }
  const MOD_SCANS = new Set(Object.keys(MOD_OF_CODE).map((code) => SCAN_CODES[code]));

  // What keydown does with an event: {sc, bits, nl, send, swallow, ch}.
  // Composing and dead keys belong to the text box. Every other key with a
  // scan code is sent. A key in the key set is the server's (swallowed, no
  // character); a key that makes a character without Ctrl, Alt or Meta (or
  // with AltGraph) is typed by the server (swallowed, with the character);
  // any other key keeps its default in the browser (shortcuts, copy, paste,
  // Tab) and the server only learns of it.
  function keyDownPlan(ev, bits, nl, keys) {
    const sc = scanCodeOf(ev);
    const plan = {sc, bits, nl, send: sc !== 0, swallow: false, ch: undefined};
    if (ev.isComposing || ev.key === 'Dead' || ev.keyCode === 229) {
      plan.send = false;
      return plan;
    }
    if (sc !== 0 && inKeySet(keys, sc, bits, nl)) {
      plan.swallow = true;
      return plan;
    }
    const altGraph = typeof ev.getModifierState === 'function' && ev.getModifierState('AltGraph');
    if (typeof ev.key === 'string' && [...ev.key].length === 1 &&
        (altGraph || (!ev.ctrlKey && !ev.altKey && !ev.metaKey))) {
      plan.ch = ev.key;
      plan.swallow = true;
    }
    return plan;
  }

  // The combinations of a key set that a browser tab never receives (the
  // browser acts on them first): "Ctrl+W", "Ctrl+Shift+N", ...
  const TAB_KEYS = [
    // [scan code, name, without Shift, with Shift]
    [17, 'W', true, true], [20, 'T', true, true], [49, 'N', true, true], [16, 'Q', false, true],
    [15, 'Tab', true, true], [256 + 73, 'PageUp', true, false], [256 + 81, 'PageDown', true, false],
  ];
  function tabBlockedKeys(keys) {
    const out = [];
    const ctrl = MOD.LCtrl | MOD.RCtrl, shift = MOD.LShift | MOD.RShift, alt = MOD.LAlt | MOD.RAlt;
    for (const k of keys) {
      const bits = k[1];
      if (!(bits & ctrl) || (bits & alt)) continue;
      const hit = TAB_KEYS.find((t) => t[0] === k[0] && ((bits & shift) ? t[3] : t[2]));
      if (!hit) continue;
      const name = 'Ctrl+' + ((bits & shift) ? 'Shift+' : '') + hit[1];
      if (!out.includes(name)) out.push(name);
    }
    return out;
  }

  const exported = {SCAN_CODES, KEYCODE_CODES, MOD, codeOf, scanCodeOf, ModifierTracker, numLockOf, inKeySet,
                    mappedModifierUp, keyDownPlan, tabBlockedKeys};
  if (typeof module === 'object' && module && module.exports) module.exports = exported;
  if (typeof document === 'undefined') return;

  // ---------------------------------------------------------------- widget

  const PROTOCOL = 1;
  const STATUS_HEIGHT = 22;
  const STATUS_WIDTHS = [80, 80, 60, 50, 50];
  // What a keyboard lock shown in status panel 1 waits for (its tooltip).
  const AID_NAMES = {ATTN: 'Attn', SYSREQ: 'System Request', ENTER: 'Enter', CLEAR: 'Clear', HELP: 'Help',
                     PRINT: 'Print', PAGEUP: 'Roll Down', PAGEDOWN: 'Roll Up', PA1: 'PA1', PA2: 'PA2', PA3: 'PA3'};
  function aidName(aid) {
    const name = String(aid || '').toUpperCase();
    const pf = /^PF0?(\d+)$/.exec(name);
    if (pf) return 'PF' + pf[1];
    return Object.prototype.hasOwnProperty.call(AID_NAMES, name) ? AID_NAMES[name] : '';
  }
  function lockExplained(text, aid) {
    const t = String(text || '').trim();
    if (!t) return '';
    if (t === 'X-SYSTEM') {
      return 'X-SYSTEM: the keyboard waits for the host to answer ' + (aid ? aid : 'the key sent') +
             '; it unlocks when the host sends its answer.';
    }
    if (t === 'X-WAIT') return 'X-WAIT: the host keeps the keyboard locked while it works; it unlocks when the host is done.';
    if (/^X-LOCK/.test(t)) return t + ': an operator error, the message line says which. Reset unlocks the keyboard.';
    if (/^X /.test(t)) return t + ': a keying error. Reset unlocks the keyboard.';
    return t + ': the keyboard is locked.';
  }
  const CARET_BLINK_MS = 530;
  const TEXT_BLINK_MS = 600;
  const BACKOFF_FIRST_MS = 250;
  const BACKOFF_MAX_MS = 5000;
  const NOTICE_MS = 6000;
  const TAB_NOTICE_MS = 20000;

  // Whether the page runs in an app window (chromium --app=URL), where the
  // browser leaves Ctrl+W and the like to the page; a tab shows its location bar.
  function inAppWindow() {
    const modes = ['standalone', 'minimal-ui', 'fullscreen', 'window-controls-overlay'];
    if (modes.some((m) => matchMedia('(display-mode: ' + m + ')').matches)) return true;
    return !!window.locationbar && window.locationbar.visible === false;
  }
  const EVENTS = ['Activate', 'Click', 'Create', 'DblClick', 'Destroy', 'Deactivate', 'KeyPress',
                  'Paint', 'Connect', 'Disconnect'];
  const BORDER_STYLES = ['afbNone', 'afbSingle', 'afbSunken', 'afbRaised'];

  const {css} = root.NimbemPaint;
  function el(tag, props, children) {
    const e = document.createElement(tag);
    if (props) for (const [k, v] of Object.entries(props)) {
      if (k === 'text') e.textContent = v;
      else if (k === 'class') e.className = v;
      else if (k.startsWith('aria-') || k.startsWith('data-') || k === 'role') e.setAttribute(k, v);
      else e[k] = v;
    }
    if (children) for (const c of children) if (c) e.append(c);
    return e;
  }
  // The text of a server's answer as a user reads it (scripts/answers.js).
  function answerText(response) { return root.ZebAnswers.text(response); }
  // "&Connect" -> "Connect".
  function plainCaption(text) { return String(text || '').replace(/&(.)/g, '$1'); }

  class NimbEmWeb extends EventTarget {
    constructor(panel) {
      super();
      this.panel = panel;
      this.lastError = '';
      this.props = {AutoScroll: false, AutoSize: false, AxBorderStyle: 0, ID: '', CnxName: '',
                    ScrStyle: '', KbdMap: '', CnxXmlLocation: '', ScrXmlLocation: '',
                    KbdXmlLocation: ''};
      this.state = {connected: false, connecting: false, hex: false, insert: false, caption: '',
                    actions: {}, features: {macros: false, transfer: false, print: false},
                    macroList: '', cnxXml: '', scrXml: '', kbdXml: ''};
      for (const name of EVENTS) this['On' + name] = null;
      this.bag = readBag(panel);
      for (const [name, value] of this.bag)
        if (Object.prototype.hasOwnProperty.call(this.props, name)) this.props[name] = value;
      this.applyBorder();
      this.ready = new Promise((resolve) => { this.resolveReady = resolve; });
      this.calls = new Map();
      this.nextId = 1;
      this.view = new TWidgetView(this);
      this.link = new TWidgetLink(this);
    }

    // -- members of the emulator control, in the type library's order
    get AutoScroll() { return this.props.AutoScroll; }
    set AutoScroll(v) { this.props.AutoScroll = !!v; this.view.screen.classList.toggle('autoscroll', !!v); }
    get AutoSize() { return this.props.AutoSize; }
    set AutoSize(v) { this.props.AutoSize = !!v; }
    get AxBorderStyle() { return this.props.AxBorderStyle; }
    set AxBorderStyle(v) { this.props.AxBorderStyle = Number(v) || 0; this.applyBorder(); }
    UiActivate() { this.view.focus(); return Promise.resolve(); }
    // A message for one of the form's tools ("macro", "ft").
    sendTool(msg) { this.link.send(msg); }
    SendAid(Aid) {
      const name = aidName(Aid);
      if (name) this.view.lastAid = name;
      return this.call('SendAid', [String(Aid)]);
    }
    Connect() { return this.call('Connect', []); }
    SwitchConnection() { return this.call('SwitchConnection', []); }
    get CnxXmlLocation() { return this.props.CnxXmlLocation; }
    set CnxXmlLocation(v) { this.setProp('CnxXmlLocation', String(v)); }
    get ScrXmlLocation() { return this.props.ScrXmlLocation; }
    set ScrXmlLocation(v) { this.setProp('ScrXmlLocation', String(v)); }
    get KbdXmlLocation() { return this.props.KbdXmlLocation; }
    set KbdXmlLocation(v) { this.setProp('KbdXmlLocation', String(v)); }
    get ID() { return this.props.ID; }
    set ID(v) { this.setProp('ID', String(v)); }
    get CnxXml() { return this.state.cnxXml || ''; }
    set CnxXml(v) { this.setProp('CnxXml', String(v)); }
    get ScrXml() { return this.state.scrXml || ''; }
    set ScrXml(v) { this.setProp('ScrXml', String(v)); }
    get KbdXml() { return this.state.kbdXml || ''; }
    set KbdXml(v) { this.setProp('KbdXml', String(v)); }
    CopyText() { return this.copyToClipboard(); }
    PasteText() { return this.pasteFromClipboard('method'); }
    MacroStartRecording() { return this.call('MacroStartRecording', []); }
    MacroStop() { return this.call('MacroStop', []); }
    MacroStartPlaying() { return this.call('MacroStartPlaying', []); }
    FileUpload() { return this.call('FileUpload', []); }
    FileDownload() { return this.call('FileDownload', []); }
    PrintScreen() { return this.call('PrintScreen', []); }
    get IsConnected() { return !!this.state.connected; }
    get CnxName() { return this.props.CnxName; }
    set CnxName(v) { this.setProp('CnxName', String(v)); }
    get ScrStyle() { return this.props.ScrStyle; }
    set ScrStyle(v) { this.setProp('ScrStyle', String(v)); }
    get KbdMap() { return this.props.KbdMap; }
    set KbdMap(v) { this.setProp('KbdMap', String(v)); }
    selectMacro(macro) { return this.call('selectMacro', [String(macro)]); }
    get MacroListHtml() { return this.state.macroList || ''; }
    ShowMacroEditor() { return this.call('ShowMacroEditor', []); }

    // -- plumbing
    applyBorder() {
      for (const name of BORDER_STYLES) this.panel.classList.remove(name);
      this.panel.classList.add(BORDER_STYLES[this.props.AxBorderStyle] || BORDER_STYLES[0]);
    }
    setProp(name, value) {
      this.props[name] = value;
      const id = this.nextId++;
      this.calls.set(id, {
        resolve: () => {},
        reject: (text) => {
          this.lastError = text;
          this.dispatchEvent(new CustomEvent('error', {detail: {property: name, message: text}}));
        },
      });
      if (!this.link.send({t: 'set', id, p: name, v: value})) this.settle(id, false, 'Connection to zebsrv lost');
    }
    call(name, args) {
      return new Promise((resolve, reject) => {
        const id = this.nextId++;
        this.calls.set(id, {resolve, reject: (text) => reject(new Error(text))});
        if (!this.link.send({t: 'call', id, m: name, a: args})) this.settle(id, false, 'Connection to zebsrv lost');
      });
    }
    settle(id, ok, error, value) {
      const pending = this.calls.get(id);
      if (!pending) return;
      this.calls.delete(id);
      if (ok) pending.resolve(value);
      else pending.reject(error || 'Failed');
    }
    failAllCalls(text) {
      for (const id of [...this.calls.keys()]) this.settle(id, false, text);
    }
    fire(name, detail) {
      const ev = new CustomEvent(name, {detail});
      this.dispatchEvent(ev);
      const handler = this['On' + name];
      if (typeof handler === 'function') {
        try {
          handler.call(this, detail);
        } catch (e) {
          console.error(e);
        }
      }
    }
    enabled(action) { return !!(this.state.actions && this.state.actions[action]); }
    copyToClipboard() {
      this.view.focus();
      if (!this.enabled('actCopy') || this.state.hex) return Promise.resolve();
      const text = this.view.selText;
      if (!navigator.clipboard || !navigator.clipboard.writeText) {
        this.view.notice('The browser refused the clipboard: use Ctrl+C');
        return Promise.reject(new Error('Clipboard refused'));
      }
      return navigator.clipboard.writeText(text).catch(() => {
        this.view.notice('The browser refused the clipboard: use Ctrl+C');
        throw new Error('Clipboard refused');
      });
    }
    pasteFromClipboard(src) {
      this.view.focus();
      if (!this.enabled('actPaste')) return Promise.resolve();
      if (!navigator.clipboard || !navigator.clipboard.readText) {
        this.view.notice('The browser refused the clipboard: use Ctrl+V');
        return Promise.reject(new Error('Clipboard refused'));
      }
      return navigator.clipboard.readText().then((s) => {
        this.link.send({t: 'paste', s, src});
      }, () => {
        this.view.notice('The browser refused the clipboard: use Ctrl+V');
        throw new Error('Clipboard refused');
      });
    }
  }

  // The parameters the page gives: [[name, value], ...] in page order.
  function readBag(panel) {
    const block = panel.querySelector('script.nimbem-params') ||
                  document.querySelector('script.nimbem-params');
    if (!block) return [];
    try {
      const bag = JSON.parse(block.textContent);
      if (!Array.isArray(bag)) return [];
      return bag.filter((row) => Array.isArray(row) && row.length === 2)
                .map(([n, v]) => [String(n), String(v)]);
    } catch (e) {
      return [];
    }
  }

  // ----------------------------------------------------------- the socket

  class TWidgetLink {
    constructor(control) {
      this.control = control;
      this.ws = null;
      this.open = false;
      this.delay = BACKOFF_FIRST_MS;
      this.stopped = false;
      this.gotReady = false;
      this.gotState = false;
      this.warned = new Set();
      this.ackSeq = null;  // the last frame painted and not yet acknowledged
      this.ackTimer = 0;
    }
    url() {
      return (location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/ws/emulator';
    }
    connect() {
      if (this.stopped) return;
      let ws;
      try {
        ws = new WebSocket(this.url());
      } catch (e) {
        this.retry();
        return;
      }
      this.ws = ws;
      ws.onopen = () => {
        this.open = true;
        this.delay = BACKOFF_FIRST_MS;
        // batch: what the server sends in one turn may come as one array.
        ws.send(JSON.stringify({t: 'hello', v: PROTOCOL, page: location.href, batch: true}));
        this.attach();
      };
      ws.onmessage = (ev) => {
        let msg;
        try {
          msg = JSON.parse(ev.data);
        } catch (e) {
          return;
        }
        // The caret and selection are drawn once for the whole batch, after
        // its frames; one ack answers its last frame, once the page is free.
        const view = this.control.view;
        view.holdMarks = true;
        try {
          for (const m of Array.isArray(msg) ? msg : [msg]) {
            if (m && typeof m.t === 'string') this.receive(m);
          }
        } finally {
          view.releaseMarks();
        }
        if (this.ackSeq !== null && !this.ackTimer) {
          this.ackTimer = setTimeout(() => {
            const seq = this.ackSeq;
            this.ackTimer = 0;
            this.ackSeq = null;
            if (this.ws === ws) this.send({t: 'ack', seq});
          }, 0);
        }
      };
      ws.onclose = (ev) => {
        if (this.ws !== ws) return;
        this.open = false;
        this.ws = null;
        this.control.failAllCalls('Connection to zebsrv lost');
        this.closed(ev.code);
      };
    }
    attach() {
      const v = this.control.view;
      this.send({t: 'attach', bag: this.control.bag, w: v.areaW, h: v.areaH, dpr: v.dpr,
                 metrics: v.metrics});
    }
    send(msg) {
      if (!this.open || !this.ws || this.ws.readyState !== WebSocket.OPEN) return false;
      this.ws.send(JSON.stringify(msg));
      return true;
    }
    closed(code) {
      const view = this.control.view;
      if (code === 4400) {
        this.stopped = true;
        view.overlay('zebsrv was updated: reload the page');
      } else if (code === 4401) {
        this.stopped = true;
        view.overlay('The browser session has ended: reload the page');
      } else if (code === 4403) {
        this.stopped = true;
        view.overlay('This connection cannot be shown here');
      } else if (!this.stopped) {
        view.socketLost = true;
        if (!view.droppedKeys) view.overlay('Connection to zebsrv lost, reconnecting…');
        this.retry();
      }
    }
    retry() {
      const wait = this.delay;
      this.delay = Math.min(this.delay * 2, BACKOFF_MAX_MS);
      setTimeout(() => this.connect(), wait);
    }
    stop() {
      this.stopped = true;
      if (this.ws) this.ws.close(1000);
    }
    receive(msg) {
      const c = this.control;
      const v = c.view;
      switch (msg.t) {
        case 'welcome': break;
        case 'ready':
          v.hideOverlay();
          this.gotReady = true;
          this.checkReady();
          break;
        case 'layout': v.setLayout(msg); break;
        case 'frame':
          v.paintFrame(msg);
          this.ackSeq = msg.seq;
          c.fire('Paint');
          break;
        case 'caret': v.setCaret(msg); break;
        case 'sel': v.setSelection(msg); break;
        case 'status': v.setStatus(msg); break;
        case 'state':
          c.state = Object.assign({}, c.state, msg);
          v.stateChanged();
          this.gotState = true;
          this.checkReady();
          c.dispatchEvent(new CustomEvent('state', {detail: c.state}));
          break;
        case 'keyset': v.setKeySet(msg.k); break;
        case 'result': c.settle(msg.id, !!msg.ok, msg.error, msg.value); break;
        case 'dialog': v.dialogs.open(msg); break;
        case 'dialogClose': v.dialogs.close(msg.id); break;
        case 'dialogError': v.dialogs.error(msg); break;
        case 'event':
          if (msg.name === 'Disconnect') v.tabNoticeShown = false;
          if (msg.name === 'Connect' || msg.name === 'Disconnect') c.fire(msg.name);
          break;
        case 'focus': v.focus(); break;
        case 'notice': v.notice(String(msg.text || '')); break;
        case 'download': v.download(msg); break;
        case 'detached': v.detached(String(msg.reason || '')); break;
        default:
          if (Object.prototype.hasOwnProperty.call(TOOLS.messages, msg.t)) {
            TOOLS.messages[msg.t](msg, c);
            break;
          }
          if (!this.warned.has(msg.t)) {
            this.warned.add(msg.t);
            console.warn('nimbem: unknown message type', msg.t);
          }
      }
    }
    checkReady() {
      if (this.gotReady && this.gotState && this.control.resolveReady) {
        this.control.resolveReady(this.control);
        this.control.resolveReady = null;
      }
    }
  }

  // ------------------------------------------------------------- the view

  class TWidgetView {
    constructor(control) {
      this.control = control;
      const panel = control.panel;
      this.keys = [];
      this.tabNoticeShown = false;
      this.mods = new ModifierTracker();
      this.layout = null;
      this.rows = 0;
      this.cols = 0;
      this.cells = [];      // characters from T ops
      this.cellOps = [];    // the T op that drew each cell
      this.rowsChanged = new Set();  // rows whose cells changed since the mirror was written
      this.holdMarks = false;  // a batch is being taken: the marks are drawn after it
      this.marksDue = false;
      this.mirrorRows = [];  // the mirror's text node of each row
      this.mirrorCols = 0;
      this.caret = null;
      this.selRect = null;
      this.selText = '';
      this.status = null;
      this.lastAid = '';    // the AID the page sent last, for the lock's tooltip
      this.lockTip = null;  // [lock text, AID] the tooltip shows
      this.seq = 0;
      this.focused = false;
      this.caretOn = true;
      this.caretTimer = 0;  // the caret's blink, started again by showCaretNow
      this.blinkOn = true;
      this.droppedKeys = false;
      this.widths = new Map();
      this.dpr = window.devicePixelRatio || 1;
      this.metrics = null;
      this.measuredFamily = '';

      this.screen = el('div', {class: 'nimbem-screen'});
      this.canvas = el('canvas', {class: 'nimbem-canvas', 'aria-hidden': 'true'});
      this.input = el('textarea', {class: 'nimbem-input', 'aria-label': 'Terminal keyboard input',
                                   autocapitalize: 'off', autocomplete: 'off', spellcheck: false});
      this.input.setAttribute('autocorrect', 'off');
      this.veil = el('div', {class: 'nimbem-veil', role: 'alert', hidden: true});
      this.toast = el('div', {class: 'nimbem-notice', role: 'status', hidden: true,
                              title: 'Click to close'});
      // A notice may cover the host's last rows: a click puts it away.
      this.toast.addEventListener('click', () => { this.toast.hidden = true; });
      this.screen.append(this.canvas, this.input, this.veil, this.toast);
      this.statusLine = el('div', {class: 'nimbem-status', role: 'group', 'aria-label': 'Status'});
      this.cellsOut = STATUS_WIDTHS.map((w, i) => {
        const o = el('output', {class: 'lowered', 'data-panel': String(i)});
        // The last panel holds the messages ("Connection cancelled", ...):
        // it takes the rest of the line so that they can be read whole.
        if (i === STATUS_WIDTHS.length - 1) {
          o.style.minWidth = w + 'px';
          o.style.flex = '1 1 auto';
        } else {
          o.style.width = w + 'px';
        }
        return o;
      });
      this.padlock = el('img', {src: 'images/padlock.gif', width: 18, height: 18,
                                alt: 'Secure connection', class: 'nimbem-padlock', hidden: true});
      this.statusLine.append(...this.cellsOut, this.padlock);
      this.mirror = el('pre', {class: 'zeb-screen-text sr-only', 'aria-label': 'Host screen',
                               'data-seq': '0', 'data-cursor': '1,1', 'data-inhibit': '0'});
      panel.append(this.screen, this.statusLine, this.mirror);
      this.menu = new TContextMenu(this);
      this.dialogs = new TDialogs(this);
      this.ctx = this.canvas.getContext('2d', {alpha: false});
      this.marks = [];      // device-pixel rectangles inverted on the canvas (caret, selection)
      this.measureArea();
      this.resetInput();
      this.bindKeys();
      this.guardUnload();
      this.bindMouse();
      this.bindClipboard();
      this.bindSize();
      this.canvas.addEventListener('contextrestored', () => {
        this.marks = [];
        this.control.link.send({t: 'resync'});
      });
      this.showCaretNow();
      setInterval(() => this.blinkText(), TEXT_BLINK_MS);
    }

    // -- sizes and fonts
    measureArea() {
      const r = this.screen.getBoundingClientRect();
      this.areaW = Math.max(0, Math.floor(r.width));
      this.areaH = Math.max(0, Math.floor(r.height));
      this.dpr = window.devicePixelRatio || 1;
    }
    bindSize() {
      let pending = false;
      const changed = () => {
        if (pending) return;
        pending = true;
        requestAnimationFrame(() => {
          pending = false;
          const w = this.areaW, h = this.areaH, d = this.dpr;
          this.measureArea();
          if (w === this.areaW && h === this.areaH && d === this.dpr) return;
          this.control.link.send({t: 'resize', w: this.areaW, h: this.areaH, dpr: this.dpr});
        });
      };
      new ResizeObserver(changed).observe(this.screen);
      const watchDpr = () => {
        const mq = matchMedia('(resolution: ' + (window.devicePixelRatio || 1) + 'dppx)');
        mq.addEventListener('change', () => { changed(); watchDpr(); }, {once: true});
      };
      watchDpr();
    }
    // -- layout and painting
    setLayout(msg) {
      this.screen.style.background = css(msg.back);
      this.marks = [];  // sizing cleared the canvas
      this.sizeCanvas(msg, [this.canvas]);
      const family = msg.font && msg.font.family;
      if (family && family.toLowerCase() !== this.measuredFamily.toLowerCase()) {
        this.measure(family).then((metrics) => this.control.link.send(Object.assign({t: 'metrics'}, metrics)));
      }
      this.drawMarks();
    }
    paintFrame(msg) {
      if (!this.layout || !Array.isArray(msg.ops)) return;
      // A whole frame that starts by filling the canvas covers the marks:
      // taking them off first would be work thrown away.
      const covered = msg.full && Array.isArray(msg.ops[0]) && msg.ops[0][0] === 'B';
      if (covered) this.marks = [];
      else this.unmark();
      this.paintOps(msg);
      this.seq = msg.seq;
      this.writeMirror();
      this.drawMarks();
    }
    // The blinking runs, drawn again in the other phase: the cells each
    // run still owns (a later run may have covered some of them).
    blinkText() {
      if (!this.layout) return;
      this.blinkOn = !this.blinkOn;
      let drawn = false;
      for (let i = 0; i < this.cellOps.length;) {
        const op = this.cellOps[i];
        if (!op || !(op[6] & 8)) {
          i++;
          continue;
        }
        let j = i;
        while (j < this.cellOps.length && this.cellOps[j] === op && (j % this.cols !== 0 || j === i)) j++;
        const row = Math.floor(i / this.cols), col = i % this.cols;
        const text = [...String(op[3])].slice(col - op[2], col - op[2] + (j - i)).join('');
        if (!drawn) this.unmark();
        this.paintRun(['T', row, col, text, op[4], op[5], op[6]], false);
        drawn = true;
        i = j;
      }
      if (drawn) this.drawMarks();
    }
    // The text mirror, a text node a row (a line break after each but the
    // last): only the rows a frame touched are joined and set again, so the
    // browser lays out again only what changed.
    writeMirror() {
      const all = this.mirrorRows.length !== this.rows || this.mirrorCols !== this.cols;
      if (all) {
        this.mirrorRows = Array.from({length: this.rows}, () => document.createTextNode(''));
        this.mirrorCols = this.cols;
        this.mirror.replaceChildren(...this.mirrorRows);
      }
      for (let r = 0; r < this.rows; r++) {
        if (!all && !this.rowsChanged.has(r)) continue;
        const text = this.cells.slice(r * this.cols, (r + 1) * this.cols).join('') + (r + 1 < this.rows ? '\n' : '');
        if (this.mirrorRows[r].data !== text) this.mirrorRows[r].data = text;
      }
      this.rowsChanged.clear();
      this.mirror.dataset.seq = String(this.seq);
      this.writeCursor();
    }
    writeCursor() {
      const L = this.layout, c = this.caret;
      if (!L || !c || !L.cw || !L.ch) return;
      const col = Math.floor((c.x + c.w / 2 - (L.ml || 0)) / L.cw) + 1;
      const row = Math.floor((c.y + c.h / 2 - (L.mt || 0)) / L.ch) + 1;
      this.mirror.dataset.cursor = Math.max(1, row) + ',' + Math.max(1, col);
    }

    // -- caret and selection
    setCaret(msg) {
      this.caret = {x: +msg.x || 0, y: +msg.y || 0, w: +msg.w || 0, h: +msg.h || 0, on: !!msg.on};
      this.showCaretNow();
      this.writeCursor();
      this.drawMarks();
    }
    setSelection(msg) {
      this.selRect = Array.isArray(msg.r) ? msg.r.map(Number) : null;
      this.selText = typeof msg.text === 'string' ? msg.text : '';
      this.drawMarks();
    }
    // The caret shows at once where it is put (or when the widget gets the
    // keyboard), and its blink period starts again from that moment. So
    // while a person types, each letter's move puts the next blink a whole
    // period away and the blink draws nothing between the keys. That
    // matters beyond looks: when a key goes down while the canvas has a
    // change waiting for the next frame, Chromium holds the page's tasks,
    // the frame message with the typed letter among them, until that frame.
    showCaretNow() {
      this.caretOn = true;
      clearInterval(this.caretTimer);
      this.caretTimer = setInterval(() => this.blinkCaret(), CARET_BLINK_MS);
    }
    blinkCaret() {
      if (!this.focused) return;
      this.caretOn = !this.caretOn;
      this.drawMarks();
    }
    // The caret and the selection's frame are inverted on the screen's
    // canvas itself (difference with white), at whole device pixels so that
    // inverting again gives back the very pixels: no blended layer over the
    // screen, which would make the browser composite the whole screen again
    // for every change. The marks come off before anything paints cells.
    drawMarks() {
      if (this.holdMarks) {
        this.marksDue = true;
        return;
      }
      const want = [];
      const d = this.dpr;
      const px = (v) => Math.round(v * d);
      const box = (x, y, w, h) => {
        const X = px(x), Y = px(y), W = px(x + w) - X, H = px(y + h) - Y;
        return W > 0 && H > 0 ? [X, Y, W, H] : null;
      };
      if (this.caret && this.caret.on && this.focused && this.caretOn)
        want.push(box(this.caret.x, this.caret.y, this.caret.w, this.caret.h));
      if (this.selRect) {
        const [x, y, w, h] = this.selRect;
        const r = box(x, y, w, h);
        if (r) {
          const [X, Y, W, H] = r;
          const t = Math.min(Math.max(1, Math.round(d)), W, H);
          want.push([X, Y, W, t], [X, Y + H - t, W, t], [X, Y + t, t, H - 2 * t], [X + W - t, Y + t, t, H - 2 * t]);
        }
      }
      const marks = want.filter((r) => r && r[2] > 0 && r[3] > 0);
      if (marks.length === this.marks.length && marks.every((r, i) => r.every((n, j) => n === this.marks[i][j])))
        return;  // already drawn so
      this.unmark();
      this.marks = marks;
      this.invert(marks);
    }
    releaseMarks() {
      this.holdMarks = false;
      if (this.marksDue) {
        this.marksDue = false;
        this.drawMarks();
      }
    }
    unmark() {
      const marks = this.marks;
      this.marks = [];
      this.invert(marks);
    }
    // One fill of every rectangle: a pixel under two of them is inverted once.
    invert(rects) {
      if (!rects.length) return;
      const c = this.ctx;
      c.save();
      c.setTransform(1, 0, 0, 1, 0, 0);
      c.globalCompositeOperation = 'difference';
      c.fillStyle = '#ffffff';
      c.beginPath();
      for (const [x, y, w, h] of rects) c.rect(x, y, w, h);
      c.fill('nonzero');
      c.restore();
    }

    // -- status line and state
    setStatus(msg) {
      this.status = msg;
      const p = Array.isArray(msg.p) ? msg.p : [];
      for (let i = 0; i < this.cellsOut.length; i++) {
        const [text, raised] = Array.isArray(p[i]) ? p[i] : ['', false];
        const o = this.cellsOut[i];
        o.value = String(text || '');
        o.className = raised ? 'raised' : 'lowered';
      }
      this.padlock.hidden = !msg.ssl;
      this.explainLock();
      this.writeInhibit();
    }
    // The lock panel's tooltip says what the lock waits for.
    explainLock() {
      const o = this.cellsOut[1];
      const text = o.value;
      if (this.lockTip && this.lockTip[0] === text && this.lockTip[1] === this.lastAid) return;
      this.lockTip = [text, this.lastAid];
      const tip = lockExplained(text, this.lastAid);
      o.title = tip;
      if (tip) o.setAttribute('aria-description', tip);
      else o.removeAttribute('aria-description');
    }
    writeInhibit() {
      const s = this.control.state;
      let on;
      if (typeof s.inhibit === 'boolean') on = s.inhibit;
      else on = !!(this.status && Array.isArray(this.status.p) && Array.isArray(this.status.p[1]) &&
                   String(this.status.p[1][0] || '').trim());
      this.mirror.dataset.inhibit = on ? '1' : '0';
    }
    stateChanged() {
      this.writeInhibit();
      this.menu.refresh();
    }

    // -- messages over the screen
    overlay(text, onClick) {
      this.veil.replaceChildren();
      if (onClick) {
        const b = el('button', {type: 'button', text, class: 'nimbem-veil-button'});
        b.addEventListener('click', onClick, {once: true});
        this.veil.append(b);
      } else {
        this.veil.append(el('p', {text}));
      }
      this.veil.hidden = false;
      this.veilText = text;
    }
    hideOverlay() {
      this.veil.hidden = true;
      this.droppedKeys = false;
      this.socketLost = false;
    }
    notice(text, ms = NOTICE_MS) {
      this.toast.textContent = text;
      this.toast.hidden = false;
      clearTimeout(this.toastTimer);
      this.toastTimer = setTimeout(() => { this.toast.hidden = true; }, ms);
    }
    detached(reason) {
      if (reason === 'elsewhere') {
        this.overlay('Shown in another window. Show here?', () => {
          this.hideOverlay();
          this.control.link.attach();
        });
      } else if (reason === 'closed') {
        this.overlay('This connection was closed');
      } else {
        this.overlay('This connection is not shown here');
      }
    }
    download(msg) {
      try {
        const bin = atob(String(msg.b64 || ''));
        const bytes = new Uint8Array(bin.length);
        for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
        root.ZebAnswers.save(new Blob([bytes], {type: String(msg.mime || 'application/octet-stream')}),
                             msg.name || 'download');
      } catch (e) {
        this.notice('The download could not be saved');
      }
    }

    // -- keyboard
    // The key set the server pushes: the key-downs it takes. In a browser
    // tab, the combinations of it that the tab never receives are named
    // once per connection.
    setKeySet(k) {
      const valid = (e) => Array.isArray(e) && e.length === 3 && e.every((n) => Number.isInteger(n));
      this.keys = Array.isArray(k) ? k.filter(valid) : [];
      if (this.tabNoticeShown || !this.keys.length || inAppWindow()) return;
      const blocked = tabBlockedKeys(this.keys);
      if (!blocked.length) return;
      this.tabNoticeShown = true;
      this.notice('In a browser tab these keys of the keyboard map do not reach the emulator: ' +
                  blocked.join(', ') + '. Open zebsrv in an app window (chromium --app=…) to use them.',
                  TAB_NOTICE_MS);
    }
    // While connected, closing or reloading the window (or leaving the
    // application) asks first. The guard sits on the top window, so moving
    // between the application's own frames (another connection's tab) does
    // not ask; the toolbar's Home sets top.zebLeaving before it goes.
    guardUnload() {
      let top = window;
      try { if (window.top && window.top.document) top = window.top; } catch (e) { top = window; }
      const guard = (ev) => {
        if (top.zebLeaving || !this.control.state || !this.control.state.connected) return;
        ev.preventDefault();
        ev.returnValue = '';
      };
      top.addEventListener('beforeunload', guard);
      window.addEventListener('pagehide', () => top.removeEventListener('beforeunload', guard));
    }
    focus() {
      if (this.dialogs.isOpen()) return;
      this.input.focus({preventScroll: true});
      this.resetInput();
    }
    resetInput() {
      // One selected blank keeps the copy command enabled for Ctrl+C.
      this.input.value = ' ';
      this.input.select();
    }
    // Whether input goes to the server now. While the socket is down (until
    // the next attach is ready) input is dropped, and the overlay says so.
    canType() {
      if (this.socketLost) {
        if (!this.droppedKeys) {
          this.droppedKeys = true;
          this.overlay('Connection to zebsrv lost, reconnecting… Keys typed meanwhile were not sent: ' +
                       'the screen may have changed.');
        }
        return false;
      }
      return this.control.link.open && this.veil.hidden;
    }
    bindKeys() {
      const input = this.input;
      let deadPending = false;
      let composing = false;
      input.addEventListener('keydown', (ev) => {
        const bits = this.mods.update(ev, true);
        if (composing) return;
        if (deadPending) {
          // The key after a dead key makes its character in the text box;
          // any other key ends the dead key.
          if (typeof ev.key === 'string' && [...ev.key].length === 1) return;
          deadPending = false;
        }
        const sc = scanCodeOf(ev);
        const plan = keyDownPlan(ev, bits, numLockOf(ev, sc), this.keys);
        if (ev.key === 'Dead') deadPending = true;
        if (plan.swallow) ev.preventDefault();
        if (!plan.send || !this.canType()) return;
        this.lastAid = '';
        const msg = {t: 'key', d: 1, sc: plan.sc, m: plan.bits, nl: plan.nl, r: ev.repeat ? 1 : 0};
        if (plan.ch !== undefined) {
          const ref = {Key: plan.ch.codePointAt(0)};
          this.control.fire('KeyPress', ref);
          if (ref.Key > 0 && ref.Key <= 0x10ffff) msg.ch = String.fromCodePoint(ref.Key);
        }
        this.control.link.send(msg);
      });
      input.addEventListener('keyup', (ev) => {
        const bits = this.mods.update(ev, false);
        const sc = scanCodeOf(ev);
        if (mappedModifierUp(this.keys, sc)) ev.preventDefault();
        if (sc && this.control.link.open)
          this.control.link.send({t: 'key', d: 0, sc, m: bits, nl: numLockOf(ev, sc), r: 0});
      });
      const sendText = (s) => {
        deadPending = false;
        if (s && this.canType()) this.control.link.send({t: 'text', s});
        this.resetInput();
      };
      input.addEventListener('compositionstart', () => { composing = true; });
      input.addEventListener('compositionend', (ev) => {
        composing = false;
        sendText(ev.data || '');
      });
      input.addEventListener('input', (ev) => {
        if (composing || ev.isComposing) return;
        if (ev.inputType === 'insertText' || ev.inputType === 'insertCompositionText')
          sendText(ev.data || '');
        else this.resetInput();
      });
      input.addEventListener('focus', () => {
        this.focused = true;
        this.showCaretNow();
        this.drawMarks();
        this.control.fire('Activate');
      });
      input.addEventListener('blur', () => {
        this.focused = false;
        this.mods.clear();
        deadPending = false;
        this.drawMarks();
        this.control.fire('Deactivate');
      });
      // select() gives the input the focus: it may have it already, from
      // before these listeners were there.
      this.focused = document.hasFocus() && document.activeElement === input;
    }

    // -- mouse
    point(ev) {
      const r = this.canvas.getBoundingClientRect();
      return {x: Math.round(ev.clientX - r.left), y: Math.round(ev.clientY - r.top)};
    }
    bindMouse() {
      const c = this.canvas;
      let down = false;
      let pendingMove = null;
      c.addEventListener('pointerdown', (ev) => {
        if (ev.button !== 0) return;
        ev.preventDefault();
        this.focus();
        this.menu.hide();
        if (!this.canType()) return;
        down = true;
        c.setPointerCapture(ev.pointerId);
        this.control.link.send(Object.assign({t: 'mouse', e: 'd', b: 0}, this.point(ev)));
      });
      c.addEventListener('pointermove', (ev) => {
        if (!down) return;
        const first = pendingMove === null;
        pendingMove = this.point(ev);
        if (first) requestAnimationFrame(() => {
          if (pendingMove && down) this.control.link.send(Object.assign({t: 'mouse', e: 'm', b: 0}, pendingMove));
          pendingMove = null;
        });
      });
      const up = (ev) => {
        if (!down || ev.button !== 0) return;
        down = false;
        pendingMove = null;
        this.control.link.send(Object.assign({t: 'mouse', e: 'u', b: 0}, this.point(ev)));
        this.control.fire('Click');
      };
      c.addEventListener('pointerup', up);
      c.addEventListener('pointercancel', up);
      c.addEventListener('dblclick', (ev) => {
        if (!this.canType()) return;
        this.control.link.send(Object.assign({t: 'mouse', e: '2', b: 0}, this.point(ev)));
        this.control.fire('DblClick');
      });
      c.addEventListener('contextmenu', (ev) => {
        ev.preventDefault();
        this.menu.show(ev.clientX, ev.clientY);
      });
    }

    // -- clipboard
    bindClipboard() {
      this.input.addEventListener('copy', (ev) => {
        ev.preventDefault();
        if (!this.control.enabled('actCopy') || this.control.state.hex) return;
        ev.clipboardData.setData('text/plain', this.selText);
      });
      this.input.addEventListener('cut', (ev) => ev.preventDefault());
      this.input.addEventListener('paste', (ev) => {
        ev.preventDefault();
        if (!this.control.enabled('actPaste') || !this.canType()) return;
        const s = ev.clipboardData ? ev.clipboardData.getData('text') : '';
        if (s) this.control.link.send({t: 'paste', s, src: 'key'});
      });
    }
  }

  // -------------------------------------------------------- context menu

  // The painter's methods (scripts/nimbem-paint.js, loaded before this
  // script): fonts, canvas sizing, the frame ops, runs and edges.
  Object.assign(TWidgetView.prototype, root.NimbemPaint.methods);

  class TContextMenu {
    constructor(view) {
      this.view = view;
      const control = view.control;
      this.box = el('div', {class: 'nimbem-menu', role: 'menu', 'aria-label': 'Screen', hidden: true});
      const item = (text, action, run) => {
        const b = el('button', {type: 'button', role: 'menuitem', text, 'data-action': action});
        b.addEventListener('click', () => {
          this.hide();
          view.focus();
          run();
        });
        this.box.append(b);
        return b;
      };
      const quiet = (p) => p.catch(() => {});
      this.items = [
        item('Copy', 'actCopy', () => quiet(control.copyToClipboard())),
        item('Paste', 'actPaste', () => quiet(control.pasteFromClipboard('menu'))),
        item('Change Character', 'actChChar', () => quiet(control.call('actChChar', []))),
        item('Save Ebcdic Table', 'actSaveEbcdicTable', () => quiet(control.call('actSaveEbcdicTable', []))),
        item('Connection settings…', 'actConnectionsSettings',
             () => quiet(control.call('actConnectionsSettings', []))),
      ];
      this.box.insertBefore(el('hr', {role: 'separator'}), this.items[2]);
      view.screen.append(this.box);
      document.addEventListener('pointerdown', (ev) => {
        if (!this.box.hidden && !this.box.contains(ev.target)) this.hide();
      }, true);
      this.box.addEventListener('keydown', (ev) => {
        if (ev.key === 'Escape') {
          this.hide();
          view.focus();
        }
      });
      this.refresh();
    }
    refresh() {
      for (const b of this.items) b.disabled = !this.view.control.enabled(b.dataset.action);
    }
    show(clientX, clientY) {
      this.refresh();
      const r = this.view.screen.getBoundingClientRect();
      this.box.hidden = false;
      const w = this.box.offsetWidth, h = this.box.offsetHeight;
      const x = Math.min(clientX - r.left, Math.max(0, r.width - w));
      const y = Math.min(clientY - r.top, Math.max(0, r.height - h));
      this.box.style.left = Math.max(0, x) + this.view.screen.scrollLeft + 'px';
      this.box.style.top = Math.max(0, y) + this.view.screen.scrollTop + 'px';
      const first = this.items.find((b) => !b.disabled);
      if (first) first.focus();
    }
    hide() { this.box.hidden = true; }
  }

  // -------------------------------------------------------------- dialogs

  const RESULT_OK = 1, RESULT_NONE = 2, RESULT_CANCEL = 3;

  class TDialogs {
    constructor(view) {
      this.view = view;
      this.queue = [];
      this.current = null;   // {id, box, fields}
    }
    isOpen() { return !!this.current; }
    answer(id, result, value) {
      const msg = {t: 'answer', id, result};
      if (value !== undefined) msg.value = value;
      this.view.control.link.send(msg);
    }
    open(msg) {
      if (this.current && this.current.id === msg.id) return;
      if (this.queue.some((m) => m.id === msg.id)) return;
      this.queue.push(msg);
      if (!this.current) this.next();
    }
    next() {
      const msg = this.queue.shift();
      if (!msg) return;
      const own = {connecting: buildConnecting, message: buildMessage, input: buildInput,
                   chartable: buildCharTable, connection: buildConnection,
                   security: buildSecurityAlone};
      const build = Object.prototype.hasOwnProperty.call(own, msg.kind) ? own[msg.kind]
        : Object.prototype.hasOwnProperty.call(TOOLS.dialogs, msg.kind) ? TOOLS.dialogs[msg.kind]
          : null;
      if (!build) {
        this.answer(msg.id, RESULT_CANCEL);
        this.next();
        return;
      }
      const box = el('dialog', {class: 'nimbem-dialog nimbem-dlg-' + msg.kind});
      const current = {id: msg.id, box, fields: {}, done: false};
      this.current = current;
      const finish = (result, value) => {
        if (current.done) return;
        current.done = true;
        this.answer(msg.id, result, value);
        if (result === RESULT_OK && (msg.kind === 'connection' || current.staysOpen)) {
          // Stays open until the server closes it or refuses a field (a
          // tool's dialog asks for this with current.staysOpen).
          current.done = false;
          return;
        }
        this.remove(current);
      };
      current.finish = finish;
      build(msg, box, current, finish);
      box.addEventListener('cancel', (ev) => {
        ev.preventDefault();
        if (msg.kind === 'message') finish(RESULT_OK);
        else finish(RESULT_CANCEL);
      });
      this.view.control.panel.append(box);
      box.showModal();
    }
    remove(current) {
      if (current.box.open) current.box.close();
      current.box.remove();
      if (this.current === current) this.current = null;
      if (this.queue.length) this.next();
      else this.view.focus();
    }
    close(id) {
      this.queue = this.queue.filter((m) => m.id !== id);
      if (this.current && this.current.id === id) {
        this.current.done = true;
        this.remove(this.current);
      }
    }
    error(msg) {
      const c = this.current;
      if (!c || c.id !== msg.id) return;
      c.done = false;
      const out = c.box.querySelector('.nimbem-dialog-error');
      if (out) {
        out.textContent = String(msg.text || 'Invalid input value');
        out.hidden = false;
      }
      const field = c.fields[msg.field];
      if (field) {
        field.setAttribute('aria-invalid', 'true');
        field.focus();
        if (field.select) field.select();
      }
    }
  }

  function heading(box, title) {
    const id = 'nimbem-dlg-' + Math.random().toString(36).slice(2);
    const h = el('h2', {id, text: title});
    box.setAttribute('aria-labelledby', id);
    box.append(h);
  }
  function buttons(list) {
    return el('div', {class: 'nimbem-buttons'}, list.map(([text, run, main]) => {
      const b = el('button', {type: 'button', text, class: main ? 'default' : ''});
      b.addEventListener('click', run);
      return b;
    }));
  }
  function errorLine() { return el('p', {class: 'nimbem-dialog-error', role: 'alert', hidden: true}); }

  function buildConnecting(msg, box, current, finish) {
    heading(box, msg.title || 'Connecting...');
    box.append(el('p', {class: 'nimbem-host', text: msg.text || 'Connecting to '}),
               buttons([['Cancel', () => finish(RESULT_CANCEL), true]]));
  }
  function buildMessage(msg, box, current, finish) {
    heading(box, msg.title || 'NimbEm');
    box.append(el('p', {text: msg.text || ''}), buttons([['OK', () => finish(RESULT_OK), true]]));
  }
  function buildInput(msg, box, current, finish) {
    heading(box, msg.title || '');
    const input = el('input', {type: 'text', value: msg.value || ''});
    const label = el('label', {}, [el('span', {text: msg.prompt || ''}), input]);
    current.fields.value = input;
    const form = el('form', {method: 'dialog'}, [label, errorLine(),
      buttons([['OK', () => finish(RESULT_OK, input.value), true], ['Cancel', () => finish(RESULT_CANCEL)]])]);
    form.addEventListener('submit', (ev) => {
      ev.preventDefault();
      finish(RESULT_OK, input.value);
    });
    box.append(form);
  }
  function buildCharTable(msg, box, current, finish) {
    heading(box, msg.title || 'Change Character');
    const chars = Array.isArray(msg.chars) ? msg.chars : [];
    const grid = el('div', {class: 'nimbem-chargrid', role: 'grid', 'aria-label': 'Characters'});
    for (let r = 0; r < 12; r++) {
      const row = el('div', {role: 'row'});
      for (let c = 0; c < 20; c++) {
        const i = r * 20 + c;
        const text = i < 224 ? String(chars[i] === undefined ? '' : chars[i]) : '';
        const b = el('button', {type: 'button', text, role: 'gridcell', 'data-byte': String(i + 32)});
        b.setAttribute('aria-label', text.trim() ? text : 'Byte ' + (i + 32));
        b.addEventListener('dblclick', () => {
          if (text === '') finish(RESULT_NONE);
          else finish(RESULT_OK, i + 32);
        });
        b.addEventListener('keydown', (ev) => {
          if (ev.key === 'Enter') {
            ev.preventDefault();
            if (text === '') finish(RESULT_NONE); else finish(RESULT_OK, i + 32);
          }
        });
        row.append(b);
      }
      grid.append(row);
    }
    box.append(grid, buttons([['Cancel', () => finish(RESULT_CANCEL)]]));
  }
  // The user id and password boxes; a stored password is never filled in
  // (sec.typed: one typed before in this dialog, not sent yet).
  function securityFields(sec, current) {
    const user = el('input', {type: 'text', maxLength: 10, value: sec.userid || '', name: 'userid'});
    const pass = el('input', {type: 'password', maxLength: 10, value: sec.typed || '', name: 'password',
                              autocomplete: 'off'});
    if (sec.passwordSet) pass.placeholder = '(unchanged)';
    current.fields.userid = user;
    current.fields.password = pass;
    return {user, pass, nodes: [el('label', {}, [el('b', {text: 'Userid:'}), user]),
                                el('label', {}, [el('b', {text: 'Password:'}), pass])]};
  }
  function buildSecurityAlone(msg, box, current, finish) {
    heading(box, msg.title || 'Security');
    const s = securityFields(msg, current);
    box.append(...s.nodes, buttons([['Ok', () => finish(RESULT_OK, {userid: s.user.value, password: s.pass.value}), true],
                                    ['Cancel', () => finish(RESULT_CANCEL)]]));
  }
  function fieldControl(f) {
    const type = f.type || 'text';
    let input;
    if (type === 'check') {
      input = el('input', {type: 'checkbox', checked: !!f.value});
    } else if (type === 'select') {
      input = el('select', {}, (f.options || []).map((o) => el('option', {value: String(o), text: String(o)})));
      input.value = String(f.value === undefined ? '' : f.value);
    } else if (type === 'combo') {
      const listId = 'nimbem-list-' + Math.random().toString(36).slice(2);
      input = el('input', {type: 'text', value: String(f.value || '')});
      input.setAttribute('list', listId);
      input.dataList = el('datalist', {id: listId}, (f.options || []).map((o) => el('option', {value: String(o)})));
    } else if (type === 'password') {
      input = el('input', {type: 'password', value: '', autocomplete: 'off'});
      if (f.value || f.passwordSet) input.placeholder = '(unchanged)';
    } else {
      input = el('input', {type: 'text', value: String(f.value === undefined ? '' : f.value)});
      if (type === 'number') input.inputMode = 'numeric';
    }
    if (f.max) input.maxLength = f.max;
    if (f.upper) input.addEventListener('input', () => { input.value = input.value.toUpperCase(); });
    if (f.readonly) input.readOnly = true;
    input.name = String(f.name || '');
    return input;
  }
  function buildConnection(msg, box, current, finish) {
    heading(box, msg.title || 'Connection Setting');
    const groups = Array.isArray(msg.groups) ? msg.groups : [{caption: '', fields: msg.fields || []}];
    const form = el('form', {method: 'dialog'});
    for (const g of groups) {
      if (g.hidden) continue;
      const set = el('fieldset', {}, [el('legend', {text: String(g.caption || '').trim()})]);
      for (const f of g.fields || []) {
        const input = fieldControl(f);
        current.fields[f.name] = input;
        const label = el('label', {class: f.type === 'check' ? 'check' : ''},
                         f.type === 'check' ? [input, el('span', {text: f.label || ''})]
                                            : [el('span', {text: f.label || ''}), input]);
        if (f.hidden) label.hidden = true;
        set.append(label);
        if (input.dataList) set.append(input.dataList);
      }
      form.append(set);
    }
    const security = Object.assign({userid: '', passwordSet: false}, msg.security || {});
    let userid = security.userid, password = '';
    const values = () => {
      const out = {};
      for (const [name, input] of Object.entries(current.fields)) {
        if (name === 'userid' || name === 'password') continue;
        out[name] = input.type === 'checkbox' ? input.checked : input.value;
      }
      // One flat object: the field values beside the user id and password
      // (of the kinds that show them; the others keep theirs).
      return msg.security ? Object.assign({}, out, {userid, password}) : out;
    };
    const openSecurity = () => {
      const sub = el('dialog', {class: 'nimbem-dialog nimbem-dlg-security'});
      heading(sub, 'Security');
      const local = {fields: {}};
      // The box holds the password typed before: emptied, none is sent and
      // a stored one stays as it is.
      const s = securityFields({userid, passwordSet: security.passwordSet, typed: password}, local);
      const close = () => { sub.close(); sub.remove(); };
      sub.append(...s.nodes, buttons([['Ok', () => {
        userid = s.user.value;
        password = s.pass.value;
        close();
      }, true], ['Cancel', close]]));
      sub.addEventListener('cancel', (ev) => { ev.preventDefault(); close(); });
      box.append(sub);
      sub.showModal();
    };
    // Security (user id and password) only for the kinds that sign on with
    // them, 5250 and its printer: the server sends "security" for those.
    form.append(errorLine(), buttons([
      ...(msg.security ? [['Security', openSecurity]] : []),
      ['Ok', () => finish(RESULT_OK, values()), true],
      ['Cancel', () => finish(RESULT_CANCEL)],
    ]));
    form.addEventListener('submit', (ev) => {
      ev.preventDefault();
      finish(RESULT_OK, values());
    });
    // The "Defined connections" group (scripts/conndlg.js), when the server
    // sent the stored connections.
    if (Array.isArray(msg.profiles) && TOOLS.connectionProfiles) {
      TOOLS.connectionProfiles(msg, form, current, {
        values,
        setSecurity(user, passwordSet) { userid = user; password = ''; security.passwordSet = passwordSet; },
      });
    }
    box.append(form);
  }

  // ---------------------------------------------------------------- tools

  // The scripts of the form's tools (macros, file transfer) load after this
  // one and add their dialogs (kind -> build(msg, box, current, finish)) and
  // their messages (type -> handler(msg, control)); they send with
  // NimbEm.sendTool({t: ..., ...}).
  const TOOLS = {
    dialogs: Object.create(null),
    messages: Object.create(null),
    ui: {el, heading, buttons, errorLine, answerText, RESULT_OK, RESULT_NONE, RESULT_CANCEL},
  };
  root.NimbEmTools = TOOLS;

  // ---------------------------------------------------------------- start

  async function start() {
    const panel = document.getElementById('mainPanel');
    if (!panel || panel.control) return;
    const control = new NimbEmWeb(panel);
    panel.control = control;
    root.NimbEm = control;
    await control.view.measure('');
    control.link.connect();
    control.fire('Create');
    window.addEventListener('pagehide', () => {
      control.fire('Destroy');
      control.link.send({t: 'detach'});
      control.link.stop();
    });
  }
  root.NimbEmWeb = NimbEmWeb;
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})(typeof window !== 'undefined' ? window : globalThis);
