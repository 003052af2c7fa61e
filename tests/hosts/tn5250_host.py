#!/usr/bin/env python3
"""Scripted TN5250 host for the tests of zebsrv's 5250 session.

It negotiates like an IBM i telnet server (RFC 1205 with the NEW-ENVIRON
variables of RFC 4777, RFC 1572 escaping), then plays a script of host
records and checks every record the client sends back. Every unit is logged
in both directions (--log FILE, or stderr with -v); the host exits 1 on a
mismatch or on a client record the script did not expect.

Negotiation, in this order:
  DO NEW-ENVIRON; after WILL: SB NEW-ENVIRON SEND USERVAR "IBMRSEED" VALUE
  <8 seed bytes> VAR USERVAR SE, and the client's IS answer is checked;
  DO TERMINAL-TYPE, SB TERMINAL-TYPE SEND, and the name in the answer;
  DO EOR, WILL EOR, DO BINARY, WILL BINARY and the four answers.

Script lines (blank lines and '#' comments are ignored). The first group
sets up the negotiation and may appear anywhere:
  seed HEX           the 8 IBMRSEED bytes (escaped with ESC and IAC IAC on
                     the wire as RFC 1572 asks)
  seed none          IBMRSEED without a value: the host offers no seed and
                     so asks for the password itself
  environ HEX        the client's NEW-ENVIRON answer in wire form, from
                     IAC SB to IAC SE ('..' matches any byte); in any case
                     the answer must not name PASSWORD
  terminal NAME      the terminal type the client must answer
  noenviron          the host does not ask for NEW-ENVIRON
  signon USER PASSWORD [wrong]
                     automatic sign-on (RFC 4777): the answer must carry
                     USER, the client's 8-byte IBMRSEED and IBMSUBSPW, the
                     substitute of PASSWORD for both seeds (DES up to 10
                     characters, SHA-1 beyond), and neither form of the
                     password itself; with "wrong" the client holds another
                     password, so the substitute must not match
  printer            printer mode: the client must answer the terminal type
                     IBM-3812-1 (unless "terminal" says otherwise); the
                     print steps below are meant for it
The steps then run in order:
  send HEX           a whole host record (header included), then IAC EOR
  record OP ITEMS    a record built here: the RFC 1205 header (record type
                     12A0, variable header length 04, flags 0000, opcode OP)
                     in front of the items, separated by ';':
                       hex HEX          bytes as they are
                       cu | cua | cft   04 40 | 04 20 00 | 04 50
                       wtd CC1 CC2      04 11 CC1 CC2
                       soh HEX          01, the length, the header bytes
                       sba ROW COL      11 ROW COL (decimal, 1-based)
                       ic ROW COL       13 ROW COL
                       ra ROW COL "c"   02 ROW COL and the character
                       sf FFW ATTR LEN  1D, the format word(s), the
                                        attribute and the length; FFW is
                                        hex like 4000, 4000/8100 with
                                        control words, or - for none
                       attr XX          one attribute byte
                       text "..."       characters in EBCDIC (CP037)
                       rmf CC1 CC2 | rif CC1 CC2 | rim | query | save
                                        04 52 CC | 04 42 CC | 04 72 |
                                        04 F3 0005 D970 00 | 04 02
                       nl | cr | ff     the SCS controls 15 | 0D | 0C
  startup CODE       a printer start-up response (RFC 4777: flags word
                     9000, header length 05, flags 60) with the four
                     characters of CODE in EBCDIC at bytes 16-19
  print FLAGS OP ITEMS
                     a print record (flags word 0100, header length 04,
                     flags byte FLAGS: 10 first, 00 middle, 08 last, 18 a
                     one-record document; opcode OP: 01 print, 02 clear)
                     with the items above as its data
  expectreply        the next client record must be the print reply
                     00 0A 12 A0 01 02 04 00 00 01
  expecterror        ... the error reply 00 0A 12 A0 01 02 04 81 81 01
  raw HEX            bytes sent as they are
  expect HEX         the next client record must match ('..' any byte)
  expectany          the next client record, whatever it holds
  expectsave         the next client record must be a Save Screen reply
                     (opcode 04, a Restore Screen or Restore Partial
                     Screen command); its data is kept
  restore            sends the kept Save Screen data back as a Restore
                     Screen record
  expectraw HEX      the next client unit in wire form must match
  quiet SECONDS      reads what the client sends for a while; no record
  sleep SECONDS      pauses
  close              closes the connection
"""

