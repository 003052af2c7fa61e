// The widget's key layer without a browser: KeyboardEvent.code (or keyCode
// when the browser gives no code) to set-1 scan codes, the left/right
// modifier tracking and its reconciliation with the event's flags, the Num
// Lock state of keypad keys, what keydown sends and swallows by the key set,
// and the key-set combinations a browser tab never receives.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const {
  scanCodeOf, ModifierTracker, keyDownPlan, MOD, numLockOf, mappedModifierUp, tabBlockedKeys, SCAN_CODES,
} = require('../../web/scripts/nimbem.js');

// A keyboard event as the browser hands it over.
function key(code, extra = {}) {
  const locks = extra.locks || [];
  return {
    code, key: extra.key ?? code, keyCode: extra.keyCode ?? 0, location: extra.location ?? 0,
    shiftKey: !!extra.shift, ctrlKey: !!extra.ctrl, altKey: !!extra.alt, metaKey: !!extra.meta,
    isComposing: !!extra.composing, getModifierState: (name) => locks.includes(name),
  };
}

test('codes become set-1 scan codes, extended keys + 256', () => {
  const cases = [
    ['Escape', 1], ['Digit1', 2], ['Digit0', 11], ['Backspace', 14], ['Tab', 15], ['KeyQ', 16],
    ['Enter', 28], ['ControlLeft', 29], ['KeyA', 30], ['ShiftLeft', 42], ['KeyZ', 44], ['Slash', 53],
    ['ShiftRight', 54], ['NumpadMultiply', 55], ['AltLeft', 56], ['Space', 57], ['F1', 59],
    ['F3', 61], ['F10', 68], ['Pause', 69], ['ScrollLock', 70], ['Numpad8', 72], ['NumpadAdd', 78],
    ['NumpadDecimal', 83], ['F11', 87], ['F12', 88], ['NumpadEnter', 284], ['ControlRight', 285],
    ['NumpadDivide', 309], ['PrintScreen', 311], ['AltRight', 312], ['NumLock', 325], ['Home', 327],
    ['ArrowUp', 328], ['PageUp', 329], ['ArrowLeft', 331], ['ArrowRight', 333], ['End', 335],
    ['ArrowDown', 336], ['PageDown', 337], ['Insert', 338], ['Delete', 339], ['NoSuchKey', 0],
  ];
  for (const [code, sc] of cases) assert.equal(scanCodeOf(key(code)), sc, code);
});

test('keyCode counts only when the code is empty or Unidentified', () => {
  const cases = [
    [key('', { keyCode: 13 }), 28],
    [key('', { keyCode: 13, location: 3 }), 284],
    [key('Unidentified', { keyCode: 17, location: 2 }), 285],
    [key('Unidentified', { keyCode: 16, location: 1 }), 42],
    [key('', { keyCode: 112 }), 59],
    [key('', { keyCode: 123 }), 88],
    [key('', { keyCode: 104 }), 72],
    [key('', { keyCode: 65 }), 30],
    [key('', { keyCode: 36 }), 327],
    [key('', { keyCode: 19 }), 69],
    [key('KeyA', { keyCode: 13 }), 30],
    [key('', { keyCode: 255 }), 0],
  ];
  for (const [ev, sc] of cases) assert.equal(scanCodeOf(ev), sc, JSON.stringify([ev.code, ev.keyCode, ev.location]));
});

test('modifiers: tracked sides, flags without a side, lost key-ups, blur', () => {
  const { LShift, RShift, LCtrl, RCtrl, LAlt, RAlt } = MOD;
  // Each step: [event, down (true/false) or 'blur', bits expected after it].
  const sequences = {
    'right shift held for F1': [
      [key('ShiftRight', { shift: true }), true, RShift],
      [key('F1', { shift: true }), true, RShift],
      [key('ShiftRight'), false, 0],
    ],
    'both controls, then the left goes up': [
      [key('ControlLeft', { ctrl: true }), true, LCtrl],
      [key('ControlRight', { ctrl: true }), true, LCtrl | RCtrl],
      [key('ControlLeft', { ctrl: true }), false, RCtrl],
      [key('ControlRight'), false, 0],
    ],
    'a flag with no tracked side is the left key': [
      [key('KeyX', { ctrl: true, alt: true }), true, LCtrl | LAlt],
    ],
    'a side whose key-up went elsewhere is dropped by the next event': [
      [key('AltRight', { alt: true }), true, RAlt],
      [key('KeyB'), true, 0],
    ],
    'shift and the right alt together': [
      [key('ShiftLeft', { shift: true }), true, LShift],
      [key('AltRight', { shift: true, alt: true }), true, LShift | RAlt],
      [key('KeyQ', { shift: true, alt: true }), true, LShift | RAlt],
    ],
    'the lock state is no modifier bit': [
      [key('Numpad8', { key: '8', locks: ['NumLock'] }), true, 0],
    ],
    'blur clears what is held': [
      [key('ShiftLeft', { shift: true }), true, LShift],
      [null, 'blur', 0],
      [key('ControlRight', { ctrl: true }), true, RCtrl],
    ],
  };
  for (const [name, steps] of Object.entries(sequences)) {
    const t = new ModifierTracker();
    for (const [ev, down, want] of steps) {
      if (down === 'blur') {
        t.clear();
        assert.equal(t.held, want, name);
      } else {
        assert.equal(t.update(ev, down), want, `${name}: ${ev.code}`);
      }
    }
  }
});

