#!/usr/bin/env python3
"""Decoder of the field list record (the trace's record of a screen's fields).

Written from the record layout alone:

  value stream: one tag byte, then its payload, numbers little-endian
    00 end of list, 01 list begin, 02/03/04/13 signed 8/16/32/64-bit integer,
    05 80-bit float, 06 string with a 1-byte length, 08 False, 09 True,
    0A binary and 0C string with a 4-byte length, 0E collection,
    12 UTF-16 string with a 4-byte count of code units,
    14 UTF-8 string with a 4-byte byte count.
  field list record: integer 0, integer cursor, five one-character strings
    (first row, first column, row count, column count, reserved 0), list
    begin, the status field's record, one record per field, list end.
  field record: integers row, col, len, reserved, attribute mask; the
    extended attribute byte as a one-character string; the text as a string;
    integer template.

Texts are Windows-1252 on the host side; the five bytes Windows-1252 leaves
undefined stand for the C1 controls of the same value.

Usage: fieldlist.py FILE  prints the record as JSON.
"""
import json
import struct
import sys

ATTRIBUTES = [
    "Protected", "UnProtected", "Alphanumeric", "Numeric", "AlphabeticOnly", "NumericOnly",
    "SignedNumeric", "Digits", "MagneticStripe", "High", "Normal", "Invisible", "Display",
    "NonDisplay", "Modified", "NonModified", "AlphanumericShift", "NumericShift", "DupEnable",
    "ByPass", "AutoEnter", "FieldExitRequired", "MonoCase", "Mandatory", "NoAdjust",
    "RightZero", "RightBlank", "MandatoryFill", "KataShift",
]


class DecodeError(Exception):
    pass


def ansi_byte(ch):
    """The Windows-1252 byte of one character (C1 controls stand for themselves)."""
    code = ord(ch)
    if code < 0x100 and not 0x80 <= code <= 0x9F:
        return code
    if code in (0x81, 0x8D, 0x8F, 0x90, 0x9D):
        return code
    try:
        encoded = ch.encode("cp1252")
    except UnicodeEncodeError:
        raise DecodeError("character U+%04X has no Windows-1252 byte" % code)
    return encoded[0]


def ansi_text(data):
    """Windows-1252 bytes as text, C1 controls for the five undefined bytes."""
    return "".join(chr(b) if b in (0x81, 0x8D, 0x8F, 0x90, 0x9D) else bytes([b]).decode("cp1252")
                   for b in data)


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, count):
        if self.pos + count > len(self.data):
            raise DecodeError("data ends inside a value at offset %d" % self.pos)
        chunk = self.data[self.pos:self.pos + count]
        self.pos += count
        return chunk

    def tag(self):
        return self.take(1)[0]

    def integer(self):
        tag = self.tag()
        formats = {0x02: "<b", 0x03: "<h", 0x04: "<i", 0x13: "<q"}
        if tag not in formats:
            raise DecodeError("tag %02X is no integer at offset %d" % (tag, self.pos - 1))
        fmt = formats[tag]
        return struct.unpack(fmt, self.take(struct.calcsize(fmt)))[0]

    def string(self):
        """The text as Python text (Unicode)."""
        tag = self.tag()
        if tag == 0x06:
            return ansi_text(self.take(self.take(1)[0]))
        if tag == 0x0C:
            return ansi_text(self.take(struct.unpack("<I", self.take(4))[0]))
        if tag == 0x14:
            return self.take(struct.unpack("<I", self.take(4))[0]).decode("utf-8")
        if tag == 0x12:
            return self.take(2 * struct.unpack("<I", self.take(4))[0]).decode("utf-16-le")
        raise DecodeError("tag %02X is no string at offset %d" % (tag, self.pos - 1))

    def char_byte(self):
        text = self.string()
        if len(text) != 1:
            raise DecodeError("expected one character, got %r" % text)
        return ansi_byte(text)

    def list_begin(self):
        if self.tag() != 0x01:
            raise DecodeError("expected list begin at offset %d" % (self.pos - 1))

    def end_of_list(self):
        if self.pos >= len(self.data):
            raise DecodeError("data ends inside the list")
        return self.data[self.pos] == 0x00


def read_field(r):
    row, col, length, _reserved, mask = (r.integer() for _ in range(5))
    eab = r.char_byte()
    text = r.string()
    template = r.integer()
    return {
        "row": row, "col": col, "len": length, "text": text, "eab": eab,
        "attributes": [name for bit, name in enumerate(ATTRIBUTES) if mask & (1 << bit)],
        "mask": mask, "template": template,
    }


def decode(data):
    r = Reader(data)
    reserved = r.integer()
    cursor = r.integer()
    first_row, first_col, rows, cols, reserved_byte = (r.char_byte() for _ in range(5))
    r.list_begin()
    status = read_field(r)
    fields = []
    while not r.end_of_list():
        fields.append(read_field(r))
    r.take(1)
    if r.pos != len(data):
        raise DecodeError("%d bytes after the record" % (len(data) - r.pos))
    return {
        "reserved": reserved, "cursor": cursor,
        "region": {"first_row": first_row, "first_col": first_col, "rows": rows, "cols": cols},
        "reserved_byte": reserved_byte, "status": status, "fields": fields,
    }


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    with open(argv[1], "rb") as f:
        print(json.dumps(decode(f.read()), indent=1, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