import argparse
import hashlib
import os
import re
import shlex
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zebhost  # noqa: E402  (telnet unit splitting and the connection helper)

IAC, DONT, DO, WONT, WILL, SB, SE, EOR = 255, 254, 253, 252, 251, 250, 240, 239
OPT_BINARY, OPT_TTYPE, OPT_EOR, OPT_NEW_ENVIRON = 0, 24, 25, 39
# RFC 1572
ENV_IS, ENV_SEND = 0, 1
ENV_VAR, ENV_VALUE, ENV_ESC, ENV_USERVAR = 0, 1, 2, 3

DEFAULT_SEED = bytes.fromhex("0102030405060708")


class ScriptError(Exception):
    pass


def env_escape(data):
    """RFC 1572: ESC in front of VAR, VALUE, ESC and USERVAR bytes."""
    out = bytearray()
    for b in data:
        if b <= ENV_USERVAR:
            out.append(ENV_ESC)
        out.append(b)
    return bytes(out)


def environ_send(seed):
    """The IBM i style SEND request (payload, IAC not yet doubled)."""
    return (bytes([OPT_NEW_ENVIRON, ENV_SEND, ENV_USERVAR]) + b"IBMRSEED" + bytes([ENV_VALUE]) +
            env_escape(seed) + bytes([ENV_VAR, ENV_USERVAR]))


def subneg(payload):
    return bytes([IAC, SB]) + payload.replace(b"\xff", b"\xff\xff") + bytes([IAC, SE])


def match(pattern, data):
    p = pattern.replace(" ", "").lower()
    if len(p) != 2 * len(data):
        return False
    for i, b in enumerate(data):
        pb = p[2 * i:2 * i + 2]
        if pb != ".." and int(pb, 16) != b:
            return False
    return True


# --------------------------------------------------------------------------
# Sign-on password substitutes (RFC 4777 section 5), computed here on their
# own from the user, the password and the two seeds.


def _des(key8, block8):
    from cryptography.hazmat.primitives.ciphers import Cipher, modes
    try:
        from cryptography.hazmat.decrepit.ciphers.algorithms import TripleDES
    except ImportError:  # older cryptography
        from cryptography.hazmat.primitives.ciphers.algorithms import TripleDES
    enc = Cipher(TripleDES(key8 * 3), modes.ECB()).encryptor()  # K1=K2=K3: single DES
    return enc.update(block8) + enc.finalize()


def _xor(a, b):
    return bytes(x ^ y for x, y in zip(a, b))


def des_substitute(user, password, server_seed, client_seed):
    uid = user.upper().encode("cp037").ljust(16, b"\x40")
    pw = password.upper().encode("cp037").ljust(16, b"\x40")
    key_block = bytearray(uid[:8])
    if len(user) > 8:  # characters 9 and 10 fold into the top bits
        for n, extra in enumerate(uid[8:10]):
            for j in range(4):
                key_block[4 * n + j] ^= (extra << (2 * j)) & 0xC0

    def token(chunk):
        k = int.from_bytes(_xor(chunk, b"\x55" * 8), "big") << 1
        return _des((k & (2 ** 64 - 1)).to_bytes(8, "big"), bytes(key_block))

    tok = token(pw[:8])
    if len(password) > 8:
        tok = _xor(tok, token(pw[8:16]))
    rdr = ((int.from_bytes(server_seed, "big") + 1) % 2 ** 64).to_bytes(8, "big")
    chain = bytes(8)
    for block in (rdr, client_seed, _xor(uid[:8], rdr), _xor(uid[8:], rdr), (1).to_bytes(8, "big")):
        chain = _des(tok, _xor(chain, block))
    return chain


