#!/usr/bin/env python3
"""Graphic Escape on both clients: zebscreen and s3270 draw the APL and
line-drawing set (CP310) alike.

* every code 0x40..0xFE after GE (the all_chars trace with GE before each
  character), compared cell by cell, with the codes where we differ on
  purpose;
* the recorded ISPF screens with line drawing: the rule of the ft-crash
  trace's first screen and the copyright box of the sscp-lu trace, shown
  the same on both clients.

Usage: test_graphic_escape.py ZEBSCREEN
"""

import copy
import os
import shutil
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import screens  # noqa: E402
import zebhost  # noqa: E402

ZEBSCREEN = None
TRACES = os.environ.get("ZEB_TRACES", os.path.join(HERE, "..", "peer-data", "x3270-traces"))

# GE codes we draw differently, and why.
OURS = {
    # IBM's underscored capitals A-I, J-R, S-Z: Unicode has no single
    # character for them; we show the capital, s3270 a blank.
    **{c: "underscored capital" for c in list(range(0x41, 0x4A)) + list(range(0x51, 0x5A)) +
       list(range(0x62, 0x6A))},
    # Subscripts two and three: s3270 shows U+0282 and U+0283 (Latin
    # letters), not the subscripts U+2082 and U+2083 of the set.
    0xE2: "subscript two",
    0xE3: "subscript three",
}


def with_graphic_escapes(trace):
    """The all_chars trace with GE before each of its 16-code rows' codes."""
    out = copy.deepcopy(trace)
    for k, (direction, blocks) in enumerate(out.steps):
        if direction != "<":
            continue
        for j, block in enumerate(blocks):
            if len(block) < 6 or block[:2] != b"\x00\x00" or block[5] != 0x7E:
                continue
            b, r, i = bytes(block), bytearray(block[:8]), 8
            while i < len(b):
                if b[i] == 0x1D and b[i + 1] == 0xE8:  # SF before a row of codes
                    r += b[i:i + 2]
                    i += 2
                    for _ in range(16):
                        n = 2 if b[i] == 0xFF else 1  # IAC IAC
                        r += b"\x08" + b[i:i + n]
                        i += n
                    continue
                r.append(b[i])
                i += 1
            blocks[j] = bytes(r)
    return out


def both(trace, steps=("wait",), stop_at_aid=True):
    srv = screens.ReplayServer(trace, stop_at_aid=stop_at_aid, timeout=1.0)
    ref = screens.s3270_screen(srv.port, trace.model, trace.codepage, list(steps), 3.0)
    srv.join()
    srv = screens.ReplayServer(trace, stop_at_aid=stop_at_aid, timeout=1.0)
    got, err, rc = screens.zebscreen_screen(ZEBSCREEN, srv.port, screens.terminal_type(trace.model),
                                            list(steps), 3.0)
    srv.join()
    assert rc == 0, err
    return ref, got


def until_box(trace, marker):
    """The trace with the user's AID records before the host record holding
    marker left out, so the host plays on to that screen and stops at the
    user's next AID."""
    out = copy.deepcopy(trace)
    steps, tn3270e, seen = [], False, False
    for direction, blocks in out.steps:
        if direction == "<":
            seen = seen or any(marker in b for b in blocks)
            tn3270e = tn3270e or any(b"\xff\xfa\x28" in b for b in blocks)
        elif not seen:
            units = [u for b in blocks for u in zebhost.split_units(b)[0]]
            if any(zebhost.is_user_aid(u, tn3270e) for u in units):
                continue
        steps.append((direction, blocks))
    out.steps = steps
    return out


@unittest.skipUnless(shutil.which("s3270"), "s3270 missing")
class GraphicEscape(unittest.TestCase):
    def test_every_code_as_s3270_draws_it(self):
        trace = with_graphic_escapes(zebhost.Trace(os.path.join(TRACES, "s3270_Test_all_chars.trc")))
        ref, got = both(trace)
        differ = {}
        for r in range(2, 14):  # row r holds 0x40 + 16 * (r - 2) + k at column k + 2
            for k in range(16):
                code = 0x40 + 16 * (r - 2) + k
                a, b = ref[r - 1][k + 1], got[r - 1][k + 1]
                if a != b and code != 0xFF:
                    differ[code] = (a, b)
        self.assertEqual(sorted("%02X" % c for c in differ), sorted("%02X" % c for c in OURS), differ)
        self.assertIn("┌├┴", got[9])

    def test_recorded_line_drawing(self):
        cases = [
            (zebhost.Trace(os.path.join(TRACES, "s3270_Test_ft-crash.trc")), ["─" * 78]),
            (until_box(zebhost.Trace(os.path.join(TRACES, "s3270_Test_sscp-lu.trc")), b"\x08\xc5\x08\xa2"),
             ["┌" + "─" * 46 + "┐", "│ Licensed Materials", "└" + "─" * 46 + "┘"]),
        ]
        for trace, shown in cases:
            ref, got = both(trace)
            self.assertEqual([r.rstrip() for r in got], [r.rstrip() for r in ref], trace.path)
            text = "\n".join(got)
            for s in shown:
                self.assertIn(s, text, trace.path)


if __name__ == "__main__":
    ZEBSCREEN = sys.argv.pop(1)
    unittest.main()
