// What the character keys of a PC keyboard type on the common Windows
// layouts: plain, with Shift and with AltGr (right Alt). The browser tells
// only a key's plain character (navigator.keyboard.getLayoutMap()); the
// layout whose plain characters match it best gives the Shift and AltGr
// ones. A plain script: in a page it defines the global `ZebKbdLayouts`; in
// node it is also the module's exports.
'use strict';
(function (root) {
  // The 48 character keys by scan code, in the order of the rows below.
  const CHAR_SCANS = Object.freeze([41, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13,
    16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 43, 86,
    44, 45, 46, 47, 48, 49, 50, 51, 52, 53]);

  // Each layout: its plain and Shift rows, one character per key of
  // CHAR_SCANS ("·" where the key types none: no layout here has a plain
  // key typing "·"), and its AltGr characters as pairs of a key's plain
  // character and what AltGr gives on it.
  const NONE = '·';
  const LAYOUTS = [
    ['US', '`1234567890-=qwertyuiop[]asdfghjkl;\'\\\\zxcvbnm,./',
      '~!@#$%^&*()_+QWERTYUIOP{}ASDFGHJKL:"||ZXCVBNM<>?', ''],
    ['United Kingdom', '`1234567890-=qwertyuiop[]asdfghjkl;\'#\\zxcvbnm,./',
      '¬!"£$%^&*()_+QWERTYUIOP{}ASDFGHJKL:@~|ZXCVBNM<>?', '`¦4€eéuúiíoóaá'],
    ['German', '^1234567890ß´qwertzuiopü+asdfghjklöä#<yxcvbnm,.-',
      '°!"§$%&/()=?`QWERTZUIOPÜ*ASDFGHJKLÖÄ\'>YXCVBNM;:_', '2²3³7{8[9]0}ß\\q@e€+~<|mµ'],
    ['French', '²&é"\'(-è_çà)=azertyuiop^$qsdfghjklmù*<wxcvbn,;:!',
      '·1234567890°+AZERTYUIOP¨£QSDFGHJKLM%µ>WXCVBN?./§', 'é~"#\'{([-|è`_\\ç^à@)]=}e€$¤'],
    ['Spanish', 'º1234567890\'¡qwertyuiop`+asdfghjklñ´ç<zxcvbnm,.-',
      'ª!"·$%&/()=?¿QWERTYUIOP^*ASDFGHJKLÑ¨Ç>ZXCVBNM;:_', 'º\\1|2@3#4~5€6¬e€`[+]´{ç}'],
    ['Italian', '\\1234567890\'ìqwertyuiopè+asdfghjklòàù<zxcvbnm,.-',
      '|!"£$%&/()=?^QWERTYUIOPé*ASDFGHJKLç°§>ZXCVBNM;:_', '5€e€è[+]ò@à#'],
    ['Swedish and Finnish', '§1234567890+´qwertyuiopå¨asdfghjklöä\'<zxcvbnm,.-',
      '½!"#¤%&/()=?`QWERTYUIOPÅ^ASDFGHJKLÖÄ*>ZXCVBNM;:_', '2@3£4$5€7{8[9]0}+\\¨~<|mµe€'],
    ['Norwegian', '|1234567890+\\qwertyuiopå¨asdfghjkløæ\'<zxcvbnm,.-',
      '§!"#¤%&/()=?`QWERTYUIOPÅ^ASDFGHJKLØÆ*>ZXCVBNM;:_', '2@3£4$5€7{8[9]0}\\´¨~mµe€'],
    ['Danish', '½1234567890+´qwertyuiopå¨asdfghjklæø\'<zxcvbnm,.-',
      '§!"#¤%&/()=?`QWERTYUIOPÅ^ASDFGHJKLÆØ*>ZXCVBNM;:_', '2@3£4$5€7{8[9]0}´|¨~<\\mµe€'],
    ['Swiss German', '§1234567890\'^qwertzuiopü¨asdfghjklöä$<yxcvbnm,.-',
      '°+"*ç%&/()=?`QWERTZUIOPè!ASDFGHJKLéà£>YXCVBNM;:_', '1¦2@3#4°5§6¬7|8¢\'´^~e€ü[¨]ä{$}<\\'],
    ['Portuguese', '\\1234567890\'«qwertyuiop+´asdfghjklçº~<zxcvbnm,.-',
      '|!"#$%&/()=?»QWERTYUIOP*`ASDFGHJKLÇª^>ZXCVBNM;:_', '2@3£4§5€7{8[9]0}e€+¨'],
  ].map(([name, plain, shift, pairs]) => {
    const rows = [[...plain], [...shift], [...plain].map(() => NONE)];
    const chars = [...pairs];
    for (let i = 0; i + 1 < chars.length; i += 2) {
      const at = rows[0].indexOf(chars[i]);
      if (at < 0) throw new Error(`${name}: no key types ${chars[i]}`);
      rows[2][at] = chars[i + 1];
    }
    for (const row of rows)
      if (row.length !== CHAR_SCANS.length) throw new Error(`${name}: a row of ${row.length} keys`);
    return Object.freeze({name, rows});
  });

  // The known layout nearest to plain (scan code -> plain character, the
  // keys the browser reported): the one that matches the most of them,
  // the earlier on a tie; none when the best leaves more than four keys
  // different (a layout not in the table).
  function nearestLayout(plain) {
    let best = null, bestMatches = -1, asked = 0;
    for (const sc of CHAR_SCANS) if (typeof plain[sc] === 'string' && plain[sc]) asked++;
    if (!asked) return LAYOUTS[0];
    for (const layout of LAYOUTS) {
      let matches = 0;
      CHAR_SCANS.forEach((sc, i) => {
        const ch = plain[sc];
        if (typeof ch === 'string' && ch.toLowerCase() === layout.rows[0][i].toLowerCase()) matches++;
      });
      if (matches > bestMatches) {
        best = layout;
        bestMatches = matches;
      }
    }
    return asked - bestMatches <= 4 ? best : null;
  }

  // What the key sc types with the modifiers given: plain is the browser's
  // plain character of the key (its own wins over the table's), layout the
  // known layout or null. Caps Lock changes the case of a letter key whose
  // Shift character is its capital. '' for none.
  function charOfKey(sc, plain, layout, {shift = false, caps = false, altGr = false} = {}) {
    const i = CHAR_SCANS.indexOf(sc);
    if (i < 0) return '';
    const row = (n) => (layout && layout.rows[n][i] !== NONE ? layout.rows[n][i] : '');
    const base = typeof plain === 'string' && plain ? plain : row(0);
    if (altGr) return layout ? row(2) : '';
    const letter = /\p{L}/u.test(base) && base.length === 1 &&
        (!layout || row(1) === base.toUpperCase() || row(1) === '');
    if (letter) return shift !== caps ? base.toUpperCase() : base.toLowerCase();
    if (!shift) return base;
    return layout ? row(1) : base;
  }

  const exported = Object.freeze({CHAR_SCANS, LAYOUTS, nearestLayout, charOfKey});
  root.ZebKbdLayouts = exported;
  if (typeof module === 'object' && module && module.exports) module.exports = exported;
})(typeof window !== 'undefined' ? window : globalThis);
