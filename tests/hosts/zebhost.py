#!/usr/bin/env python3
"""Test hosts for the 3270 side of zebsrv.

Two servers share this module:

* ``replay``: plays a recorded trace (lines ``< 0xOFF hex`` host to client,
  ``> 0xOFF hex`` client to host) to one client. It sends each run of host
  blocks, then waits for the client's run and compares it loosely: telnet
  units are matched by kind (option, subnegotiation type, record data type),
  TN3270E sequence numbers are masked, BID records and their answers are
  dropped, client NVT-DATA records are not waited for. With ``--exact-aid``
  a record of a user's AID key must hold exactly the recorded bytes (or the
  ones ``--aid-record`` gives for the first), and ``--answer`` replaces what
  the trace holds after the first such record with one host record.
* ``script``: plays a script of host records and checks what the client sends
  back, after negotiating TN3270E or, when the client refuses it (or the
  script asks for it), plain TN3270.

Both log every unit the client sends to ``--capture FILE`` (one line each:
``> hex``), so a test can check the exact bytes afterwards.
"""

import argparse
import os
import re
import select
import socket
import sys
import time

IAC, DONT, DO, WONT, WILL, SB, SE, EOR = 255, 254, 253, 252, 251, 250, 240, 239
OPT_BINARY, OPT_TTYPE, OPT_EOR, OPT_TN3270E = 0, 24, 25, 40

# TN3270E data types
DT_3270, DT_SCS, DT_RESPONSE, DT_BIND, DT_UNBIND, DT_NVT, DT_REQUEST, DT_SSCP, DT_EOJ, DT_BID = range(10)

# AIDs that answer the host rather than come from a user's key.
_HOST_ANSWER_AIDS = {0x60, 0x61, 0x88}


# --------------------------------------------------------------------------
# Trace files


class Trace:
    """A recorded connection: ordered steps ('<' or '>', list of blocks)."""

    def __init__(self, path):
        self.path = path
        self.model = None
        self.codepage = None
        self.steps = []
        blocks = []  # (direction, bytearray)
        host_cp = None
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                m = re.match(r"^ Model (\S+),", line)
                if m and self.model is None:
                    self.model = m.group(1)
                    cp = re.search(r"code page (\S+)", line)
                    if cp:
                        self.codepage = cp.group(1)
                m = re.match(r"^ Host codepage: (\S+)", line)
                if m:
                    host_cp = m.group(1)
                m = re.match(r"^([<>]) 0x([0-9a-fA-F]+)\s+([0-9a-fA-F]+)\s*$", line)
                if not m:
                    continue
                direction, offset, data = m.group(1), int(m.group(2), 16), bytes.fromhex(m.group(3))
                if offset == 0 or not blocks or blocks[-1][0] != direction:
                    blocks.append((direction, bytearray(data)))
                else:
                    blocks[-1][1].extend(data)
        if self.codepage is None and host_cp:
            self.codepage = host_cp
        for direction, data in blocks:
            if self.steps and self.steps[-1][0] == direction:
                self.steps[-1][1].append(bytes(data))
            else:
                self.steps.append((direction, [bytes(data)]))

    def rows_cols(self):
        """(rows, cols) of the recording model, 24 x 80 when unknown."""
        sizes = {"2": (24, 80), "3": (32, 80), "4": (43, 80), "5": (27, 132)}
        m = re.match(r"\d{4}-(\d)", self.model or "")
        return sizes.get(m.group(1) if m else "2", (24, 80))


# --------------------------------------------------------------------------
# Telnet units


