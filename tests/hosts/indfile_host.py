#!/usr/bin/env python3
"""A TN3270 host that serves the IND$FILE file transfer, for tests.

It negotiates plain TN3270 (binary, end of record, terminal type), asks for
the terminal's query reply, shows a command prompt and waits for the client
to type "IND$FILE put NAME ..." or "IND$FILE get NAME ..." and press Enter.
It then drives the transfer in CUT mode (frames written on the screen) or in
DFT mode (structured fields 0xD0), as --mode says.

Host files live in --dir: a put writes DIR/<name>, a get reads DIR/<name>
(the name with blanks and slashes as "_").

Records are built from the peer traces s3270_Test_ft_cut.trc ("cut") and
s3270_Test_ft-crash.trc ("crash"); each builder names its trace line.

Lines on standard output (flushed), for the test that runs the host:
  PORT n                     listening
  COMMAND text               the typed command
  REPLY label hex            a client record the test may check
  ELAPSED seconds            from the command to the end (before DONE)
  DONE put|get name size md5 a transfer completed
  ABORT label hex            the client aborted (its abort record)

Switches: --rm-after-data (a Read Modified after the first Data reply of a
DFT upload), --host-abort N (CUT: the host aborts at data frame N),
--bad-checksum N (CUT download: frame N has a wrong checksum), --short-sf
KIND (DFT: a short structured field instead of the data Open), --variant
f5|7e (CUT frames with Erase/Write or Erase/Write Alternate), --long-msg-open
(the message Open in the long form, name at offset 34), --stall N and
--drop N (DFT upload: after the N-th Data reply the host goes silent, or
closes the connection), --prompt nulls|blanks|text|mid (the command field:
empty, blank, holding old text, or from the middle of row 22), --once.
"""

import argparse
import codecs
import hashlib
import os
import socket
import sys
import time

IAC, DONT, DO, WONT, WILL, SB, SE, EOR = 255, 254, 253, 252, 251, 250, 240, 239
OPT_BINARY, OPT_TTYPE, OPT_EOR = 0, 24, 25

E2C = [codecs.decode(bytes([b]), "cp037") for b in range(256)]
C2E = {c: b for b, c in enumerate(E2C)}


def ebcdic(text):
    return bytes(C2E[c] for c in text)


def display(codes):
    return "".join(E2C[b] for b in codes)


def addr(a):
    """A 12-bit coded buffer address."""
    codes = (b"\x40\xc1\xc2\xc3\xc4\xc5\xc6\xc7\xc8\xc9\x4a\x4b\x4c\x4d\x4e\x4f"
             b"\x50\xd1\xd2\xd3\xd4\xd5\xd6\xd7\xd8\xd9\x5a\x5b\x5c\x5d\x5e\x5f"
             b"\x60\x61\xe2\xe3\xe4\xe5\xe6\xe7\xe8\xe9\x6a\x6b\x6c\x6d\x6e\x6f"
             b"\xf0\xf1\xf2\xf3\xf4\xf5\xf6\xf7\xf8\xf9\x7a\x7b\x7c\x7d\x7e\x7f")
    return bytes([codes[(a >> 6) & 63], codes[a & 63]])


def unaddr(b1, b2):
    if b1 & 0xC0 == 0:
        return (b1 << 8) | b2
    return ((b1 & 0x3F) << 6) | (b2 & 0x3F)


# ---------------------------------------------------------------- CUT tables
# The host's own copy; checked against the frames of the cut trace by
# selftest().

