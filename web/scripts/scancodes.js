// The key layer shared by the emulator widget and the keyboard map editor:
// KeyboardEvent.code (or keyCode when the browser gives no code) to Windows
// set-1 scan codes, the modifier bits of the six modifier keys and their
// tracker, and the Num Lock state of a key event. A plain script: in a page it defines the
// global `ZebScanCodes`; in node it is also the module's exports.
'use strict';
(function (root) {
  // KeyboardEvent.code -> Windows set-1 scan code; E0 (extended) keys + 256.
  const SCAN_CODES = Object.freeze({
    Escape: 1, Digit1: 2, Digit2: 3, Digit3: 4, Digit4: 5, Digit5: 6, Digit6: 7, Digit7: 8,
    Digit8: 9, Digit9: 10, Digit0: 11, Minus: 12, Equal: 13, Backspace: 14, Tab: 15,
    KeyQ: 16, KeyW: 17, KeyE: 18, KeyR: 19, KeyT: 20, KeyY: 21, KeyU: 22, KeyI: 23, KeyO: 24,
    KeyP: 25, BracketLeft: 26, BracketRight: 27, Enter: 28, ControlLeft: 29,
    KeyA: 30, KeyS: 31, KeyD: 32, KeyF: 33, KeyG: 34, KeyH: 35, KeyJ: 36, KeyK: 37, KeyL: 38,
    Semicolon: 39, Quote: 40, Backquote: 41, ShiftLeft: 42, Backslash: 43,
    KeyZ: 44, KeyX: 45, KeyC: 46, KeyV: 47, KeyB: 48, KeyN: 49, KeyM: 50, Comma: 51,
    Period: 52, Slash: 53, ShiftRight: 54, NumpadMultiply: 55, AltLeft: 56, Space: 57,
    CapsLock: 58, F1: 59, F2: 60, F3: 61, F4: 62, F5: 63, F6: 64, F7: 65, F8: 66, F9: 67,
    F10: 68, Pause: 69, ScrollLock: 70, Numpad7: 71, Numpad8: 72, Numpad9: 73,
    NumpadSubtract: 74, Numpad4: 75, Numpad5: 76, Numpad6: 77, NumpadAdd: 78, Numpad1: 79,
    Numpad2: 80, Numpad3: 81, Numpad0: 82, NumpadDecimal: 83, IntlBackslash: 86, F11: 87,
    F12: 88, NumpadEqual: 89, F13: 100, F14: 101, F15: 102, F16: 103, F17: 104, F18: 105,
    F19: 106, F20: 107, F21: 108, F22: 109, F23: 110, KanaMode: 112, IntlRo: 115, F24: 118,
    Convert: 121, NonConvert: 123, IntlYen: 125, NumpadComma: 126,
    NumpadEnter: 256 + 28, ControlRight: 256 + 29, NumpadDivide: 256 + 53,
    PrintScreen: 256 + 55, AltRight: 256 + 56, NumLock: 256 + 69, Home: 256 + 71,
    ArrowUp: 256 + 72, PageUp: 256 + 73, ArrowLeft: 256 + 75, ArrowRight: 256 + 77,
    End: 256 + 79, ArrowDown: 256 + 80, PageDown: 256 + 81, Insert: 256 + 82,
    Delete: 256 + 83, MetaLeft: 256 + 91, MetaRight: 256 + 92, ContextMenu: 256 + 93,
  });

  // keyCode -> code, for the events whose code is "" or "Unidentified".
  const KEYCODE_CODES = (() => {
    const map = {
      8: 'Backspace', 9: 'Tab', 13: 'Enter', 16: 'ShiftLeft', 17: 'ControlLeft', 18: 'AltLeft',
      19: 'Pause', 20: 'CapsLock', 27: 'Escape', 32: 'Space', 33: 'PageUp', 34: 'PageDown',
      35: 'End', 36: 'Home', 37: 'ArrowLeft', 38: 'ArrowUp', 39: 'ArrowRight', 40: 'ArrowDown',
      44: 'PrintScreen', 45: 'Insert', 46: 'Delete', 91: 'MetaLeft', 92: 'MetaRight',
      93: 'ContextMenu', 106: 'NumpadMultiply', 107: 'NumpadAdd', 109: 'NumpadSubtract',
      110: 'NumpadDecimal', 111: 'NumpadDivide', 144: 'NumLock', 145: 'ScrollLock',
      186: 'Semicolon', 187: 'Equal', 188: 'Comma', 189: 'Minus', 190: 'Period', 191: 'Slash',
      192: 'Backquote', 219: 'BracketLeft', 220: 'Backslash', 221: 'BracketRight', 222: 'Quote',
      226: 'IntlBackslash',
    };
    for (let i = 0; i <= 9; i++) map[48 + i] = 'Digit' + i;
    for (let i = 0; i <= 9; i++) map[96 + i] = 'Numpad' + i;
    for (let i = 0; i < 26; i++) map[65 + i] = 'Key' + String.fromCharCode(65 + i);
    for (let i = 1; i <= 24; i++) map[111 + i] = 'F' + i;
    return Object.freeze(map);
  })();

  // The event's code; from keyCode (and location for the right-hand keys)
  // only when the browser gives none.
  function codeOf(ev) {
    if (ev.code && ev.code !== 'Unidentified') return ev.code;
    let code = KEYCODE_CODES[ev.keyCode] || '';
    if (ev.location === 2) code = code.replace(/Left$/, 'Right');
    if (ev.location === 3 && code === 'Enter') code = 'NumpadEnter';
    return code;
  }

  // The scan code of a key event, 0 when the key has none.
  function scanCodeOf(ev) {
    return SCAN_CODES[codeOf(ev)] || 0;
  }

  const MOD = Object.freeze({LShift: 1, RShift: 2, LCtrl: 4, RCtrl: 8, LAlt: 16, RAlt: 32, NumLock: 64});
  const MOD_OF_CODE = Object.freeze({
    ShiftLeft: MOD.LShift, ShiftRight: MOD.RShift, ControlLeft: MOD.LCtrl,
    ControlRight: MOD.RCtrl, AltLeft: MOD.LAlt, AltRight: MOD.RAlt,
  });

  // Left and right modifiers, followed from the modifier keys' own downs
  // and ups and reconciled with the event's flags: a flag with no side held
  // counts as the left key; a flag that is off clears both sides (their up
  // went to another window). The bits are the six modifier keys only.
  class ModifierTracker {
    constructor() { this.held = 0; }
    // Updates from one keydown or keyup (of the event's code unless given)
    // and answers the event's bits.
    update(ev, down, code = codeOf(ev)) {
      const bit = MOD_OF_CODE[code];
      if (bit) this.held = down ? (this.held | bit) : (this.held & ~bit);
      return this.bits(ev);
    }
    bits(ev) {
      let held = this.held;
      const pairs = [[ev.shiftKey, MOD.LShift, MOD.RShift], [ev.ctrlKey, MOD.LCtrl, MOD.RCtrl],
                     [ev.altKey, MOD.LAlt, MOD.RAlt]];
      for (const [flag, left, right] of pairs) {
        if (flag === undefined) continue;
        if (!flag) held &= ~(left | right);
        else if (!(held & (left | right))) held |= left;
      }
      this.held = held;
      return held;
    }
    clear() { this.held = 0; }
  }

  // The keypad keys whose meaning follows Num Lock.
  function isNumLockScan(sc) {
    return (sc >= 71 && sc <= 73) || (sc >= 75 && sc <= 77) || (sc >= 79 && sc <= 83);
  }

  // The Num Lock state of a key event, 0 or 1. For a keypad key it is what
  // the key does (a digit or the decimal sign: on; a navigation key: off),
  // which holds even where the lock state cannot be read; for the others the
  // lock state.
  function numLockOf(ev, sc) {
    if (isNumLockScan(sc)) return typeof ev.key === 'string' && /^[0-9.,]$/.test(ev.key) ? 1 : 0;
    return typeof ev.getModifierState === 'function' && ev.getModifierState('NumLock') ? 1 : 0;
  }

  const exported = Object.freeze({SCAN_CODES, KEYCODE_CODES, MOD, MOD_OF_CODE, codeOf, scanCodeOf,
                                  ModifierTracker, isNumLockScan, numLockOf});
  root.ZebScanCodes = exported;
  if (typeof module === 'object' && module && module.exports) module.exports = exported;
})(typeof window !== 'undefined' ? window : globalThis);