def split_units(data):
    """Splits telnet bytes into units.

    Returns (units, rest): each unit is ('neg', verb, option), ('sb', payload),
    ('cmd', byte) or ('rec', record bytes with IAC IAC undoubled); rest is an
    unfinished tail to keep for the next call.
    """
    units = []
    i = 0
    rec = bytearray()
    n = len(data)
    while i < n:
        b = data[i]
        if b != IAC:
            rec.append(b)
            i += 1
            continue
        if i + 1 >= n:
            break
        c = data[i + 1]
        if c == IAC:
            rec.append(IAC)
            i += 2
        elif c == EOR:
            units.append(("rec", bytes(rec)))
            rec = bytearray()
            i += 2
        elif c in (WILL, WONT, DO, DONT):
            if i + 2 >= n:
                break
            units.append(("neg", c, data[i + 2]))
            i += 3
        elif c == SB:
            j = i + 2
            payload = bytearray()
            done = False
            while j < n:
                if data[j] == IAC and j + 1 < n:
                    if data[j + 1] == SE:
                        done = True
                        j += 2
                        break
                    if data[j + 1] == IAC:
                        payload.append(IAC)
                        j += 2
                        continue
                    payload.append(data[j + 1])
                    j += 2
                    continue
                if data[j] == IAC:
                    break
                payload.append(data[j])
                j += 1
            if not done:
                break
            units.append(("sb", bytes(payload)))
            i = j
        else:
            units.append(("cmd", c))
            i += 2
    return units, bytes(rec).replace(b"\xff", b"\xff\xff") + bytes(data[i:])


def unit_bytes(u):
    if u[0] == "neg":
        return bytes([IAC, u[1], u[2]])
    if u[0] == "sb":
        return bytes([IAC, SB]) + u[1].replace(b"\xff", b"\xff\xff") + bytes([IAC, SE])
    if u[0] == "cmd":
        return bytes([IAC, u[1]])
    return u[1].replace(b"\xff", b"\xff\xff") + bytes([IAC, EOR])


def unit_key(u, tn3270e):
    """What two units must share to count as the same answer."""
    if u[0] == "neg":
        return ("neg", u[2])
    if u[0] == "sb":
        p = u[1]
        return ("sb",) + tuple(p[:2]) if p[:1] == b"\x28" else ("sb", p[:1])
    if u[0] == "cmd":
        return ("cmd", u[1])
    if tn3270e and len(u[1]) >= 5:
        return ("rec", u[1][0])
    return ("rec",)


def masked_record(rec, tn3270e):
    """The record with the TN3270E sequence number blanked."""
    if tn3270e and len(rec) >= 5:
        return rec[:3] + b"\0\0" + rec[5:]
    return rec


def is_user_aid(u, tn3270e):
    """True for a client record that carries a user's AID key."""
    if u[0] != "rec":
        return False
    rec = u[1]
    if tn3270e:
        if len(rec) < 6 or rec[0] not in (DT_3270, DT_SSCP):
            return False
        rec = rec[5:]
    return bool(rec) and rec[0] not in _HOST_ANSWER_AIDS


def hexs(b):
    return b.hex()


# --------------------------------------------------------------------------
# Connection helper


