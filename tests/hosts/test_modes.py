#!/usr/bin/env python3
"""A host that shows its screen in an unformatted mode and closes: zebscreen
prints the screen as the host left it (not the cleared screen of the closed
session), at the size of the mode (the model 4's 43 rows).

Also keys whose bytes cross modes, against a scripted host, by zebscreen
and by s3270: SYS REQ on basic TN3270 and TN3270E, and the cursor that
Enter reports after host writes without Insert Cursor. And a plain telnet
host (no 3270 negotiation, no end of record) whose text moves the cursor
and erases with ANSI sequences: both clients show the same screen.

Usage: test_modes.py ZEBSCREEN
"""

import json
import os
import shutil
import socket
import subprocess
import sys
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import screens  # noqa: E402
import zebhost  # noqa: E402

ZEBSCREEN = None
TRACES = os.environ.get("ZEB_TRACES", os.path.join(HERE, "..", "peer-data", "x3270-traces"))

MENU = [
    "",
    " echo     Trivial echo server",
    " ibmlink  TN3270 protocol server simulating ibmlink, with help screens",
    " menu     Menu using plain TELNET",
    " menu-en  Menu using TN3270E NVT mode",
    " menu-es  Menu using TN3270E SSCP-LU mode",
    " snake    TN3270 protocol server playing snake",
    " sruvm    TN3270 protocol server simulating sruvm (model 4 required)",
    " uvvm     TN3270 protocol server simulating uvvm",
    " quit     Disconnect from test target",
    "",
]


class ClosingReplay:
    """Plays a trace's host blocks to one client without waiting for its
    answers, then closes the connection at once."""

    def __init__(self, trace):
        trace.steps = [step for step in trace.steps if step[0] == "<"]
        self.trace = trace
        self.sock = zebhost.listen(0)
        self.port = self.sock.getsockname()[1]
        self.errors = []
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        self.sock.settimeout(30)
        try:
            conn, _ = self.sock.accept()
        except OSError:
            self.errors.append("no client")
            return
        try:
            zebhost.replay(self.trace, zebhost.Peer(conn), 2.0, 2.0, False, self.errors)
            # The host's end: the client reads everything sent before it,
            # and what it still sends is read (unread data would reset the
            # connection) until it closes too.
            conn.shutdown(socket.SHUT_WR)
            conn.settimeout(10)
            while conn.recv(4096):
                pass
        except OSError as e:
            self.errors.append(str(e))
        finally:
            conn.close()
            self.sock.close()

    def join(self):
        self.thread.join(60)


def trimmed(rows):
    rows = [r.rstrip() for r in rows]
    while rows and not rows[-1]:
        rows.pop()
    return rows


class ClosedHost(unittest.TestCase):
    def zebscreen(self, trace):
        srv = ClosingReplay(trace)
        conn = "127.0.0.1;PORT=%d;TRM=%s" % (srv.port, screens.terminal_type(trace.model))
        p = subprocess.run([ZEBSCREEN, "--json", "--timeout", "5", conn, "wait", "wait"], capture_output=True,
                           timeout=60)
        srv.join()
        self.assertEqual(p.returncode, 0, p.stderr)
        return json.loads(p.stdout.decode("utf-8"))

    def test_screen_as_the_host_left_it(self):
        # The menu of the SSCP-LU and the NVT mode, then the answer to the
        # service the recorded user asked for ("foo"). s3270 drops every
        # other byte of these NVT records (its fault), so the rows expected
        # are the host's text.
        answer = ["==> No such service: foo", "==>"]
        cases = [
            ("s3270_Test_sscp-lu-data.trc", ["x3270 test target (TN3270E SSCP-LU mode)"] + MENU + answer),
            ("s3270_Test_nvt-data.trc", ["x3270 test target (TN3270E NVT mode)"] + MENU + answer),
        ]
        for name, rows in cases:
            with self.subTest(trace=name):
                path = os.path.join(TRACES, name)
                if not os.path.exists(path):
                    self.skipTest("no peer data: " + path)
                shown = self.zebscreen(zebhost.Trace(path))
                self.assertFalse(shown["connected"])
                self.assertEqual(len(shown["rows"]), 43)
                self.assertEqual(trimmed(shown["rows"]), rows)

    def test_sscp_lu_screen_equals_s3270s(self):
        path = os.path.join(TRACES, "s3270_Test_sscp-lu-data.trc")
        if not os.path.exists(path):
            self.skipTest("no peer data: " + path)
        trace = zebhost.Trace(path)
        srv = ClosingReplay(trace)
        ref = screens.s3270_screen(srv.port, trace.model, trace.codepage, ["wait"], 5.0)
        srv.join()
        shown = self.zebscreen(trace)
        self.assertEqual(len(shown["rows"]), len(ref))
        self.assertEqual(trimmed(shown["rows"]), trimmed(ref))


class ScriptHost:
    """A scripted host (zebhost's script language) on a loopback port, serving
    one client in a thread; failure holds the script's complaint, if any."""

    def __init__(self, lines):
        self.sock = zebhost.listen(0)
        self.port = self.sock.getsockname()[1]
        self.failure = "no client"
        self.thread = threading.Thread(target=self._run, args=(lines,), daemon=True)
        self.thread.start()

    def _run(self, lines):
        self.sock.settimeout(30)
        try:
            conn, _ = self.sock.accept()
        except OSError:
            return
        peer = zebhost.Peer(conn)
        try:
            zebhost.run_script(lines, peer, timeout=5.0)
            self.failure = None
            peer.wait_closed(10)
        except zebhost.ScriptError as e:
            self.failure = str(e)
        finally:
            conn.close()
            self.sock.close()

    def join(self):
        self.thread.join(60)


