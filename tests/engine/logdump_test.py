#!/usr/bin/env python3
"""Checks the dump reader against the golden frames and against damaged copies."""
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import logdump  # noqa: E402

DATA20 = bytes([0x00, 0x01, 0x1F, 0x20, 0x41, 0x42, 0x43, 0x7E, 0x7F, 0x80, 0xFF,
                0x30, 0x31, 0x32, 0x33, 0x34, 0x61, 0x62, 0x63, 0x0D])


def golden(name):
    with open(os.path.join(HERE, "data", name), "rb") as f:
        return f.read()


class LogDumpReader(unittest.TestCase):
    def test_golden_frames(self):
        for name, title, data in [("dump_zero.golden", b"TN STREAM SENT (ASCII): 0 BYTES", b""),
                                  ("dump_20.golden", b"TN STREAM SENT (ASCII): 20 BYTES", DATA20)]:
            with self.subTest(name=name):
                self.assertEqual(logdump.parse(golden(name), plain=True),
                                 [("14.05.09.123", 1234, title, data)])

    def test_two_frames_in_one_file(self):
        blob = golden("dump_zero.golden") + golden("dump_20.golden")
        self.assertEqual([f[3] for f in logdump.parse(blob, plain=True)], [b"", DATA20])

    def test_damaged_frames_are_refused(self):
        good = golden("dump_20.golden")
        damage = [
            (b"00000010", b"00000011"),          # address out of step
            (b"abc.", b"abc,"),                   # character column disagrees
            (b"| 61", b"|  61"),                  # row shifted
            (b"I:01234", b"I:1234"),              # thread number not five digits
            (b"20 BYTES\r\n", b"20 BYTES\n"),     # bare LF
            (b"0123456789ABCDEF\r\n", b"0123456789ABCDEF\r\n\r\n"),
        ]
        for old, new in damage:
            with self.subTest(old=old):
                with self.assertRaises(logdump.DumpError):
                    logdump.parse(good.replace(old, new, 1), plain=True)
        with self.assertRaises(logdump.DumpError):
            logdump.parse(good[:-2])


if __name__ == "__main__":
    unittest.main()