class Peer:
    """One accepted client with a unit reader and a capture log."""

    def __init__(self, conn, capture=None, verbose=False, wirelog=None):
        self.conn = conn
        self.wirelog = wirelog  # list of ('<' or '>', bytes) in the order they passed
        self.buf = b""
        self.pending = []
        self.capture = capture
        self.verbose = verbose
        self.closed = False
        self.func_request = None  # functions the client asked for last
        self.device_type = None  # device type the client asked for last

    def log(self, text):
        if self.verbose:
            print(text, file=sys.stderr, flush=True)

    def send(self, data):
        self.log("< " + hexs(data))
        if self.wirelog is not None:
            self.wirelog.append(("<", bytes(data)))
        try:
            self.conn.sendall(data)
        except OSError:
            self.closed = True

    def _fill(self, timeout):
        if self.closed:
            return False
        r, _, _ = select.select([self.conn], [], [], max(0.0, timeout))
        if not r:
            return False
        try:
            data = self.conn.recv(65536)
        except OSError:
            data = b""
        if not data:
            self.closed = True
            return False
        if self.wirelog is not None:
            self.wirelog.append((">", data))
        units, self.buf = split_units(self.buf + data)
        for u in units:
            if u[0] == "sb" and u[1][:3] == b"\x28\x03\x07":
                self.func_request = u[1][3:]
            elif u[0] == "sb" and u[1][:3] == b"\x28\x02\x07":
                self.device_type = u[1][3:].split(b"\x01")[0]
            self.log("> " + hexs(unit_bytes(u)))
            if self.capture:
                self.capture.write("> " + hexs(unit_bytes(u)) + "\n")
                self.capture.flush()
        self.pending.extend(units)
        return True

    def next_unit(self, timeout):
        """The next unit from the client, or None after timeout or close."""
        deadline = time.monotonic() + timeout
        while not self.pending:
            left = deadline - time.monotonic()
            if left <= 0 or self.closed:
                return None
            self._fill(left)
        return self.pending.pop(0)

    def drain(self, timeout):
        """Reads and logs what the client sends until it is quiet."""
        while self._fill(timeout):
            pass
        self.pending.clear()

    def wait_closed(self, timeout):
        deadline = time.monotonic() + timeout
        while not self.closed and time.monotonic() < deadline:
            self._fill(deadline - time.monotonic())
            self.pending.clear()


def listen(port, host="127.0.0.1"):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((host, port))
    s.listen(4)
    return s


def announce(sock, port_file):
    port = sock.getsockname()[1]
    if port_file:
        tmp = port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write("%d\n" % port)
        os.replace(tmp, port_file)
    else:
        print(port, flush=True)


# --------------------------------------------------------------------------
# Replay host


def _host_record_type(block, tn3270e):
    if tn3270e and len(block) >= 5 and block[-2:] == b"\xff\xef" and block[0] != IAC:
        return block[0]
    return None


def _adapt_negotiation(block, peer):
    """Fits a recorded TN3270E answer to what this client asked for.

    FUNCTIONS IS grants only functions the client requested, and DEVICE-TYPE IS
    names the client's own device type (the assigned LU stays as recorded).
    """
    out = bytearray()
    units, rest = split_units(block)
    if rest or not units or any(u[0] == "rec" for u in units):
        return block
    for u in units:
        if u[0] == "sb" and u[1][:3] == b"\x28\x03\x04" and peer.func_request is not None:
            granted = bytes(b for b in u[1][3:] if b in peer.func_request)
            u = ("sb", u[1][:3] + granted)
        elif u[0] == "sb" and u[1][:3] == b"\x28\x02\x04" and peer.device_type:
            parts = u[1][3:].split(b"\x01", 1)
            u = ("sb", u[1][:3] + peer.device_type + (b"\x01" + parts[1] if len(parts) > 1 else b""))
        out += unit_bytes(u)
    return bytes(out)


AID_DIFFERS = "user AID record differs"


def send_record(peer, data, tn3270e):
    """Sends one 3270 data record (with a TN3270E header when TN3270E is on)."""
    if tn3270e:
        data = bytes([DT_3270, 0, 0, 0, 0]) + data
    peer.send(data.replace(b"\xff", b"\xff\xff") + bytes([IAC, EOR]))


