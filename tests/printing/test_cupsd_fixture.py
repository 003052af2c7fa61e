#!/usr/bin/env python3
"""The private cupsd of cupsd_fixture.py, as other printing tests rely on it:
the CLI's ready line and its stops, the two queues with their paper, the
capture backend's files, and a rejecting queue."""

import hashlib
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import cupsd_fixture  # noqa: E402

# A one-page PDF, small and valid (written by hand: the backend must pass
# the bytes through untouched, whatever they are).
PDF = (b"%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
       b"2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
       b"3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>endobj\n"
       b"trailer<</Root 1 0 R>>\n%%EOF\n")


def have_cups():
    return shutil.which("lpadmin") and os.path.exists(cupsd_fixture.CUPSD_BINARIES[0])


@unittest.skipUnless(have_cups(), "cupsd and the CUPS clients are needed")
class FixtureQueues(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="zebfx")
        cls.cups = cupsd_fixture.CupsdFixture(cls.tmp)
        cls.cups.start()

    @classmethod
    def tearDownClass(cls):
        cls.cups.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def lp(self, *args, check=True):
        return subprocess.run(list(args), env=self.cups.env(), capture_output=True, text=True,
                              check=check, timeout=30)

    def submit(self, queue, title, data=PDF):
        path = os.path.join(self.tmp, "in.pdf")
        with open(path, "wb") as f:
            f.write(data)
        out = self.lp("lp", "-d", queue, "-t", title, path).stdout
        # "request id is ZebCap-3 (1 file(s))"
        return int(out.split()[3].rsplit("-", 1)[1])

    def test_queues_and_their_media(self):
        out = self.lp("lpstat", "-v").stdout
        self.assertIn("ZebCap: capture:", out)
        self.assertIn("ZebLetter: capture:", out)
        for queue, media in cupsd_fixture.QUEUES:
            opts = self.lp("lpoptions", "-p", queue).stdout
            self.assertIn(f"media={media}", opts, queue)

    def test_jobs_are_captured_byte_for_byte_with_their_title(self):
        cases = [("ZebCap", "Halvern Printer", PDF), ("ZebLetter", "Halvern 3812", PDF + b"x" * 5000)]
        for queue, title, data in cases:
            with self.subTest(queue=queue):
                job = self.submit(queue, title, data)
                path = self.cups.wait_job(job)
                with open(path, "rb") as f:
                    got = f.read()
                self.assertEqual(hashlib.sha256(got).hexdigest(), hashlib.sha256(data).hexdigest())
                self.assertEqual(self.cups.title(job), title)
                self.assertIn(job, self.cups.jobs())

    def test_a_rejecting_queue_refuses_jobs(self):
        self.cups.lp("cupsreject", "ZebCap")
        try:
            r = self.lp("lp", "-d", "ZebCap", "/dev/null", check=False)
            self.assertNotEqual(r.returncode, 0)
            self.assertIn("not accepting", r.stderr)
        finally:
            self.cups.lp("cupsaccept", "ZebCap")


@unittest.skipUnless(have_cups(), "cupsd and the CUPS clients are needed")
class FixtureCommandLine(unittest.TestCase):
    def start(self, tmp):
        proc = subprocess.Popen([sys.executable, os.path.join(HERE, "cupsd_fixture.py"), "--dir", tmp],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        ready = json.loads(proc.stdout.readline())
        self.assertEqual(set(ready), {"CUPS_SERVER", "capture"})
        self.assertEqual(ready["capture"], os.path.join(tmp, "capture"))
        env = dict(os.environ, CUPS_SERVER=ready["CUPS_SERVER"])
        r = subprocess.run(["lpstat", "-r"], env=env, capture_output=True, text=True)
        self.assertIn("is running", r.stdout)
        return proc, env

    def test_stops_on_end_of_input_and_on_signals(self):
        for how in ("eof", "term", "int"):
            with self.subTest(how=how):
                tmp = tempfile.mkdtemp(prefix="zebfx")
                try:
                    proc, env = self.start(tmp)
                    if how == "eof":
                        proc.stdin.close()
                    else:
                        proc.send_signal(signal.SIGTERM if how == "term" else signal.SIGINT)
                    self.assertEqual(proc.wait(30), 0)
                    proc.stdout.close()
                    if proc.stdin and not proc.stdin.closed:
                        proc.stdin.close()
                    # cupsd went with it: its socket is gone.
                    self.assertFalse(os.path.exists(env["CUPS_SERVER"]))
                finally:
                    shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
