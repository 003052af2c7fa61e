#!/usr/bin/env python3
"""Checks the test hosts themselves: unit splitting, trace reading, and both
hosts driven by s3270 as the client."""

import os
import shutil
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import screens  # noqa: E402
import zebhost  # noqa: E402

TRACES = os.environ.get("ZEB_TRACES", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                                   "peer-data", "x3270-traces"))
HAVE_S3270 = shutil.which("s3270") is not None


def trace(name):
    return zebhost.Trace(os.path.join(TRACES, name))


class UnitSplitting(unittest.TestCase):
    def test_units_at_every_split(self):
        wire = bytes.fromhex("fffd28" "fffa28020749ffff4dfff0" "c1ffffc2ffef" "fff1" "c3c4")
        want = [("neg", 253, 40), ("sb", bytes.fromhex("28020749ff4d")), ("rec", bytes.fromhex("c1ffc2")),
                ("cmd", 241)]
        for cut in range(len(wire) + 1):
            a, rest = zebhost.split_units(wire[:cut])
            b, rest = zebhost.split_units(rest + wire[cut:])
            self.assertEqual(a + b, want, "split at %d" % cut)
            self.assertEqual(rest, bytes.fromhex("c3c4"))

    def test_wire_form_round_trips(self):
        for u in [("neg", 251, 0), ("sb", b"\x18\x00IBM\xff"), ("rec", b"\x7d\xff"), ("cmd", 244)]:
            units, rest = zebhost.split_units(zebhost.unit_bytes(u))
            self.assertEqual((units, rest), ([u], b""))


class TraceReading(unittest.TestCase):
    def test_header_and_steps(self):
        t = trace("s3270_Test_wont-tn3270e.trc")
        self.assertEqual((t.model, t.codepage, t.rows_cols()), ("3279-4-E", "bracket", (43, 80)))
        self.assertEqual(t.steps[0], ("<", [bytes.fromhex("fffd28")]))
        self.assertEqual(t.steps[1], (">", [bytes.fromhex("fffb28")]))
        # a record read in two pieces stays two blocks; continuation lines join
        self.assertEqual(len(t.steps[-1][1]), 3)
        t = trace("b3270_Test_short_sf.trc")
        bind = [b for d, bl in t.steps if d == "<" for b in bl if b[:1] == b"\x03"][0]
        self.assertEqual(bind[-3:], bytes.fromhex("00ffef"))

    def test_commented_lines_are_ignored(self):
        t = trace("b3270_Test_invalid_command.trc")
        self.assertEqual(t.steps[-1][0], "<")


class ScriptMatching(unittest.TestCase):
    def test_patterns(self):
        cases = [("7d 5c f5", b"\x7d\x5c\xf5", True), ("7d .. f5", b"\x7d\x00\xf5", True),
                 ("7d5c", b"\x7d\x5c\xf5", False), ("7d5d", b"\x7d\x5c", False)]
        for pattern, data, ok in cases:
            self.assertEqual(zebhost._match(pattern, data), ok, pattern)


@unittest.skipUnless(HAVE_S3270, "s3270 is not installed")
class WithS3270(unittest.TestCase):
    def test_replay_first_screen(self):
        t = trace("s3270_Test_numeric.trc")
        srv = screens.ReplayServer(t)
        rows = screens.s3270_screen(srv.port, "3278-2-E", "bracket", timeout=3)
        srv.join()
        self.assertEqual(rows[0].rstrip(), "This is the read-only field at the top of the screen.")

    def test_replay_follows_typed_input(self):
        t = trace("s3270_Test_sscp-lu.trc")
        srv = screens.ReplayServer(t)
        rows = screens.s3270_screen(srv.port, t.model, t.codepage, ["wait", "type:l tso", "aid:ENTER", "wait"],
                                    timeout=3)
        srv.join()
        self.assertIn("IKJ56700A ENTER USERID -", rows[0])
        self.assertFalse([e for e in srv.errors if e.startswith(("differs", "extra"))], srv.errors)

    def test_replay_exact_aid_record_and_answer(self):
        # s3270 types "l tso" where the TSO logon puts the cursor; the
        # recorded record is 7d 5cf5 11 5cf0 "l tso".
        t = trace("s3270_Test_sscp-lu.trc")
        answer = "f5c3" "114040" "1de8" "c8c5d3d3d6"  # HELLO
        cases = [  # options, the first row s3270 shows after Enter, an AID error
            ({"exact_aid": True}, "IKJ56700A ENTER USERID -", False),
            ({"aid_record": bytes.fromhex("7d5cf5115cf09340a3a2a7")}, "", True),  # "l tsx"
            ({"exact_aid": True, "answer": bytes.fromhex(answer)}, "HELLO", False),
        ]
        for options, first_row, error in cases:
            sock = zebhost.listen(0)
            errors = []

            def serve():
                conn, _ = sock.accept()
                peer = zebhost.Peer(conn)
                zebhost.replay(t, peer, 2.0, 3.0, errors=errors, **options)
                peer.wait_closed(10)
                conn.close()

            th = threading.Thread(target=serve)
            th.start()
            rows = screens.s3270_screen(sock.getsockname()[1], t.model, t.codepage,
                                        ["wait", "type:l tso", "aid:ENTER", "wait"], timeout=3)
            th.join(30)
            sock.close()
            self.assertEqual([e for e in errors if e.startswith(zebhost.AID_DIFFERS)] != [], error, errors)
            if first_row:
                self.assertIn(first_row, rows[0], options)
            else:
                self.assertNotIn("IKJ56700A", "".join(rows), options)

    def test_scripted_host_both_negotiations(self):
        screen = "f5c3" "11c150" "1de8" "c8c5d3d3d6" "1d40" "13"
        for opts, mode in [([], "tn3270e"), (["no_tn3270e"], "tn3270"), ([], "tn3270")]:
            script = ["mode " + mode, "send " + screen, "expect 7d c1 d9 11 c1 d7 c1 c2", "sleep 0.2"]
            sock = zebhost.listen(0)
            port = sock.getsockname()[1]
            result = {}

            def serve():
                conn, _ = sock.accept()
                peer = zebhost.Peer(conn)
                try:
                    result["kind"] = zebhost.run_script(script, peer, 5)
                except zebhost.ScriptError as e:
                    result["error"] = str(e)
                conn.close()

            th = threading.Thread(target=serve)
            th.start()
            rows = screens.s3270_screen(port, "3278-2-E", "cp037", ["wait", "type:AB", "aid:ENTER"], timeout=3,
                                        no_tn3270e=bool(opts))
            th.join(20)
            sock.close()
            self.assertNotIn("error", result)
            self.assertEqual(result["kind"], "tn3270" if opts else mode)
            self.assertTrue(rows[1].startswith(" HELLO AB"), rows[:2])


if __name__ == "__main__":
    unittest.main()