def replay(trace, peer, timeout=3.0, aid_timeout=30.0, stop_at_aid=False, errors=None, exact_aid=False,
           aid_record=None, answer=None):
    """Plays the trace to one client. Returns the list of mismatch texts.

    With exact_aid, a record of a user's AID key that differs from the
    expected one (TN3270E sequence number aside) ends the replay with an
    error that starts with AID_DIFFERS. aid_record (3270 data, without a
    TN3270E header) is what the first such record must hold instead of the
    recorded bytes; answer is a 3270 record sent after that first record
    matched, in place of the rest of the trace.
    """
    errors = [] if errors is None else errors
    tn3270e = False
    dropped_seq = set()
    user_aids = 0
    for direction, blocks in trace.steps:
        if peer.closed:
            break
        if direction == "<":
            for block in blocks:
                units, _ = split_units(block)
                for u in units:
                    if u[0] == "sb" and u[1][:1] == b"\x28":
                        tn3270e = True
                    elif u[0] == "neg" and u[2] == OPT_TN3270E and u[1] in (WONT, DONT):
                        tn3270e = False
                if _host_record_type(block, tn3270e) == DT_BID:
                    dropped_seq.add(block[3:5])
                    continue
                peer.send(_adapt_negotiation(block, peer))
            continue
        expected = []
        for block in blocks:
            units, _ = split_units(block)
            for u in units:
                if u[0] == "rec" and tn3270e and len(u[1]) >= 5:
                    if u[1][0] == DT_NVT:
                        continue
                    if u[1][0] == DT_RESPONSE and u[1][3:5] in dropped_seq:
                        continue
                expected.append(u)
        if not expected:
            continue
        user = any(is_user_aid(u, tn3270e) for u in expected)
        if user and stop_at_aid:
            peer.drain(0.3)
            return errors
        wait = aid_timeout if user else timeout
        for exp in expected:
            key = unit_key(exp, tn3270e)
            user_aid = is_user_aid(exp, tn3270e)
            if user_aid:
                user_aids += 1
                if user_aids == 1 and aid_record is not None:
                    exp = ("rec", (exp[1][:5] if tn3270e and len(exp[1]) >= 5 else b"") + aid_record)
            while True:
                got = peer.next_unit(wait)
                if got is None:
                    errors.append("missing %s (%s)" % (hexs(unit_bytes(exp)), key))
                    break
                if unit_key(got, tn3270e) == key:
                    if exp[0] == "rec":
                        a = masked_record(got[1], tn3270e)
                        b = masked_record(exp[1], tn3270e)
                        if a != b and user_aid and (exact_aid or aid_record is not None):
                            errors.append("%s: got %s want %s" % (AID_DIFFERS, hexs(a), hexs(b)))
                            return errors
                        if a != b:
                            errors.append("differs: got %s want %s" % (hexs(a), hexs(b)))
                    break
                errors.append("extra %s" % hexs(unit_bytes(got)))
            if got is None:
                break
            if user_aid and user_aids == 1 and answer is not None:
                send_record(peer, answer, tn3270e)
                return errors
    return errors


# --------------------------------------------------------------------------
# Scripted host

SCRIPT_HELP = """Script lines (blank lines and '#' comments are ignored):
  mode tn3270e|tn3270|none  negotiation to run first (default tn3270e; tn3270e
                            falls back to tn3270 when the client refuses it)
  lu NAME                   device name to assign in DEVICE-TYPE IS
  functions HEX             functions the host grants (default 00 02 04)
  bind HEX|none             BIND image sent after TN3270E negotiation when
                            BIND-IMAGE was agreed (default: 24 x 80 default
                            size, the model's size as alternate)
  send HEX                  a host record (the TN3270E header is added in
                            TN3270E mode: 3270-DATA, no response asked)
  sendh HEX                 a host record sent exactly as given (+ IAC EOR)
  raw HEX                   bytes sent as they are
  expect HEX                the next client record must match ('..' matches
                            any byte; in TN3270E mode the header is compared
                            too when the pattern has one, see expecth)
  expecth HEX               like expect, but the pattern includes the header
  expectraw HEX             the next client unit in wire form must match
  quiet SECONDS             reads what the client sends for a while, expects no record
  sleep SECONDS             pauses
  close                     closes the connection
  devicetype HEX            the exact DEVICE-TYPE REQUEST the client must send
                            (wire form FF FA 28 02 07 ... FF F0, or its payload)
  assign NAME               the LU named in DEVICE-TYPE IS ... CONNECT (the
                            client's CONNECT or ASSOCIATE name is parsed)
  reject N                  answers the DEVICE-TYPE REQUEST with REJECT REASON N
  waitfor FILE              waits until FILE exists (a test's cue)
"""

