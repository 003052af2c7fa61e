#!/usr/bin/env python3
"""The stored form of the configuration files: what the store writes (through
config_xmltool's "stored" run: a copy of every built-in item, a connection
using every field, the preferences) and the base files of the repository
that are stored forms pass `xmllint --schema` with config/schema/*.xsd; and
the schemas are no formality: what only the working document may hold (Url,
Owner, Response, root attributes, EstabConnections) and clear passwords are
refused.

Usage: config_schema_test.py CONFIG_XMLTOOL SOURCE_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

TOOL = None
SOURCE = None

# File of the user's folder (or of the configuration root) -> schema.
STORED = {
    "schema/connections.xml": "connections.xsd",
    "schema/screens.xml": "screenlayouts.xsd",
    "schema/keyboards.xml": "keyboardmaps.xsd",
    "schema/printers.xml": "printerlayouts.xsd",
    "schema/globals.xml": "globals.xsd",
    "All Users/globals.xml": "globals.xsd",
    "globals.xml": "globals.xsd",
}
BASE = {
    "basescrn.xml": "screenlayouts.xsd",
    "basekbmap.xml": "keyboardmaps.xsd",
    "globals.default.xml": "globals.xsd",
}


def validate(path, schema):
    result = subprocess.run(
        ["xmllint", "--noout", "--schema", os.path.join(SOURCE, "config", "schema", schema), path],
        capture_output=True, text=True)
    return result.returncode, result.stderr


@unittest.skipUnless(shutil.which("xmllint"), "xmllint is not installed")
class StoredFormTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="zebschema")
        cls.root = os.path.join(cls.tmp, "config")
        run = subprocess.run([TOOL, "stored", cls.root], capture_output=True, text=True)
        if run.returncode != 0:
            raise AssertionError("the store did not save: " + run.stdout + run.stderr)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_what_the_store_writes_and_the_base_files_fit_their_schema(self):
        files = [(os.path.join(self.root, f), s) for f, s in STORED.items()]
        files += [(os.path.join(SOURCE, "web", f), s) for f, s in BASE.items()]
        for path, schema in files:
            with self.subTest(file=os.path.relpath(path, self.tmp)):
                code, errors = validate(path, schema)
                self.assertEqual(code, 0, errors)
        # What was saved is what was made: every field, sealed passwords.
        saved = ET.parse(os.path.join(self.root, "schema/connections.xml")).getroot()
        full = saved.find("Connection")  # the one with every field
        self.assertEqual(full.find("Host").get("SSLVerify"), "false")
        for element in ("DisplayTerminal", "Socks"):
            self.assertTrue(full.find(element).get("Password").startswith("enc:v1:"))
        kinds = {e.get("Kind") for e in
                 ET.parse(os.path.join(self.root, "schema/keyboards.xml")).getroot()}
        self.assertEqual(kinds, {"TN3270", "TN5250"})

    def test_what_only_the_working_document_holds_is_refused(self):
        def item_attr(name, value, tag=None):
            def change(root):
                (root.find(tag) if tag else root[0]).set(name, value)
            return change

        def add_child(parent_path, tag):
            def change(root):
                parent = root.find(parent_path) if parent_path else root
                ET.SubElement(parent, tag)
            return change

        cases = [
            ("an item's Url", "schema/connections.xml", item_attr("Url", "connections.xml")),
            ("an item's Owner", "schema/screens.xml", item_attr("Owner", "System")),
            ("a Response", "schema/printers.xml", add_child(None, "Response")),
            ("a Response in the Globals", "schema/globals.xml", add_child(None, "Response")),
            ("a root attribute", "schema/keyboards.xml",
             lambda root: root.set("default3270", "x")),
            ("established connections", "schema/connections.xml",
             add_child("Connection", "EstabConnections")),
            ("a clear password", "schema/connections.xml",
             item_attr("Password", "Pw1", "Connection/Socks")),
            ("a password mark alone", "schema/connections.xml",
             item_attr("Password", "enc:v1:", "Connection/DisplayTerminal")),
            ("a Boolean word", "schema/connections.xml", item_attr("SSL", "yes", "Connection/Host")),
            ("a lower-case pin", "schema/connections.xml",
             item_attr("SSLPin", "ab" * 32, "Connection/Host")),
            ("a port out of range", "schema/connections.xml",
             item_attr("Port", "70000", "Connection/Host")),
            ("an untrimmed name", "schema/connections.xml", item_attr("Name", " MVS1")),
            ("a long name", "schema/connections.xml", item_attr("Name", "n" * 65)),
            ("a refused character", "schema/connections.xml", item_attr("Name", "A/B")),
            ("an Id that is no GUID", "schema/screens.xml", item_attr("Id", "{1}")),
            ("a control character", "schema/connections.xml",
             item_attr("Address", "a\tb", "Connection/Host")),
            ("a session time-out of 0", "schema/globals.xml",
             item_attr("SessionTimeout", "0", "ConnPrefs")),
        ]
        for name, file, change in cases:
            with self.subTest(case=name):
                tree = ET.parse(os.path.join(self.root, file))
                change(tree.getroot())
                out = os.path.join(self.tmp, "changed.xml")
                tree.write(out, encoding="UTF-8", xml_declaration=True)
                code, errors = validate(out, STORED[file])
                self.assertNotEqual(code, 0, "accepted: " + name)


if __name__ == "__main__":
    TOOL, SOURCE = sys.argv[1], sys.argv[2]
    del sys.argv[1:3]
    unittest.main(verbosity=2)
