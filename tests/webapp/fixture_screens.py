#!/usr/bin/env python3
"""Host screens shared by the render goldens (test_render.py) and the s3270
differential of the browser tests: each is a scripted-host script (see
tests/hosts/zebhost.py) that shows one screen and then waits for the client
to leave, and the terminal type that fits it.

Run as a program, prints the script of the screen named by its argument.
"""
import sys

# 3270 buffer address codes of the 6-bit values.
CODES = [0x40, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0x4A, 0x4B, 0x4C, 0x4D,
         0x4E, 0x4F, 0x50, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0x5A, 0x5B,
         0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x61, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9,
         0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7,
         0xF8, 0xF9, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F]

# Field attributes (as sent: the graphic form of the attribute bits).
PROT = "60"        # protected, normal intensity
PROT_HIGH = "E8"   # protected, high intensity
INPUT = "40"       # unprotected
INPUT_HIDDEN = "4C"  # unprotected, non-display
IC = "13"          # insert cursor

# Colour values of the extended attributes.
BLUE, RED, PINK, GREEN, TURQUOISE, YELLOW, WHITE = "F1", "F2", "F3", "F4", "F5", "F6", "F7"


def ebcdic(text):
    return text.encode("cp037").hex().upper()


def sba(row, col, cols=80):
    """Set Buffer Address to 1-based (row, col)."""
    pos = (row - 1) * cols + col - 1
    return "11%02X%02X" % (CODES[pos >> 6], CODES[pos & 63])


def sf(attr):
    return "1D" + attr