test('Num Lock: keypad keys by what they do, other keys by the lock state', () => {
  const cases = [
    // [event, nl]
    [key('Numpad8', { key: '8' }), 1],                        // the lock state unreadable
    [key('Numpad8', { key: 'ArrowUp', locks: ['NumLock'] }), 0],  // Shift turns it to navigation
    [key('Numpad7', { key: 'Home' }), 0],
    [key('Numpad0', { key: '0' }), 1],
    [key('NumpadDecimal', { key: '.' }), 1],
    [key('NumpadDecimal', { key: ',' }), 1],
    [key('NumpadDecimal', { key: 'Delete' }), 0],
    [key('NumpadAdd', { key: '+' }), 0],                     // not a Num Lock key: the lock state
    [key('NumpadAdd', { key: '+', locks: ['NumLock'] }), 1],
    [key('ArrowUp', { key: 'ArrowUp', locks: ['NumLock'] }), 1],
    [key('F3', { key: 'F3' }), 0],
  ];
  for (const [ev, nl] of cases) assert.equal(numLockOf(ev, scanCodeOf(ev)), nl, `${ev.code} key=${ev.key}`);
});

// Every scan code the built-in keyboards use has its code in the table
// (the server's half of this table is its own test of the built-in maps).
test('the scan table covers every key of the built-in keyboards', () => {
  const want = {
    Escape: 1, Backspace: 14, Tab: 15, KeyQ: 16, KeyE: 18, KeyR: 19, Enter: 28, ControlLeft: 29, KeyA: 30,
    KeyD: 32, KeyF: 33, ShiftLeft: 42, ShiftRight: 54, NumpadMultiply: 55, AltLeft: 56, Pause: 69,
    Numpad7: 71, Numpad8: 72, Numpad9: 73, NumpadSubtract: 74, Numpad4: 75, Numpad5: 76, Numpad6: 77,
    NumpadAdd: 78, Numpad1: 79, Numpad2: 80, Numpad3: 81, Numpad0: 82, NumpadDecimal: 83, F11: 87, F12: 88,
    NumpadEnter: 284, ControlRight: 285, NumpadDivide: 309, PrintScreen: 311, AltRight: 312, NumLock: 325,
    Home: 327, ArrowUp: 328, PageUp: 329, ArrowLeft: 331, ArrowRight: 333, End: 335, ArrowDown: 336,
    PageDown: 337, Insert: 338, Delete: 339,
  };
  for (let i = 1; i <= 9; i++) want['Digit' + i] = i + 1;
  want.Digit0 = 11;
  for (let i = 1; i <= 10; i++) want['F' + i] = 58 + i;
  for (const [code, sc] of Object.entries(want)) assert.equal(SCAN_CODES[code], sc, code);
  // Every scan code of the built-in keyboards has a code (LMenu+0 aside).
  const builtin = [69, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 87, 88, 33, 335, 29, 19, 32, 311, 55, 28, 284,
    328, 72, 336, 80, 331, 75, 333, 77, 338, 339, 14, 327, 71, 15, 79, 18, 30, 337, 81, 329, 73, 74, 78];
  const codes = new Set(Object.values(SCAN_CODES));
  for (const sc of builtin) assert.ok(codes.has(sc), `scan code ${sc}`);
});

