"""The configuration actions through curl: the keyboard and screen XML with
their fallbacks, the reports that change a connection record, and the three
popup menus (the current item marked, posted macro lists read safely, no
inline script)."""
import html.parser
import os
import tempfile
import unittest
import urllib.parse

from webapp_fixture import App, ScriptedHost, SIM_ID, addr, form_fields

MAP_3270 = "{62873FD1-7B2C-4406-9EBA-6BE3B411081C}"
MAP_5250 = "{9AF20003-C264-4A6B-AD8E-124FC2BA5D35}"
CLASSIC = "{CC3A666D-F63D-451E-86C1-1256E0F5FEA8}"
WINDOWS = "{94D5753E-758E-44C6-920B-74B9AE098634}"


def q(value):
    """A query value as a URL carries it (curl reads bare braces as a pattern)."""
    return urllib.parse.quote(value, safe="")


class Page(html.parser.HTMLParser):
    """The menu rows of a popup page and everything that could run script."""

    def __init__(self, text):
        super().__init__()
        self.rows = []  # dicts: call, arg, current, marked, bold, text
        self.scripts = []  # (src, inline text)
        self.handlers = []  # on* attributes
        self.body = {}
        self._row = None
        self._script = None
        self._bold = False
        self.feed(text)

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        self.handlers += [(tag, n) for n, _ in attrs if n.lower().startswith("on")]
        if tag == "body":
            self.body = a
        elif tag == "script":
            self._script = [a.get("src"), ""]
        elif tag == "tr":
            self._row = dict(call=a.get("data-call"), arg=a.get("data-arg"),
                             current="current" in (a.get("class") or ""),
                             marked=False, bold=False, text="")
        elif tag == "img" and self._row is not None:
            self._row["marked"] = a.get("src") == "images/menuforward.gif"
        elif tag == "b":
            self._bold = True

    def handle_endtag(self, tag):
        if tag == "script" and self._script:
            self.scripts.append(tuple(self._script))
            self._script = None
        elif tag == "tr" and self._row is not None:
            self._row["text"] = self._row["text"].strip()
            self.rows.append(self._row)
            self._row = None
        elif tag == "b":
            self._bold = False

    def handle_data(self, data):
        if self._script is not None:
            self._script[1] += data
        elif self._row is not None:
            self._row["text"] += data
            if self._bold and data.strip():
                self._row["bold"] = True


