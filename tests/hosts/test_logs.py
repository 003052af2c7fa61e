#!/usr/bin/env python3
"""A level-6 run of zebscreen through a recorded TSO logon (the password
"sys1" is typed into the non-display field at row 8): the log files, their
line and dump frames, the masked password, and the field list records.

Usage: test_logs.py ZEBSCREEN
"""

import glob
import json
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "engine"))
import fieldlist  # noqa: E402
import logdump  # noqa: E402
import screens  # noqa: E402
import zebhost  # noqa: E402

ZEBSCREEN = None
TRACES = os.environ.get("ZEB_TRACES", os.path.join(HERE, "..", "peer-data", "x3270-traces"))
LOGON = ["wait", "type:l tso", "aid:ENTER", "wait", "type:ibmuser", "aid:ENTER", "wait", "cursor:8,20",
         "type:sys1", "aid:ENTER", "wait"]
PASSWORD = bytes.fromhex("a2a8a2f1")  # "sys1" in EBCDIC


class LevelSixRun(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="zeblogs")
        config = os.path.join(cls.home, "config", "zebsrv")
        os.makedirs(config)
        with open(os.path.join(config, "Telnet.ini"), "w") as f:
            f.write("[WEB]\r\nLogLevel=6\r\n")
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(cls.home, "config"),
                   XDG_STATE_HOME=os.path.join(cls.home, "state"), XDG_DATA_HOME=os.path.join(cls.home, "data"))
        trace = zebhost.Trace(os.path.join(TRACES, "s3270_Test_sscp-lu.trc"))
        with tempfile.NamedTemporaryFile("w+") as cap:
            srv = screens.ReplayServer(trace, timeout=2.0, aid_timeout=8.0, capture=cap)
            p = subprocess.run([ZEBSCREEN, "--json", "--timeout", "4",
                                "127.0.0.1;PORT=%d;TRM=IBM-3278-2-E" % srv.port] + LOGON,
                               capture_output=True, text=True, env=env, timeout=120)
            srv.join()
            cap.seek(0)
            cls.wire = bytes.fromhex("".join(l.split()[1] for l in cap if l.startswith("> ")))
        assert p.returncode == 0, p.stderr
        cls.result = json.loads(p.stdout)
        cls.logdir = os.path.join(cls.home, "state", "zebsrv", "log")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.home, ignore_errors=True)

    def files(self, ext):
        return glob.glob(os.path.join(self.logdir, "WEB_[0-9]*." + ext))

    def test_files_and_lines(self):
        for ext in ("SYS", "DMP"):
            names = self.files(ext)
            self.assertEqual(len(names), 1, ext)
            self.assertEqual(stat.S_IMODE(os.stat(names[0]).st_mode), 0o600)
            self.assertRegex(os.path.basename(names[0]), r"^WEB_\d{6}\.%s$" % ext)
        with open(self.files("SYS")[0], "rb") as f:
            text = f.read()
        self.assertTrue(text.endswith(b"\r\n"))
        for line in text.split(b"\r\n")[:-1]:
            self.assertRegex(line, rb"^T:\d\d\.\d\d\.\d\d\.\d{3} I:\d{5} ")

    def test_dumps_parse_and_hide_the_password(self):
        with open(self.files("DMP")[0], "rb") as f:
            frames = logdump.parse(f.read())
        sent = [data for _, _, title, data in frames if title.startswith(b"DATA STREAM SENT")]
        self.assertGreaterEqual(len(sent), 3)
        for data in sent:
            self.assertNotIn(PASSWORD, data)
        self.assertIn(PASSWORD, self.wire)
        self.assertTrue(any(b"\x5c\x5c\x5c\x5c" in d for d in sent), "the masked password")

    def test_field_list_records(self):
        fields = fieldlist.decode(bytes.fromhex(self.result["fieldRecord"]))
        self.assertTrue(fields)
        aid = self.result["aidRecords"]
        self.assertEqual(len(aid), 3)
        hidden = json.dumps(fieldlist.decode(bytes.fromhex(aid[2]["hidden"])))
        plain = json.dumps(fieldlist.decode(bytes.fromhex(aid[2]["plain"])))
        self.assertIn('"****', hidden)
        self.assertNotIn("sys1", hidden)
        self.assertIn("sys1", plain)


class FieldStartsAgainstS3270(unittest.TestCase):
    def test_tso_logon_screen(self):
        steps = LOGON[:7]  # the TSO logon screen, before the password
        trace = zebhost.Trace(os.path.join(TRACES, "s3270_Test_sscp-lu.trc"))
        srv = screens.ReplayServer(trace, timeout=2.0, aid_timeout=8.0)
        p = subprocess.run([ZEBSCREEN, "--json", "--timeout", "4", "127.0.0.1;PORT=%d;TRM=IBM-3278-2-E" % srv.port]
                           + steps, capture_output=True, text=True, timeout=120)
        srv.join()
        fields = fieldlist.decode(bytes.fromhex(json.loads(p.stdout)["fieldRecord"]))["fields"]

        srv = screens.ReplayServer(trace, timeout=2.0, aid_timeout=8.0)
        script = screens.s3270_script(srv.port, steps, 4.0).replace("Ascii()", "ReadBuffer(Ascii)")
        out = subprocess.run(["s3270", "-model", "3278-2-E"], input=script.encode(), capture_output=True,
                             timeout=60).stdout.decode()
        srv.join()
        cells = [tok for line in out.splitlines() if line.startswith("data: ") for tok in line[6:].split()]
        self.assertEqual(len(cells), 1920)
        starts = set()
        for k, tok in enumerate(cells):
            if tok.startswith("SF("):
                nxt = (k + 1) % 1920
                starts.add((nxt // 80 + 1, nxt % 80 + 1))
        ours = {(f["row"], f["col"]) for f in fields}
        # every field of s3270 starts one of ours; ours add only continuation
        # fields at the start of a row
        self.assertEqual(starts - ours, set())
        self.assertEqual({rc for rc in ours - starts if rc[1] != 1}, set())
        # texts agree where a field of ours starts at an attribute of s3270's
        for f in fields:
            if (f["row"], f["col"]) in starts and f["len"] > 0:
                k = (f["row"] - 1) * 80 + f["col"] - 1
                theirs = "".join(chr(int(t, 16)) if not t.startswith("SF(") else " "
                                 for t in cells[k:k + f["len"]]).replace("\0", " ")
                self.assertEqual(f["text"].rstrip(), theirs.rstrip(), (f["row"], f["col"]))


if __name__ == "__main__":
    ZEBSCREEN = sys.argv.pop(1)
    unittest.main()
