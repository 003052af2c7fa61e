"""The index page and the help frame page through zebsrv: index serves the
frameset, or with op=open (exactly) opens the listed connections, at most
16 of one request, and sends the browser to the emulation frameset; helpEDT
renders only the five help files of the configuration pages."""
import os
import re
import unittest
import urllib.parse
import xml.etree.ElementTree as ET

from webapp_fixture import SIM_ID, SIME_ID, App

WEB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "web")
HELP_PAGES = ["helpedtgen", "helpedtcnx", "helpedtscr", "helpedtkeyb", "helpedtprn"]
REFRESH = b'<meta http-equiv="REFRESH" content="0;URL=emulation.cgi">'


def pairs(items):
    """conn<n>/cntyp<n> query fields of (n, id, type) triples."""
    return "&".join(f"conn{n}={urllib.parse.quote(cid)}&cntyp{n}={urllib.parse.quote(kind)}"
                    for n, cid, kind in items)


class IndexPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The hosts are never reached: opening records the connections, the
        # emulator page connects them.
        cls.app = App(1)

    @classmethod
    def tearDownClass(cls):
        cls.app.close()

    def opened(self):
        """The connections this browser session has open, by the start page."""
        status, _, body = self.app.get("/startcnxs")
        self.assertEqual(status, 200)
        return sum(int(n) for n in re.findall(rb"Started Sessions \((\d+)\)", body))

    def test_frameset_without_open(self):
        with open(os.path.join(WEB, "index.htm"), "rb") as f:
            frameset = f.read()
        before = self.opened()
        for query in ("", "?op=OPEN&" + pairs([(0, SIM_ID, "Screen")]),
                      "?op=opened&" + pairs([(0, SIM_ID, "Screen")]), "?op="):
            with self.subTest(query=query):
                status, _, body = self.app.get("/index" + query)
                self.assertEqual(status, 200)
                self.assertEqual(body, frameset)
        self.assertEqual(self.opened(), before)

    def test_open(self):
        cases = [
            # 40 pairs: the first 16 open.
            ("forty", [(n, SIM_ID, "Screen") for n in range(40)], 16),
            # The list ends at the first missing conn<n>.
            ("gap", [(0, SIM_ID, "Screen"), (2, SIME_ID, "Screen")], 1),
            # Only "Screen" or "Printer" opens; an unknown Id opens nothing.
            ("types", [(0, SIM_ID, "screen"), (1, SIM_ID, "Screen Printer"), (2, SIM_ID, ""),
                       (3, "{99999999-9999-9999-9999-999999999999}", "Screen"),
                       (4, SIME_ID, "Screen")], 1),
            ("none", [], 0),
        ]
        for name, items, count in cases:
            with self.subTest(case=name):
                before = self.opened()
                status, _, body = self.app.get("/index?op=open&" + pairs(items))
                self.assertEqual(status, 200)
                self.assertIn(REFRESH, body)
                self.assertEqual(self.opened() - before, count)


class HelpPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = App(1)

    @classmethod
    def tearDownClass(cls):
        cls.app.close()

    def test_the_five_help_files(self):
        for page in HELP_PAGES:
            with self.subTest(page=page):
                path = os.path.join(WEB, page + ".xml")
                if not os.path.exists(path):
                    self.skipTest(f"{page}.xml is not written yet")
                keys = [item.get("Key") for item in ET.parse(path).getroot().iter("HelpItem")]
                status, _, body = self.app.get("/helpedt?page=" + page)
                self.assertEqual(status, 200)
                text = body.decode("utf-8")
                shown = re.findall(r'<div class="helpitem" id="([^"]*)" hidden', text)
                self.assertEqual(shown, keys)
                self.assertIn('<script src="scripts/helpitem.js"></script>', text)

    def test_other_names_are_not_found(self):
        for page in ["../globals", "..%2Fglobals", "globals", "HELPEDTGEN", "helpedtgen.xml",
                     "helpedtgen%00", "helpItems", "index", "", "helpedtgen/", "/helpedtgen",
                     "web/helpedtgen", "baseconn"]:
            with self.subTest(page=page):
                status, _, body = self.app.get("/helpEDT?page=" + page)
                self.assertEqual(status, 404)
                self.assertIn(b"No such help page", body)
        status, _, _ = self.app.get("/helpEDT")
        self.assertEqual(status, 404)


if __name__ == "__main__":
    unittest.main()
