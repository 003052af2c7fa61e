#!/usr/bin/env python3
"""zebscreen's 5250 session against the scripted TN5250 host: negotiation,
the sign-on screen, the exact records sent for typing and AID keys, the read
commands, a 27 x 132 screen with 256 fields saved and restored, the query
reply, hostile records, and no password in any log. The traffic is also
decoded by tshark's tn5250 dissector as an outside check of the records.

Usage: test_tn5250.py ZEBSCREEN [unittest options]
"""

import glob
import io
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import tn5250_host as host  # noqa: E402
import zebhost  # noqa: E402

ZEBSCREEN = None

# The sign-on screen (see the record items in tn5250_host.py): "Sign On" on
# row 1, "User" and "Password" labels, an input of 10 at R6C53 with FFW 4000
# and attribute 24, a non-display (27) input at R7C53, Insert Cursor R6C53,
# then Read MDT Fields.
SIGNON = ('record 03 cu; wtd 00 08; soh 00 00 00 18 00 00 00; sba 1 35; attr 20; text "Sign On";'
          ' sba 6 16; attr 20; text "User"; sba 6 52; sf 4000 24 10;'
          ' sba 7 16; attr 20; text "Password"; sba 7 52; sf 4000 27 10; ic 6 53; rmf 00 00')
GOLDEN = {1: " " * 35 + "Sign On", 6: " " * 16 + "User", 7: " " * 16 + "Password"}
# RFC 4777 start-up response: response code I902, system ZEBHOST, object ZEB01.
STARTUP = ("send 0026 12a0 9000 05 60 06 00 20 c0 00 3d 00 00 c9f9f0f2 e9c5c2c8d6e2e340"
           " e9c5c2f0f1 4040404040")
QSECOFR = "d8e2c5c3d6c6d9"


def ascii_hex(text):
    return text.encode("ascii").hex()


class Run:
    """One zebscreen session against the scripted host."""

    def __init__(self, script, connection, steps, env=None, timeout=10, before_client=None):
        sock = zebhost.listen(0)
        self.port = sock.getsockname()[1]
        self.extra = before_client(self.port) if before_client else None
        self.log = io.StringIO()
        self.result = {}

        def serve():
            sock.settimeout(20)
            try:
                conn, _ = sock.accept()
            except OSError:
                self.result["error"] = "no client"
                return
            try:
                self.result["host"] = host.run(script, zebhost.Peer(conn), log=self.log, timeout=5, linger=8)
            except host.ScriptError as e:
                self.result["error"] = str(e)
            finally:
                conn.close()

        th = threading.Thread(target=serve)
        th.start()
        self.proc = subprocess.run([ZEBSCREEN, "--timeout", str(timeout), connection % self.port] + steps,
                                   capture_output=True, text=True, env=env, timeout=60)
        th.join(40)
        sock.close()
        self.dumps = [json.loads(line) for line in self.proc.stdout.splitlines() if line.startswith("{")]

    @property
    def error(self):
        return self.result.get("error")

    def units(self):
        """(direction, bytes) of every unit, in order."""
        out = []
        for line in self.log.getvalue().splitlines():
            d, _, h = line.partition(" ")
            out.append((d, bytes.fromhex(h)))
        return out


def field(dump, row, col):
    for f in dump["fields"]:
        if f["row"] == row and f["col"] == col:
            return f
    return None


class Negotiation(unittest.TestCase):
    def test_environ_terminal_type_and_seed(self):
        cases = [
            ("user and device", ";USR=QSECOFR;DEV=zeb01",
             "fffa2700 00" + ascii_hex("USER") + "01" + ascii_hex("QSECOFR") + "03" + ascii_hex("DEVNAME") + "01" +
             ascii_hex("ZEB01") + "fff0"),
            ("neither", ";PWD=secret", "fffa2700fff0"),
        ]
        for name, items, environ in cases:
            with self.subTest(name):
                script = ["seed ff02030405060708", "environ " + environ, "terminal IBM-3179-2", SIGNON]
                r = Run(script, "127.0.0.1;PORT=%d;TRM=IBM-3179-2" + items, ["wait", "dump:json"])
                self.assertIsNone(r.error, r.error)
                self.assertEqual(r.dumps[0]["randomSeed"], "FF02030405060708    ")
                self.assertNotIn(b"PASSWORD", b"".join(u for d, u in r.units() if d == ">"))