ALPHABET = " ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789%&_()<+,-./:>?"
SIXBIT = "abcdefghijklmnopqrstuvwxyz&-.,:+ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"
_Q = [
    (0x7E, "20 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 51 52 53 54 55 56 57 58 59 5A "
           "61 62 63 64 65 66 67 68 69 6A 6B 6C 6D 6E 6F 70 71 72 73 74 75 76 77 78 79 7A "
           "30 31 32 33 34 35 36 37 38 39 25 26 27 28 29 2A 2B 2C 2D 2E 2F 3A 3B 3F"),
    (0x5E, "40 C1 C2 C3 C4 C5 C6 C7 C8 C9 D1 D2 D3 D4 D5 D6 D7 D8 D9 E2 E3 E4 E5 E6 E7 E8 E9 "
           "81 82 83 84 85 86 87 88 89 91 92 93 94 95 96 97 98 99 A2 A3 A4 A5 A6 A7 A8 A9 "
           "F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 6C 50 6D 4D 5D 4C 4E 6B 60 4B 61 7A 6E 6F"),
    (0x5C, "00 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 "
           "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
           "3C 3D 3E 00 FA FB FC FD FE FF 7B 7C 7D 7E 7F 1A 1B 1C 1D 1E 1F 00 00 00"),
    (0x7D, "00 A0 A1 EA EB EC ED EE EF E0 E1 AA AB AC AD AE AF B0 B1 B2 B3 B4 B5 B6 B7 B8 B9 "
           "80 00 CA CB CC CD CE CF C0 00 8A 8B 8C 8D 8E 8F 90 00 DA DB DC DD DE DF D0 00 "
           "00 21 22 23 24 5B 5C 00 5E 5F 00 9C 9D 9E 9F BA BB BC BD BE BF 9A 9B 00"),
]
QUADRANTS = []
for _sel, _hex in _Q:
    _bytes = bytes.fromhex(_hex.replace(" ", ""))
    assert len(_bytes) == 77, (_sel, len(_bytes))
    QUADRANTS.append((_sel, _bytes))
SELECTORS = {sel: q for q, (sel, _) in enumerate(QUADRANTS)}
# Byte value -> (quadrant, alphabet index) of its first place in each quadrant.
_PLACE = [dict() for _ in QUADRANTS]
for _q, (_, _bytes) in enumerate(QUADRANTS):
    for _k, _b in enumerate(_bytes):
        if _b and _b not in _PLACE[_q]:
            _PLACE[_q][_b] = _k
FRAME_MAX = 1909  # characters of data per frame the host writes


def checksum(codes):
    x = 0
    for e in codes:
        x ^= e
    return x & 63


class Encoder:
    """Bytes -> frame characters (EBCDIC codes); the quadrant carries over."""

    def __init__(self):
        self.quadrant = -1

    def encode(self, data, limit=FRAME_MAX):
        out = bytearray()
        used = 0
        for b in data:
            piece = bytearray()
            q = self.quadrant
            if b == 0:
                if q != 2:
                    piece.append(QUADRANTS[2][0])
                    q = 2
                piece.append(C2E["A"])
            elif q >= 0 and b in _PLACE[q]:
                piece += ebcdic(ALPHABET[_PLACE[q][b]])
            else:
                for nq in range(4):
                    if nq != q and b in _PLACE[nq]:
                        piece.append(QUADRANTS[nq][0])
                        piece += ebcdic(ALPHABET[_PLACE[nq][b]])
                        q = nq
                        break
            if len(out) + len(piece) > limit:
                break
            out += piece
            self.quadrant = q
            used += 1
        return used, bytes(out)


class Decoder:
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


def sixbit(ch):
    i = SIXBIT.find(ch)
    return 0 if i < 0 else i


def digit(v):
    return ebcdic(SIXBIT[v & 63])


SEQ = ebcdic("abcdefghijklmnopqrstuvwxyz")

# ---------------------------------------------------------------- records


