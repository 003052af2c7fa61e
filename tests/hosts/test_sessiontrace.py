#!/usr/bin/env python3
"""The session trace from outside: a decoder of ".hst" files written from the
record layout alone (standard library only), the viewer socket of zebsrv,
and what zebsrv listens on.

Record layout (all numbers little-endian):
  file: records, each a 4-byte length N and N bytes of body;
  body: value-stream values, no version and no end tag:
    day number (1 January of year 1 is day 1), milliseconds of the day,
    format (5), trace name (string), thread id (integer; past 2^31 the
    8-byte form), kind, value type (8 text, 8209 bytes), the value: a
    string, or for 8209 the raw bytes to the end of the body.
  value stream: one tag byte, then 02/03/04/13 a signed 1/2/4/8-byte
    integer, 06 a string with a 1-byte length, 0C one with a 4-byte length,
    14 a UTF-8 string with a 4-byte length; 01 list begin, 00 list end.
Viewer socket: the server sends the list (4-byte length, then a list of
start day, start ms, name, end day, end ms per trace); a name + CR LF gives
that trace's records (4-byte length and body each; the viewer answers each
one), anything else the list again; a finished trace closes the connection.

Usage:
  test_sessiontrace.py decode FILE     prints the records as JSON lines
  test_sessiontrace.py ZEBSRV          the socket and listener checks
"""

import json
import os
import shutil
import signal
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unittest

ZEBSRV = None
KINDS = {0: "Error", 2: "Header", 3: "Text", 4: "CallStart", 5: "CallEnd", 8: "Event", 9: "Screen",
         10: "SentFields", 11: "Host", 12: "Profile", 13: "Aid"}


class Values:
    """Reads value-stream values from bytes."""

    def __init__(self, data, pos=0):
        self.data, self.pos = data, pos

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("the record ends inside a value")
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def tag(self):
        return self.take(1)[0]

    def integer(self):
        t = self.tag()
        size = {2: 1, 3: 2, 4: 4, 0x13: 8}.get(t)
        if size is None:
            raise ValueError("tag %02x is no integer" % t)
        return int.from_bytes(self.take(size), "little", signed=True)

    def string(self):
        t = self.tag()
        if t == 6:
            return self.take(self.take(1)[0]).decode("cp1252", "replace")
        if t == 0x0C:
            return self.take(struct.unpack("<I", self.take(4))[0]).decode("cp1252", "replace")
        if t == 0x14:
            return self.take(struct.unpack("<I", self.take(4))[0]).decode("utf-8", "replace")
        raise ValueError("tag %02x is no string" % t)


def records(data):
    """The bodies of a trace file (a record cut short ends the list)."""
    pos, out = 0, []
    while pos + 4 <= len(data):
        n = struct.unpack_from("<I", data, pos)[0]
        if pos + 4 + n > len(data):
            break
        out.append(data[pos + 4:pos + 4 + n])
        pos += 4 + n
    return out


def fields(data):
    """A field list record: cursor and (row, col, len, text) of each field."""
    v = Values(data)
    v.integer()
    cursor = v.integer()
    for _ in range(5):
        v.string()
    if v.tag() != 1:
        raise ValueError("no field list")
    out = []
    while v.data[v.pos] != 0:
        row, col, length = v.integer(), v.integer(), v.integer()
        v.integer()
        v.integer()
        v.string()
        text = v.string()
        v.integer()
        out.append({"row": row, "col": col, "len": length, "text": text})
    return {"cursor": cursor, "status": out[0]["text"], "fields": out[1:]}


def decode(body):
    v = Values(body)
    rec = {"day": v.integer(), "ms": v.integer(), "format": v.integer(), "name": v.string(),
           "thread": v.integer(), "kind": v.integer()}
    vtype = v.integer()
    rec["kindName"] = KINDS.get(rec["kind"], "Kind%d" % rec["kind"])
    if vtype == 8:
        rec["text"] = v.string()
    elif vtype == 8209:
        raw = body[v.pos:]
        if rec["kind"] in (9, 10):
            rec.update(fields(raw))
        else:
            rec["bytes"] = raw.hex()
    else:
        raise ValueError("value type %d" % vtype)
    return rec


def trace_list(body):
    v = Values(body)
    if v.tag() != 1:
        raise ValueError("no list")
    out = []
    while v.data[v.pos] != 0:
        out.append({"startDay": v.integer(), "startMs": v.integer(), "name": v.string(),
                    "endDay": v.integer(), "endMs": v.integer()})
    return out