# The main menu a signed-on user lands on.
MAIN_MENU = ('record 03 cu; wtd 00 08; soh 00 00 00 18 00 00 00; sba 1 2; attr 20; text "MAIN";'
             ' sba 1 35; attr 20; text "Main Menu"; sba 20 2; attr 20; text "Selection or command";'
             ' sba 21 7; sf 4000 24 10; ic 21 7; rmf 00 00')
# The sign-on screen again, with the host's message on row 24.
NOT_SIGNED_ON = SIGNON.replace(" ic 6 53;",
                               ' sba 24 2; attr 20; text "CPF1107 Password not correct for user profile."; ic 6 53;')


class AutomaticSignOn(unittest.TestCase):
    """A stored user and password against a host that offers IBMRSEED: the
    host checks the substitute it computes itself and never sees the
    password; a right one skips the sign-on screen, a wrong one brings the
    host's message."""

    def test_substitutes(self):
        cases = [
            # name, user in the connection, its password, the host's, kind
            ("DES", "qsecofr", "Secret7", "Secret7", "DES"),
            ("DES, 10 characters", "QSECOFR", "ABCDEFGHI0", "abcdefghi0", "DES"),
            ("SHA-1, 11+ characters", "qsecofr", "Long-Passphrase-2026", "Long-Passphrase-2026", "SHA-1"),
            ("wrong password", "QSECOFR", "Secret8", "Secret7", "DES"),
            ("wrong case, SHA-1", "QSECOFR", "long-passphrase-2026", "Long-Passphrase-2026", "SHA-1"),
        ]
        for name, user, password, host_password, kind in cases:
            with self.subTest(name):
                good = password.upper() == host_password.upper() if kind == "DES" else password == host_password
                script = ["seed 7d4c2319f28004b2",
                          "signon %s %s%s" % (user, host_password, "" if good else " wrong"),
                          MAIN_MENU if good else NOT_SIGNED_ON]
                r = Run(script, "127.0.0.1;PORT=%d;TRM=IBM-3179-2;USR=" + user + ";PWD=" + password,
                        ["wait", "dump:json"])
                self.assertIsNone(r.error, r.error)
                self.assertEqual(r.result["host"].signon_kind, kind)
                rows = r.dumps[0]["rows"]
                if good:
                    self.assertEqual(rows[0].rstrip(), "  MAIN".ljust(35) + "Main Menu")
                    self.assertNotIn("Sign On", "".join(rows))
                else:
                    self.assertIn("Sign On", rows[0])
                    self.assertEqual(rows[23].strip(), "CPF1107 Password not correct for user profile.")


