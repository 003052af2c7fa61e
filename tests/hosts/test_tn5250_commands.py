#!/usr/bin/env python3
"""zebscreen's 5250 session against the scripted TN5250 host: keyed data
through host writes, Save Screen and Restore Screen, and each command and
order beyond the basic screen, with the bytes and the screen the 5250 rules
give. tn5250 cannot be installed here, so every case names the rule it
follows (IBM 5494 Functions Reference SC30-3533, RFC 1205).

Usage: test_tn5250_commands.py ZEBSCREEN [unittest options]
"""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import test_tn5250 as base  # noqa: E402  (Run, SIGNON)

CONNECT = "127.0.0.1;PORT=%d;TRM=IBM-3179-2"
SIGNON = base.SIGNON
# RFC 1205 record header of a client record: length, 12A0, 0000, 04,
# flags, opcode.
ATTN = "expect 000a 12a0 0000 04 4000 00"
# Negative responses: the error flag (RFC 1205 header flag 0x80), opcode 0,
# Sense data: 10030101 command or function not valid here, 1005 parameter error.
NOT_SUPPORTED = "expect 000e 12a0 0000 04 8000 00 10030101"
PARAMETER_ERROR = "expect 000e 12a0 0000 04 8000 00 10050000"
XYZ = "e7e8e9"
ENTER_XYZ = "expect 0013 12a0 0000 04 0000 03 0635 f1 110635 " + XYZ
# A field with its MDT on from the format word (FFW 4800), nulled by the
# second Write To Display (CC1 100: null the non-bypass fields with MDT on),
# then holding A, a null and B; the cursor on it.
NULLS = ('record 03 cu; wtd 00 08; sba 6 52; sf 4800 24 10; wtd 80 08; sba 6 53; text "A"; sba 6 55;'
         ' text "B"; ic 6 53')


def pad(text):
    return text.ljust(80)


