#!/usr/bin/env python3
"""Every EBCDIC character 0x40..0xFF (rows 2-13 of the all_chars trace, row r
holding 0x40 + 16 * (r - 2) + k at column k + 2) shown by zebscreen and by
s3270 in the same code page, compared as Unicode.

Usage: test_all_chars.py ZEBSCREEN
"""

import concurrent.futures
import os
import shutil
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import screens  # noqa: E402
import zebhost  # noqa: E402

ZEBSCREEN = None
TRACES = os.environ.get("ZEB_TRACES", os.path.join(HERE, "..", "peer-data", "x3270-traces"))

# (our code page choice, s3270's code page)
PAIRS = [("United States [CP037/2]", "bracket"), ("Canada [CP037]", "cp037")] + [
    (str(n), "cp%d" % n) for n in (273, 277, 278, 280, 284, 285, 297, 500, 871, 1047, 1140, 1141, 1142, 1143,
                                   1144, 1145, 1146, 1147, 1148, 1149)]

# EBCDIC codes allowed to differ: 0xFF is shown blank (EO); s3270's CP278 and
# CP871 follow older IBM pages in these cells (its cp1143 and cp1149 agree
# with ours there).
ALLOWED = {"278": {0x71, 0xE0}, "871": {0x4A, 0xC0}}


def codes_that_differ(choice, s3270_cp):
    trace = zebhost.Trace(os.path.join(TRACES, "s3270_Test_all_chars.trc"))
    srv = screens.ReplayServer(trace, stop_at_aid=True, timeout=1.0)
    ref = screens.s3270_screen(srv.port, "3278-4-E", s3270_cp, ["wait"], 3.0)
    srv.join()
    srv = screens.ReplayServer(trace, stop_at_aid=True, timeout=1.0)
    got, err, rc = screens.zebscreen_screen(ZEBSCREEN, srv.port, "IBM-3278-4-E", ["wait"], 3.0,
                                            extra=";CP=" + choice)
    srv.join()
    assert rc == 0, err
    differ = set()
    for r in range(2, 14):
        a, b = ref[r - 1].ljust(80), got[r - 1].ljust(80)
        for k in range(16):
            if a[k + 1] != b[k + 1]:
                differ.add(0x40 + 16 * (r - 2) + k)
    return differ


@unittest.skipUnless(shutil.which("s3270"), "s3270 missing")
class AllChars(unittest.TestCase):
    def test_code_pages_agree_with_s3270(self):
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            results = {c: pool.submit(codes_that_differ, c, s) for c, s in PAIRS}
            for choice, _ in PAIRS:
                differ = results[choice].result()
                allowed = {0xFF} | ALLOWED.get(choice, set())
                self.assertEqual(sorted("%02X" % c for c in differ - allowed), [], choice)


if __name__ == "__main__":
    ZEBSCREEN = sys.argv.pop(1)
    unittest.main()
