#!/usr/bin/env python3
"""What zebscreen sends to recorded hosts: a TSO logon over TN3270E, a host
that refuses TN3270E after agreeing to it, and one that renegotiates it.

Usage: test_traces.py ZEBSCREEN
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import pcap  # noqa: E402
import screens  # noqa: E402
import zebhost  # noqa: E402

ZEBSCREEN = None
TRACES = os.environ.get("ZEB_TRACES", os.path.join(HERE, "..", "peer-data", "x3270-traces"))


WIRE = {}  # test name -> the conversation, for the dissector check


def tshark_problems(events, client_only=False):
    """Frames tshark's telnet dissector finds malformed or flags as errors."""
    condition = '(_ws.malformed || _ws.expert.severity >= "Error")'
    if client_only:
        condition += " && tcp.dstport == 2323"
    with tempfile.NamedTemporaryFile(suffix=".pcap") as f:
        pcap.write(f.name, events, 2323)
        p = subprocess.run(["tshark", "-r", f.name, "-d", "tcp.port==2323,telnet", "-Y", condition, "-T",
                            "fields", "-e", "frame.number"], capture_output=True, text=True, timeout=60)
        return p.stdout.split()


def replay(trace, steps, trm, stop_at_aid=False, extra="", wirelog=None):
    """Runs zebscreen against a replay; returns (rows, client units as hex, replay errors)."""
    with tempfile.NamedTemporaryFile("w+", suffix=".cap") as cap:
        srv = screens.ReplayServer(trace, stop_at_aid=stop_at_aid, timeout=2.0, aid_timeout=8.0, capture=cap,
                                   wirelog=wirelog)
        rows, err, rc = screens.zebscreen_screen(ZEBSCREEN, srv.port, trm, steps, 4.0, extra=extra)
        srv.join()
        cap.seek(0)
        units = [line.split()[1] for line in cap if line.startswith("> ")]
    assert rc == 0, err
    return rows, units, srv.errors


def records(units):
    return [u for u in units if not u.startswith("ff")]


LOGON = ["wait", "type:l tso", "aid:ENTER", "wait", "type:ibmuser", "aid:ENTER", "wait", "cursor:8,20",
         "type:sys1", "aid:ENTER", "wait"]


class SscpLu(unittest.TestCase):
    name = "s3270_Test_sscp-lu.trc"

    def test_logon_bytes_and_responses(self):
        trace = zebhost.Trace(os.path.join(TRACES, self.name))
        WIRE["sscp-lu"] = []
        _, units, errors = replay(trace, LOGON, "IBM-3278-2-E", wirelog=WIRE["sscp-lu"])
        recs = records(units)
        data = [r for r in recs if r.startswith("00")]
        # after the 5-byte header: AID, cursor, SBA and the typed text
        self.assertEqual(data[0][10:], "7d5cf5115cf09340a3a296ffef")
        self.assertRegex(data[1][10:], r"^7d....11405a898294a4a28599ffef$")
        self.assertEqual(data[2][10:], "7dc9c711c9c3a2a8a2f1ffef")
        # sequence numbers of our own records count from 0, as the recording's
        self.assertEqual([d[6:10] for d in data[:3]], ["0000", "0001", "0002"])
        # every host record that asks ALWAYS-RESPONSE is answered 02 00 00 <seq> 00
        asked = []
        for direction, blocks in trace.steps:
            if direction != "<":
                continue
            for b in blocks:
                for u in zebhost.split_units(b)[0]:
                    if u[0] == "rec" and len(u[1]) >= 5 and u[1][0] in (0, 7) and u[1][2] == 2:
                        asked.append(u[1][3:5].hex())
        answered = [r[6:10] for r in recs if r.startswith("020000")]
        self.assertTrue(asked)
        for seq in asked[:len(answered)]:
            self.assertIn(seq, answered)
        for r in recs:
            if r.startswith("02"):
                self.assertRegex(r, r"^020000....00ffef$")
        self.assertFalse([e for e in errors if e.startswith("differs")], errors)

    def test_every_screen_equals_s3270(self):
        trace = zebhost.Trace(os.path.join(TRACES, self.name))
        for cut in (1, 4, 7):  # the screens after each wait before the password
            steps = LOGON[:cut]
            srv = screens.ReplayServer(trace, timeout=2.0, aid_timeout=8.0)
            ref = screens.s3270_screen(srv.port, trace.model, trace.codepage, steps, 4.0)
            srv.join()
            got, _, _ = replay(trace, steps, "IBM-3278-2-E")
            self.assertEqual([r.rstrip() for r in got], [r.rstrip() for r in ref], steps)


