#!/usr/bin/env python3
"""The record stream end to end through zebscreen and the scripted host: an
oversized record is dropped and the next one parses; a 27 x 132 screen of
EBCDIC 0xFF read back whole, every 0xFF doubled on the wire.

Usage: test_record_stream.py ZEBSCREEN
"""

import os
import subprocess
import sys
import tempfile
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import zebhost  # noqa: E402

ZEBSCREEN = None


def run(script, conn_extra, steps=("wait",), telnet_ini=None):
    sock = zebhost.listen(0)
    port = sock.getsockname()[1]
    result = {"wire": []}

    class Capture:
        def write(self, line):
            result["wire"].append(line.split()[1])

        def flush(self):
            pass

    def serve():
        conn, _ = sock.accept()
        peer = zebhost.Peer(conn, Capture())
        try:
            zebhost.run_script(script, peer, 5)
        except zebhost.ScriptError as e:
            result["error"] = str(e)
        peer.wait_closed(20)
        conn.close()

    th = threading.Thread(target=serve)
    th.start()
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, XDG_STATE_HOME=home, XDG_CONFIG_HOME=home, XDG_DATA_HOME=home)
        if telnet_ini:
            os.makedirs(os.path.join(home, "zebsrv"), exist_ok=True)
            with open(os.path.join(home, "zebsrv", "Telnet.ini"), "w") as fh:
                fh.write(telnet_ini)
        p = subprocess.run([ZEBSCREEN, "--timeout", "4", "127.0.0.1;PORT=%d;DBG=1%s" % (port, conn_extra)] +
                           list(steps), capture_output=True, text=True, env=env, timeout=60)
        th.join(30)
        sock.close()
        log = ""
        for dirpath, _, files in os.walk(home):
            for f in files:
                if f.endswith(".SYS"):
                    with open(os.path.join(dirpath, f), encoding="latin-1") as fh:
                        log += fh.read()
    return p, result, log


class RecordStream(unittest.TestCase):
    def test_oversized_record_is_dropped_and_the_next_one_parses(self):
        big = "f5c3" + "c1" * 70000
        p, result, log = run(["mode tn3270", "send " + big, "send f5c3 11c150 c1c2c3"], "")
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertNotIn("error", result)
        rows = p.stdout.splitlines()
        self.assertEqual(rows[1].rstrip(), "ABC")
        self.assertEqual(rows[0].strip(), "")
        self.assertRegex(log, r"(?i)record|dropped")

    def test_read_buffer_of_a_wide_screen_full_of_ff(self):
        want = "60" + "4040" + "ff" * 3564
        p, result, _ = run(["mode tn3270", "send 7ec33c4040ff", "send f2", "expect " + want, "sleep 0.3"],
                           ";TRM=IBM-3278-5-E")
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertNotIn("error", result)
        answer = [w for w in result["wire"] if w.startswith("604040")]
        self.assertEqual(len(answer), 1)
        self.assertEqual(len(answer[0]) // 2, 3 + 2 * 3564 + 2)  # 7,131 bytes, then IAC EOR
        self.assertTrue(answer[0].endswith("ffef"))


class RunawayGuard(unittest.TestCase):
    def test_blocks_without_records_close_the_connection(self):
        # A small block count in a wide window, so a busy machine that slows
        # the host's sends down cannot stretch them past the window.
        script = ["mode tn3270", "send f5c3 11c150 c1c2c3"] + ["raw fff1", "sleep 0.01"] * 40 + ["sleep 1"]
        p, _, log = run(script, "", steps=("wait",),
                        telnet_ini="[WEB]\nLoopBlocks=10\nLoopWindowMs=60000\n")
        self.assertIn("Receive error(loop).", log)

    def test_records_in_quick_succession_are_not_a_runaway(self):
        script = ["mode tn3270"] + ["send f1c2 11c150 c1c2c3", "sleep 0.005"] * 120 + ["sleep 0.5"]
        p, _, log = run(script, "", steps=("wait",))
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertNotIn("Receive error(loop).", log)
        self.assertEqual(p.stdout.splitlines()[1].rstrip(), "ABC")


if __name__ == "__main__":
    ZEBSCREEN = sys.argv.pop(1)
    unittest.main()