class Actions(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # No host is needed: the records exist once the start page opened them.
        cls.app = App(1)
        for _ in range(2):
            status, _, body = cls.app.post("/startcnxs", {"CNXID": SIM_ID, "Op": "New",
                                                          "ConType": "Screen"})
            assert status == 200, body

    @classmethod
    def tearDownClass(cls):
        cls.app.close()

    def get(self, path, status=200):
        got, headers, body = self.app.get(path)
        self.assertEqual(got, status, (path, body[:300]))
        return headers, body

    def report(self, path, status=204):
        """A report to a connection record: an empty answer, or the error."""
        return self.get(path, status)[1]

    def post(self, path, fields):
        # From a file: a long body does not fit in one command-line argument.
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
            f.write(urllib.parse.urlencode(fields))
        self.addCleanup(os.unlink, f.name)
        return self.app.get(path, "-H", f"Origin: {self.app.base}", "--data-binary", "@" + f.name,
                            "-H", "Content-Type: application/x-www-form-urlencoded")

    def popup(self, path, fields=None):
        if fields is None:
            got, headers, body = self.app.get(path)
        else:
            got, headers, body = self.post(path, fields)
        self.assertEqual(got, 200, (path, body[:300]))
        self.assertEqual(headers["content-type"][0].split(";")[0], "text/html")
        page = Page(body.decode("utf-8"))
        # Nothing runs in the page but the menu's own script file.
        self.assertEqual(page.handlers, [])
        self.assertEqual([(src, text.strip()) for src, text in page.scripts],
                         [("scripts/popupmenu.js", "")])
        return page

    def marked(self, page):
        for row in page.rows:
            self.assertEqual(row["current"], row["marked"], row)
            self.assertEqual(row["current"], row["bold"], row)
        return [row["text"] for row in page.rows if row["current"]]

    def test_key_and_screen_xml_fall_back_to_the_defaults(self):
        cases = [
            ("/getkeyxml.cgi?KbdId=" + q(MAP_5250), MAP_5250),
            ("/getkeyxml.cgi?KbdId=" + q(MAP_5250.lower()) + "&kind=TN3270", MAP_5250),
            ("/getkeyxml.cgi?KbdId=nope", MAP_3270),
            ("/getkeyxml.cgi", MAP_3270),
            ("/getkeyxml.cgi?KbdId=nope&kind=TN5250", MAP_5250),
            ("/getkeyxml.cgi?KbdId=nope&kind=tn5250", MAP_5250),
            ("/getscrxml.cgi?ScrId=" + q(WINDOWS), WINDOWS),
            ("/getscrxml.cgi?ScrId=nope", CLASSIC),
        ]
        for path, wanted in cases:
            with self.subTest(path=path):
                headers, body = self.get(path)
                self.assertEqual(headers["content-type"][0].split(";")[0], "text/xml")
                self.assertTrue(body.startswith(b'<?xml version="1.0" encoding="UTF-8"?>'))
                self.assertIn(f'Id="{wanted}"'.encode(), body[:400])

    def test_screen_xml_records_the_asked_style_on_the_connection(self):
        self.get("/getscrxml.cgi?ScrId=unknown-style&CnxId=2")
        # The record now names a style no layout has: the popup marks none.
        self.assertEqual(self.marked(self.popup("/popupScr.cgi?CnxId=2")), [])
        self.get("/getscrxml.cgi?ScrId=" + q(WINDOWS) + "&CnxId=2")
        self.assertEqual(self.marked(self.popup("/popupScr.cgi?CnxId=2")), ["Windows GUI"])

    def test_reports_check_their_values_and_connection(self):
        cases = [
            ("/updconstatus.cgi?Id=1&Active=true", 204),
            ("/updconstatus.cgi?Id=1&Active=FALSE", 204),
            ("/updconstatus.cgi?Id=1&Active=0", 204),
            ("/updconstatus.cgi?Id=1&Active=maybe", 400),
            ("/updconstatus.cgi?Id=1&Active=", 400),
            ("/updconstatus.cgi?Id=1", 400),
            ("/updconstatus.cgi?Id=%3Cscript%3E&Active=true", 400),
            ("/updconstatus.cgi?Id=77&Active=true", 404),
            ("/updscr.cgi?CnxId=77&ScrId=" + q(CLASSIC), 404),
            ("/updscr.cgi?CnxId=x&ScrId=" + q(CLASSIC), 400),
            ("/updkbd.cgi?CnxId=77&KbdId=" + q(MAP_3270), 404),
            ("/updkbd.cgi?CnxId=1.5&KbdId=" + q(MAP_3270), 400),
            ("/popupkbmap.cgi?CnxId=77", 404),
            ("/popupScr.cgi?CnxId=", 400),
            ("/getscrxml.cgi?ScrId=x&CnxId=77", 404),
        ]
        for path, status in cases:
            with self.subTest(path=path):
                body = self.report(path, status)
                if status == 204:
                    self.assertEqual(body, b"")
                else:
                    self.assertNotIn(b"<script>", body)

    def test_keyboard_popup_marks_the_connection_map(self):
        page = self.popup("/popupkbmap.cgi?CnxId=1")
        # Only the maps of the profile's kind, TN3270.
        self.assertEqual([(r["call"], r["arg"], r["text"]) for r in page.rows],
                         [("setKeymap", MAP_3270, "Halvern 3270")])
        self.assertEqual(page.body.get("data-rows"), "1")
        self.assertEqual(self.marked(page), ["Halvern 3270"])
        # A map of another kind is current: nothing of this kind is marked.
        self.report("/updkbd.cgi?CnxId=1&KbdId=" + q(MAP_5250))
        self.assertEqual(self.marked(self.popup("/popupkbmap.cgi?CnxId=1")), [])
        # Ids compare without regard to case.
        self.report("/updkbd.cgi?CnxId=1&KbdId=" + q(MAP_3270.lower()))
        self.assertEqual(self.marked(self.popup("/popupkbmap.cgi?CnxId=1")), ["Halvern 3270"])

    def test_screen_popup_follows_the_reported_style(self):
        self.report("/updscr.cgi?CnxId=1&ScrId=" + q(CLASSIC))
        page = self.popup("/popupScr.cgi?CnxId=1")
        self.assertEqual([(r["call"], r["arg"]) for r in page.rows],
                         [("setScreenStyle", CLASSIC), ("setScreenStyle", WINDOWS)])
        self.assertEqual(page.body.get("data-rows"), "2")
        self.assertEqual(self.marked(page), ["Classic"])
        self.report("/updscr.cgi?CnxId=1&ScrId=" + q(WINDOWS))
        self.assertEqual(self.marked(self.popup("/popupScr.cgi?CnxId=1")), ["Windows GUI"])
        # No current style and no default in the preferences: none marked.
        self.report("/updscr.cgi?CnxId=1&ScrId=")
        self.assertEqual(self.marked(self.popup("/popupScr.cgi?CnxId=1")), [])

    def test_macro_popup_lists_the_posted_macros(self):
        macros = ('<?xml version="1.0" encoding="UTF-8"?>\r\n<Macros current="b">'
                  '<Macro Name="a"/><Macro Name="b"><ActionList/></Macro>'
                  '<Macro Name="&lt;img src=x onerror=alert(1)&gt;"/></Macros>')
        page = self.popup("/popupMacro.cgi", {"postdata": macros})
        self.assertEqual([(r["call"], r["arg"], r["text"]) for r in page.rows],
                         [("ShowMacroEditor", None, "Edit..."), ("playSelectedMacro", "a", "a"),
                          ("playSelectedMacro", "b", "b"),
                          ("playSelectedMacro", "<img src=x onerror=alert(1)>",
                           "<img src=x onerror=alert(1)>")])
        self.assertEqual(page.body.get("data-rows"), "5")
        self.assertEqual(self.marked(page), ["b"])
        # Without "current" nothing is marked; a big list is still read.
        padding = "<!--" + "x" * (300 << 10) + "-->"
        page = self.popup("/popupMacro.cgi", {"postdata": "<Macros>" + padding +
                                              '<Macro Name="a"/></Macros>'})
        self.assertEqual(self.marked(page), [])
        self.assertEqual(page.body.get("data-rows"), "3")

    def test_macro_popup_refuses_unsafe_or_foreign_text(self):
        cases = {
            "internal entity": '<!DOCTYPE Macros [<!ENTITY x "y">]><Macros current="&x;"/>',
            "external entity": ('<!DOCTYPE Macros [<!ENTITY x SYSTEM "file:///etc/passwd">]>'
                                '<Macros><Macro Name="&x;"/></Macros>'),
            "external DTD": '<!DOCTYPE Macros SYSTEM "http://127.0.0.1:1/x.dtd"><Macros/>',
            "too long": "<Macros>" + " " * (1 << 20) + "</Macros>",
            "wrong root": '<Connections><Macro Name="a"/></Connections>',
            "not XML": "<Macros><Macro",
            "empty": "",
        }
        for name, text in cases.items():
            with self.subTest(name):
                status, _, body = self.post("/popupMacro.cgi", {"postdata": text})
                self.assertEqual(status, 400, body[:300])
                self.assertNotIn(b"root:", body)
        status, _, _ = self.app.get("/popupMacro.cgi")
        self.assertEqual(status, 400)

    def test_popup_files_are_served(self):
        headers, body = self.get("/scripts/popupmenu.js")
        self.assertIn(b"setKeymap", body)
        headers, body = self.get("/images/menuforward.gif")
        self.assertEqual(headers["content-type"][0].split(";")[0], "image/gif")
        self.assertTrue(body.startswith(b"GIF8"))
        self.get("/style/popup.css")


class CodePage(unittest.TestCase):
    """A Greek profile: the page shows the host's Greek text in UTF-8 and a
    post reaches the host in the profile's EBCDIC code page."""

    SCREEN = ("F5C3" + "11" + addr(0) + "1D60" + "ΚΑΛΗΜΕΡΑ".encode("cp875").hex() +
              "11" + addr(166) + "1D40" + "13" + "11" + addr(175) + "1D60")

    def test_greek_both_ways(self):
        typed = "αβγ"
        host = ScriptedHost(f"mode tn3270\nsend {self.SCREEN}\n"
                            f"expect 7DC2E7 11C2E7 {typed.encode('cp875').hex()}\n"
                            f"send {self.SCREEN}\nquiet 2\n")
        app = App(host.port)
        self.addCleanup(app.close)
        # The profile's CharacterTable names the Greek code page.
        path = os.path.join(app.server.home, "connections.xml")
        with open(path) as f:
            text = f.read()
        with open(path, "w") as f:
            f.write(text.replace('<ConnPrefs EmulationKind="HTML"/>',
                                 '<ConnPrefs EmulationKind="HTML"/>'
                                 '<CharacterTable CodePage="Greek [CP875]"/>', 1))
        app.post("/startcnxs", {"CNXID": SIM_ID, "Op": "New", "ConType": "Screen"})
        status, _, page = app.get("/emulator.cgi?CnxId=1")
        self.assertEqual(status, 200, page)
        self.assertIn("ΚΑΛΗΜΕΡΑ".encode(), page)
        sid = form_fields(page)["hSID"]
        # A character the code page lacks: refused by name, nothing sent.
        status, _, body = app.post("/emulator.cgi", {"hCNXID": "1", "hSID": sid, "hAID": "ENTER",
                                                     "hCSR": "hR3C8", "hR3C8": "Ж"})
        self.assertEqual(status, 400)
        self.assertIn("Ж".encode(), body)
        status, _, page = app.post("/emulator.cgi", {"hCNXID": "1", "hSID": sid, "hAID": "ENTER",
                                                     "hCSR": "hR3C8", "hR3C8": typed})
        self.assertEqual(status, 200, page)
        self.assertIn("ΚΑΛΗΜΕΡΑ".encode(), page)
        # The host answered the one record it got, which held the Greek bytes.
        self.assertEqual(host.records, [bytes.fromhex("7DC2E711C2E7") + typed.encode("cp875")])


if __name__ == "__main__":
    unittest.main()