WAITFOR_LIMIT = 300


class ScriptError(Exception):
    pass


def _match(pattern, data):
    p = pattern.replace(" ", "").lower()
    if len(p) != 2 * len(data):
        return False
    for i in range(len(data)):
        pb = p[2 * i:2 * i + 2]
        if pb != ".." and int(pb, 16) != data[i]:
            return False
    return True


DEFAULT_BIND = "31010303b190308000008787000002800000000018500000030000"


def parse_device_type_request(payload):
    """(device type, 'connect' | 'associate' | None, name) of a DEVICE-TYPE
    REQUEST payload (28 02 07 ...)."""
    rest = payload[3:]
    for code, kind in ((1, "connect"), (0, "associate")):
        at = rest.find(bytes([code]))
        if at >= 0:
            return rest[:at], kind, rest[at + 1:]
    return rest, None, b""


def negotiate(peer, mode, lu, functions, timeout, device_type=None, assign=None, reject=None):
    """Runs the host side of negotiation.

    Returns 'tn3270e' (with the agreed function list in peer.agreed), 'tn3270',
    'none' or 'rejected' (after a DEVICE-TYPE REJECT). device_type is the
    exact DEVICE-TYPE REQUEST the client must send (its wire form or its
    payload), assign the LU named in DEVICE-TYPE IS ... CONNECT, reject a
    reason code to refuse the device with.
    """
    peer.agreed = b""
    peer.attach = None  # ('connect' | 'associate', name) the client asked for
    if mode == "tn3270e":
        peer.send(bytes([IAC, DO, OPT_TN3270E]))
        u = peer.next_unit(timeout)
        if u == ("neg", WILL, OPT_TN3270E):
            peer.send(bytes([IAC, SB, OPT_TN3270E, 8, 2, IAC, SE]))
            while True:
                u = peer.next_unit(timeout)
                if u is None:
                    raise ScriptError("no TN3270E answer")
                if u[0] != "sb" or u[1][:1] != b"\x28":
                    continue
                p = u[1]
                if p[1:3] == b"\x02\x07":
                    if device_type is not None:
                        want = bytes.fromhex(device_type)
                        got = unit_bytes(u) if want[:2] == bytes([IAC, SB]) else p
                        if got != want:
                            raise ScriptError("device type request: expected %s, got %s" % (hexs(want), hexs(got)))
                    name, kind, requested = parse_device_type_request(p)
                    if kind:
                        peer.attach = (kind, requested.decode("latin-1"))
                    if reject is not None:
                        peer.send(bytes([IAC, SB, OPT_TN3270E, 2, 6, 5, reject, IAC, SE]))
                        return "rejected"
                    assigned = (assign or lu or "LU000001").encode()
                    peer.send(bytes([IAC, SB, OPT_TN3270E, 2, 4]) + name + b"\x01" + assigned + bytes([IAC, SE]))
                elif p[1:3] == b"\x03\x07":
                    asked = p[3:]
                    granted = bytes(b for b in asked if b in functions)
                    if granted == asked:
                        peer.send(bytes([IAC, SB, OPT_TN3270E, 3, 4]) + granted + bytes([IAC, SE]))
                        peer.agreed = granted
                        return "tn3270e"
                    peer.send(bytes([IAC, SB, OPT_TN3270E, 3, 7]) + granted + bytes([IAC, SE]))
                elif p[1:3] == b"\x03\x04":
                    peer.agreed = p[3:]
                    return "tn3270e"
        # refused: fall back to basic TN3270
    if mode in ("tn3270e", "tn3270"):
        peer.send(bytes([IAC, DO, OPT_TTYPE]))
        if peer.next_unit(timeout) != ("neg", WILL, OPT_TTYPE):
            raise ScriptError("client refused TERMINAL-TYPE")
        peer.send(bytes([IAC, SB, OPT_TTYPE, 1, IAC, SE]))
        u = peer.next_unit(timeout)
        if u is None or u[0] != "sb" or u[1][:2] != b"\x18\x00":
            raise ScriptError("no TERMINAL-TYPE IS")
        peer.send(bytes([IAC, DO, OPT_EOR, IAC, WILL, OPT_EOR, IAC, DO, OPT_BINARY, IAC, WILL, OPT_BINARY]))
        want = {("neg", WILL, OPT_EOR), ("neg", DO, OPT_EOR), ("neg", WILL, OPT_BINARY), ("neg", DO, OPT_BINARY)}
        while want:
            u = peer.next_unit(timeout)
            if u is None:
                raise ScriptError("missing EOR/BINARY answers: %s" % sorted(want))
            want.discard(u)
        return "tn3270"
    return "none"