class Screens(unittest.TestCase):
    def test_sign_on_screen_and_start_up_message(self):
        r = Run([SIGNON, STARTUP], "127.0.0.1;PORT=%d;TRM=IBM-3179-2", ["wait", "dump:json"])
        self.assertIsNone(r.error, r.error)
        d = r.dumps[0]
        self.assertEqual(len(d["rows"]), 24)
        for i, row in enumerate(d["rows"], 1):
            self.assertEqual(row, GOLDEN.get(i, "").ljust(80), "row %d" % i)
        user, password = field(d, 6, 53), field(d, 7, 53)
        self.assertTrue(user["editable"] and user["visible"])
        self.assertEqual((user["len"], user["eab"], user["name"]), (10, 0x24, "R6C53"))
        self.assertIn("NoAdjust", user["attr"])
        self.assertTrue(password["editable"])
        self.assertFalse(password["visible"])
        self.assertIn("NonDisplay", password["attr"])
        self.assertEqual(d["cursor"], {"row": 6, "col": 53})
        self.assertEqual(d["message"], "I902 - Session successfully started. System: ZEBHOST Object: ZEB01")

    def test_text_ahead_of_the_first_attribute(self):
        # What stands ahead of the screen's first attribute cell is shown,
        # whatever attribute the write was using when it put it there.
        cases = [
            ("the text first, then the attribute",
             'sba 2 2; text "BEFORE ANY ATTR"; sba 2 40; attr 20; text "ATTR"; sba 3 2; text "AFTER FIRST ATTR"',
             {2: " BEFORE ANY ATTR" + " " * 24 + "ATTR", 3: " AFTER FIRST ATTR"}),
            ("a non-display attribute first, then the text ahead of it",
             'sba 2 40; attr 27; text "HIDDEN"; sba 2 2; text "VISIBLE"', {2: " VISIBLE"}),
            ("a non-display attribute first, then text from the first cell",
             'sba 5 40; attr 27; text "HIDDEN"; sba 1 1; text "TITLE"; sba 2 2; text "NEXT"',
             {1: "TITLE", 2: " NEXT"}),
        ]
        for name, items, shown in cases:
            with self.subTest(name):
                r = Run(["record 03 cu; wtd 00 08; " + items], "127.0.0.1;PORT=%d;TRM=IBM-3179-2",
                        ["wait", "dump:json"])
                self.assertIsNone(r.error, r.error)
                rows = r.dumps[0]["rows"]
                for i, row in enumerate(rows, 1):
                    self.assertEqual(row, shown.get(i, "").ljust(80), "row %d" % i)

    def test_aid_records(self):
        head = "000d12a0 0000 04 0000 03 0635 "
        script = [
            SIGNON, "expect 001712a0 0000 04 0000 03 0635 f1 110635 " + QSECOFR,
            SIGNON, "expect " + head + "6e",
            SIGNON, "expect 000a12a0 0000 04 04 00 00",
            # Key 13's switch (bit 4 of the keys 16-9 byte) asks for no data.
            SIGNON.replace("soh 00 00 00 18 00 00 00", "soh 00 00 00 18 00 10 00"), "expect " + head + "b1",
            # A signed numeric field (FFW 4007) holding 123-.
            SIGNON.replace("sf 4000 24 10", "sf 4700 24 10"), "expect 001312a0 0000 04 0000 03 0635 f1 110635 f1f2d3",
        ]
        r = Run(script, "127.0.0.1;PORT=%d;TRM=IBM-3179-2",
                ["wait", "type:QSECOFR", "key:@E", "aid:PA2", "aid:SYSREQ", "type:X", "aid:PF13", "type:123-",
                 "key:@E", "wait"])
        self.assertIsNone(r.error, r.error)

    def test_read_commands(self):
        screen = ("record 03 cu; wtd 00 08; sba 2 9; sf 4000 20 5; sba 3 9; sf 4000 20 5; sba 4 9; sf 4000 20 5;"
                  " ic 2 10; rmf 00 00")
        fields = "4040404040 c1c2404040 4040404040"
        script = [
            screen,
            "expect 001212a0 0000 04 0000 03 030a f1 11030a c1c2",  # Read MDT Fields: the typed one
            "record 03 rim",
            "expect 001c12a0 0000 04 0000 03 030a 00 " + fields,  # Read Immediate: flat, AID 00
            "record 03 rif 00 08",
            "expect 001c12a0 0000 04 0000 03 030a f1 " + fields,  # Read Input Fields: flat
        ]
        r = Run(script, "127.0.0.1;PORT=%d;TRM=IBM-3179-2",
                ["wait", "cursor:3,10", "type:AB", "key:@E", "key:@E", "wait"])
        self.assertIsNone(r.error, r.error)

    def test_query_reply(self):
        reply = ("004712a0 0000 04 0000 00" "0000 88 003a d970 80 0600 010100" + "00" * 16 + "01"
                 "f3f4f7f7 40c6c3 02 0000 00615000 0100" + "00" * 5 + "21" + "00" * 9)
        script = ["terminal IBM-3477-FC", "record 00 query", "expect " + reply, SIGNON]
        r = Run(script, "127.0.0.1;PORT=%d;TRM=IBM-3477-FC", ["wait"])
        self.assertIsNone(r.error, r.error)

    def test_hostile_records_then_sign_on(self):
        hostile = [
            "record 03 wtd 00 08; sba 0 5; text \"A\"",
            "record 03 wtd 00 08; sba 1 200; text \"A\"",
            "record 03 wtd 00 08; ra 30 1 \"A\"",
            "record 03 wtd 00 08; sba 24 79; sf 4000 20 10",
            "record 03 wtd 00 08; hex 10 0003 c1c2c3",
            "record 03 hex 04 f3 ffff d970 00",
            # A structured field longer than the record: the negative
            # response of a parameter error (error flag, SNA sense 1005).
            "expect 000e 12a0 0000 04 8000 00 10050000",
            "send 0100 12a0 0000 04 0000 03 0411 0008",
            "record 03 hex 04 99",
        ]
        r = Run(hostile + [SIGNON], "127.0.0.1;PORT=%d;TRM=IBM-3179-2", ["wait", "dump:json"])
        self.assertIsNone(r.error, r.error)
        for i, row in enumerate(r.dumps[0]["rows"], 1):
            self.assertEqual(row, GOLDEN.get(i, "").ljust(80), "row %d" % i)


