#!/usr/bin/env python3
"""The TN5250E printer session against the scripted TN5250 host in printer
mode: the exact negotiation answers, the start-up response, a reply to
every print record, the documents as text, the error reply, Clear, a
connection closed mid-document, and a start-up error.

Usage: test_tn5250_printer.py ZEB3812_DRIVE [unittest options]
"""

import io
import os
import subprocess
import sys
import tempfile
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import tn5250_host as host  # noqa: E402
import zebhost  # noqa: E402

DRIVE = None


def ascii_hex(text):
    return text.encode("ascii").hex()


def uservar(name, value_hex):
    return "03" + ascii_hex(name) + "01" + value_hex


# DEV=PRT01 and every other setting at its default: ten user variables.
ENVIRON_PRT01 = ("fffa2700" + uservar("DEVNAME", ascii_hex("PRT01")) +
                 uservar("IBMMSGQNAME", ascii_hex("QSYSOPR")) + uservar("IBMMSGQLIB", ascii_hex("*LIBL")) +
                 uservar("IBMTRANSFORM", ascii_hex("0")) + uservar("IBMMFRTYPMDL", ascii_hex("*NONE")) +
                 uservar("IBMFONT", ascii_hex("12")) + uservar("IBMFORMFEED", ascii_hex("C")) +
                 uservar("IBMPPRSRC1", "ffff") + uservar("IBMPPRSRC2", "ffff") + uservar("IBMENVELOPE", "ffff") +
                 "fff0")


class Run:
    """One printer session of zeb3812_drive against the scripted host."""

    def __init__(self, script, connection=";DEV=PRT01"):
        self.dir = tempfile.TemporaryDirectory()
        self.out = os.path.join(self.dir.name, "out")
        self.logdir = os.path.join(self.dir.name, "log")
        os.mkdir(self.out)
        os.mkdir(self.logdir)
        sock = zebhost.listen(0)
        port = sock.getsockname()[1]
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
                self.result["host"] = host.run(script, zebhost.Peer(conn), log=self.log, timeout=5, linger=5)
            except host.ScriptError as e:
                self.result["error"] = str(e)
            finally:
                conn.close()

        th = threading.Thread(target=serve)
        th.start()
        self.proc = subprocess.run([DRIVE, "--out", self.out, "--log", self.logdir, "--timeout", "30",
                                    "127.0.0.1;PORT=%d%s" % (port, connection)],
                                   capture_output=True, text=True, timeout=60)
        th.join(40)
        sock.close()

    def error(self):
        return self.result.get("error")

    def documents(self):
        docs = []
        n = 1
        while os.path.exists(os.path.join(self.out, "doc-%d.txt" % n)):
            with open(os.path.join(self.out, "doc-%d.txt" % n), "rb") as f:
                docs.append(f.read().decode("windows-1252"))
            n += 1
        return docs

    def session_error(self):
        for line in self.proc.stdout.splitlines():
            if line.startswith("ERROR"):
                return line[6:]
        return None

    def log_text(self):
        text = ""
        for name in sorted(os.listdir(self.logdir)):
            with open(os.path.join(self.logdir, name), "rb") as f:
                text += f.read().decode("latin-1")
        return text

    def close(self):
        self.dir.cleanup()


class Printer(unittest.TestCase):
    def test_jobs(self):
        # (script lines, the document the host's records make or None)
        jobs = [
            ("three records", [
                'print 10 01 text "REPORT 1"; nl; text "Grüße {y}"; nl; text "HA"',
                "expectreply",
                'print 00 01 text "LF"; nl',
                "expectreply",
                'print 08 01 text "END"; nl',
                "expectreply",
            ], "REPORT 1\r\nGr\u00fc\u00dfe {y}\r\nHALF\r\nEND\r\n"),
            ("one record", ['print 18 01 text "SINGLE"; nl', "expectreply"], "SINGLE\r\n"),
            ("header length past the end, then the next document", [
                "send 000e12a00100ff180001" + "c1c2c3c4",
                "expecterror",
                'print 18 01 text "NEXT"; nl',
                "expectreply",
            ], "NEXT\r\n"),
            ("clear drops the collected data", [
                'print 10 01 text "DROPPED"; nl',
                "expectreply",
                'print 00 02 text "ALSO DROPPED"; nl',
                "expectreply",
                'print 08 01 text "KEPT"; nl',
                "expectreply",
            ], "KEPT\r\n"),
            ("closed mid-document", [
                'print 10 01 text "PARTIAL 1"; nl',
                "expectreply",
                'print 00 01 text "PARTIAL 2"',
                "expectreply",
                "close",
            ], "PARTIAL 1\r\nPARTIAL 2\r\n"),
        ]
        script = ["printer", "environ " + ENVIRON_PRT01, "startup I902"]
        for _, lines, _ in jobs:
            script += lines
        run = Run(script)
        try:
            self.assertIsNone(run.error(), run.log.getvalue())
            self.assertEqual(run.proc.returncode, 0, run.proc.stderr)
            self.assertEqual(len(bytes.fromhex(ENVIRON_PRT01)), 159)
            self.assertEqual(run.result["host"].terminal_answer, "IBM-3812-1")
            self.assertEqual(run.documents(), [doc for _, _, doc in jobs])
            log = run.log_text()
            self.assertEqual(log.count("Start-Up. Success response code: (I902) Session successfully started"), 1,
                             log)
            self.assertIn("Clearing print buffers", log)
            self.assertEqual(run.session_error(), "")
        finally:
            run.close()

    def test_startup_error_becomes_the_error_text(self):
        run = Run(["printer", "startup 8902", "sleep 0.3", "close"], connection=";DEV=PRT99")
        try:
            self.assertIsNone(run.error(), run.log.getvalue())
            self.assertEqual(run.session_error(), "Device not available.")
            self.assertIn("Start-Up. Error response code: (8902) Device not available.", run.log_text())
            self.assertEqual(run.documents(), [])
        finally:
            run.close()

    def test_tn3270e_is_refused_and_hostile_records_answered(self):
        # A host offering TN3270E first gets WONT; short and odd records are
        # answered or dropped, and the next document still prints.
        script = ["printer", "raw fffd28", "expectraw fffc28",
                  "send 000312",             # 3 bytes: no reply possible, dropped
                  "send 000612a00100",       # 6 bytes: error reply
                  "expecterror",
                  "send 000c12a090000560",   # a start-up response of 8 bytes: too short
                  'print 18 01 text "STILL"; nl',
                  "expectreply"]
        run = Run(script)
        try:
            self.assertIsNone(run.error(), run.log.getvalue())
            self.assertEqual(run.documents(), ["STILL\r\n"])
            log = run.log_text()
            self.assertIn("Start-up record too short", log)
            self.assertIn("5250 record of 3 bytes dropped", log)
        finally:
            run.close()


if __name__ == "__main__":
    DRIVE = sys.argv.pop(1)
    unittest.main()