def run_script(lines, peer, timeout=5.0):
    """Plays a script (list of lines). Raises ScriptError on a mismatch."""
    mode, lu, functions, bind = "tn3270e", None, bytes([0, 2, 4]), DEFAULT_BIND
    device_type = assign = reject = None
    body = []
    for raw_line in lines:
        line = raw_line.strip()
        if not line or line.startswith("#"):
            continue
        word, _, arg = line.partition(" ")
        if word == "mode":
            mode = arg.strip()
        elif word == "lu":
            lu = arg.strip()
        elif word == "functions":
            functions = bytes.fromhex(arg)
        elif word == "bind":
            bind = None if arg.strip() == "none" else arg
        elif word == "devicetype":
            device_type = arg
        elif word == "assign":
            assign = arg.strip()
        elif word == "reject":
            reject = int(arg.strip(), 0)
        else:
            body.append((word, arg.strip()))
    kind = negotiate(peer, mode, lu, functions, timeout, device_type, assign, reject)
    seq = 0
    if kind == "tn3270e" and 0 in peer.agreed and bind:
        peer.send(bytes([DT_BIND, 0, 0, 0, 0]) + bytes.fromhex(bind).replace(b"\xff", b"\xff\xff") + bytes([IAC, EOR]))
    for word, arg in body:
        if word in ("send", "sendh", "raw"):
            data = bytes.fromhex(arg)
            if word == "send" and kind == "tn3270e":
                data = bytes([0, 0, 0, seq >> 8 & 0xFF, seq & 0xFF]) + data
                seq += 1
            if word != "raw":
                data = data.replace(b"\xff", b"\xff\xff") + bytes([IAC, EOR])
            peer.send(data)
        elif word in ("expect", "expecth"):
            while True:
                u = peer.next_unit(timeout)
                if u is None:
                    raise ScriptError("expected %s, got nothing" % arg)
                if u[0] == "rec":
                    break
            rec = u[1]
            if word == "expect" and kind == "tn3270e":
                rec = rec[5:]
            if not _match(arg, rec):
                raise ScriptError("expected %s, got %s" % (arg.replace(" ", ""), hexs(rec)))
        elif word == "expectraw":
            u = peer.next_unit(timeout)
            got = unit_bytes(u) if u else b""
            if not _match(arg, got):
                raise ScriptError("expected %s, got %s" % (arg.replace(" ", ""), hexs(got)))
        elif word == "quiet":
            deadline = time.monotonic() + float(arg)
            while True:
                u = peer.next_unit(max(0.0, deadline - time.monotonic()))
                if u is None:
                    break
                if u[0] == "rec":
                    raise ScriptError("unexpected record %s" % hexs(u[1]))
        elif word == "sleep":
            time.sleep(float(arg))
        elif word == "waitfor":
            # A cue from a test: FILE appears. The client stays served
            # meanwhile (its records are logged), and the wait is long.
            deadline = time.monotonic() + WAITFOR_LIMIT
            while not os.path.exists(arg):
                if time.monotonic() > deadline:
                    raise ScriptError("waitfor %s: no such file after %d s" % (arg, WAITFOR_LIMIT))
                if peer.closed:
                    raise ScriptError("waitfor %s: the client closed the connection" % arg)
                peer._fill(0.1)
        elif word == "close":
            peer.conn.close()
            peer.closed = True
        else:
            raise ScriptError("unknown script word %r" % word)
    return kind