class Records:
    def __init__(self, variant):
        self.erase = 0xF5 if variant == "f5" else 0x7E

    def cut_control(self, seq, code, text=""):
        # cut L209 (start: 'C' 'a' 'a' 'a') and L1640 (end: 'C' 'o' 'a' 'i'
        # and the host's message): the frame at 0, the answer field at 1914.
        body = bytes([C2E["C"], seq]) + code + ebcdic(text or " ")
        body += b"\x00" * max(0, 100 - len(body))
        return (bytes([self.erase, 0xC2]) + b"\x11" + addr(1919) + b"\x11" + addr(0) + body +
                b"\x11" + addr(1914) + b"\x1d\xc1\x13" + b"\x00" * 4 + b"\x1d\x7c")

    def cut_request(self, seq):
        # cut L255: F5 C2 11 5D 7F 11 40 40 C2 1D C1 C1 <seq> 13 81 81 81 11 5D 7F 1D 7C
        return (bytes([self.erase, 0xC2]) + b"\x11\x5d\x7f\x11\x40\x40\xc2\x1d\xc1\xc1" +
                bytes([seq]) + b"\x13\x81\x81\x81\x11\x5d\x7f\x1d\x7c")

    def cut_data(self, seq, codes, bad=False):
        # A host data frame: 'A' <seq> <checksum> <length> data, protected,
        # with the answer field at 1914 as in the control frame (cut L209).
        ck = checksum(codes) ^ (1 if bad else 0)
        n = len(codes)
        body = bytes([C2E["A"], seq]) + digit(ck) + digit(n >> 6) + digit(n) + codes
        return (bytes([self.erase, 0xC2]) + b"\x11" + addr(1919) + b"\x11" + addr(0) + body +
                b"\x11" + addr(1914) + b"\x1d\xc1\x13" + b"\x00" * 4 + b"\x1d\x7c")


# crash L620: WSF, Outbound 3270DS Write(reset,restore), then the fields.
WSF = bytes.fromhex("f300064000f1c2")
# crash L601: the data Open, long form, record size at 30-31, name at 34.
def open_data(recsz, get):
    return (bytes.fromhex("0029d000120106010104030a0a") + (b"\x00\x00" if get else b"\x00\x01") +
            bytes.fromhex("00000000010050055203f0080627") + b"\x04" + recsz.to_bytes(2, "big") +
            bytes.fromhex("0309") + b"FT:DATA")


# crash L2335: the message Open, short form, name at 28.
OPEN_MSG = bytes.fromhex("0023d000120106010104030a0a000000001101010050055203f00309") + b"FT:MSG "
# crash L2335 with the long form's head (the name at 34).
OPEN_MSG_LONG = (bytes.fromhex("0029d000120106010104030a0a00000000110101005005520"
                               "3f0080627043fef0309") + b"FT:MSG ")
# crash L620: SetCursor and Get.
GET = bytes.fromhex("000fd045110105000600090501030000" "09d0461101040080")
# crash L2308: Close.
CLOSE = bytes.fromhex("0005d04112")
# crash L2363: Insert, then Data.
INSERT = bytes.fromhex("000ad047110105008000")


def data_field(payload):
    n = len(payload)
    return (INSERT + (n + 10).to_bytes(2, "big") + b"\xd0\x47\x04\xc0\x80\x61" +
            (n + 5).to_bytes(2, "big") + payload)


MESSAGE_OK = b"TRANS03    File transfer complete$".ljust(85, b" ")  # crash L2363
MESSAGE_FAIL = b"TRANS99    File transfer aborted$".ljust(85, b" ")
EOF_REPLY = bytes.fromhex("880009d0460869042200")  # crash L2285

SHORT_FIELDS = {
    "open20": bytes.fromhex("0014d000120106010104030a0a0000000011010100"),
    "data0": bytes.fromhex("000ad04704c08061") + b"\x00\x00",
    "data4": bytes.fromhex("000ad04704c08061") + b"\x00\x04",
    "dataffff": bytes.fromhex("000ad04704c08061") + b"\xff\xff",
}


# ---------------------------------------------------------------- the connection


class Closed(Exception):
    pass


