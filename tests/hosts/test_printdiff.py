#!/usr/bin/env python3
"""zebprint against pr3287 on the same host jobs (printdiff.py), and the
printer words of zebhost.py's script mode: reject, waitfor.

    test_printdiff.py ZEBPRINT [unittest options]
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import printdiff  # noqa: E402

ZEBPRINT = None
PR3287 = shutil.which("pr3287")


class Work(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="printdiff-test-")
        self.addCleanup(shutil.rmtree, self.work, True)

    def script(self, lines):
        path = os.path.join(self.work, "script")
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        return path


@unittest.skipUnless(PR3287, "pr3287 is not installed")
class SameTextAsPr3287(Work):
    def test_scs_jobs(self):
        self.assertEqual(printdiff.scs_cases(ZEBPRINT, PR3287, self.work), [])

    def test_lu3_session_and_plain_tn3270(self):
        self.assertEqual(printdiff.lu3_replay(ZEBPRINT, PR3287, self.work), [])

    def test_negotiation_bytes(self):
        self.assertEqual(printdiff.negotiation_cases(ZEBPRINT, PR3287, self.work), [])


class HostWords(Work):
    def test_reject(self):
        for reason, text in [(1, "Device in use"), (9, "Device type rejected (reason 9)")]:
            host = printdiff.Host(self.work, "script", self.script(["reject %d" % reason, "quiet 1"]))
            proc = subprocess.run([ZEBPRINT, "--out", self.work, "--timeout", "20",
                                   "127.0.0.1;PORT=%d;DEV=PRT00001" % host.port],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=60)
            rc, err = host.wait()
            self.assertEqual(rc, 0, err)
            self.assertEqual(proc.returncode, 3, proc.stderr)
            self.assertIn(text, proc.stderr)
            os.remove(host.port_file)

    def test_waitfor_cues_the_job(self):
        cue = os.path.join(self.work, "cue")
        job = printdiff.scs_script(["CUED<15>"])
        host = printdiff.Host(self.work, "script", self.script(["waitfor " + cue] + job))
        proc = subprocess.Popen([ZEBPRINT, "--out", self.work, "--count", "1", "--timeout", "30",
                                 "127.0.0.1;PORT=%d;DEV=PRT00001;CP=037" % host.port],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        # The client's FUNCTIONS REQUEST ends the negotiation: the host then
        # holds the job for the cue.
        deadline = time.monotonic() + 30
        while not any(u.startswith("fffa280307") for u in host.sent()):
            self.assertIsNone(proc.poll(), "zebprint ended before the negotiation")
            self.assertLess(time.monotonic(), deadline, "no negotiation")
            time.sleep(0.05)
        time.sleep(0.3)  # a window for an absence: a job not held would be printed meanwhile
        self.assertFalse(os.path.exists(os.path.join(self.work, "doc-1.txt")))
        open(cue, "w").close()
        out, err = proc.communicate(timeout=60)
        rc, host_err = host.wait()
        self.assertEqual(proc.returncode, 0, err)
        self.assertEqual(rc, 0, host_err)
        with open(os.path.join(self.work, "doc-1.txt"), "rb") as f:
            self.assertEqual(f.read(), b"CUED\r\n")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    ZEBPRINT = sys.argv.pop(1)
    unittest.main()