def sfe(attr, *pairs):
    """Start Field Extended with the basic attribute and (type, value) pairs."""
    body = "C0" + attr + "".join(t + v for t, v in pairs)
    return "29%02X" % (len(body) // 4) + body


def field(row, col, attr, text="", cols=80):
    """A field whose attribute sits at (row, col - 1)."""
    return sba(row, col - 1, cols) + sf(attr) + ebcdic(text)


def _logon():
    # 24 x 80: a title, a label and an input with the cursor and text after
    # it on the same row, a numeric input, a high-intensity line, a bottom line.
    s = "F5C3"
    s += field(1, 2, PROT, "LOGON MENU")
    s += field(3, 2, PROT, "USERID  ===>") + sf(INPUT) + IC + sba(3, 23) + sf(PROT) + ebcdic(" (TSO)")
    s += field(5, 2, PROT, "ACCOUNT ===>") + sf("50") + ebcdic("1234") + sba(5, 23) + sf(PROT)
    s += field(8, 2, PROT_HIGH, "ENTER YOUR USER ID & PRESS <ENTER>")
    s += field(24, 2, PROT, "PF3=END  PF10=\"HELP\"") + sba(24, 80) + sf(PROT)
    return s


def _model5():
    # 27 x 132 (Erase/Write Alternate): text in the corners and at column
    # 132, an input, a non-display input prefilled by the host.
    c = 132
    s = "7EC3"
    s += field(1, 2, PROT, "MODEL 5 SCREEN", c) + field(1, 123, PROT, "RIGHT EDGE", c)
    s += field(4, 2, PROT, "USER", c) + sba(4, 10, c) + sf(INPUT) + IC + ebcdic("IBMUSER")
    s += sba(4, 19, c) + sf(PROT)
    s += field(5, 2, PROT, "PASSWORD", c) + sba(5, 10, c) + sf(INPUT_HIDDEN) + ebcdic("SECRET")
    s += sba(5, 19, c) + sf(PROT)
    s += field(14, 60, PROT_HIGH, "MIDDLE", c)
    s += field(27, 2, PROT, "BOTTOM LINE", c) + field(27, 124, PROT, "LAST CELL", c)
    return s


def _colours():
    # 24 x 80: a protected field in each colour, reverse and underscored
    # text, a character-attribute run inside a field, and an input that runs
    # past column 80 onto the next row.
    s = "F5C3"
    colours = [("BLUE", BLUE), ("RED", RED), ("PINK", PINK), ("GREEN", GREEN),
               ("TURQUOISE", TURQUOISE), ("YELLOW", YELLOW), ("WHITE", WHITE)]
    for i, (name, value) in enumerate(colours):
        s += sba(1 + i, 1) + sfe(PROT, ("42", value)) + ebcdic(name + " TEXT")
    s += sba(8, 1) + sfe(PROT, ("41", "F2")) + ebcdic("REVERSE")
    s += sba(8, 20) + sfe(PROT, ("41", "F4")) + ebcdic("UNDERSCORE")
    s += sba(9, 1) + sf(PROT) + ebcdic("PLAIN ") + "280000" + "2842F2" + ebcdic("RED RUN") + "284200" + ebcdic(" PLAIN")
    s += field(10, 2, PROT, "WRAPPED ===>") + sba(10, 70) + sfe(INPUT, ("42", GREEN)) + IC
    s += ebcdic("WRAPS ACROSS ROWS") + sba(11, 11) + sf(PROT)
    s += field(12, 2, PROT, "AFTER THE WRAP")
    return s


# name -> (terminal type of the profile, s3270 model, host screen record)
SCREENS = {
    "logon": ("IBM-3278-2-E", "3278-2", _logon()),
    "model5": ("IBM-3278-5-E", "3278-5", _model5()),
    "colours": ("IBM-3278-2-E", "3278-2", _colours()),
}


def _highlight():
    # 24 x 80: one reverse-video protected field per extended colour (its
    # name, then blanks that show the colour as their background), a
    # blinking field, and a lone "X" with blanks around it.
    s = "F5C3"
    colours = [("BLUE", BLUE), ("RED", RED), ("PINK", PINK), ("GREEN", GREEN),
               ("TURQUOISE", TURQUOISE), ("YELLOW", YELLOW), ("WHITE", WHITE)]
    for i, (name, value) in enumerate(colours):
        s += sba(2 + i, 1) + sfe(PROT, ("41", "F2"), ("42", value)) + ebcdic(name.ljust(20))
        s += sba(2 + i, 22) + sf(PROT)
    s += sba(10, 1) + sfe(PROT, ("41", "F1"), ("42", YELLOW)) + ebcdic("BLINKING TEXT")
    s += sba(10, 15) + sf(PROT)
    s += sba(12, 39) + sf(PROT) + ebcdic("X") + sf(PROT)
    return s


def _answer():
    # 24 x 80 (keyboard restored): a title, a COMMAND input first, a numeric
    # ACCOUNT input.
    s = "F5C3"
    s += field(1, 2, PROT, "ANSWER SCREEN")
    s += field(4, 2, PROT, "COMMAND ===>") + sf(INPUT) + IC + sba(4, 30) + sf(PROT)
    s += field(6, 2, PROT, "ACCOUNT ===>") + sf("50") + sba(6, 23) + sf(PROT)
    return s


# name -> (terminal type of the profile, s3270 model, host script): screens of
# the widget checks, kept apart from SCREENS, whose render goldens are fixed.
MORE = {
    "highlight": ("IBM-3278-2-E", "3278-2", "mode tn3270\nsend %s\nquiet 60\n" % _highlight()),
    # The logon screen; Enter (no modified field) is answered after a quiet
    # second (a record meanwhile fails the script) with a screen whose WCC
    # restores the keyboard; the next AID must be PF3 with "ABC" in that
    # screen's COMMAND input; PF3 is answered with a Write that only
    # restores the keyboard, so that "ABC" stays on the screen however slow
    # the client is to show it.
    "slowanswer": ("IBM-3278-2-E", "3278-2",
                   "mode tn3270\nsend %s\nexpect 7D....\nquiet 1\nsend %s\nexpect F3....%sC1C2C3\n"
                   "send F1C3\nquiet 60\n" % (_logon(), _answer(), sba(4, 15))),
}


def script(name):
    """The host script: plain TN3270, the screen, then wait for the client
    to leave (a closed connection ends the wait)."""
    if name in MORE:
        return MORE[name][2]
    return "mode tn3270\nsend %s\nquiet 60\n" % SCREENS[name][2]


if __name__ == "__main__":
    if len(sys.argv) != 2 or (sys.argv[1] not in SCREENS and sys.argv[1] not in MORE):
        sys.exit("usage: fixture_screens.py " + "|".join(list(SCREENS) + list(MORE)))
    sys.stdout.write(script(sys.argv[1]))