class Conn:
    def __init__(self, sock, out):
        self.sock = sock
        self.buf = bytearray()
        self.out = out

    def send_raw(self, data):
        self.sock.sendall(data)

    def send(self, record):
        self.sock.sendall(record.replace(b"\xff", b"\xff\xff") + bytes([IAC, EOR]))

    def _fill(self):
        chunk = self.sock.recv(1 << 20)
        if not chunk:
            raise Closed()
        self.buf += chunk

    def record(self):
        """The next 3270 record (telnet commands skipped)."""
        rec = bytearray()
        while True:
            i = 0
            while i < len(self.buf):
                c = self.buf[i]
                if c != IAC:
                    j = self.buf.find(IAC, i)
                    j = len(self.buf) if j < 0 else j
                    rec += self.buf[i:j]
                    i = j
                    continue
                if i + 1 >= len(self.buf):
                    break
                cmd = self.buf[i + 1]
                if cmd == IAC:
                    rec.append(IAC)
                    i += 2
                elif cmd == EOR:
                    del self.buf[:i + 2]
                    return bytes(rec)
                elif cmd in (DO, DONT, WILL, WONT):
                    if i + 2 >= len(self.buf):
                        break
                    i += 3
                elif cmd == SB:
                    j = self.buf.find(bytes([IAC, SE]), i)
                    if j < 0:
                        break
                    i = j + 2
                else:
                    i += 2
            del self.buf[:i]
            self._fill()

    def negotiate(self):
        self.send_raw(bytes([IAC, DO, OPT_TTYPE]))
        self.send_raw(bytes([IAC, SB, OPT_TTYPE, 1, IAC, SE]))
        while bytes([IAC, SB, OPT_TTYPE, 0]) not in self.buf:
            self._fill()
        j = self.buf.find(bytes([IAC, SB, OPT_TTYPE, 0]))
        k = self.buf.find(bytes([IAC, SE]), j)
        while k < 0:
            self._fill()
            k = self.buf.find(bytes([IAC, SE]), j)
        del self.buf[:k + 2]
        self.send_raw(bytes([IAC, DO, OPT_EOR, IAC, WILL, OPT_EOR, IAC, DO, OPT_BINARY, IAC, WILL,
                             OPT_BINARY]))

    def say(self, *words):
        print(*words, file=self.out, flush=True)


def inlim_of(reply):
    """INLIM of the DDM query reply (81 95), or 0."""
    i = 1
    while i + 4 <= len(reply):
        n = (reply[i] << 8) | reply[i + 1]
        if n < 4:
            break
        if reply[i + 2] == 0x81 and reply[i + 3] == 0x95 and n >= 10:
            return (reply[i + 8] << 8) | reply[i + 9]
        i += n
    return 0


def fields_of(rec):
    """(address, codes) of every SBA run of a client record after AID and cursor."""
    runs = []
    i = 3
    cur = None
    while i < len(rec):
        if rec[i] == 0x11 and i + 2 < len(rec):
            cur = [unaddr(rec[i + 1], rec[i + 2]), bytearray()]
            runs.append(cur)
            i += 3
            continue
        if cur is not None:
            cur[1].append(rec[i])
        i += 1
    return [(a, bytes(c)) for a, c in runs]


def prompt(kind):
    """The command screen: one input field up to 1918 with the cursor at its
    start. "nulls": the field on rows 23-24, empty; "blanks": the same field
    filled with blanks; "text": filled with an old command; "mid": from row
    22, column 41, filled with blanks (three rows)."""
    start = 1719 if kind == "mid" else 1759
    fill = {"nulls": b"", "text": ebcdic(("old command " * 20)[:1918 - start])}.get(
        kind, b"\x40" * (1918 - start))
    return (b"\xf5\xc2\x11" + addr(0) + ebcdic("Ready; indfile_host") + b"\x11" + addr(start) +
            b"\x1d\x40" + fill + b"\x11" + addr(start + 1) + b"\x13\x11" + addr(1919) + b"\x1d\x60")



OPTION_WORDS = ("ASCII", "CRLF", "APPEND", "BINARY", "TRACKS", "CYLINDERS", "AVBLOCK", "RECFM",
                "LRECL", "BLKSIZE", "SPACE")