def wide_screen():
    """CUA, a field of 100 at R1C60 that wraps, and 255 fields of 8 on rows
    3-27; every seventh is non-display. Insert Cursor R1C60, Read MDT Fields."""
    items = ["cua", "wtd 00 08", "sba 1 59", "sf 4000 24 100"]
    n = 1
    last = None
    for row in range(3, 28):
        col = 2
        while col + 11 <= 132 and n < 256:
            items += ["sba %d %d" % (row, col), "sf 4000 %s 8" % ("27" if n % 7 == 0 else "20")]
            last = (row, col + 1)
            n += 1
            col += 11
    items += ["ic 1 60", "rmf 00 00"]
    return "record 03 " + "; ".join(items), last


class WideScreen(unittest.TestCase):
    def test_256_fields_save_and_restore(self):
        screen, (lrow, lcol) = wide_screen()
        typed = "W" * 100
        enter = ("007b12a0 0000 04 0000 03 %02x%02x f1 11013c" % (lrow, lcol) + "e6" * 100 +
                 "11%02x%02x" % (lrow, lcol) + "d3c1e2e3")
        script = [
            "terminal IBM-3477-FC",
            screen,
            "expect " + enter,
            "record 03 wtd 00 08; rmf 00 00",
            "expectany",  # PF3, pressed after the first dump
            "record 03 save",
            "expectsave",
            "record 03 cu",
            "restore",
            # The image keeps the keyboard locked as it was after PF3.
            "record 03 wtd 00 08; rmf 00 00",
        ]
        r = Run(script, "127.0.0.1;PORT=%d;TRM=IBM-3477-FC",
                ["wait", "cursor:1,60", "type:" + typed[:73], "cursor:2,1", "type:" + typed[73:],
                 "cursor:%d,%d" % (lrow, lcol), "type:LAST", "key:@E",
                 "wait", "dump:json", "key:@3", "wait", "dump:json"], timeout=15)
        self.assertIsNone(r.error, r.error)
        before, after = r.dumps[0], r.dumps[1]
        self.assertEqual(len(before["rows"]), 27)
        self.assertEqual(len(before["rows"][0]), 132)
        editable = [f for f in before["fields"] if f["editable"]]
        self.assertEqual(len(editable), 257, "256 fields, one of them in two parts")
        self.assertEqual((editable[0]["row"], editable[0]["col"], editable[0]["len"]), (1, 60, 73))
        self.assertEqual((editable[1]["row"], editable[1]["col"], editable[1]["len"]), (2, 1, 27))
        last = field(before, lrow, lcol)
        self.assertTrue(last["editable"])
        self.assertEqual(last["text"], "LAST")
        saved = [u for d, u in r.units() if d == ">" and len(u) > 8192]
        self.assertEqual(len(saved), 1, "one Save Screen reply record over 8 KiB")
        self.assertEqual(before, after)