def sha_substitute(user, password, server_seed, client_seed):
    uid = user.upper().ljust(10).encode("utf-16-be")
    tok = hashlib.sha1(uid + password.encode("utf-16-be")).digest()
    return hashlib.sha1(tok + server_seed + client_seed + uid + (1).to_bytes(8, "big")).digest()


def password_substitute(user, password, server_seed, client_seed):
    f = des_substitute if len(password) <= 10 else sha_substitute
    return f(user, password, server_seed, client_seed)


def environ_items(payload):
    """(type, name, value) of an IS payload (after option and IS), escapes undone."""
    items, cur, in_value, i = [], None, False, 0
    while i < len(payload):
        b = payload[i]
        if b in (ENV_VAR, ENV_USERVAR):
            cur = [b, b"", b""]
            items.append(cur)
            in_value = False
        elif b == ENV_VALUE:
            in_value = True
        else:
            if b == ENV_ESC and i + 1 < len(payload):
                i += 1
                b = payload[i]
            if cur is not None:
                cur[2 if in_value else 1] += bytes([b])
        i += 1
    return [(t, n.decode("latin-1"), v) for t, n, v in items]


# --------------------------------------------------------------------------
# Record builder (RFC 1205 header; commands and orders of the 5250 display
# data stream as the 5250 Functions Reference lays them out)


def header(opcode, data_length, flags=b"\x00\x00"):
    length = 10 + data_length
    return bytes([length >> 8, length & 0xFF, 0x12, 0xA0, 0x00, 0x00, 0x04]) + flags + bytes([opcode])


def ebcdic(text):
    return text.encode("cp037")


def _num(s):
    return int(s, 0) if s.lower().startswith("0x") else int(s)


def build_item(item):
    words = shlex.split(item)
    if not words:
        return b""
    w, args = words[0].lower(), words[1:]
    if w == "hex":
        return bytes.fromhex("".join(args))
    if w == "cu":
        return b"\x04\x40"
    if w == "cua":
        return b"\x04\x20\x00"
    if w == "cft":
        return b"\x04\x50"
    if w == "wtd":
        return b"\x04\x11" + bytes.fromhex("".join(args))
    if w == "soh":
        data = bytes.fromhex("".join(args))
        return bytes([0x01, len(data)]) + data
    if w in ("sba", "ic"):
        return bytes([0x11 if w == "sba" else 0x13, _num(args[0]), _num(args[1])])
    if w == "ra":
        return bytes([0x02, _num(args[0]), _num(args[1])]) + ebcdic(args[2])
    if w == "sf":
        words_ = b"" if args[0] == "-" else b"".join(bytes.fromhex(x) for x in args[0].split("/"))
        length = _num(args[2])
        return b"\x1d" + words_ + bytes.fromhex(args[1]) + bytes([length >> 8, length & 0xFF])
    if w == "attr":
        return bytes.fromhex(args[0])
    if w == "text":
        return ebcdic(" ".join(args))
    if w == "rmf":
        return b"\x04\x52" + bytes.fromhex("".join(args) or "0000")
    if w == "rif":
        return b"\x04\x42" + bytes.fromhex("".join(args) or "0000")
    if w == "rim":
        return b"\x04\x72"
    if w == "query":
        return b"\x04\xf3\x00\x05\xd9\x70\x00"
    if w == "save":
        return b"\x04\x02"
    if w in SCS_CONTROLS:
        return SCS_CONTROLS[w]
    raise ScriptError("unknown record item %r" % item)


SCS_CONTROLS = {"nl": b"\x15", "cr": b"\x0d", "ff": b"\x0c"}

PRINT_REPLY = "000a12a0010204000001"
PRINT_ERROR_REPLY = "000a12a0010204818101"