def read_frame(sock, timeout):
    sock.settimeout(timeout)
    head = b""
    while len(head) < 4:
        chunk = sock.recv(4 - len(head))
        if not chunk:
            return None
        head += chunk
    n = struct.unpack("<I", head)[0]
    body = b""
    while len(body) < n:
        chunk = sock.recv(n - len(body))
        if not chunk:
            return None
        body += chunk
    return body


class ZebsrvTraceSocket(unittest.TestCase):
    """zebsrv with [Trace] Server=true: a private socket, no TCP listener
    besides the web server's, and the protocol's list exchange."""

    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="zebtrace-")
        os.chmod(cls.home, 0o700)
        cls.env = dict(os.environ)
        cls.env.pop("ZEBSRV_TOKEN", None)
        for var in ("XDG_RUNTIME_DIR", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"):
            path = os.path.join(cls.home, var.lower())
            os.makedirs(path, mode=0o700)
            cls.env[var] = path
        config = os.path.join(cls.env["XDG_CONFIG_HOME"], "zebsrv")
        os.makedirs(config, mode=0o700)
        with open(os.path.join(config, "zebsrv.ini"), "w") as f:
            f.write("[Server]\nListen=127.0.0.1:0\n[Trace]\nServer=true\nKeepDays=1\n")
        # A finished trace of last week is removed at start; one of today stays.
        traces = os.path.join(cls.env["XDG_STATE_HOME"], "zebsrv", "log", "traces")
        os.makedirs(traces, mode=0o700)
        cls.old = os.path.join(traces, "20200101_000000_01.hst")
        cls.new = os.path.join(traces, "20200102_000000_01.hst")
        for path, age in ((cls.old, 8 * 86400), (cls.new, 0)):
            with open(path, "wb") as f:
                f.write(b"")
            when = time.time() - age
            os.utime(path, (when, when))
        cls.proc = subprocess.Popen([ZEBSRV], env=cls.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    text=True)
        first = cls.proc.stdout.readline().strip()
        cls.proc.stdout.readline()
        assert first.startswith("zebsrv listening on http://"), first
        cls.port = int(first.rstrip("/").rsplit(":", 1)[1])
        cls.sock = os.path.join(cls.env["XDG_RUNTIME_DIR"], "zebsrv", "trace.sock")

    @classmethod
    def tearDownClass(cls):
        cls.proc.send_signal(signal.SIGTERM)
        try:
            cls.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            cls.proc.kill()
            cls.proc.wait()
        cls.proc.stdout.close()
        cls.proc.stderr.close()
        shutil.rmtree(cls.home, ignore_errors=True)

    def connect(self):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.connect(self.sock)
        self.addCleanup(s.close)
        return s

    def test_socket_is_private_and_only_http_listens_on_tcp(self):
        st = os.lstat(self.sock)
        self.assertTrue(stat.S_ISSOCK(st.st_mode))
        self.assertEqual(stat.S_IMODE(st.st_mode), 0o600)
        out = subprocess.run(["ss", "-ltnpH"], capture_output=True, text=True).stdout
        mine = [line.split()[3] for line in out.splitlines() if "pid=%d," % self.proc.pid in line]
        # The web server's port (on 127.0.0.1 and perhaps [::1]) and nothing else.
        self.assertTrue(mine, out)
        self.assertEqual({m.rsplit(":", 1)[1] for m in mine}, {str(self.port)}, out)

    def test_list_first_and_again_for_no_name(self):
        s = self.connect()
        for send in (b"\r\n", b"NO_SUCH_TRACE\r\n", b"\x00junk", b"19991231_000000_00\r\n"):
            self.assertEqual(trace_list(read_frame(s, 5)), [], send)
            s.sendall(send)
        self.assertEqual(trace_list(read_frame(s, 5)), [])
        # The viewer leaving ends its session: the server lets go of it.
        s.close()
        t = self.connect()
        self.assertEqual(read_frame(t, 5), b"\x01\x00")

    def test_old_files_removed_at_start(self):
        self.assertFalse(os.path.exists(self.old))
        self.assertTrue(os.path.exists(self.new))


def main():
    global ZEBSRV
    if len(sys.argv) == 3 and sys.argv[1] == "decode":
        with open(sys.argv[2], "rb") as f:
            for body in records(f.read()):
                print(json.dumps(decode(body)))
        return 0
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    ZEBSRV = sys.argv.pop(1)
    return 0 if unittest.main(exit=False).result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
