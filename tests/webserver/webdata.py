"""A reader of the packed web files ("Data" blob): a sequence of tagged
values, version and count first, then per file a one-character flag, the DOS
date-time, the stored name, the size and the raw bytes."""
import struct


class BlobError(Exception):
    pass


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise BlobError(f"data ends at {len(self.data)}, {n} bytes wanted at {self.pos}")
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def integer(self):
        tag = self.take(1)[0]
        if tag == 0x02:
            return struct.unpack("<b", self.take(1))[0]
        if tag == 0x03:
            return struct.unpack("<h", self.take(2))[0]
        if tag == 0x04:
            return struct.unpack("<i", self.take(4))[0]
        raise BlobError(f"integer expected, tag {tag:#x} at {self.pos - 1}")

    def string(self):
        tag = self.take(1)[0]
        if tag == 0x06:
            return self.take(self.take(1)[0]).decode("latin-1")
        if tag in (0x0C, 0x14):
            length = struct.unpack("<I", self.take(4))[0]
            raw = self.take(length)
            return raw.decode("utf-8" if tag == 0x14 else "latin-1")
        if tag == 0x12:
            count = struct.unpack("<I", self.take(4))[0]
            return self.take(2 * count).decode("utf-16-le")
        raise BlobError(f"string expected, tag {tag:#x} at {self.pos - 1}")


def read_blob(data):
    """Returns (version, [(name, dos_time, bytes), ...])."""
    r = Reader(data)
    version = r.integer()
    count = r.integer()
    files = []
    for _ in range(count):
        flag = r.string()
        if len(flag) != 1:
            raise BlobError("flag is not one character")
        age = r.integer() & 0xFFFFFFFF
        name = r.string()
        size = r.integer()
        files.append((name, age, r.take(size)))
    if r.pos != len(data):
        raise BlobError(f"{len(data) - r.pos} bytes after the last file")
    return version, files