# --------------------------------------------------------------------------
# Command line


def _serve(args, handle):
    sock = listen(args.port)
    announce(sock, args.port_file)
    sock.settimeout(args.accept_timeout)
    failures = 0
    capture = open(args.capture, "a") if args.capture else None
    try:
        for _ in range(args.connections):
            try:
                conn, _ = sock.accept()
            except socket.timeout:
                print("no client connected", file=sys.stderr)
                return 3
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            peer = Peer(conn, capture, args.verbose)
            try:
                failures += handle(peer)
            finally:
                if not peer.closed:
                    peer.wait_closed(args.linger)
                conn.close()
    finally:
        if capture:
            capture.close()
        sock.close()
    return 1 if failures else 0


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="cmd", required=True)
    for name in ("replay", "script"):
        p = sub.add_parser(name)
        p.add_argument("file")
        p.add_argument("--port", type=int, default=0)
        p.add_argument("--port-file")
        p.add_argument("--capture")
        p.add_argument("--connections", type=int, default=1)
        p.add_argument("--accept-timeout", type=float, default=30.0)
        p.add_argument("--linger", type=float, default=30.0,
                       help="seconds to keep the connection open after the last step")
        p.add_argument("--timeout", type=float, default=3.0)
        p.add_argument("--verbose", "-v", action="store_true")
        if name == "replay":
            p.add_argument("--aid-timeout", type=float, default=30.0)
            p.add_argument("--stop-at-aid", action="store_true",
                           help="stop before the first client record with a user's AID")
            p.add_argument("--strict", action="store_true", help="exit 1 on any mismatch")
            p.add_argument("--exact-aid", action="store_true",
                           help="a record of a user's AID key must hold exactly the expected bytes; "
                                "else the replay ends and the host exits 1")
            p.add_argument("--aid-record", type=bytes.fromhex, metavar="HEX",
                           help="the bytes the first user AID record must hold (3270 data without a "
                                "TN3270E header) instead of the recorded ones; implies --exact-aid")
            p.add_argument("--answer", type=bytes.fromhex, metavar="HEX",
                           help="a 3270 record sent after the first user AID record, in place of the "
                                "rest of the trace")
    sub.add_parser("info").add_argument("file")
    args = ap.parse_args(argv)

    if args.cmd == "info":
        t = Trace(args.file)
        rows, cols = t.rows_cols()
        print("model=%s codepage=%s rows=%d cols=%d steps=%d" % (t.model, t.codepage, rows, cols, len(t.steps)))
        return 0

    if args.cmd == "replay":
        trace = Trace(args.file)

        def handle(peer):
            errs = replay(trace, peer, args.timeout, args.aid_timeout, args.stop_at_aid,
                          exact_aid=args.exact_aid, aid_record=args.aid_record, answer=args.answer)
            for e in errs:
                print("replay: " + e, file=sys.stderr)
            fatal = any(e.startswith(AID_DIFFERS) for e in errs)
            return 1 if fatal or (errs and args.strict) else 0

        return _serve(args, handle)

    with open(args.file) as f:
        lines = f.read().splitlines()

    def handle(peer):
        try:
            run_script(lines, peer, args.timeout)
            return 0
        except ScriptError as e:
            print("script: %s" % e, file=sys.stderr)
            return 1

    return _serve(args, handle)


if __name__ == "__main__":
    sys.exit(main())