class WontTn3270e(unittest.TestCase):
    def test_refusal_is_answered_and_basic_tn3270_goes_on(self):
        trace = zebhost.Trace(os.path.join(TRACES, "s3270_Test_wont-tn3270e.trc"))
        home = tempfile.mkdtemp()
        try:
            os.environ["XDG_STATE_HOME"] = home
            WIRE["wont"] = []
            rows, units, _ = replay(trace, ["wait"], "IBM-3278-4-E", extra=";DBG=1", wirelog=WIRE["wont"])
            logs = ""
            for dirpath, _, files in os.walk(home):
                for f in files:
                    with open(os.path.join(dirpath, f), encoding="latin-1") as fh:
                        logs += fh.read()
        finally:
            del os.environ["XDG_STATE_HOME"]
            shutil.rmtree(home, ignore_errors=True)
        after = units[units.index("fffa280307000203" "04fff0") + 1:]
        self.assertIn(after[0], ("fffc28", "fffe28"))
        self.assertEqual(sum(u.startswith("fffa1800") for u in units), 1)
        self.assertEqual(units.count("fffb19") + units.count("fffd19"), 2)
        self.assertEqual(units.count("fffb00") + units.count("fffd00"), 2)
        self.assertIn("IKJ56700A ENTER USERID -", rows[0])
        self.assertNotIn("Invalid data-type", logs)


class Renegotiate(unittest.TestCase):
    def test_nvt_menu_then_renegotiation(self):
        trace = zebhost.Trace(os.path.join(TRACES, "s3270_Test_tn3270e-renegotiate.trc"))
        # up to the NVT menu only
        first = zebhost.Trace(os.path.join(TRACES, "s3270_Test_tn3270e-renegotiate.trc"))
        cut = next(i for i, (d, bl) in enumerate(first.steps)
                   if d == "<" and any(b[:1] == b"\x05" for b in bl))
        first.steps = first.steps[:cut + 1]
        rows, _, _ = replay(first, ["wait"], "IBM-3278-4-E")
        self.assertIn("x3270 test target (TN3270E NVT mode)", rows[0])

        WIRE["renegotiate"] = []
        rows, units, _ = replay(trace, ["wait"], "IBM-3278-4-E", stop_at_aid=True, wirelog=WIRE["renegotiate"])
        i = units.index("fffc28")  # the answer to the host's DONT TN3270E
        self.assertEqual(units[i + 1], "fffb28")
        self.assertTrue(units[i + 2].startswith("fffa280207"))
        self.assertEqual(units[i + 3], "fffa280307000203" "04fff0")
        self.assertEqual(units[i + 4], "fffa28030400fff0")


@unittest.skipUnless(shutil.which("tshark"), "tshark missing")
class ZDissector(unittest.TestCase):
    """Runs last: the conversations of the tests above, and a query reply."""

    def test_zz_conversations_dissect_cleanly(self):
        sock = zebhost.listen(0)
        port = sock.getsockname()[1]
        query = []

        def serve():
            conn, _ = sock.accept()
            peer = zebhost.Peer(conn, wirelog=query)
            # A Query List of the replies tshark 4.0 dissects: it calls Color,
            # Alphanumeric Partitions and Implicit Partition malformed in
            # s3270's reply too (tests/engine/uZeb3270Query_test checks them).
            zebhost.run_script(["send f3 000c 01 ff 03 00 80 81 85 87 88 a1", "expect 88" + ".." * 104, "sleep 0.2"],
                               peer, 5)
            conn.close()

        import threading
        th = threading.Thread(target=serve)
        th.start()
        p = subprocess.run([ZEBSCREEN, "--timeout", "3", "127.0.0.1;PORT=%d;TRM=IBM-3278-2-E" % port],
                           capture_output=True, text=True, timeout=60)
        th.join(30)
        sock.close()
        self.assertEqual(p.returncode, 0, p.stderr)
        WIRE["query"] = query
        self.assertEqual(sorted(WIRE), ["query", "renegotiate", "sscp-lu", "wont"])
        # tshark keeps dissecting TN3270E headers after the host turns TN3270E
        # off, so in those two conversations only the client's frames count.
        client_only = {"wont", "renegotiate"}
        for name, events in WIRE.items():
            self.assertTrue(events, name)
            self.assertEqual(tshark_problems(events, name in client_only), [], name)


if __name__ == "__main__":
    ZEBSCREEN = sys.argv.pop(1)
    unittest.main()