class Secrets(unittest.TestCase):
    def test_password_in_no_log(self):
        home = tempfile.mkdtemp(prefix="zeb5250")
        try:
            env = dict(os.environ, XDG_STATE_HOME=os.path.join(home, "state"),
                       XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_DATA_HOME=os.path.join(home, "data"))
            secret = "SECRET1"
            script = [SIGNON, "expect 002112a0 0000 04 0000 03 0735 f1 110635 " + QSECOFR + " 110735 " +
                      secret.encode("cp037").hex()]
            r = Run(script, "127.0.0.1;PORT=%d;TRM=IBM-3179-2;DBG=9;USR=QSECOFR;PWD=Pq7zWx9secret",
                    ["wait", "type:QSECOFR", "key:@T", "type:" + secret, "key:@E", "wait"], env=env)
            self.assertIsNone(r.error, r.error)
            logs = b""
            files = glob.glob(os.path.join(home, "state", "zebsrv", "log", "*"))
            self.assertTrue(files, "the session logged")
            for name in files:
                with open(name, "rb") as f:
                    logs += f.read()
            self.assertIn(b"DATA STREAM SENT", logs)
            ebcdic = secret.encode("cp037")
            spaced = " ".join("%02X" % b for b in ebcdic).encode()
            for needle in (secret.encode(), ebcdic, spaced, b"Pq7zWx9secret", b"PASSWORD"):
                self.assertNotIn(needle, logs)
            self.assertIn(b"D8 E2 C5 C3 D6 C6 D9", logs, "visible input is dumped")
        finally:
            shutil.rmtree(home, ignore_errors=True)


# --------------------------------------------------------------------------
# tshark's tn5250 dissector as an outside decoder


def write_pcap(path, units, port):
    """The units as TCP segments between 127.0.0.1:40000 and :port."""

    def checksum(data):
        if len(data) % 2:
            data += b"\0"
        s = sum(struct.unpack("!%dH" % (len(data) // 2), data))
        while s >> 16:
            s = (s & 0xFFFF) + (s >> 16)
        return ~s & 0xFFFF

    seq = {">": 1000, "<": 5000}
    with open(path, "wb") as f:
        f.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))
        for i, (direction, payload) in enumerate(units):
            src, dst = (40000, port) if direction == ">" else (port, 40000)
            other = "<" if direction == ">" else ">"
            tcp = struct.pack("!HHIIBBHHH", src, dst, seq[direction], seq[other], 5 << 4, 0x18, 65535, 0, 0)
            pseudo = struct.pack("!4s4sBBH", bytes([127, 0, 0, 1]), bytes([127, 0, 0, 1]), 0, 6,
                                 len(tcp) + len(payload))
            tcp = tcp[:16] + struct.pack("!H", checksum(pseudo + tcp + payload)) + tcp[18:]
            ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(tcp) + len(payload), i, 0, 64, 6, 0,
                             bytes([127, 0, 0, 1]), bytes([127, 0, 0, 1]))
            ip = ip[:10] + struct.pack("!H", checksum(ip)) + ip[12:]
            frame = b"\0" * 12 + b"\x08\x00" + ip + tcp + payload
            f.write(struct.pack("<IIII", i, 0, len(frame), len(frame)))
            f.write(frame)
            seq[direction] += len(payload)