def host_file_name(rest):
    """The host file of "put"/"get": up to " (" (VM/CMS, CICS), else the
    words before the first TSO option."""
    if "(" in rest and not rest.split("(")[0].upper().rstrip().endswith(OPTION_WORDS):
        return rest[:rest.index("(")]
    words = []
    for w in rest.split():
        if w.upper().split("(")[0] in OPTION_WORDS:
            break
        words.append(w)
    return " ".join(words)


def safe_name(name):
    return "".join("_" if c in " /\\\0" else c for c in name.strip()) or "unnamed"


class Session:
    def __init__(self, conn, opts):
        self.c = conn
        self.o = opts
        self.r = Records(opts.variant)
        self.inlim = 0
        self.started = 0.0

    def run(self):
        c = self.c
        c.negotiate()
        c.send(bytes.fromhex("f3000501ff02"))  # Read Partition Query
        reply = c.record()
        self.inlim = inlim_of(reply)
        c.say("REPLY query", reply.hex())
        while True:
            c.send(prompt(self.o.prompt))
            rec = c.record()
            if not rec or rec[0] != 0x7D:
                continue
            text = "".join(display(codes) for _, codes in fields_of(rec)).strip()
            c.say("COMMAND", text)
            self.started = time.monotonic()
            c.say("REPLY command", rec.hex())
            words = text.split(None, 2)
            if len(words) < 3 or words[1].lower() not in ("put", "get"):
                continue
            put = words[1].lower() == "put"
            name = safe_name(host_file_name(words[2]))
            if self.o.mode == "cut":
                self.cut_put(name) if put else self.cut_get(name)
            else:
                self.dft_put(name) if put else self.dft_get(name)
            if self.o.once:
                return

    # --- CUT ---
    def seqs(self):
        i = 1
        while True:
            yield SEQ[i % 26]
            i += 1

    def wait_enter(self, label):
        rec = self.c.record()
        self.c.say("REPLY", label, rec.hex())
        return rec

    def cut_put(self, name):
        c, r = self.c, self.r
        c.send(r.cut_control(SEQ[0], ebcdic("aa"), " "))
        self.wait_enter("start")
        dec = Decoder()
        data = bytearray()
        frame = 0
        for seq in self.seqs():
            frame += 1
            if self.o.host_abort == frame:
                c.send(r.cut_control(seq, ebcdic("aq"), "TRANS99 Host abort$"))
                self.wait_enter("abort-answer")
                return
            c.send(r.cut_request(seq))
            rec = c.record()
            if rec[0] == 0xF2:
                c.say("ABORT pf2", rec.hex())
                c.send(r.cut_control(seq, ebcdic("am"), "TRANS99 Transfer aborted$"))
                self.wait_enter("abort-answer")
                return
            runs = [codes for a, codes in fields_of(rec) if a == 2]
            body = runs[0] if runs else b""
            if len(body) < 5 or body[0] != C2E["A"] or body[1] != seq:
                c.say("ABORT bad-frame", rec.hex())
                return
            ck, n = sixbit(E2C[body[2]]), sixbit(E2C[body[3]]) * 64 + sixbit(E2C[body[4]])
            codes = body[5:]
            ok = checksum(codes) == ck and n == len(codes)
            c.say("REPLY data", "%d %d %s" % (n, 1 if ok else 0, rec[:12].hex()))
            if not ok:
                c.say("ABORT checksum", rec.hex())
                c.send(r.cut_control(seq, ebcdic("am"), "TRANS99 Checksum$"))
                self.wait_enter("abort-answer")
                return
            if display(codes) == "*z":
                c.say("REPLY eof", rec.hex())
                break
            data += dec.decode(codes)
        c.send(r.cut_control(ebcdic("o")[0], ebcdic("ai"),
                             "TRANS04 - File transfer complete with records segmented"))
        self.wait_enter("end")
        self.store(name, bytes(data))

    def cut_get(self, name):
        c, r = self.c, self.r
        data = self.load(name)
        c.send(r.cut_control(SEQ[0], ebcdic("aa"), " "))
        self.wait_enter("start")
        enc = Encoder()
        at, frame = 0, 0
        seqs = self.seqs()
        while True:
            seq = next(seqs)
            frame += 1
            if at < len(data):
                used, codes = enc.encode(data[at:at + FRAME_MAX])
                at += used
            else:
                codes = ebcdic("*z")
            if self.o.host_abort == frame:
                c.send(r.cut_control(seq, ebcdic("aq"), "TRANS99 Host abort$"))
                self.wait_enter("abort-answer")
                return
            c.send(r.cut_data(seq, codes, bad=self.o.bad_checksum == frame))
            rec = c.record()
            if rec[0] == 0xF2:
                c.say("ABORT pf2", rec.hex())
                c.send(r.cut_control(seq, ebcdic("am"), "TRANS99 Transfer aborted$"))
                self.wait_enter("abort-answer")
                return
            c.say("REPLY data", rec[:8].hex())
            if display(codes) == "*z":
                break
        c.send(r.cut_control(ebcdic("o")[0], ebcdic("ai"), "TRANS03 File transfer complete"))
        self.wait_enter("end")
        self.done("get", name, data)

    # --- DFT ---
    def recsz(self):
        return (self.inlim or 2048) - 17

    def reply(self, label, record, log=True):
        self.c.send(WSF + record)
        rec = self.c.record()
        if log:
            self.c.say("REPLY", label, rec.hex())
        return rec

    def error_reply(self, rec):
        return len(rec) == 10 and rec[:4] == b"\x88\x00\x09\xd0" and rec[5:8] == b"\x08\x69\x04"

    def finish(self, ok):
        self.reply("close", CLOSE)
        self.reply("msg-open", OPEN_MSG_LONG if self.o.long_msg_open else OPEN_MSG)
        self.reply("msg-data", data_field(MESSAGE_OK if ok else MESSAGE_FAIL))

    def dft_put(self, name):
        c = self.c
        if self.o.short_sf:
            rec = self.reply("short", SHORT_FIELDS[self.o.short_sf])
            c.say("ABORT short", rec.hex())
            self.finish(False)
            return
        self.reply("open", open_data(self.recsz(), False))
        data = bytearray()
        rec_no = 0
        while True:
            rec = self.reply("get", GET, log=False)
            if rec == EOF_REPLY:
                c.say("REPLY eof", rec.hex())
                break
            if self.error_reply(rec):
                c.say("ABORT error", rec.hex())
                self.finish(False)
                return
            rec_no += 1
            if self.o.stall == rec_no:
                c.say("STALL")
                while True:  # reads on, answers nothing
                    c.record()
            if self.o.drop == rec_no:
                c.say("DROP")
                raise Closed()
            n = int.from_bytes(rec[15:17], "big") - 5
            c.say("REPLY data", rec[:17].hex())
            if (rec[0] != 0x88 or rec[3:8] != b"\xd0\x46\x05\x63\x06" or
                    int.from_bytes(rec[8:12], "big") != rec_no or len(rec) != 17 + n):
                c.say("ABORT bad-reply", rec[:32].hex())
                return
            if self.o.rm_after_data and rec_no == 1:
                c.send(b"\xf6")
                again = c.record()
                c.say("REPLY resend", "same" if again == rec else "differs " + again[:17].hex())
            data += rec[17:]
        self.finish(True)
        self.store(name, bytes(data))

    def dft_get(self, name):
        c = self.c
        data = self.load(name)
        if self.o.short_sf:
            rec = self.reply("short", SHORT_FIELDS[self.o.short_sf])
            c.say("ABORT short", rec.hex())
            self.finish(False)
            return
        self.reply("open", open_data(self.recsz(), True))
        chunk = min(self.recsz(), 8192 - 17)
        rec_no = 0
        acks = []
        for at in range(0, len(data), chunk):
            rec = self.reply("data", data_field(data[at:at + chunk]), log=False)
            rec_no += 1
            if self.error_reply(rec):
                c.say("ABORT error", rec.hex())
                self.finish(False)
                return
            acks.append(rec.hex())
            if rec != b"\x88\x00\x0b\xd0\x47\x05\x63\x06" + rec_no.to_bytes(4, "big"):
                c.say("ABORT bad-ack", rec.hex())
                return
        c.say("REPLY acks", hashlib.md5(" ".join(acks).encode()).hexdigest(), len(acks))
        self.finish(True)
        self.done("get", name, data)

    # --- files ---
    def store(self, name, data):
        with open(os.path.join(self.o.dir, name), "wb") as f:
            f.write(data)
        self.done("put", name, data)

    def done(self, direction, name, data):
        self.c.say("ELAPSED %.4f" % (time.monotonic() - self.started))
        self.c.say("DONE %s %s %d %s" % (direction, name, len(data), hashlib.md5(data).hexdigest()))

    def load(self, name):
        try:
            with open(os.path.join(self.o.dir, name), "rb") as f:
                return f.read()
        except OSError:
            return b""