def print_record(flags, data, opcode=0x01, header_length=0x04):
    """A 5250 print record: length, type 12A0, flags word 0100, variable
    header length, flags, 00, opcode, data."""
    length = 10 + len(data)
    return bytes([length >> 8, length & 0xFF, 0x12, 0xA0, 0x01, 0x00, header_length, flags, 0x00,
                  opcode]) + data


def startup_response(code, device="PRT01"):
    """A printer start-up response as IBM i sends it (RFC 4777 section 10):
    flags word 9000, header length 05, flags 60, then the response code at
    bytes 16-19 and the device name."""
    body = bytes([0x12, 0xA0, 0x90, 0x00, 0x05, 0x60, 0x06, 0x00, 0x20, 0xC0, 0x00, 0x3D, 0x00, 0x00])
    body += ebcdic(code[:4].ljust(4)) + ebcdic(device.ljust(10))
    length = 2 + len(body)
    return bytes([length >> 8, length & 0xFF]) + body


def build_print(arg):
    flags, op, rest = (arg.strip().split(None, 2) + ["", ""])[:3]
    data = b"".join(build_item(item) for item in rest.split(";"))
    return print_record(int(flags, 16), data, int(op, 16))


def build_record(arg):
    opcode, _, rest = arg.strip().partition(" ")
    data = b"".join(build_item(item) for item in rest.split(";"))
    return header(int(opcode, 16), len(data)) + data


# --------------------------------------------------------------------------
# Host


