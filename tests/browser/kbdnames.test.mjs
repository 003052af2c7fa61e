// The keyboard map editor's script without a browser: the names it gives
// combinations against the server's (the golden file the C++ test of the
// editor's model writes and checks), which combinations count as the same
// key for the "also mapped" warning, the left/right modifier tracking of a
// capture, the US captions used when the browser gives no layout, and the
// Shift and AltGr characters of the layout the browser's plain ones match.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { mapName, mapsName, keyName, sameCombination, otherFunctionWith, HeldModifiers, usCharOf, CHAR_CODES } =
  require('../../web/scripts/kbdedit.js');
const { SCAN_CODES } = require('../../web/scripts/scancodes.js');
const { CHAR_SCANS, LAYOUTS, nearestLayout, charOfKey } = require('../../web/scripts/kbdlayouts.js');
const golden = JSON.parse(readFileSync(new URL('./kbdnames.golden.json', import.meta.url), 'utf8'));

test('combination names are the server\'s, one by one and joined', () => {
  assert.ok(golden.cases.length >= 10);
  for (const c of golden.cases) {
    assert.deepEqual(c.maps.map(([bits, sc]) => mapName(bits, sc, golden.keyNames)), c.each, JSON.stringify(c.maps));
    assert.equal(mapsName(c.maps, golden.keyNames), c.joined, JSON.stringify(c.maps));
  }
  assert.equal(keyName(37, golden.keyNames), 'K');
  assert.equal(keyName(85, golden.keyNames), 'Key 85');
  assert.equal(mapName(16, 37, golden.keyNames), 'Left Alt + K');
});

test('the same combination: key and six modifiers, Num Lock only on the keypad', () => {
  const cases = [
    [[16, 37], [16, 37], true],
    [[16, 37], [32, 37], false],
    [[16, 37], [16, 38], false],
    [[64 | 16, 37], [16, 37], true],    // Num Lock does not matter off the keypad
    [[64, 72], [0, 72], false],         // Num 8 with and without Num Lock
    [[64, 72], [64, 72], true],
    [[64, 328], [0, 328], true],        // the arrow block's Up is no keypad key
    [[1, 59], [2, 59], false],
  ];
  for (const [a, b, same] of cases) assert.equal(sameCombination(a, b), same, `${a} ${b}`);
  const functions = [{ name: 'PF1', maps: [[0, 59]] }, { name: 'PF5', maps: [[0, 63], [16, 37]] },
    { name: 'Other', maps: [[16, 37]] }];
  assert.equal(otherFunctionWith(functions, 2, [16, 37]), 1);
  assert.equal(otherFunctionWith(functions, 1, [16, 37]), 2);
  assert.equal(otherFunctionWith(functions, 0, [0, 59]), -1);
});

test('a capture follows left and right modifiers by code and the event flags', () => {
  const ev = (flags = {}) => ({ shiftKey: false, ctrlKey: false, altKey: false, ...flags });
  const held = new HeldModifiers();
  assert.equal(held.update('AltLeft', ev({ altKey: true }), true), 16);
  assert.equal(held.update('ShiftRight', ev({ altKey: true, shiftKey: true }), true), 16 | 2);
  assert.equal(held.update('ShiftRight', ev({ altKey: true }), false), 16);
  // A flag without a side held counts as the left key; a flag off clears both.
  assert.equal(held.update('KeyK', ev({ altKey: true, ctrlKey: true }), true), 16 | 4);
  assert.equal(held.update('KeyK', ev({}), true), 0);
  const right = new HeldModifiers();
  assert.equal(right.update('ControlRight', ev({ ctrlKey: true }), true), 8);
  assert.equal(right.update('AltRight', ev({ ctrlKey: true, altKey: true }), true), 8 | 32);
});

test('every character key of the picture has a code with a scan code and a US caption', () => {
  const scans = Object.keys(CHAR_CODES).map(Number);
  assert.equal(scans.length, 48);
  for (const sc of scans) {
    assert.equal(SCAN_CODES[CHAR_CODES[sc]], sc, CHAR_CODES[sc]);
    assert.equal([...usCharOf(CHAR_CODES[sc])].length, 1, CHAR_CODES[sc]);
  }
  assert.equal(usCharOf('KeyK'), 'k');
  assert.equal(usCharOf('Backquote'), '`');
});

// The plain characters the browser would report for a layout of the table,
// with some keys changed as a browser may give them (dead keys, a missing
// key).
function reported(name, changes = {}) {
  const layout = LAYOUTS.find((l) => l.name === name);
  const plain = {};
  CHAR_SCANS.forEach((sc, i) => { plain[sc] = layout.rows[0][i]; });
  for (const [sc, ch] of Object.entries(changes)) {
    if (ch === null) delete plain[sc];
    else plain[sc] = ch;
  }
  return plain;
}

test('the layout the browser reports is matched, tolerating dead keys and a missing key', () => {
  const cases = [
    [{}, 'US'],
    [reported('US', { 86: null }), 'US'],
    [reported('United Kingdom'), 'United Kingdom'],
    [reported('German', { 41: 'Dead', 13: 'Dead' }), 'German'],
    [reported('French', { 26: 'Dead' }), 'French'],
    [reported('Swiss German'), 'Swiss German'],
    [reported('Norwegian'), 'Norwegian'],
    [reported('Danish'), 'Danish'],
    // Cyrillic letters: no layout of the table.
    [reported('US', Object.fromEntries([16, 17, 18, 19, 20, 21, 22, 23, 24, 25].map((sc, i) => [sc, 'йцукенгшщз'[i]]))), null],
  ];
  for (const [plain, name] of cases) {
    const got = nearestLayout(plain);
    assert.equal(got && got.name, name, JSON.stringify(plain));
  }
});

test('captions with Shift, Caps Lock and AltGr', () => {
  const de = LAYOUTS.find((l) => l.name === 'German');
  const fr = LAYOUTS.find((l) => l.name === 'French');
  const us = LAYOUTS[0];
  const cases = [
    // layout, scan code, plain from the browser, modifiers, caption
    [de, 16, 'q', { altGr: true }, '@'],
    [de, 18, 'e', { altGr: true }, '€'],
    [de, 8, '7', { altGr: true }, '{'],
    [de, 12, 'ß', { altGr: true }, '\\'],
    [de, 86, '<', { altGr: true }, '|'],
    [de, 50, 'm', { altGr: true, shift: true }, 'µ'],
    [de, 30, 'a', { altGr: true }, ''],
    [de, 8, '7', { shift: true }, '/'],
    [de, 26, 'ü', { caps: true }, 'Ü'],
    [de, 26, 'ü', { caps: true, shift: true }, 'ü'],
    [de, 3, '2', { caps: true }, '2'],
    [fr, 3, 'é', {}, 'é'],
    [fr, 3, 'é', { shift: true }, '2'],
    [fr, 3, 'é', { altGr: true }, '~'],
    [fr, 11, 'à', { altGr: true }, '@'],
    [us, 37, 'k', { altGr: true }, ''],
    [us, 40, "'", { shift: true }, '"'],
    [null, 16, 'й', { shift: true }, 'Й'],
    [null, 16, 'й', { altGr: true }, ''],
  ];
  for (const [layout, sc, plain, modifiers, want] of cases)
    assert.equal(charOfKey(sc, plain, layout, modifiers), want, `${layout && layout.name} ${sc} ${JSON.stringify(modifiers)}`);
});
