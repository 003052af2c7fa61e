#!/usr/bin/env python3
"""Reads the frames of an engine dump log (WEB_ddmmyy.DMP) and checks their shape.

Usage: logdump.py [--plain] FILE...   prints one line per dump: time, thread, size, title.
With --plain the character column must show each byte itself ('.' below 0x20).
"""
import re
import sys

RULE = b"=" * 77
HEADER = b"ADDRESS  | " + b" ".join(b"%02X" % i for i in range(16)) + b" | 0123456789ABCDEF"
STAMP = re.compile(rb"^T:(\d\d\.\d\d\.\d\d\.\d{3}) I:(\d{5}) (.*)$")
ROW = re.compile(rb"^([0-9A-F]{8}) \| ((?:[ 0-9A-F]{2} ){15}[ 0-9A-F]{2}) \| (.{16})$", re.S)


class DumpError(ValueError):
    pass


def parse(blob, plain=False):
    """Returns a list of (time, thread, title, data) for every frame in blob."""
    if blob and not blob.endswith(b"\r\n"):
        raise DumpError("file does not end in CR LF")
    lines = blob.split(b"\r\n")[:-1]
    if any(b"\n" in line or b"\r" in line for line in lines):
        raise DumpError("bare CR or LF inside a line")
    frames, i = [], 0

    def expect(cond, what):
        if not cond:
            raise DumpError("line %d: %s" % (i + 1, what))

    while i < len(lines):
        expect(lines[i:i + 5:2] == [RULE] * 3, "frame rules")
        stamp = STAMP.match(lines[i + 1])
        expect(stamp is not None, "stamp line")
        expect(lines[i + 3] == HEADER, "column header")
        i += 5
        data = bytearray()
        while i < len(lines) and lines[i] != RULE:
            row = ROW.match(lines[i])
            expect(row is not None, "data row")
            expect(int(row.group(1), 16) == len(data), "row address")
            cells = [row.group(2)[k * 3:k * 3 + 2] for k in range(16)]
            used = [c for c in cells if c != b"  "]
            expect(cells[:len(used)] == used, "gap inside a row")
            expect(len(used) == 16 or lines[i + 1] == RULE, "short row before the end")
            chars = row.group(3)
            expect(chars[len(used):] == b" " * (16 - len(used)), "character padding")
            for cell, ch in zip(used, chars):
                byte = int(cell, 16)
                expect(ch >= 0x20, "character below the blank")
                expect(not plain or ch == (0x2E if byte < 0x20 else byte), "character column")
                data.append(byte)
            i += 1
        expect(lines[i:i + 2] == [RULE, b""], "frame end")
        i += 2
        frames.append((stamp.group(1).decode(), int(stamp.group(2)), stamp.group(3), bytes(data)))
    return frames


if __name__ == "__main__":
    args = sys.argv[1:]
    plain = "--plain" in args
    for name in (a for a in args if a != "--plain"):
        with open(name, "rb") as f:
            for time, thread, title, data in parse(f.read(), plain):
                print("%s %05d %6d %s" % (time, thread, len(data), title.decode("latin-1")))