class Host:
    def __init__(self, peer, log=None, timeout=5.0):
        self.peer = peer
        self.log = log
        self.timeout = timeout
        self.seed = DEFAULT_SEED
        self.environ = None
        self.terminal = None
        self.ask_environ = True
        self.printer = False
        self.saved = None
        self.environ_answer = None
        self.terminal_answer = None
        self.signon = None  # (user, password, expect a match)
        self.signon_kind = None

    def note(self, direction, data):
        if self.log:
            self.log.write("%s %s\n" % (direction, data.hex()))
            self.log.flush()

    def send(self, data):
        self.note("<", data)
        self.peer.send(data)

    def unit(self, what):
        u = self.peer.next_unit(self.timeout)
        if u is None:
            raise ScriptError("no %s from the client" % what)
        self.note(">", zebhost.unit_bytes(u))
        return u

    def expect_negotiation(self, wanted):
        wanted = set(wanted)
        refusals = {("neg", WONT, w[2]) for w in wanted} | {("neg", DONT, w[2]) for w in wanted}
        while wanted:
            u = self.unit("option answer")
            if u[0] == "rec":
                raise ScriptError("record %s during negotiation" % u[1].hex())
            if u in refusals:
                raise ScriptError("client refused option %d" % u[2])
            wanted.discard(u)

    def check_signon(self, payload):
        user, password, good = self.signon
        for clear in (password.encode("utf-8"), password.encode("cp037", "replace"),
                      password.upper().encode("cp037", "replace"), password.encode("utf-16-be")):
            if clear in payload:
                raise ScriptError("NEW-ENVIRON answer holds the password itself")
        items = {(t, n.upper()): v for t, n, v in environ_items(payload)}
        if items.get((ENV_VAR, "USER"), b"").decode("latin-1").upper() != user.upper():
            raise ScriptError("automatic sign-on: USER is %r" % items.get((ENV_VAR, "USER")))
        client_seed = items.get((ENV_USERVAR, "IBMRSEED"))
        got = items.get((ENV_USERVAR, "IBMSUBSPW"))
        if client_seed is None or len(client_seed) != 8 or got is None:
            raise ScriptError("automatic sign-on: no client seed and substitute: %r" % (items,))
        want = password_substitute(user, password, self.seed, client_seed)
        if len(got) != len(want):
            raise ScriptError("automatic sign-on: a substitute of %d bytes, expected %d" % (len(got), len(want)))
        if (got == want) != good:
            raise ScriptError("automatic sign-on: the substitute %s %s" %
                              (got.hex(), "is not " + want.hex() if good else "matches, expected another"))
        self.signon_kind = "DES" if len(got) == 8 else "SHA-1"

    def negotiate(self):
        if self.ask_environ:
            self.send(bytes([IAC, DO, OPT_NEW_ENVIRON]))
            u = self.unit("NEW-ENVIRON answer")
            if u != ("neg", WILL, OPT_NEW_ENVIRON):
                raise ScriptError("client did not agree to NEW-ENVIRON: %s" % (u,))
            self.send(subneg(environ_send(self.seed)))
            u = self.unit("NEW-ENVIRON IS")
            if u[0] != "sb" or u[1][:2] != bytes([OPT_NEW_ENVIRON, ENV_IS]):
                raise ScriptError("expected NEW-ENVIRON IS, got %s" % zebhost.unit_bytes(u).hex())
            wire = zebhost.unit_bytes(u)
            self.environ_answer = wire
            if b"PASSWORD" in u[1].upper():
                raise ScriptError("NEW-ENVIRON answer names PASSWORD: %s" % wire.hex())
            if self.signon:
                self.check_signon(u[1][2:])
            if self.environ is not None and not match(self.environ, wire):
                raise ScriptError("NEW-ENVIRON: expected %s, got %s" % (self.environ.replace(" ", ""), wire.hex()))
        self.send(bytes([IAC, DO, OPT_TTYPE]))
        self.expect_negotiation([("neg", WILL, OPT_TTYPE)])
        self.send(subneg(bytes([OPT_TTYPE, 1])))
        u = self.unit("TERMINAL-TYPE IS")
        if u[0] != "sb" or u[1][:2] != bytes([OPT_TTYPE, 0]):
            raise ScriptError("expected TERMINAL-TYPE IS, got %s" % zebhost.unit_bytes(u).hex())
        self.terminal_answer = u[1][2:].decode("ascii", "replace")
        if self.terminal is not None and self.terminal_answer != self.terminal:
            raise ScriptError("terminal type %r, expected %r" % (self.terminal_answer, self.terminal))
        self.send(bytes([IAC, DO, OPT_EOR, IAC, WILL, OPT_EOR, IAC, DO, OPT_BINARY, IAC, WILL, OPT_BINARY]))
        self.expect_negotiation([("neg", WILL, OPT_EOR), ("neg", DO, OPT_EOR), ("neg", WILL, OPT_BINARY),
                                 ("neg", DO, OPT_BINARY)])

    def next_record(self, what):
        while True:
            u = self.unit(what)
            if u[0] == "rec":
                return u[1]

    def send_record(self, record):
        self.send(record.replace(b"\xff", b"\xff\xff") + bytes([IAC, EOR]))

    def step(self, word, arg):
        if word == "send":
            self.send_record(bytes.fromhex(arg))
        elif word == "record":
            self.send_record(build_record(arg))
        elif word == "raw":
            self.send(bytes.fromhex(arg))
        elif word == "expect":
            rec = self.next_record("record")
            if not match(arg, rec):
                raise ScriptError("expected %s, got %s" % (arg.replace(" ", ""), rec.hex()))
        elif word == "startup":
            self.send_record(startup_response(arg))
        elif word == "print":
            self.send_record(build_print(arg))
        elif word in ("expectreply", "expecterror"):
            want = PRINT_REPLY if word == "expectreply" else PRINT_ERROR_REPLY
            rec = self.next_record("print reply")
            if rec.hex() != want:
                raise ScriptError("expected the %s %s, got %s" % ("reply" if word == "expectreply" else "error reply",
                                                                  want, rec.hex()))
        elif word == "expectany":
            self.next_record("record")
        elif word == "expectsave":
            rec = self.next_record("Save Screen reply")
            if len(rec) < 12 or rec[9] != 0x04 or rec[10:12] not in (b"\x04\x12", b"\x04\x13"):
                raise ScriptError("expected a Save Screen reply, got %s" % rec[:16].hex())
            self.saved = rec[10:]
        elif word == "restore":
            if self.saved is None:
                raise ScriptError("restore without a saved screen")
            self.send_record(header(0x03, len(self.saved)) + self.saved)
        elif word == "expectraw":
            u = self.unit("unit")
            got = zebhost.unit_bytes(u)
            if not match(arg, got):
                raise ScriptError("expected %s, got %s" % (arg.replace(" ", ""), got.hex()))
        elif word == "quiet":
            deadline = time.monotonic() + float(arg)
            while True:
                u = self.peer.next_unit(max(0.0, deadline - time.monotonic()))
                if u is None:
                    break
                self.note(">", zebhost.unit_bytes(u))
                if u[0] == "rec":
                    raise ScriptError("unexpected record %s" % u[1].hex())
        elif word == "sleep":
            time.sleep(float(arg))
        elif word == "close":
            self.peer.conn.close()
            self.peer.closed = True
        else:
            raise ScriptError("unknown script word %r" % word)

    def linger(self, seconds):
        """Waits for the client to close; any record then is unexpected."""
        deadline = time.monotonic() + seconds
        while not self.peer.closed and time.monotonic() < deadline:
            u = self.peer.next_unit(max(0.0, deadline - time.monotonic()))
            if u is None:
                continue
            self.note(">", zebhost.unit_bytes(u))
            if u[0] == "rec":
                raise ScriptError("unexpected record %s" % u[1].hex())


