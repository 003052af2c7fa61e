// The widget's key layer without a browser: KeyboardEvent.code (or keyCode
// when the browser gives no code) to set-1 scan codes, the left/right
// modifier tracking and its reconciliation with the event's flags, and what
// keydown sends and swallows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { scanCodeOf, ModifierTracker, keyDownPlan, MOD } = require('../../web/scripts/nimbem.js');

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

test('modifiers: tracked sides, flags without a side, lost key-ups, NumLock, blur', () => {
  const { LShift, RShift, LCtrl, RCtrl, LAlt, RAlt, NumLock } = MOD;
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
    'NumLock comes from the lock state': [
      [key('Numpad8', { locks: ['NumLock'] }), true, NumLock],
      [key('Numpad8'), true, 0],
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

test('keydown: what is sent, what stays the browser\'s, and the character', () => {
  // The active keyboard maps ControlLeft+F1 (PA1) and Alt+F11 (SYSREQ).
  const keys = [[59, MOD.LCtrl, MOD.LCtrl | MOD.RCtrl | MOD.LShift | MOD.RShift], [87, MOD.LAlt, MOD.LAlt]];
  const cases = [
    // [event, modifier bits, {send, swallow, ch}]
    [key('KeyA', { key: 'a' }), 0, { send: true, swallow: true, ch: 'a' }],
    [key('KeyA', { key: 'A', shift: true }), MOD.LShift, { send: true, swallow: true, ch: 'A' }],
    [key('F3'), 0, { send: true, swallow: true, ch: undefined }],
    [key('F1', { shift: true }), MOD.LShift, { send: true, swallow: true, ch: undefined }],
    [key('Tab'), 0, { send: true, swallow: true, ch: undefined }],
    [key('F1', { ctrl: true }), MOD.LCtrl, { send: true, swallow: true, ch: undefined }],
    [key('F1', { ctrl: true }), MOD.RCtrl, { send: false, swallow: false, ch: undefined }],
    [key('F11', { alt: true }), MOD.LAlt, { send: true, swallow: true, ch: undefined }],
    [key('KeyC', { key: 'c', ctrl: true }), MOD.LCtrl, { send: false, swallow: false, ch: undefined }],
    [key('KeyV', { key: 'v', meta: true }), 0, { send: false, swallow: false, ch: undefined }],
    [key('ControlLeft', { key: 'Control', ctrl: true }), MOD.LCtrl, { send: true, swallow: false, ch: undefined }],
    [key('KeyQ', { key: '@', ctrl: true, alt: true, locks: ['AltGraph'] }), MOD.LCtrl | MOD.RAlt,
     { send: true, swallow: true, ch: '@' }],
    [key('BracketLeft', { key: 'Dead' }), 0, { send: false, swallow: false, ch: undefined }],
    [key('KeyE', { key: 'é', composing: true }), 0, { send: false, swallow: false, ch: undefined }],
    [key('Digit2', { key: '€', keyCode: 229 }), 0, { send: false, swallow: false, ch: undefined }],
    [key('Space', { key: ' ' }), 0, { send: true, swallow: true, ch: ' ' }],
    [key('Numpad8', { key: 'ArrowUp' }), 0, { send: true, swallow: true, ch: undefined }],
  ];
  for (const [ev, bits, want] of cases) {
    const plan = keyDownPlan(ev, bits, keys);
    assert.deepEqual({ send: plan.send, swallow: plan.swallow, ch: plan.ch }, want,
      `${ev.code} key=${ev.key} bits=${bits}`);
    if (plan.send) assert.equal(plan.bits, bits);
  }
});