# ---------------------------------------------------------------- self test


def selftest(trace):
    """The host's tables against the client frames of the cut trace."""
    import re
    recs, cur = [], None
    with open(trace, encoding="latin-1") as f:
        for line in f:
            m = re.match(r"^([<>]) 0x([0-9a-f]+)\s+([0-9a-f]+)\s*$", line)
            if m and m.group(1) == ">":
                if int(m.group(2), 16) == 0:
                    cur = bytearray()
                    recs.append(cur)
                cur += bytes.fromhex(m.group(3))
    dec, data, frames = Decoder(), bytearray(), 0
    for r in recs:
        r = bytes(r).replace(b"\xff\xef", b"")
        if len(r) < 11 or r[0] != 0x7D or r[6] != 0xC1:
            continue
        body = r[7:]
        ck, n = sixbit(E2C[body[1]]), sixbit(E2C[body[2]]) * 64 + sixbit(E2C[body[3]])
        codes = body[4:]
        assert checksum(codes) == ck and n == len(codes), "frame %d" % frames
        frames += 1
        if display(codes) != "*z":
            data += dec.decode(codes)
    # Every byte value survives the host's own encoder and decoder.
    sample = bytes(range(256)) * 3 + b"\x00" * 9
    enc, back = Encoder(), Decoder()
    out, at = bytearray(), 0
    while at < len(sample):
        used, codes = enc.encode(sample[at:])
        assert used > 0 and len(codes) <= FRAME_MAX
        at += used
        out += back.decode(codes)
    assert bytes(out) == sample
    return frames, len(data), hashlib.md5(data).hexdigest()


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--mode", choices=("cut", "dft"), default="dft")
    p.add_argument("--dir", default=".")
    p.add_argument("--variant", choices=("f5", "7e"), default="f5")
    p.add_argument("--rm-after-data", action="store_true")
    p.add_argument("--host-abort", type=int, default=0)
    p.add_argument("--bad-checksum", type=int, default=0)
    p.add_argument("--short-sf", choices=sorted(SHORT_FIELDS))
    p.add_argument("--long-msg-open", action="store_true")
    p.add_argument("--stall", type=int, default=0)
    p.add_argument("--drop", type=int, default=0)
    p.add_argument("--prompt", choices=("nulls", "blanks", "text", "mid"), default="nulls")
    p.add_argument("--once", action="store_true")
    p.add_argument("--selftest", metavar="TRACE")
    o = p.parse_args()
    if o.selftest:
        print("SELFTEST %d %d %s" % selftest(o.selftest), flush=True)
        return 0
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", o.port))
    srv.listen(4)
    print("PORT", srv.getsockname()[1], flush=True)
    while True:
        sock, _ = srv.accept()
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        try:
            Session(Conn(sock, sys.stdout), o).run()
        except (Closed, ConnectionError):
            pass
        finally:
            sock.close()
        if o.once:
            return 0


if __name__ == "__main__":
    sys.exit(main())