test('keydown: what is sent, what is swallowed, and the character, by the key set', () => {
  // The key set maps ControlLeft+F1 (PA1), Alt+F11 (SYSREQ), F3, keypad 8
  // with Num Lock off, and ControlLeft alone (Reset on its release).
  const { LCtrl, RCtrl, LShift, LAlt, RAlt } = MOD;
  const keys = [[59, LCtrl, 2], [87, LAlt, 2], [61, 0, 2], [72, 0, 0], [29, LCtrl, 2]];
  const cases = [
    // [event, modifier bits, nl, {send, swallow, ch}]
    [key('KeyA', { key: 'a' }), 0, 0, { send: true, swallow: true, ch: 'a' }],
    [key('KeyA', { key: 'A', shift: true }), LShift, 0, { send: true, swallow: true, ch: 'A' }],
    [key('F3'), 0, 0, { send: true, swallow: true, ch: undefined }],
    [key('F3'), 0, 1, { send: true, swallow: true, ch: undefined }],        // any Num Lock outside the keypad
    [key('F3', { shift: true }), LShift, 0, { send: true, swallow: false, ch: undefined }],
    [key('F5'), 0, 0, { send: true, swallow: false, ch: undefined }],       // not mapped: the browser's
    [key('Tab'), 0, 0, { send: true, swallow: false, ch: undefined }],
    [key('F1', { ctrl: true }), LCtrl, 0, { send: true, swallow: true, ch: undefined }],
    [key('F1', { ctrl: true }), RCtrl, 0, { send: true, swallow: false, ch: undefined }],
    [key('F1', { ctrl: true, shift: true }), LCtrl | LShift, 0, { send: true, swallow: false, ch: undefined }],
    [key('F11', { alt: true }), LAlt, 0, { send: true, swallow: true, ch: undefined }],
    [key('KeyC', { key: 'c', ctrl: true }), LCtrl, 0, { send: true, swallow: false, ch: undefined }],
    [key('KeyV', { key: 'v', meta: true }), 0, 0, { send: true, swallow: false, ch: undefined }],
    [key('ControlLeft', { key: 'Control', ctrl: true }), LCtrl, 0, { send: true, swallow: true, ch: undefined }],
    [key('KeyQ', { key: '@', ctrl: true, alt: true, locks: ['AltGraph'] }), LCtrl | RAlt, 0,
     { send: true, swallow: true, ch: '@' }],
    [key('BracketLeft', { key: 'Dead' }), 0, 0, { send: false, swallow: false, ch: undefined }],
    [key('KeyE', { key: 'é', composing: true }), 0, 0, { send: false, swallow: false, ch: undefined }],
    [key('Digit2', { key: '€', keyCode: 229 }), 0, 0, { send: false, swallow: false, ch: undefined }],
    [key('Space', { key: ' ' }), 0, 0, { send: true, swallow: true, ch: ' ' }],
    [key('Numpad8', { key: 'ArrowUp' }), 0, 0, { send: true, swallow: true, ch: undefined }],
    [key('Numpad8', { key: '8' }), 0, 1, { send: true, swallow: true, ch: '8' }],  // typed, not mapped
  ];
  for (const [ev, bits, nl, want] of cases) {
    const plan = keyDownPlan(ev, bits, nl, keys);
    assert.deepEqual({ send: plan.send, swallow: plan.swallow, ch: plan.ch }, want,
      `${ev.code} key=${ev.key} bits=${bits} nl=${nl}`);
    if (plan.send) assert.deepEqual([plan.bits, plan.nl], [bits, nl]);
  }
  // A key-up is kept from the browser only for a modifier the set maps.
  assert.deepEqual([29, 285, 42, 61].map((sc) => mappedModifierUp(keys, sc)), [true, false, false, false]);
});

test('the combinations a tab never receives, named once each', () => {
  const { LCtrl, RCtrl, LShift, RShift, LAlt } = MOD;
  const cases = [
    [[[17, LCtrl, 2]], ['Ctrl+W']],
    [[[17, RCtrl, 2], [17, LCtrl, 2]], ['Ctrl+W']],
    [[[17, LCtrl | LAlt, 2], [17, 0, 2], [17, LShift, 2]], []],
    [[[49, LCtrl | RShift, 2], [16, LCtrl, 2], [16, LCtrl | LShift, 2]], ['Ctrl+Shift+N', 'Ctrl+Shift+Q']],
    [[[15, LCtrl, 2], [15, LCtrl | LShift, 2], [329, LCtrl, 2], [337, RCtrl, 2], [337, RCtrl | RShift, 2]],
     ['Ctrl+Tab', 'Ctrl+Shift+Tab', 'Ctrl+PageUp', 'Ctrl+PageDown']],
    [[[20, LCtrl, 2], [20, LCtrl | LShift, 2], [61, LCtrl, 2]], ['Ctrl+T', 'Ctrl+Shift+T']],
  ];
  for (const [keys, want] of cases) assert.deepEqual(tabBlockedKeys(keys), want, JSON.stringify(keys));
});
