"""The list pages of the configuration items, read as a browser gets them,
and the removal a list posts to the item routes.

The user's files hold connections with and without terminals, screen
styles, keyboard maps (one of a kind no list shows) and printer layouts
beside the built-in items; each list is parsed for its rows (order, lines,
the active and the grey action pictures). The removal table checks the
answer page and the file on disk: a refused removal leaves the file's bytes
as they were."""
import hashlib
import html
import html.parser
import os
import pwd
import re
import unittest

from webapp_fixture import App

CLASSIC = "{CC3A666D-F63D-451E-86C1-1256E0F5FEA8}"
WINDOWS = "{94D5753E-758E-44C6-920B-74B9AE098634}"
MAP3270 = "{62873FD1-7B2C-4406-9EBA-6BE3B411081C}"

CONNECTIONS = """<?xml version="1.0" encoding="UTF-8"?>
<Connections>
 <Connection Name="Zeta" Kind="TN5250" Types="Printer" Id="{A0000000-0000-0000-0000-000000000001}">
  <Host Address="zeta.example" Port="992"/>
  <PrinterTerminal LUName="PRT1" TNAssociated="true"/>
 </Connection>
 <Connection Name="SIM" Kind="TN3270" Types="Screen" Id="{11111111-1111-1111-1111-111111111111}">
  <Host Address="127.0.0.1" Port="23"/>
  <DisplayTerminal Type="IBM-3278-2-E" LUName=""/>
 </Connection>
 <Connection Name="Alpha" Kind="TN3270" Types="Screen Printer" Id="{A0000000-0000-0000-0000-000000000002}">
  <Host Address="alpha.example" Port="2323"/>
  <DisplayTerminal LUName="LU01" Type="IBM-3278-2-E"/>
  <PrinterTerminal LUName="P3270" TNAssociated="true"/>
 </Connection>
 <Connection Name="Mid" Kind="TN3270" Types="Screen Printer" Id="{A0000000-0000-0000-0000-000000000003}">
  <Host Address="mid.example" Port="23"/>
  <DisplayTerminal Type="IBM-3278-2-E"/>
  <PrinterTerminal LUName="P2" TNAssociated="false"/>
 </Connection>
</Connections>
"""

SCREENS = """<?xml version="1.0" encoding="UTF-8"?>
<ScreenLayouts>
 <ScreenLayout Name="Mine" Id="{B0000000-0000-0000-0000-000000000001}">
  <General><Font Name="Mono" Auto="True" Size="12" ChSpacing="2"/>
   <Screen ReverseVideo="None" UnprotectedField="3D" Cursor="Underline"/></General>
 </ScreenLayout>
 <ScreenLayout Name="AAA first by name" Id="{B0000000-0000-0000-0000-000000000002}">
  <General><Font Name="Big" Auto="true" Size="14" ChSpacing="0"/></General>
 </ScreenLayout>
</ScreenLayouts>
"""

KEYBOARDS = """<?xml version="1.0" encoding="UTF-8"?>
<KeyboardMaps>
 <KeyboardMap Name="Zulu 3270" Kind="TN3270" Id="{C0000000-0000-0000-0000-000000000001}"/>
 <KeyboardMap Name="Bravo 3270" Kind="TN3270" Id="{C0000000-0000-0000-0000-000000000002}"/>
 <KeyboardMap Name="Mine 5250" Kind="TN5250" Id="{C0000000-0000-0000-0000-000000000003}"/>
 <KeyboardMap Name="Terminal VT" Kind="VT100" Id="{C0000000-0000-0000-0000-000000000004}"/>
</KeyboardMaps>
"""

PRINTERS = """<?xml version="1.0" encoding="UTF-8"?>
<PrinterLayouts>
 <PrinterLayout Name="Wide" Id="{D0000000-0000-0000-0000-000000000001}" Orientation="poLandscape"
   Printer="lp0" Lines="66" Columns="132" Space="1"/>
 <PrinterLayout Name="Narrow" Id="{D0000000-0000-0000-0000-000000000002}" Orientation="poPortrait"
   Printer="" Lines="60" Columns="80" Space="0"/>
</PrinterLayouts>
"""