def parse_script(lines):
    setup, body = [], []
    for raw_line in lines:
        line = raw_line.strip()
        if not line or line.startswith("#"):
            continue
        word, _, arg = line.partition(" ")
        (setup if word in ("seed", "environ", "terminal", "noenviron", "printer", "signon") else body).append(
            (word, arg.strip()))
    return setup, body


def run(lines, peer, log=None, timeout=5.0, linger=0.0):
    host = Host(peer, log, timeout)
    setup, body = parse_script(lines)
    for word, arg in setup:
        if word == "seed":
            host.seed = b"" if arg == "none" else bytes.fromhex(arg)
            if arg != "none" and len(host.seed) != 8:
                raise ScriptError("the seed has 8 bytes")
        elif word == "environ":
            host.environ = arg
        elif word == "terminal":
            host.terminal = arg
        elif word == "noenviron":
            host.ask_environ = False
        elif word == "printer":
            host.printer = True
        elif word == "signon":
            parts = arg.split()
            if len(parts) not in (2, 3) or parts[2:] not in ([], ["wrong"]):
                raise ScriptError("signon USER PASSWORD [wrong]")
            host.signon = (parts[0], parts[1], len(parts) == 2)
    if host.printer and host.terminal is None:
        host.terminal = "IBM-3812-1"
    host.negotiate()
    for word, arg in body:
        host.step(word, arg)
    if linger > 0:
        host.linger(linger)
    return host


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("script")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--port-file")
    ap.add_argument("--log", help="file for every unit in both directions")
    ap.add_argument("--connections", type=int, default=1)
    ap.add_argument("--accept-timeout", type=float, default=30.0)
    ap.add_argument("--timeout", type=float, default=5.0)
    ap.add_argument("--linger", type=float, default=10.0,
                    help="seconds to wait for the client to close after the last step")
    ap.add_argument("--verbose", "-v", action="store_true")
    args = ap.parse_args(argv)
    with open(args.script) as f:
        lines = f.read().splitlines()
    sock = zebhost.listen(args.port)
    zebhost.announce(sock, args.port_file)
    sock.settimeout(args.accept_timeout)
    log = open(args.log, "a") if args.log else (sys.stderr if args.verbose else None)
    failures = 0
    try:
        for _ in range(args.connections):
            try:
                conn, _ = sock.accept()
            except OSError:
                print("tn5250 host: no client connected", file=sys.stderr)
                return 3
            peer = zebhost.Peer(conn)
            try:
                run(lines, peer, log, args.timeout, args.linger)
            except ScriptError as e:
                print("tn5250 host: %s" % e, file=sys.stderr)
                failures += 1
            finally:
                conn.close()
    finally:
        if log and log is not sys.stderr:
            log.close()
        sock.close()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
