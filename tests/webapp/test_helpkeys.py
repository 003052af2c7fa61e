"""Every field of the settings and editor pages has its help item: the pages
as zebsrv renders them are parsed, and each form field's help key (its
data-help, else its name; buttons and hidden fields have none) and each
data-help of a tab must be a HelpItem Key of the help file the page's help
frame shows."""
import html.parser
import os
import unittest
import urllib.parse
import xml.etree.ElementTree as ET

from webapp_fixture import SIM_ID, App

WEB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "web")
NO_HELP_TYPES = {"hidden", "button", "submit", "reset", "image"}


class Fields(html.parser.HTMLParser):
    """The help keys of a page's fields and the help file its frame names."""

    def __init__(self):
        super().__init__()
        self.keys = set()
        self.help_page = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "iframe" and a.get("name") == "helpFrame":
            query = urllib.parse.urlparse(a.get("src", "")).query
            self.help_page = urllib.parse.parse_qs(query).get("page", [None])[0]
        if a.get("data-help"):
            self.keys.add(a["data-help"])
        elif tag in ("input", "select", "textarea") and a.get("name"):
            if tag != "input" or (a.get("type") or "text").lower() not in NO_HELP_TYPES:
                self.keys.add(a["name"])


def help_keys(page):
    root = ET.parse(os.path.join(WEB, page + ".xml")).getroot()
    return {item.get("Key") for item in root.iter("HelpItem")}


class HelpKeys(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = App(1)

    @classmethod
    def tearDownClass(cls):
        cls.app.close()

    def check(self, path):
        status, _, body = self.app.get(path)
        if status in (404, 501):
            self.skipTest(f"{path} is not served yet ({status})")
        self.assertEqual(status, 200)
        fields = Fields()
        fields.feed(body.decode("utf-8"))
        self.assertTrue(fields.help_page, f"{path} has no help frame")
        self.assertTrue(fields.keys, f"{path} has no field")
        missing = sorted(fields.keys - help_keys(fields.help_page))
        self.assertEqual(missing, [], f"{path}: fields without an item in {fields.help_page}.xml")

    def test_pages(self):
        for path in ("/cfgglobals", "/editcnxs", "/editcnxs?CNXID=" + urllib.parse.quote(SIM_ID)):
            with self.subTest(page=path):
                self.check(path)


if __name__ == "__main__":
    unittest.main()