class Commands(unittest.TestCase):
    # (name, rule, host script, zebscreen steps, {row: text} of the final
    # screen, message line or None)
    CASES = [
        ("keyed data survive a host write",
         "5494 Write To Display: keyed data stay in the display with MDT on; only CC1's reset bits null them",
         [SIGNON, ATTN, 'record 03 wtd 00 08; sba 10 1; text "HOST"; rmf 00 00', ENTER_XYZ, SIGNON],
         ["wait", "type:XYZ", "aid:ATTN", "wait", "key:@E", "wait"], {}, None),
        ("CC1 110 nulls every non-bypass field",
         "5494 Write To Display control character 1 bits 0-2 = 110",
         [SIGNON, ATTN, 'record 03 wtd c0 08; sba 10 1; text "HOST"; rmf 00 00',
          "expect 000d 12a0 0000 04 0000 03 0635 f1", SIGNON],
         ["wait", "type:XYZ", "aid:ATTN", "wait", "key:@E", "wait"], {}, None),
        ("Save Screen holds keyed data, Restore Screen brings them back modified",
         "5494 Save Screen / Restore Screen: the image restores the format table with its MDT bits",
         [SIGNON, ATTN, "record 03 save", "expectsave", "record 03 cu; wtd 00 08", "restore",
          "record 03 rmf 00 00", ENTER_XYZ, SIGNON],
         ["wait", "type:XYZ", "aid:ATTN", "wait", "key:@E", "wait"], {}, None),
        ("Roll up one line within rows 2-3",
         "5494 Roll (04 23): byte 1 bit 0 off = up, bits 3-7 the lines; rows vacated become nulls",
         [SIGNON, 'record 03 wtd 00 08; sba 2 1; text "ROW2"; sba 3 1; text "ROW3"; hex 04 23 01 02 03'],
         ["wait"], {2: "ROW3", 3: ""}, None),
        ("Roll down two lines within rows 2-5",
         "5494 Roll (04 23): byte 1 bit 0 on = down",
         [SIGNON, 'record 03 wtd 00 08; sba 2 1; text "ROW2"; hex 04 23 82 02 05'],
         ["wait"], {2: "", 4: "ROW2"}, None),
        ("Roll with the top row below the bottom row",
         "5494 Roll: a row outside the screen or top > bottom is a parameter error",
         [SIGNON, "record 03 hex 04 23 01 05 02 04 11 00 08 11 02 01 c1", PARAMETER_ERROR],
         ["wait"], {2: ""}, None),
        ("Erase to Address from the write position to the address",
         "5494 Erase to Address order (03): row, column, length 2-5, attribute types; inclusive",
         [SIGNON, 'record 03 wtd 00 08; sba 3 1; text "ABCD"; sba 3 2; hex 03 03 03 02 ff; text "E"'],
         ["wait"], {3: "A  E"}, None),
        ("Transparent Data",
         "5494 Transparent Data order (10): a 2-byte length, then bytes written as data",
         [SIGNON, "record 03 wtd 00 08; sba 3 1; hex 10 0003 c1c2c3"],
         ["wait"], {3: "ABC"}, None),
        ("Write Extended Attribute on a display that announces none",
         "5494 Write Extended Attribute order (12): a display without extended attributes answers "
         "a negative response",
         [SIGNON, "record 03 wtd 00 08; sba 3 1; hex 12 01 20; text \"X\"", NOT_SUPPORTED],
         ["wait"], {3: ""}, None),
        ("Write Data Structured Field: Create Window",
         "5494 Write Data Structured Field order (15), class D9 type 51: refused without windows",
         [SIGNON, "record 03 wtd 00 08; sba 3 1; hex 15 0009 d951 0000 05 0010; text \"X\"",
          NOT_SUPPORTED],
         ["wait"], {3: ""}, None),
        ("Write Data Structured Field: Remove All GUI Constructs",
         "5494 Write Data Structured Field, class D9 type 5F: nothing to remove; the length is consumed",
         [SIGNON, 'record 03 wtd 00 08; sba 3 1; hex 15 0004 d95f; text "X"'],
         ["wait"], {3: "X"}, None),
        ("Read MDT Alternate sends nulls as nulls",
         "5494 Read MDT Alternate (04 82): as Read MDT Fields, nulls kept",
         [NULLS + "; hex 04 82 00 00", "expect 0013 12a0 0000 04 0000 03 0635 f1 110635 c100c2", SIGNON],
         ["wait", "key:@E", "wait"], {}, None),
        ("Read MDT Fields sends them as blanks",
         "5494 Read MDT Fields (04 52): nulls before data become blanks",
         [NULLS + "; rmf 00 00", "expect 0013 12a0 0000 04 0000 03 0635 f1 110635 c140c2", SIGNON],
         ["wait", "key:@E", "wait"], {}, None),
        ("Read Immediate Alternate answers at once",
         "5494 Read Immediate Alternate (04 83): the MDT fields at once, no AID, nulls kept",
         [NULLS + "; hex 04 83", "expect 0013 12a0 0000 04 0000 03 0635 00 110635 c100c2", SIGNON],
         ["wait"], {}, None),
        ("Save Partial Screen and Restore Partial Screen",
         "5494 Save Partial Screen (04 03: flag, row, column, depth, width) answers with the data "
         "that Restore Partial Screen (04 13) takes back",
         [SIGNON, ATTN, "record 03 hex 04 03 00 06 10 02 40", "expectsave",
          'record 03 wtd e0 08; sba 6 17; text "AAAA"', "restore", "record 03 rmf 00 00", ENTER_XYZ,
          "record 03 wtd 00 08; rmf 00 00"],
         ["wait", "type:XYZ", "aid:ATTN", "wait", "key:@E", "wait"],
         {6: " " * 16 + "User" + " " * 32 + "XYZ"}, None),
        ("Save Partial Screen of a rectangle off the screen",
         "5494 Save Partial Screen: a rectangle outside the screen is a parameter error",
         [SIGNON, "record 03 hex 04 03 00 18 01 02 50", PARAMETER_ERROR], ["wait"], {}, None),
        ("Read Screen with extended attributes",
         "5494 Read Screen with Extended Attributes (04 64): the screen image (opcode 08, RFC 1205)",
         [SIGNON, "record 03 hex 04 64", "expect 078a 12a0 0000 04 0000 08" + ".." * 1920, SIGNON],
         ["wait"], {}, None),
        ("Copy to Printer without a printer",
         "5494 Copy to Printer (04 16): no printer attached, negative response",
         [SIGNON, "record 03 hex 04 16", NOT_SUPPORTED], ["wait"], {}, None),
        ("Write Error Code to Window",
         "5494 Write Error Code to Window (04 22): start and end column, then the message",
         # The error state holds the keyboard: the host closes, which ends the wait.
         [SIGNON, "record 03 hex 04 22 02 4f; text \"CPF1107 Error\"", "sleep 0.5", "close"], ["wait"], {},
         "CPF1107 Error"),
        ("Write Single Structured Field other than the query",
         "5494 Write Single Structured Field (04 F4): a function the display lacks, negative response",
         [SIGNON, "record 03 hex 04 f4 0006 d972 0000", NOT_SUPPORTED], ["wait"], {}, None),
    ]

    def test_cases(self):
        for name, rule, script, steps, rows, message in self.CASES:
            with self.subTest(name, rule=rule):
                r = base.Run(script, CONNECT, steps + ["dump:json"], timeout=8)
                self.assertIsNone(r.error, r.error)
                dump = r.dumps[0]
                for row, text in rows.items():
                    self.assertEqual(dump["rows"][row - 1], pad(text), "row %d" % row)
                if message is not None:
                    self.assertEqual(dump["message"], message)


if __name__ == "__main__":
    base.ZEBSCREEN = sys.argv.pop(1)
    unittest.main()
