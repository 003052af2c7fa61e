#!/usr/bin/env python3
"""Decodes the files moved by IND$FILE in s3270 traces.

  ft_decode.py cut TRACE OUT   the client's CUT data frames of an upload
  ft_decode.py dft TRACE OUT   the client's DFT Data replies of an upload

Prints the byte count and the md5 of what was written. Standard library only;
the CUT tables here are written from the published frame layout and checked
by the tests against the frames of the trace (checksum and length digits).
"""
import hashlib
import re
import sys

ALPHABET = " ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789%&_()<+,-./:>?"
SIXBIT = "abcdefghijklmnopqrstuvwxyz&-.,:+ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"
def _q(hexs):
    return bytes.fromhex(hexs.replace(" ", ""))


# selector (EBCDIC) and the 77 byte values of each quadrant
QUADRANTS = [
    (0x7E, _q("20 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 51 52 53 54 55 56 57 58 59 5A "
              "61 62 63 64 65 66 67 68 69 6A 6B 6C 6D 6E 6F 70 71 72 73 74 75 76 77 78 79 7A "
              "30 31 32 33 34 35 36 37 38 39 25 26 27 28 29 2A 2B 2C 2D 2E 2F 3A 3B 3F")),
    (0x5E, _q("40 C1 C2 C3 C4 C5 C6 C7 C8 C9 D1 D2 D3 D4 D5 D6 D7 D8 D9 E2 E3 E4 E5 E6 E7 E8 E9 "
              "81 82 83 84 85 86 87 88 89 91 92 93 94 95 96 97 98 99 A2 A3 A4 A5 A6 A7 A8 A9 "
              "F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 6C 50 6D 4D 5D 4C 4E 6B 60 4B 61 7A 6E 6F")),
    (0x5C, _q("00 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 "
              "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
              "3C 3D 3E 00 FA FB FC FD FE FF 7B 7C 7D 7E 7F 1A 1B 1C 1D 1E 1F 00 00 00")),
    (0x7D, _q("00 A0 A1 EA EB EC ED EE EF E0 E1 AA AB AC AD AE AF B0 B1 B2 B3 B4 B5 B6 B7 B8 B9 "
              "80 00 CA CB CC CD CE CF C0 00 8A 8B 8C 8D 8E 8F 90 00 DA DB DC DD DE DF D0 00 "
              "00 21 22 23 24 5B 5C 00 5E 5F 00 9C 9D 9E 9F BA BB BC BD BE BF 9A 9B 00")),
]
SELECTORS = {sel: i for i, (sel, _) in enumerate(QUADRANTS)}

def cp037_table():
    import codecs
    return {b: codecs.decode(bytes([b]), "cp037") for b in range(256)}


E2C = cp037_table()
C2E = {c: b for b, c in E2C.items()}


def sixbit(ch):
    i = SIXBIT.find(ch)
    return 0 if i < 0 else i


class CutDecoder:
    """Frame data characters (EBCDIC codes) -> bytes; the quadrant carries over."""

    def __init__(self):
        self.quadrant = -1

    def decode(self, codes):
        out = bytearray()
        for e in codes:
            if e == 0:
                break
            while True:
                if self.quadrant < 0:
                    if e not in SELECTORS:
                        raise ValueError("conversion error at 0x%02x" % e)
                    self.quadrant = SELECTORS[e]
                    break
                if not 0x40 <= e <= 0xF9:
                    raise ValueError("conversion error at 0x%02x" % e)
                k = ALPHABET.find(E2C[e])
                table = QUADRANTS[self.quadrant][1]
                if k < 0 or (self.quadrant != 2 and e != 0xC1 and table[k] == 0):
                    self.quadrant = -1
                    continue
                out.append(table[k])
                break
        return bytes(out)


def checksum(codes):
    x = 0
    for e in codes:
        x ^= e
    return x & 0x3F


def records(path, direction):
    """The records of one direction ('>' client, '<' host), as bytes, with
    the line number of their first dump line."""
    recs = []
    cur = None
    start = 0
    with open(path, encoding="latin-1") as f:
        for no, line in enumerate(f, 1):
            m = re.match(r"^([<>]) 0x([0-9a-f]+)\s+([0-9a-f]+)\s*$", line)
            if m and m.group(1) == direction:
                if int(m.group(2), 16) == 0:
                    if cur is not None:
                        recs.append((start, bytes(cur)))
                    cur = bytearray()
                    start = no
                cur += bytes.fromhex(m.group(3))
            elif cur is not None and not m:
                recs.append((start, bytes(cur)))
                cur = None
    if cur is not None:
        recs.append((start, bytes(cur)))
    out = []
    for no, r in recs:
        if r.endswith(b"\xff\xef"):
            r = r[:-2]
        out.append((no, r.replace(b"\xff\xff", b"\xff")))
    return out


def cut_frames(path):
    """(line, seq, checksum digit, length, data codes) of every client data
    frame: Enter, cursor, SBA, 'A', seq, checksum, 2 length digits, data."""
    frames = []
    for no, r in records(path, ">"):
        if len(r) >= 10 and r[0] == 0x7D and r[3] == 0x11 and r[6] == 0xC1:
            digits = [E2C[b] for b in r[8:11]]
            n = sixbit(digits[1]) * 64 + sixbit(digits[2])
            frames.append((no, r[7], sixbit(digits[0]), n, r[11:]))
    return frames


def decode_cut(path):
    dec = CutDecoder()
    data = bytearray()
    for no, seq, ck, n, codes in cut_frames(path):
        if checksum(codes) != ck:
            raise ValueError("line %d: checksum %d, frame says %d" % (no, checksum(codes), ck))
        if len(codes) != n:
            raise ValueError("line %d: %d characters, length digits say %d" % (no, len(codes), n))
        text = "".join(E2C[b] for b in codes)
        if text == "*z":
            continue
        data += dec.decode(codes)
    return bytes(data)


def dft_data_replies(path):
    """(line, record number, data) of every Data reply 88 LL LL D0 46 05 63 06."""
    out = []
    for no, r in records(path, ">"):
        if len(r) >= 17 and r[0] == 0x88 and r[3:8] == b"\xd0\x46\x05\x63\x06":
            rec = int.from_bytes(r[8:12], "big")
            n = int.from_bytes(r[15:17], "big") - 5
            if r[12:15] != b"\xc0\x80\x61" or len(r) != 17 + n:
                raise ValueError("line %d: malformed Data reply" % no)
            out.append((no, rec, r[17:17 + n]))
    return out


def decode_dft(path):
    data = bytearray()
    seen = set()
    for no, rec, d in dft_data_replies(path):
        if rec in seen:  # a reply repeated for the host's Read Modified
            continue
        seen.add(rec)
        data += d
    return bytes(data)


def main(argv):
    if len(argv) != 4 or argv[1] not in ("cut", "dft"):
        print(__doc__, file=sys.stderr)
        return 2
    data = decode_cut(argv[2]) if argv[1] == "cut" else decode_dft(argv[2])
    with open(argv[3], "wb") as f:
        f.write(data)
    print(len(data), hashlib.md5(data).hexdigest())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
