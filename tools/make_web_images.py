#!/usr/bin/env python3
"""Writes the pictures of the web files.

The status pictures images/sidN.gif carry a number in their width: sid0 is
1 x 64 pixels, sidN (N = 1..10, 16, 32, 64, 128, 256) is N x 1. The other
pictures are plain single-colour placeholders of the sizes the pages use.
Run from the repository root: python3 tools/make_web_images.py [--check]
"""

import struct
import sys
from pathlib import Path

WEB = Path(__file__).resolve().parent.parent / "web"

STATUS = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 16, 32, 64, 128, 256]

# The about box's close slice: a 120 x 40 single-colour baseline JPEG.
ABOUT_CLOSE_JPG = bytes.fromhex(
    "ffd8ffe000104a46494600010100000100010000ffdb004300100b0c0e0c0a100e0d0e1211101318281a1816"
    "16183123251d283a333d3c3933383740485c4e404457453738506d51575f626768673e4d71797064785c6567"
    "63ffdb0043011112121815182f1a1a2f63423842636363636363636363636363636363636363636363636363"
    "6363636363636363636363636363636363636363636363636363ffc000110800280078030122000211010311"
    "01ffc4001500010100000000000000000000000000000005ffc4001410010000000000000000000000000000"
    "0000ffc4001501010100000000000000000000000000000004ffc40014110100000000000000000000000000"
    "000000ffda000c03010002110311003f008e02f4a00000000000000000000000000000000000000000000000"
    "0000000000000000000000ffd9")

PLACEHOLDERS = {
    "images/home/hMenu.gif": (218, 412, (0x33, 0x55, 0x88)),
    "images/home/hbg.gif": (8, 8, (0xEE, 0xEE, 0xFF)),
    "images/home/oops.gif": (200, 50, (0xCC, 0x33, 0x33)),
    "images/home/iOops.gif": (60, 50, (0xCC, 0x33, 0x33)),
    "images/home/connectTo.gif": (200, 50, (0x33, 0x55, 0x88)),
    "images/home/iConnectTo.gif": (60, 50, (0x33, 0x55, 0x88)),
    "images/closetab.gif": (12, 12, (0x99, 0x33, 0x33)),
    "images/ilconscr.gif": (16, 16, (0x33, 0x66, 0x99)),
    "images/ilconprn.gif": (16, 16, (0x66, 0x66, 0x66)),
    "images/ildelete.gif": (16, 16, (0x99, 0x33, 0x33)),
    "images/menuforward.gif": (8, 8, (0x00, 0x00, 0x00)),
    "images/splash/splash2plano_4x1c.jpg": ABOUT_CLOSE_JPG,
}
for name in ("conn", "dup", "keypad", "help", "home"):
    for state in (1, 2, 3):
        PLACEHOLDERS[f"images/tb3/tb{name}{state}.gif"] = (22, 22, (0x88, 0x99, 0xAA))


def gif(width, height, rgb):
    """A one-colour GIF89a of width x height."""
    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", width, height, 0x80, 0, 0)  # global table of 2 colours
    out += bytes(rgb) + b"\x00\x00\x00"
    out += b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0)
    out += b"\x02"  # LZW minimum code size
    # 3-bit codes: CLEAR (4) before every second pixel keeps the code size fixed.
    codes = []
    for i in range(width * height):
        if i % 2 == 0:
            codes.append(4)
        codes.append(0)
    codes.append(5)  # END
    bits, nbits, data = 0, 0, bytearray()
    for code in codes:
        bits |= code << nbits
        nbits += 3
        while nbits >= 8:
            data.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    if nbits:
        data.append(bits & 0xFF)
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out.append(len(chunk))
        out += chunk
    out += b"\x00\x3b"
    return bytes(out)


def wanted():
    files = {}
    for n in STATUS:
        w, h = (1, 64) if n == 0 else (n, 1)
        files[f"images/sid{n}.gif"] = gif(w, h, (0, 0, 0))
    for name, shape in PLACEHOLDERS.items():
        files[name] = shape if isinstance(shape, bytes) else gif(*shape)
    return files


def main():
    check = "--check" in sys.argv
    bad = []
    for name, data in wanted().items():
        path = WEB / name
        if check:
            if not path.exists() or path.read_bytes() != data:
                bad.append(name)
        else:
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(data)
    if bad:
        print("out of date:", ", ".join(bad))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