def folder_key():
    name = pwd.getpwuid(os.geteuid()).pw_name
    return "".join(c if re.match(r"[A-Za-z0-9_-]", c) or (c == "." and i) else "%%%02X" % ord(c)
                   for i, c in enumerate(name))


class ListParser(html.parser.HTMLParser):
    """Rows (tr.item) with their name, lines and action pictures; the
    section headings and "Define new" links in page order."""

    def __init__(self):
        super().__init__()
        self.rows, self.order, self.title = [], [], ""
        self._row = None
        self._text = None
        self._in_title = False

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        classes = (a.get("class") or "").split()
        if tag == "title":
            self._in_title = True
        if tag == "tr" and "item" in classes:
            self._row = dict(id=a.get("data-id"), kind=a.get("data-kind"), name="", lines="",
                             acts={})
            self.rows.append(self._row)
            self.order.append(("row", self._row))
        elif tag == "img" and "act" in classes and self._row is not None:
            self._row["acts"][a.get("data-act")] = dict(off="off" in classes, src=a.get("src"),
                                                        title=a.get("title"))
        elif tag == "a" and "itemname" in classes:
            self._text = "name"
        elif tag == "div" and "itemlines" in classes:
            self._text = "lines"
        elif tag == "a" and "definenew" in classes:
            self.order.append(("definenew", a.get("href")))
        elif tag == "h2":
            self._text = "h2"
            self.order.append(("section", ""))
        elif tag == "div" and self._text == "lines":
            self._row["lines"] += "|"

    def handle_endtag(self, tag):
        if tag == "title":
            self._in_title = False
        if tag == "tr":
            self._row = None
        if tag in ("a", "h2") and self._text in ("name", "h2"):
            self._text = None
        if tag == "td" and self._text == "lines":
            self._text = None

    def handle_data(self, data):
        if self._in_title:
            self.title += data
        if self._text == "h2":
            self.order[-1] = ("section", self.order[-1][1] + data)
        elif self._text in ("name", "lines") and self._row is not None:
            self._row[self._text] += data


def parse(body):
    p = ListParser()
    p.feed(body.decode("utf-8"))
    return p