class ScriptedKeys(unittest.TestCase):
    """Keys against a scripted host, by zebscreen and by s3270: the host
    expects the bytes s3270 sends. SYS REQ: a basic TN3270 session sends a
    test request read (SOH % / STX and the modified fields) and keeps its
    screen, so the next Enter goes out as Enter; with the TN3270E SYSREQ
    function IAC AO, and the input after it goes out as SSCP-LU data."""

    SCREEN = "f5c3 11c150 1d40 13 c1c2"  # an input field at row 2, "AB", the cursor on it
    STEPS = ["wait", "type:XY", "aid:SYSREQ", "wait", "aid:ENTER", "wait"]
    CASES = {
        "basic TN3270": ["mode tn3270", "send " + SCREEN, "expect 016c6102 11c1d1 e7e8", "send f1c2",
                         "expect 7d c1d3 11c1d1 e7e8", "send f1c2"],
        "TN3270E with SYSREQ": ["mode tn3270e", "functions 000204", "send " + SCREEN, "expectraw fff5",
                                "expecth 07 00 00 .. ..", "send f1c2"],
    }

    def run_client(self, lines, client, steps=None):
        host = ScriptHost(lines)
        steps = steps or self.STEPS
        if client == "s3270":
            rows = screens.s3270_screen(host.port, "3279-2", None, steps, 3.0)
        else:
            rows, _, _ = screens.zebscreen_screen(ZEBSCREEN, host.port, "IBM-3278-2-E", steps, 3.0)
        host.join()
        return host.failure, rows

    def test_bytes_as_s3270_sends_them(self):
        for name, lines in self.CASES.items():
            for client in CLIENTS():
                with self.subTest(session=name, client=client):
                    failure, _ = self.run_client(lines, client)
                    self.assertIsNone(failure)

    def test_cursor_after_host_writes(self):
        # Only IC moves the cursor: an Erase/Write without one leaves it at
        # address 0, a Write without one where the operator put it; an
        # unprotected field does not draw it. Enter reports where it is.
        steps = ["wait", "aid:ENTER", "wait", "cursor:5,10", "aid:ENTER", "wait", "aid:ENTER", "wait"]
        lines = ["mode tn3270", "send f5c3 11c150 1d40 c1c2", "expect 7d 4040", "send f1c2 11c5f0 1d40",
                 "expect 7d c5c9", "send f1c2 11c9c3 1d40", "expect 7d c5c9", "send f1c2"]
        for client in CLIENTS():
            with self.subTest(client=client):
                failure, _ = self.run_client(lines, client, steps)
                self.assertIsNone(failure)


class PlainTelnetHost(unittest.TestCase):
    """A host that never negotiates 3270: its text shows as it comes, ANSI
    cursor moves and erases acted on, attributes ignored, as s3270 shows it."""

    TEXT = (b"Line one\r\nLine two is longer\r\n\x1b[5;10HAT5x10\x1b[2;6H\x1b[K"
            b"\x1b[8;1HABCDEFGHIJ\x1b[8;4H\x1b[1K\x1b[10;1Hxyz\x1b[3Cq\x1b[2Aup\x1b[1Bdn\x1b[4Dlf"
            b"\x1b[1;31mred\x1b[0m\x1b[12;1Hkeep\x1b[12;1H\x1b[2K\x1b[14;70H0123456789ABCDEF"
            b"\x1b[20;1Hbottom\x1b[20;3H\x1b[J\x1b[99;99Hx\x1b[1;75H\x1b[9Ay\x1b[200Dz")
    EXPECTED = {1: "zine one" + " " * 66 + "y", 2: "Line", 5: "         AT5x10", 8: "    EFGupJ", 9: "       lfred",
                10: "xyz   q", 14: " " * 69 + "0123456789A", 15: "BCDEF", 20: "bo", 24: " " * 79 + "x"}

    def test_same_screen_as_s3270(self):
        # The text comes in two writes, split inside a control sequence.
        cut = self.TEXT.index(b"[8;4H")
        lines = ["mode none", "raw " + self.TEXT[:cut].hex(), "raw " + self.TEXT[cut:].hex(), "sleep 2"]
        expected = [self.EXPECTED.get(r, "") for r in range(1, 25)]
        for client in CLIENTS():
            with self.subTest(client=client):
                host = ScriptHost(lines)
                if client == "s3270":
                    rows = screens.s3270_screen(host.port, "3279-2", None, ["wait"], 1.5, no_tn3270e=True)
                else:
                    rows, _, _ = screens.zebscreen_screen(ZEBSCREEN, host.port, "IBM-3278-2-E", ["wait"], 1.5)
                host.join()
                self.assertEqual([r.rstrip() for r in rows], expected)


def CLIENTS():
    return ["zebscreen"] + (["s3270"] if shutil.which("s3270") else [])


if __name__ == "__main__":
    ZEBSCREEN = os.path.abspath(sys.argv.pop(1))
    unittest.main()
