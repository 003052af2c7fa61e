#!/usr/bin/env python3
"""Decodes the field list record that the engine writes for a TSO logon screen.

Usage: fieldlist_test.py DUMPER  (DUMPER writes the record: DUMPER FILE [--hide-passwords])
"""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import fieldlist  # noqa: E402

DUMPER = None

def record(hide):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "fields.bin")
        args = [DUMPER, path] + (["--hide-passwords"] if hide else [])
        subprocess.run(args, check=True)
        with open(path, "rb") as f:
            return f.read()


class FieldListRecord(unittest.TestCase):
    def test_fields_match_the_screen(self):
        decoded = fieldlist.decode(record(hide=False))
        self.assertEqual(decoded["reserved"], 0)
        self.assertEqual(decoded["cursor"], 657)
        self.assertEqual(decoded["region"], {"first_row": 1, "first_col": 1, "rows": 24, "cols": 80})
        self.assertEqual(decoded["reserved_byte"], 0)
        got = [(f["row"], f["col"], f["len"], f["text"]) for f in decoded["fields"]]
        self.assertEqual(got, [
            (1, 2, 30, "TSO/E LOGON"),
            (3, 2, 12, "Userid    =="),   # texts are cut to the field length
            (3, 17, 8, "IBMUSER"),
            (8, 2, 12, "Password  =="),
            (8, 17, 8, "sys1"),
            (10, 2, 12, "Procedure =="),
            (10, 17, 8, "IKJACCNT"),
            (24, 2, 40, "Caf\u00e9 \u20ac \u0081"),
        ])

    def test_attributes_and_extended_attributes(self):
        decoded = fieldlist.decode(record(hide=False))
        title, password, last = decoded["fields"][0], decoded["fields"][4], decoded["fields"][7]
        self.assertEqual(title["attributes"],
                         ["Protected", "Alphanumeric", "High", "Display", "NonModified"])
        self.assertEqual(title["eab"], 0xB0)  # reverse video, colour 6, through UTF-8
        self.assertEqual(password["attributes"],
                         ["UnProtected", "Alphanumeric", "Normal", "Invisible", "NonDisplay",
                          "Modified"])
        self.assertIn("Mandatory", last["attributes"])
        status = decoded["status"]
        self.assertEqual((status["row"], status["col"], status["len"], status["text"]),
                         (0, 0, 20, "READY"))
        self.assertEqual(status["attributes"],
                         ["Protected", "Alphanumeric", "High", "Display", "NonModified"])

    def test_hide_passwords_masks_only_the_password(self):
        shown = fieldlist.decode(record(hide=False))["fields"]
        hidden = fieldlist.decode(record(hide=True))["fields"]
        self.assertEqual(shown[4]["text"], "sys1")
        self.assertEqual(hidden[4]["text"], "********")
        for i, (a, b) in enumerate(zip(shown, hidden)):
            if i != 4:
                self.assertEqual(a, b)

    def test_damaged_records_are_refused(self):
        data = record(hide=False)
        for cut in (1, 5, len(data) // 2, len(data) - 1):
            with self.subTest(cut=cut), self.assertRaises(fieldlist.DecodeError):
                fieldlist.decode(data[:cut])
        with self.assertRaises(fieldlist.DecodeError):
            fieldlist.decode(data + b"\x00")


if __name__ == "__main__":
    DUMPER = sys.argv.pop(1)
    unittest.main()
