// The keyboard map editor page (editkeyb.xsl): the map's functions with
// their mapped keys, the combinations of the function chosen, and a picture
// of a PC keyboard that shows a combination and sets one.
//
// The map comes in the page's EditorState block ({kind, name, readOnly,
// functions: [{name, aid, host, maps: [[bits, sc]]}], keyNames: {sc: name}})
// and goes back on Save as JSON in the field "KeyMap" ({kind, name,
// functions: [{name, aid, maps}]}). Bits: 1 left Shift, 2 right Shift,
// 4 left Ctrl, 8 right Ctrl, 16 left Alt, 32 right Alt, 64 Num Lock; sc the
// scan code (256 added for an extended key).
//
// Edit modes: 0 browsing; 1 a new combination; 2 a combination changed. In
// modes 1 and 2 the capture strip takes the keys pressed: modifiers press
// the picture's toggles, the first other key becomes the selected key and
// ends the capture; Escape there is Cancel. Keys the browser keeps
// for itself (Ctrl+W, Ctrl+T, Ctrl+N, Ctrl+Tab) are set by clicking the
// picture. Apply stores the combination the picture shows; Apply with no
// key changes nothing; Cancel puts back the combination as it was.
//
// In node (the unit tests) the name rules are exported; the editor starts
// only in a page.
'use strict';
(function (root) {
  // The scan codes, the modifier bits and their tracker, and the Num Lock
  // rule (scripts/scancodes.js, loaded before this script in a page).
  const {MOD: BIT, MOD_OF_CODE, ModifierTracker, codeOf, scanCodeOf, isNumLockScan, numLockOf} =
      root.ZebScanCodes || require('./scancodes.js');
  // The characters of the known layouts (scripts/kbdlayouts.js, loaded
  // before this script in a page).
  const {LAYOUTS, nearestLayout, charOfKey} = root.ZebKbdLayouts || require('./kbdlayouts.js');
  const WORDS = [[BIT.LShift, 'Left Shift'], [BIT.RShift, 'Right Shift'], [BIT.LCtrl, 'Left Control'],
                 [BIT.RCtrl, 'Right Control'], [BIT.LAlt, 'Left Alt'], [BIT.RAlt, 'Right Alt'],
                 [BIT.NumLock, 'Num Lock']];

  // The name of a key: the system's, "New map" for 0, "Key <n>" for a code
  // it does not name.
  function keyName(sc, keyNames) {
    if (sc === 0) return 'New map';
    const name = keyNames && Object.prototype.hasOwnProperty.call(keyNames, sc) ? keyNames[sc] : undefined;
    return typeof name === 'string' ? name : 'Key ' + sc;
  }

  // The name of a combination: "Left Shift + F1"; "New map" without a key.
  function mapName(bits, sc, keyNames) {
    if (sc === 0) return 'New map';
    let out = '';
    for (const [bit, word] of WORDS)
      if (bits & bit) out += word + ' + ';
    out += keyName(sc, keyNames);
    return out.length > 255 ? out.slice(0, 255) : out;
  }

  // The names of a function's combinations joined by " or ".
  function mapsName(maps, keyNames) {
    return maps.map((m) => mapName(m[0], m[1], keyNames)).join(' or ');
  }

  // Whether two combinations call the same function: same key, same six
  // modifiers, and for a keypad key the same Num Lock.
  function sameCombination(a, b) {
    if (a[1] !== b[1]) return false;
    const mask = isNumLockScan(a[1]) ? 127 : 63;
    return (a[0] & mask) === (b[0] & mask);
  }

  // The first function other than skip that has the combination, or -1.
  function otherFunctionWith(functions, skip, combo) {
    for (let i = 0; i < functions.length; i++) {
      if (i === skip) continue;
      if (functions[i].maps.some((m) => sameCombination(m, combo))) return i;
    }
    return -1;
  }

  // The modifiers of a key capture, followed by the code given.
  class HeldModifiers extends ModifierTracker {
    update(code, ev, down) { return super.update(ev, down, code); }
  }

  // The character keys' KeyboardEvent codes.
  const CHAR_CODES = Object.freeze({
    41: 'Backquote', 2: 'Digit1', 3: 'Digit2', 4: 'Digit3', 5: 'Digit4', 6: 'Digit5', 7: 'Digit6',
    8: 'Digit7', 9: 'Digit8', 10: 'Digit9', 11: 'Digit0', 12: 'Minus', 13: 'Equal', 16: 'KeyQ',
    17: 'KeyW', 18: 'KeyE', 19: 'KeyR', 20: 'KeyT', 21: 'KeyY', 22: 'KeyU', 23: 'KeyI', 24: 'KeyO',
    25: 'KeyP', 26: 'BracketLeft', 27: 'BracketRight', 30: 'KeyA', 31: 'KeyS', 32: 'KeyD', 33: 'KeyF',
    34: 'KeyG', 35: 'KeyH', 36: 'KeyJ', 37: 'KeyK', 38: 'KeyL', 39: 'Semicolon', 40: 'Quote',
    43: 'Backslash', 86: 'IntlBackslash', 44: 'KeyZ', 45: 'KeyX', 46: 'KeyC', 47: 'KeyV', 48: 'KeyB',
    49: 'KeyN', 50: 'KeyM', 51: 'Comma', 52: 'Period', 53: 'Slash',
  });
  const SCAN_OF_CHAR_CODE = Object.freeze(Object.fromEntries(
      Object.entries(CHAR_CODES).map(([sc, code]) => [code, Number(sc)])));
  // What a US layout prints on a character key (by its code), when the
  // browser cannot say.
  function usCharOf(code) {
    return code in SCAN_OF_CHAR_CODE ? charOfKey(SCAN_OF_CHAR_CODE[code], '', LAYOUTS[0]) : '';
  }
  // The scan code of the Insert key as this system gives it for the Insert
  // virtual key (45): the code a combination with Insert stores.
  const INSERT_SCAN = scanCodeOf({code: '', keyCode: 45});
  // The navigation keys, captioned with their system names in upper case.
  const NAV_SCANS = [338, 339, 327, 335, 329, 337];
  // Shift, Ctrl, Alt (left, right) and Num Lock: their toggles follow the
  // combination's switches; with Caps Lock they relabel the keys.
  const TOGGLE_BITS = Object.freeze({42: BIT.LShift, 54: BIT.RShift, 29: BIT.LCtrl, 285: BIT.RCtrl,
                                     56: BIT.LAlt, 312: BIT.RAlt, 325: BIT.NumLock});
  const CAPS = 58;
  const ESCAPE = 1;
  const RIGHT_ALT = 312;

  const exported = {keyName, mapName, mapsName, sameCombination, otherFunctionWith, usCharOf,
                    isNumLockScan, HeldModifiers, CHAR_CODES, BIT, INSERT_SCAN};
  if (typeof module === 'object' && module && module.exports) module.exports = exported;
  if (typeof document === 'undefined') return;

  const MSG_NO_KEY = 'The mapped key is not selected';
  const MSG_CONFIRM = 'Do you want to delete the mapped key?';
  const STRIP_IDLE = 'Choose New or Edit to press a combination.';
  const STRIP_PRESS = 'Press the keys now';
  const MIN_CAPTION_PX = 6;
  // Short captions of the navigation keys, for a picture too narrow for
  // their names.
  const SHORT_CAPTIONS = Object.freeze({338: 'INS', 339: 'DEL', 327: 'HOME', 335: 'END', 329: 'PG UP', 337: 'PG DN'});

  class KeyboardEditor {
    constructor(state) {
      this.kind = state.kind === 'TN3270' ? 'TN3270' : 'TN5250';
      this.name = typeof state.name === 'string' ? state.name : '';
      this.readOnly = !!state.readOnly;
      this.keyNames = state.keyNames || {};
      this.functions = (state.functions || []).map((f) => ({
        name: String(f.name ?? ''), aid: String(f.aid ?? ''), host: !!f.host,
        maps: (f.maps || []).map((m) => [m[0] | 0, m[1] | 0]),
      }));
      this.fn = -1;      // the function row chosen
      this.row = -1;     // the combination row chosen
      this.mode = 0;
      this.before = null;  // the combination before Edit
      this.capturing = false;
      this.fresh = false;  // no key taken yet in this capture
      this.held = new HeldModifiers();
      this.plain = {};  // scan code -> plain character, from the browser
      this.known = LAYOUTS[0];  // the known layout nearest to it, or null
      this.el = {
        funcs: document.querySelector('#vwFuncList tbody'),
        maps: document.querySelector('#vwMapList tbody'),
        newMap: document.getElementById('btnNewMap'),
        editMap: document.getElementById('btnEditMap'),
        removeMap: document.getElementById('btnRemoveMap'),
        accept: document.getElementById('btnKbdAccept'),
        cancel: document.getElementById('btnKbdCancel'),
        strip: document.getElementById('captureStrip'),
        message: document.getElementById('kbdMessage'),
        caption: document.getElementById('kbdCaption'),
        panel: document.getElementById('pnlEdit'),
        scanBox: document.getElementById('scanCodeBox'),
        scanValue: document.getElementById('scanCodeValue'),
        scanKey: document.getElementById('scanCodeKey'),
      };
      this.keys = [...document.querySelectorAll('#kbdPicture button[data-sc]')];
      this.keyOf = new Map(this.keys.map((b) => [Number(b.dataset.sc), b]));
    }

    start() {
      this.el.caption.textContent = this.kind === 'TN3270' ? '3270 Keyboard Mapping' : '5250 Keyboard Mapping';
      const kindField = document.getElementById('Kind');
      if (kindField) kindField.value = this.kind;
      this.el.funcs.addEventListener('click', (e) => this.rowClicked(e, 'fn'));
      this.el.maps.addEventListener('click', (e) => this.rowClicked(e, 'map'));
      this.el.funcs.addEventListener('keydown', (e) => this.rowKey(e, 'fn'));
      this.el.maps.addEventListener('keydown', (e) => this.rowKey(e, 'map'));
      this.el.newMap.addEventListener('click', () => this.newMap());
      this.el.editMap.addEventListener('click', () => this.editMap());
      this.el.removeMap.addEventListener('click', () => this.removeMap());
      this.el.accept.addEventListener('click', () => this.accept());
      this.el.cancel.addEventListener('click', () => this.cancel());
      for (const key of this.keys) key.addEventListener('click', () => this.keyClicked(key));
      const insert = this.keyOf.get(INSERT_SCAN);
      if (insert) insert.addEventListener('dblclick', () => this.showScanCode());
      this.startScanBox();
      const strip = this.el.strip;
      strip.addEventListener('keydown', (e) => this.captureDown(e));
      strip.addEventListener('keyup', (e) => this.captureUp(e));
      strip.addEventListener('focus', () => {
        if (this.mode !== 0 && !this.capturing) this.beginCapture();
      });
      strip.addEventListener('blur', () => this.endCapture(null));
      this.labelKeys();
      this.readLayout();
      this.showFunctions();
      let resized = 0;
      window.addEventListener('resize', () => {
        cancelAnimationFrame(resized);
        resized = requestAnimationFrame(() => this.fitCaptions());
      });
    }

    // --- the lists

    selectedFunction() { return this.fn >= 0 ? this.functions[this.fn] : null; }
    selectedMap() {
      const f = this.selectedFunction();
      return f && this.row >= 0 && this.row < f.maps.length ? f.maps[this.row] : null;
    }

    showFunctions() {
      const body = this.el.funcs;
      body.textContent = '';
      this.functions.forEach((f, i) => {
        const tr = document.createElement('tr');
        tr.dataset.index = String(i);
        tr.tabIndex = -1;
        const name = document.createElement('td');
        name.textContent = f.name;
        const keys = document.createElement('td');
        keys.textContent = mapsName(f.maps, this.keyNames);
        tr.append(name, keys);
        body.appendChild(tr);
      });
      this.fn = this.functions.length ? 0 : -1;
      this.markRow(body, this.fn);
      this.setMode(0);
      this.showCombinations();
    }

    refreshFunctionRow(i) {
      const tr = this.el.funcs.rows[i];
      if (tr) tr.cells[1].textContent = mapsName(this.functions[i].maps, this.keyNames);
    }

    showCombinations(row = 0) {
      const body = this.el.maps;
      body.textContent = '';
      const f = this.selectedFunction();
      if (f) {
        for (const m of f.maps) body.appendChild(this.mapRow(m));
        this.row = f.maps.length ? Math.min(Math.max(row, 0), f.maps.length - 1) : -1;
      } else {
        this.row = -1;
      }
      this.markRow(body, this.row);
      this.showCombination();
    }

    mapRow(m) {
      const tr = document.createElement('tr');
      tr.tabIndex = -1;
      const td = document.createElement('td');
      td.textContent = mapName(m[0], m[1], this.keyNames);
      tr.appendChild(td);
      return tr;
    }

    markRow(body, index) {
      [...body.rows].forEach((tr, i) => {
        const on = i === index;
        tr.classList.toggle('selected', on);
        tr.setAttribute('aria-selected', on ? 'true' : 'false');
        tr.dataset.index = String(i);
      });
    }

    rowClicked(e, which) {
      if (this.mode !== 0) return;
      const tr = e.target.closest('tr');
      if (!tr || tr.dataset.index === undefined) return;
      this.chooseRow(which, Number(tr.dataset.index));
      tr.focus();
    }

    rowKey(e, which) {
      if (this.mode !== 0 || (e.key !== 'ArrowDown' && e.key !== 'ArrowUp')) return;
      e.preventDefault();
      const body = which === 'fn' ? this.el.funcs : this.el.maps;
      const now = which === 'fn' ? this.fn : this.row;
      const next = Math.max(0, Math.min(body.rows.length - 1, now + (e.key === 'ArrowDown' ? 1 : -1)));
      this.chooseRow(which, next);
      if (body.rows[next]) body.rows[next].focus();
    }

    chooseRow(which, index) {
      if (which === 'fn') {
        this.fn = index;
        this.markRow(this.el.funcs, index);
        this.showCombinations();
      } else {
        this.row = index;
        this.markRow(this.el.maps, index);
        this.showCombination();
      }
    }

    // --- the picture

    press(key, on) {
      key.setAttribute('aria-pressed', on ? 'true' : 'false');
    }
    pressed(key) { return key.getAttribute('aria-pressed') === 'true'; }
    isToggle(sc) { return sc in TOGGLE_BITS || sc === CAPS; }

    // Every key released; then the combination's switches and key pressed.
    showCombination() {
      for (const key of this.keys) this.press(key, false);
      const m = this.selectedMap();
      if (m) this.pressCombination(m[0], m[1]);
      this.labelKeys();
    }

    pressCombination(bits, sc) {
      for (const [code, bit] of Object.entries(TOGGLE_BITS)) this.press(this.keyOf.get(Number(code)), !!(bits & bit));
      if (!(sc in TOGGLE_BITS)) {
        const key = this.keyOf.get(sc);
        if (key) this.press(key, true);
      }
    }

    // The switches the picture's toggles give.
    pictureBits() {
      let bits = 0;
      for (const [code, bit] of Object.entries(TOGGLE_BITS))
        if (this.pressed(this.keyOf.get(Number(code)))) bits |= bit;
      return bits;
    }

    // The selected key: the first key down that is not a toggle; else the
    // first toggle down; 0 when no key is down.
    selectedKey() {
      let toggle = 0;
      for (const key of this.keys) {
        if (!this.pressed(key)) continue;
        const sc = Number(key.dataset.sc);
        if (!this.isToggle(sc)) return sc;
        if (!toggle) toggle = sc;
      }
      return toggle;
    }

    keyClicked(key) {
      const sc = Number(key.dataset.sc);
      if (this.isToggle(sc)) {
        this.press(key, !this.pressed(key));
      } else {
        const down = this.pressed(key);
        for (const other of this.keys)
          if (!this.isToggle(Number(other.dataset.sc))) this.press(other, false);
        this.press(key, !down);
      }
      if (this.isToggle(sc)) this.labelKeys();
      this.previewRow();
    }

    // The combination row being edited shows what Apply would store.
    previewRow() {
      if (this.mode === 0 || this.row < 0) return;
      const tr = this.el.maps.rows[this.row];
      if (!tr) return;
      const sc = this.selectedKey();
      tr.cells[0].textContent = mapName(this.pictureBits(), sc, this.keyNames);
      tr.classList.add('pending');
    }

    // --- labels

    // The plain characters of the user's layout, as the browser reports
    // them; the known layout nearest to them gives the Shift and AltGr
    // characters. Without a report the US layout stays.
    async readLayout() {
      try {
        const kb = navigator.keyboard;
        if (!kb || typeof kb.getLayoutMap !== 'function') return;
        const map = await kb.getLayoutMap();
        if (!map || typeof map.get !== 'function' || !map.size) return;
        const plain = {};
        for (const [sc, code] of Object.entries(CHAR_CODES)) {
          // A character, or a dead key and a character; a name such as
          // "Dead" leaves the key to the table.
          const ch = map.get(code);
          if (typeof ch === 'string' && ch && [...ch].length <= 2) plain[sc] = ch;
        }
        this.plain = plain;
        this.known = nearestLayout(plain);
        this.labelKeys();
      } catch (e) {
        // The US table stays.
      }
    }

    // The caption of a character key with the picture's modifiers: Shift
    // (either side), Caps Lock and AltGr (right Alt).
    captionOf(sc, modifiers) {
      // One character; of two (a dead key and a character), the second;
      // none for a control character.
      const chars = [...charOfKey(sc, this.plain[sc], this.known, modifiers)];
      const ch = chars.length ? chars[chars.length - 1] : '';
      return ch < ' ' || ch === '\u00ff' ? '' : ch;
    }

    labelKeys() {
      const modifiers = {
        shift: this.pressed(this.keyOf.get(42)) || this.pressed(this.keyOf.get(54)),
        caps: this.pressed(this.keyOf.get(CAPS)),
        altGr: this.pressed(this.keyOf.get(RIGHT_ALT)),
      };
      for (const key of this.keys) {
        const sc = Number(key.dataset.sc);
        let hint;
        if (sc in CHAR_CODES) {
          const ch = this.captionOf(sc, modifiers);
          key.textContent = ch;
          hint = ch || keyName(sc, this.keyNames);
        } else if (NAV_SCANS.includes(sc)) {
          hint = keyName(sc, this.keyNames);
          key.textContent = hint.toUpperCase();
        } else {
          hint = keyName(sc, this.keyNames);
        }
        key.title = hint;
        key.setAttribute('aria-label', hint);
      }
      this.fitCaptions();
    }

    // Each caption inside its key: a caption wider or taller than its key
    // (a long key name, a wide font, a narrow window) is made smaller until
    // it fits; a navigation key's name that does not fit even then gives
    // way to its short form (the full name stays its hint).
    fitCaptions() {
      for (const key of this.keys) {
        const sc = Number(key.dataset.sc);
        if (SHORT_CAPTIONS[sc] && key.textContent === SHORT_CAPTIONS[sc]) key.textContent = key.title.toUpperCase();
        if (key.textContent && !this.fitCaption(key) && SHORT_CAPTIONS[sc]) {
          key.textContent = SHORT_CAPTIONS[sc];
          this.fitCaption(key);
        }
      }
    }

    // Whether the key's caption fits at some size down to the smallest.
    fitCaption(key) {
      key.style.fontSize = '';
      const over = () => key.scrollWidth > key.clientWidth || key.scrollHeight > key.clientHeight;
      let size = parseFloat(getComputedStyle(key).fontSize);
      while (size > MIN_CAPTION_PX && over()) {
        size -= 0.5;
        key.style.fontSize = size + 'px';
      }
      return !over();
    }

    // --- edit modes

    setMode(mode) {
      this.mode = mode;
      const browsing = mode === 0;
      const writable = !this.readOnly;
      this.el.panel.classList.toggle('disabled', !browsing);
      this.el.newMap.disabled = !(browsing && writable);
      this.el.editMap.disabled = !(browsing && writable);
      this.el.removeMap.disabled = !(browsing && writable);
      this.el.accept.disabled = browsing;
      this.el.cancel.disabled = browsing;
      document.body.classList.toggle('kbdediting', !browsing);
      if (browsing) this.endCapture(null);
    }

    newMap() {
      const f = this.selectedFunction();
      if (this.mode !== 0 || this.readOnly || !f) return;
      this.say('');
      f.maps.push([0, 0]);
      this.refreshFunctionRow(this.fn);
      this.el.maps.appendChild(this.mapRow([0, 0]));
      this.row = f.maps.length - 1;
      this.markRow(this.el.maps, this.row);
      this.showCombination();
      this.before = null;
      this.setMode(1);
      this.el.strip.focus();
    }

    editMap() {
      const m = this.selectedMap();
      if (this.mode !== 0 || this.readOnly || !m) return;
      this.say('');
      this.before = [m[0], m[1]];
      this.setMode(2);
      this.el.strip.focus();
    }

    removeMap() {
      const f = this.selectedFunction();
      if (this.mode !== 0 || this.readOnly || !this.selectedMap()) return;
      if (!window.confirm(MSG_CONFIRM)) return;
      this.say('');
      this.removeCombination(f);
    }

    removeCombination(f) {
      f.maps.splice(this.row, 1);
      this.refreshFunctionRow(this.fn);
      this.showCombinations(Math.min(this.row, f.maps.length - 1));
    }

    accept() {
      if (this.mode === 0) return;
      const f = this.selectedFunction();
      const sc = this.selectedKey();
      if (!f || sc === 0) {
        this.say(MSG_NO_KEY);
        return;
      }
      this.endCapture(null);
      const combo = [this.pictureBits(), sc];
      f.maps[this.row] = combo;
      const other = otherFunctionWith(this.functions, this.fn, combo);
      this.say(other < 0 ? '' : mapName(combo[0], combo[1], this.keyNames) + ' is also mapped to ' +
               this.functions[other].name + '; the first function in the list wins.');
      this.refreshFunctionRow(this.fn);
      this.el.maps.rows[this.row].cells[0].textContent = mapName(combo[0], combo[1], this.keyNames);
      this.el.maps.rows[this.row].classList.remove('pending');
      this.setMode(0);
      this.showCombination();
    }

    cancel() {
      if (this.mode === 0) return;
      const f = this.selectedFunction();
      const wasNew = this.mode === 1;
      this.endCapture(null);
      this.say('');
      this.setMode(0);
      if (!f) return;
      if (wasNew) {
        this.removeCombination(f);
      } else {
        if (this.before) f.maps[this.row] = this.before;
        this.refreshFunctionRow(this.fn);
        this.showCombinations(this.row);
      }
      this.before = null;
    }

    say(text) {
      this.el.message.textContent = text;
    }

    // --- the scan code box: opened by a double click on Insert, it shows
    // the scan code of the Insert key, then of each key pressed while it is
    // open (the code a combination with that key stores).

    startScanBox() {
      const box = this.el.scanBox;
      if (!box) return;
      box.addEventListener('keydown', (e) => {
        if (e.key === 'Escape' || (e.key === 'Enter' && e.target.id === 'scanCodeOk')) return;
        e.preventDefault();
        const sc = scanCodeOf(e);
        if (sc) this.showScanCodeOf(sc);
      });
      document.getElementById('scanCodeOk').addEventListener('click', () => box.close());
    }

    showScanCodeOf(sc) {
      this.el.scanValue.textContent = String(sc);
      this.el.scanKey.textContent = keyName(sc, this.keyNames);
    }

    showScanCode() {
      const box = this.el.scanBox;
      if (!box) return;
      this.showScanCodeOf(INSERT_SCAN);
      if (!box.open) box.showModal();
      document.getElementById('scanCodeOk').focus();
    }

    // --- capture

    beginCapture() {
      this.capturing = true;
      this.fresh = true;
      this.held = new HeldModifiers();
      this.el.strip.textContent = STRIP_PRESS;
      this.el.strip.classList.add('capturing');
    }

    endCapture(text) {
      if (!this.capturing && text === null) {
        if (this.mode === 0) this.el.strip.textContent = STRIP_IDLE;
        return;
      }
      this.capturing = false;
      this.el.strip.classList.remove('capturing');
      this.el.strip.textContent = text !== null ? text
        : this.mode === 0 ? STRIP_IDLE : 'Click here to press the keys again, or click the keys below.';
    }

    // The first key of a capture starts from a clear picture.
    clearPicture() {
      for (const key of this.keys) this.press(key, false);
      this.fresh = false;
    }

    captureDown(e) {
      if (!this.capturing) {
        if (this.mode !== 0 && e.key === 'Escape') {
          e.preventDefault();
          this.cancel();
        } else if (this.mode !== 0 && (e.key === 'Enter' || e.key === ' ')) {
          e.preventDefault();
          this.beginCapture();
        }
        return;
      }
      e.preventDefault();
      e.stopPropagation();
      const sc = scanCodeOf(e);
      const code = codeOf(e);
      if (e.repeat) return;
      if (sc === ESCAPE) {
        // Escape is Cancel: a new combination goes, a changed one is put
        // back (Escape itself is set by clicking its key on the picture).
        this.cancel();
        return;
      }
      if (this.fresh) this.clearPicture();
      const bits = this.held.update(code, e, true);
      if (MOD_OF_CODE[code]) {
        this.showHeld(bits);
      } else if (sc === 325 || sc === CAPS) {
        const key = this.keyOf.get(sc);
        this.press(key, !this.pressed(key));
        this.labelKeys();
      } else if (sc !== 0) {
        const key = this.keyOf.get(sc);
        if (!key) {
          this.el.strip.textContent = keyName(sc, this.keyNames) + ' is not on the picture. ' + STRIP_PRESS;
          return;
        }
        this.showHeld(bits);
        if (isNumLockScan(sc)) this.press(this.keyOf.get(325), numLockOf(e, sc) === 1);
        for (const other of this.keys)
          if (!this.isToggle(Number(other.dataset.sc))) this.press(other, false);
        this.press(key, true);
        this.previewRow();
        this.endCapture('Taken: ' + mapName(this.pictureBits(), sc, this.keyNames) + '. Apply keeps it.');
        return;
      }
      this.previewRow();
    }

    captureUp(e) {
      if (!this.capturing) return;
      e.preventDefault();
      const code = codeOf(e);
      if (MOD_OF_CODE[code]) {
        this.showHeld(this.held.update(code, e, false));
        this.previewRow();
      }
    }

    // The Shift, Ctrl and Alt toggles after the modifiers held.
    showHeld(bits) {
      for (const sc of [42, 54, 29, 285, 56, 312]) this.press(this.keyOf.get(sc), !!(bits & TOGGLE_BITS[sc]));
      this.labelKeys();
    }

    // --- save

    posted() {
      return {
        kind: this.kind,
        name: this.name,
        functions: this.functions.map((f) => ({name: f.name, aid: f.aid, maps: f.maps.map((m) => [m[0], m[1]])})),
      };
    }
  }

  function startEditor() {
    const api = root.ItemEditor;
    const state = api && api.state();
    if (!state || !document.getElementById('kbdPicture')) return;
    const editor = new KeyboardEditor(state);
    root.KbdEditor = editor;
    editor.start();
    api.beforeSubmit = () => {
      if (editor.mode !== 0) {
        editor.say('Apply or cancel the mapped key before saving.');
        return false;
      }
      api.setField('Kind', editor.kind);
      api.setField('KeyMap', JSON.stringify(editor.posted()));
      return true;
    };
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', startEditor);
  else startEditor();
})(typeof window !== 'undefined' ? window : globalThis);