def sha(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class ListPages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = App(23)
        try:
            # The files are read on the first page that needs them.
            with open(os.path.join(cls.app.server.home, "connections.xml"), "w") as f:
                f.write(CONNECTIONS)
            cls.user = os.path.join(cls.app.server.env["XDG_DATA_HOME"], "zebsrv", "config",
                                    folder_key())
            os.makedirs(cls.user, mode=0o700, exist_ok=True)
            for name, content in (("screens.xml", SCREENS), ("keyboards.xml", KEYBOARDS),
                                  ("printers.xml", PRINTERS)):
                with open(os.path.join(cls.user, name), "w") as f:
                    f.write(content)
        except BaseException:
            cls.app.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.app.close()

    def page(self, name):
        status, _, body = self.app.get("/" + name)
        self.assertEqual(status, 200, name)
        return parse(body)

    def assert_actions(self, row, changeable):
        acts = row["acts"]
        self.assertEqual(sorted(acts), ["copy", "edit", "export", "remove", "view"], row["name"])
        for act in ("view", "copy", "export"):
            self.assertFalse(acts[act]["off"], (row["name"], act))
        for act, active, grey in (("edit", "images/iledit.gif", "images/ileditg.gif"),
                                  ("remove", "images/ildelete.gif", "images/ildeleteg.gif")):
            self.assertEqual(acts[act]["off"], not changeable, (row["name"], act))
            self.assertEqual(acts[act]["src"], active if changeable else grey, (row["name"], act))

    def test_connections(self):
        p = self.page("listcnxs")
        self.assertEqual(p.title, "administering connections")
        self.assertEqual(p.order[0], ("definenew", "editcnxs"))
        self.assertEqual([r["name"] for r in p.rows], ["Alpha", "Mid", "SIM", "Zeta"])
        rows = {r["name"]: r for r in p.rows}
        self.assertEqual(rows["Alpha"]["lines"],
                         "|Type TN3270, assigned to alpha.example port 2323|Device Name(s) LU01"
                         "|Printer Device Name(s) P3270, associated")
        self.assertEqual(rows["Mid"]["lines"],
                         "|Type TN3270, assigned to mid.example port 23"
                         "|Printer Device Name(s) P2, not associated")
        self.assertEqual(rows["SIM"]["lines"],
                         "|Type TN3270, assigned to 127.0.0.1 port 23"
                         "|Printer terminal not defined")
        # A 5250 printer has no "associated" wording.
        self.assertEqual(rows["Zeta"]["lines"],
                         "|Type TN5250, assigned to zeta.example port 992"
                         "|Display terminal not defined|Printer Device Name(s) PRT1")
        self.assertEqual(rows["Zeta"]["kind"], "TN5250")
        self.assertEqual(rows["Alpha"]["acts"]["remove"]["title"], "delete this connection")
        for row in p.rows:
            self.assert_actions(row, True)

    def test_remove_questions(self):
        for page, noun in (("listcnxs", "connection"), ("listscrs", "screen"),
                           ("listkeyb", "keyboard map"), ("listprnt", "printer")):
            with self.subTest(page=page):
                status, _, body = self.app.get("/" + page)
                question = re.search(rb'<form name="frmAction"[^>]*data-question="([^"]*)"', body)
                self.assertIsNotNone(question)
                self.assertEqual(html.unescape(question.group(1).decode()),
                                 f"This action destroys the selected {noun}.\nConfirm?")

    def test_screen_styles(self):
        p = self.page("listscrs")
        self.assertEqual(p.title, "Managing Screen")
        self.assertNotIn("definenew", [kind for kind, _ in p.order])
        # The built-in styles first, although "AAA" sorts before them.
        self.assertEqual([r["name"] for r in p.rows],
                         ["Classic", "Windows GUI", "AAA first by name", "Mine"])
        rows = {r["name"]: r for r in p.rows}
        self.assertEqual(rows["Mine"]["lines"],
                         "|Font Mono size auto, character spacing 2"
                         "|Reverse video None, Unprotected fields mode 3D, Cursor mode Underline")
        # Auto is a Boolean like any other: "true" in any case means auto.
        self.assertTrue(rows["AAA first by name"]["lines"].startswith(
            "|Font Big size auto, character spacing 0"))
        for row in p.rows:
            self.assert_actions(row, row["id"] not in (CLASSIC, WINDOWS))

    def test_keyboard_maps(self):
        p = self.page("listkeyb")
        self.assertEqual(p.title, "Managing Keyboard")
        names = []
        for kind, value in p.order:
            names.append(value["name"] if kind == "row" else (kind, value))
        self.assertEqual(names, [("section", "3270 Keyboards"), "Halvern 3270", "Bravo 3270",
                                 "Zulu 3270", ("section", "5250 Keyboards"), "Halvern 5250",
                                 "Mine 5250"])
        self.assertEqual({r["kind"] for r in p.rows}, {"TN3270", "TN5250"})
        for row in p.rows:
            self.assert_actions(row, not row["name"].startswith("Halvern"))

    def test_printer_layouts(self):
        p = self.page("listprnt")
        self.assertEqual(p.title, "Managing Printers")
        self.assertEqual(p.order[0], ("definenew", "editprnt"))
        self.assertEqual([r["name"] for r in p.rows], ["Narrow", "Wide"])
        self.assertEqual([r["lines"] for r in p.rows],
                         ["|Printer |Orientation Portrait, 60 lines 80 columns, "
                          "spacing 0 characters",
                          "|Printer lp0|Orientation Landscape, 66 lines 132 columns, "
                          "spacing 1 characters"])
        for row in p.rows:
            self.assert_actions(row, True)

    def test_toolbar_nav_is_empty(self):
        status, _, body = self.app.get("/toolbar_nav")
        self.assertIn(status, (200, 204))
        self.assertEqual(body, b"")

    def test_z_removal(self):
        """(Runs last: it changes the files.) POST rqType delete to the item routes; then requests
        of the editors that store nothing."""
        screens = os.path.join(self.user, "screens.xml")
        keyboards = os.path.join(self.user, "keyboards.xml")
        printers = os.path.join(self.user, "printers.xml")
        gone = {"editscrs": "This screen style no longer exists.",
                "editkeyb": "This keyboard map no longer exists.",
                "editprnt": "This printer layout no longer exists."}
        lists = {"editscrs": "listscrs", "editkeyb": "listkeyb", "editprnt": "listprnt"}
        not_mine = ("Built-in and shared items cannot be changed. "
                    "Duplicate it to make your own.")
        cases = [
            # page, fields, file, removed Id or None, message
            ("editscrs", {"rqType": "Delete", "SCRID": CLASSIC, "SCRIDORI": CLASSIC}, screens,
             None, not_mine),
            ("editkeyb", {"rqType": "delete", "KBDID": MAP3270}, keyboards, None, not_mine),
            ("editscrs", {"rqType": "Delete", "SCRID": "{nope}"}, screens, None,
             gone["editscrs"]),
            ("editkeyb", {"rqType": "Delete", "KBDID": ""}, keyboards, None, gone["editkeyb"]),
            ("editprnt", {"rqType": "Delete", "PRNID": "{nope}"}, printers, None,
             gone["editprnt"]),
            ("editscrs", {"rqType": "dElEtE", "SCRID": "{b0000000-0000-0000-0000-000000000001}"},
             screens, "{B0000000-0000-0000-0000-000000000001}", None),
            ("editkeyb", {"rqType": "DELETE", "KBDID": "{C0000000-0000-0000-0000-000000000003}",
                          "KBDIDORI": "{C0000000-0000-0000-0000-000000000003}"},
             keyboards, "{C0000000-0000-0000-0000-000000000003}", None),
            ("editprnt", {"rqType": "Delete", "PRNID": "{D0000000-0000-0000-0000-000000000001}"},
             printers, "{D0000000-0000-0000-0000-000000000001}", None),
        ]
        for page, fields, path, removed, message in cases:
            with self.subTest(page=page, fields=fields):
                before = sha(path)
                status, _, body = self.app.post("/" + page, fields)
                self.assertEqual(status, 200)
                text = body.decode("utf-8")
                if removed is None:
                    self.assertEqual(sha(path), before)
                    self.assertIn(f'data-message="{message}"', text)
                    if page in gone and message == gone[page]:
                        self.assertIn(f'data-navigate="{lists[page]}"', text)
                    else:
                        self.assertNotIn("data-navigate", text)
                else:
                    self.assertNotIn("data-message", text)
                    self.assertIn(f'data-navigate="{lists[page]}"', text)
                    with open(path) as f:
                        self.assertNotIn(removed, f.read())
                    listed = self.page(lists[page])
                    self.assertNotIn(removed, [r["id"] for r in listed.rows])
        # The other items of the files are still there.
        with open(screens) as f:
            self.assertIn("AAA first by name", f.read())
        with open(printers) as f:
            self.assertIn('Name="Narrow"', f.read())
        # The editors show their pages; a change of a built-in item, or a new
        # layout of a taken name, is refused before anything is stored.
        for method, page, fields, message in (
                ("GET", "editscrs", None, None), ("GET", "editkeyb?rqType=Edit", None, None),
                ("GET", "editprnt", None, None),
                ("POST", "editscrs", {"rqType": "Modify", "SCRID": CLASSIC, "SCRNAME": "Classic"},
                 not_mine),
                ("POST", "editprnt", {"rqType": "Add", "PRNNAME": " Narrow "},
                 'A profile named " Narrow " already exists.')):
            with self.subTest(method=method, page=page):
                before = [sha(p) for p in (screens, keyboards, printers)]
                if method == "GET":
                    status, _, body = self.app.get("/" + page)
                else:
                    status, _, body = self.app.post("/" + page, fields)
                self.assertEqual(status, 200)
                self.assertNotIn(b"<#", body)
                if message is not None:
                    self.assertIn(f'data-message="{message.replace(chr(34), "&quot;")}"',
                                  body.decode("utf-8"))
                self.assertEqual([sha(p) for p in (screens, keyboards, printers)], before)


if __name__ == "__main__":
    unittest.main()