def start_capture(port, path):
    """tshark capturing the port on the loopback, or None when it cannot
    (no privileges for the capture)."""
    p = subprocess.Popen(["tshark", "-i", "lo", "-f", "tcp port %d" % port, "-w", path],
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    for line in p.stderr:
        # dumpcap reports the start once its filter is in place.
        if "Capture started" in line:
            def drain():
                p.stderr.read()
                p.stderr.close()

            p.drainer = threading.Thread(target=drain, daemon=True)
            p.drainer.start()
            return p
    p.wait(10)
    return None


@unittest.skipUnless(shutil.which("tshark"), "tshark is not installed")
class Tshark(unittest.TestCase):
    def test_records_decode_as_tn5250(self):
        script = [SIGNON, "expect 001712a0 0000 04 0000 03 0635 f1 110635 " + QSECOFR, SIGNON,
                  "record 03 rif 00 00", "expect 000d12a0 0000 04 0000 03 0635 6e", "record 00 query",
                  "expect 004712a0 0000 04 0000 00" + ".." * 61, SIGNON]
        work = tempfile.mkdtemp(prefix="zeb5250pcap")
        live = os.path.join(work, "live.pcap")
        try:
            r = Run(script, "127.0.0.1;PORT=%d;TRM=IBM-3179-2;USR=QSECOFR;DEV=ZEB01",
                    ["wait", "type:QSECOFR", "key:@E", "aid:PA2", "wait"],
                    before_client=lambda port: start_capture(port, live))
            capture = r.extra
            if capture:
                capture.send_signal(2)
                capture.wait(20)
                capture.drainer.join(10)
                self.assertGreater(os.path.getsize(live), 0)
            self.assertIsNone(r.error, r.error)
            written = os.path.join(work, "s.pcap")
            write_pcap(written, r.units(), r.port)
            records = [(d, u) for d, u in r.units() if u[-2:] == b"\xff\xef" and len(u) >= 12]
            pcaps = [written] + ([live] if capture else [])
            if not capture:
                print("tshark cannot capture on lo here; decoding the written pcap only", file=sys.stderr)
            for pcap in pcaps:
                with self.subTest(os.path.basename(pcap)):
                    self.check_pcap(pcap, r.port, records)
        finally:
            shutil.rmtree(work, ignore_errors=True)

    def check_pcap(self, pcap, port, records):
        base = ["tshark", "-n", "-r", pcap, "-d", "tcp.port==%d,telnet" % port]

        def tshark(*args):
            p = subprocess.run(base + list(args), capture_output=True, text=True, timeout=60)
            self.assertEqual(p.returncode, 0, p.stderr)
            return [line for line in p.stdout.splitlines() if line.strip()]

        frames = tshark("-Y", "tn5250", "-T", "fields", "-e", "frame.number")
        self.assertEqual(len(frames), len(records), "every record in both directions")
        self.assertEqual(tshark("-Y", "_ws.malformed || _ws.expert.severity >= warning"), [])
        codes = tshark("-Y", "tn5250", "-T", "fields", "-e", "tcp.srcport", "-e", "tn5250.command_code")
        host_codes = [c.split("\t")[1] for c in codes if c.split("\t")[0] == str(port) and "\t" in c]
        # The commands of the script: Clear Unit, Write To Display, Read MDT
        # Fields, Read Input Fields, Write Structured Field (tshark lists the
        # values of one record comma-separated).
        seen = {x for c in host_codes for x in c.split(",") if x}
        self.assertEqual(seen, {"0x40", "0x11", "0x52", "0x42", "0xf3"})


if __name__ == "__main__":
    ZEBSCREEN = sys.argv.pop(1)
    unittest.main()
