"""Export and import of configuration items as files.

Export: the download is a configuration file of the item's kind holding a
copy of the item, with nothing of this user or machine (no Url, Owner,
Password of any element, running connections or Response), named after the
item. Import: a table of files; a refused one names the first bad item and
leaves the user's file byte for byte as it was (all or nothing), an accepted
one adds every item with a new Id and without passwords; an item whose name
is taken is renamed "Name (2)" and the answer says so. Keyboard files (.kbd)
are read behind any of the three byte-order marks."""
import hashlib
import html
import os
import re
import tempfile
import unittest
import urllib.parse
import xml.etree.ElementTree as ET

from test_lists import folder_key
from webapp_fixture import SIM_ID, App
from zebserver import WORK

GUID = re.compile(r"^\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}$")

KEYBOARDS = """<?xml version="1.0" encoding="UTF-8"?>
<KeyboardMaps>
 <KeyboardMap Name="My keys" Kind="TN5250" Id="{C0000000-0000-0000-0000-000000000001}">
  <Key Code="13" Function="Enter"/>
 </KeyboardMap>
</KeyboardMaps>
"""
PRINTERS = """<?xml version="1.0" encoding="UTF-8"?>
<PrinterLayouts>
 <PrinterLayout Name="P1" Id="{D0000000-0000-0000-0000-000000000001}" Orientation="poPortrait"
   Printer="" Lines="60" Columns="80" Space="0"/>
</PrinterLayouts>
"""


def sha(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def connection(name, kind="TN3270", extra=""):
    return (f'<Connection Name="{name}" Kind="{kind}" Types="Screen" Id="{{5D5CC0F4-0000-0000-0000-'
            f'000000000000}}" Owner="System" Url="/etc/passwd"{extra}><Host Address="h" Port="23"/>'
            f'<DisplayTerminal Type="IBM-3278-2" UserId="U" Password="enc:v1:AAAA"/>'
            f'<Socks Version="svNoSocks" Password="plain"/>'
            f'<EstabConnections><EstabConnection CnxId="1"/></EstabConnections></Connection>')


def many(*items, root="Connections"):
    return f'<?xml version="1.0" encoding="UTF-8"?>\n<{root}>' + "".join(items) + f"</{root}>"


class Transfer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = App(23)
        try:
            cls.conn = os.path.join(cls.app.server.home, "connections.xml")
            cls.user = os.path.join(cls.app.server.env["XDG_DATA_HOME"], "zebsrv", "config",
                                    folder_key())
            os.makedirs(cls.user, mode=0o700, exist_ok=True)
            cls.keyboards = os.path.join(cls.user, "keyboards.xml")
            cls.printers = os.path.join(cls.user, "printers.xml")
            with open(cls.keyboards, "w") as f:
                f.write(KEYBOARDS)
            with open(cls.printers, "w") as f:
                f.write(PRINTERS)
        except BaseException:
            cls.app.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.app.close()

    def export(self, kind, item_id):
        return self.app.get("/exportitem.cgi?Type=" + urllib.parse.quote(kind) + "&Id=" +
                            urllib.parse.quote(item_id))

    def import_(self, kind, xml, name="items.xml"):
        """Posts from a file: the body may be larger than a command line."""
        data = urllib.parse.urlencode({"Type": kind, "FileName": name, "XML": xml})
        with tempfile.NamedTemporaryFile("w", dir=WORK, suffix=".form", delete=False) as f:
            f.write(data)
        try:
            status, _, body = self.app.get("/importitem.cgi", "-H", f"Origin: {self.app.base}",
                                           "--data-binary", "@" + f.name)
        finally:
            os.unlink(f.name)
        self.assertEqual(status, 200)
        return body.decode("utf-8")

    def test_export(self):
        # SIM of the fixture holds a display and a SOCKS password.
        status, headers, body = self.export("Connections", SIM_ID.lower())
        self.assertEqual(status, 200)
        self.assertEqual(headers["content-disposition"], ['attachment; filename="SIM.xml"'])
        root = ET.fromstring(body)
        self.assertEqual(root.tag, "Connections")
        self.assertEqual([e.tag for e in root], ["Connection"])
        item = root[0]
        self.assertEqual((item.get("Name"), item.get("Id")), ("SIM", SIM_ID))
        for element in root.iter():
            for attribute in ("Password", "Url", "Owner"):
                self.assertNotIn(attribute, element.attrib, element.tag)
            self.assertNotIn(element.tag, ("EstabConnections", "Response"))
        self.assertNotIn(b"secret", body)
        self.assertEqual(item.find("Host").get("Port"), "23")
        # A built-in keyboard map; a name with blanks gives a safe plain file
        # name, and the name itself in filename*.
        status, headers, body = self.export("keyboardmaps", "{62873FD1-7B2C-4406-9EBA-6BE3B411081C}")
        self.assertEqual(status, 200)
        self.assertEqual(headers["content-disposition"],
                         ["attachment; filename=\"Halvern_3270.xml\"; "
                          "filename*=UTF-8''Halvern%203270.xml"])
        self.assertEqual(ET.fromstring(body)[0].get("Kind"), "TN3270")
        for kind, item_id, wanted in (("Nothing", SIM_ID, 400), ("Connections", "{nope}", 404),
                                      ("PrinterLayouts", "", 404)):
            with self.subTest(kind=kind, item_id=item_id):
                self.assertEqual(self.export(kind, item_id)[0], wanted)

    def test_import_refused(self):
        big = many(connection("Big", extra=' Note="' + "x" * (1 << 20) + '"'))
        cases = [
            # kind, file text, message (start)
            ("Connections", many(connection("New 1"), connection("New 2"), connection("  ")),
             'Item 3 ("  "): The name is empty.'),
            ("Connections", many(connection("New 1"), connection("A/B")),
             'Item 2 ("A/B"): The name contains invalid characters. '
             'The invalid character detected is /'),
            ("Connections", many(connection("x" * 65)),
             f'Item 1 ("{"x" * 65}"): The name is too long (at most 64 characters).'),
            ("Connections", many(connection("Odd", kind="VT100")),
             'Item 1 ("Odd"): The kind must be TN3270 or TN5250.'),
            ("KeyboardMaps", many('<KeyboardMap Name="K"/>', root="KeyboardMaps"),
             'Item 1 ("K"): The kind must be TN3270 or TN5250.'),
            ("Connections", many('<ScreenLayout Name="S"/>', root="ScreenLayouts"),
             'The file "items.xml" holds no connection.'),
            # A layout's numbers are held to the editor's ranges.
            ("PrinterLayouts", many('<PrinterLayout Name="Fine" Lines="60"/>',
                                    '<PrinterLayout Name="Wide" Space="2147483647"/>', root="PrinterLayouts"),
             'Item 2 ("Wide"): Space (line spacing) must be a whole number from 0 to 100 '
             '(it is "2147483647").'),
            ("PrinterLayouts", many('<PrinterLayout Name="M"><Margins Left="1e308"/></PrinterLayout>',
                                    root="PrinterLayouts"),
             'Item 1 ("M"): The Left margin must be a number of centimetres from 0 to 100 (it is "1e308").'),
            ("Connections", "<Connections>", 'The file "items.xml" is not readable XML'),
            ("Connections", '<!DOCTYPE Connections [<!ENTITY e SYSTEM "/etc/passwd">]>'
             '<Connections><Connection Name="&e;" Kind="TN3270"/></Connections>',
             'The file "items.xml" is not readable XML'),
            ("Connections", big, 'The file "items.xml" is larger than 1 MiB.'),
            ("Nothing", many(connection("New 1")), "This kind of item cannot be imported."),
        ]
        files = (self.conn, self.keyboards, self.printers)
        for kind, text, message in cases:
            with self.subTest(kind=kind, message=message):
                before = [sha(p) for p in files]
                answer = self.import_(kind, text)
                self.assertIn('data-message="' + message.replace('"', "&quot;"), answer)
                self.assertNotIn("data-navigate", answer)
                self.assertEqual([sha(p) for p in files], before)
        # Nothing of a refused file reached the session either.
        status, _, body = self.app.get("/listcnxs")
        self.assertNotIn(b"New 1", body)

    def test_import_accepted(self):
        cases = [
            ("Connections", many(connection("Imported A"), connection("Imported B", "TN5250")),
             self.conn, "Connection", ["Imported A", "Imported B"], "listcnxs"),
            # A single item as the root; the name is stored trimmed.
            ("Connections", connection("  Single  "), self.conn, "Connection", ["Single"],
             "listcnxs"),
            ("KeyboardMaps", '<KeyboardMap Name="Other keys" Kind="TN3270" Owner="System">'
             '<Key Code="13" Function="Enter"/></KeyboardMap>', self.keyboards, "KeyboardMap",
             ["Other keys"], "listkeyb"),
            # Printer layout names compare exactly.
            ("PrinterLayouts", many('<PrinterLayout Name="p1" Orientation="poPortrait"/>',
                                    root="PrinterLayouts"), self.printers, "PrinterLayout",
             ["p1"], "listprnt"),
        ]
        for kind, text, path, tag, names, listed in cases:
            with self.subTest(kind=kind, names=names):
                with open(path) as f:
                    old_ids = {e.get("Id") for e in ET.parse(f).getroot()}
                answer = self.import_(kind, text)
                self.assertIn(f'data-navigate="{listed}"', answer)
                self.assertNotIn("data-message", answer)
                root = ET.parse(path).getroot()
                new = [e for e in root if e.tag == tag and e.get("Id") not in old_ids]
                self.assertEqual([e.get("Name") for e in new], names)
                for item in new:
                    self.assertRegex(item.get("Id"), GUID)
                    self.assertNotEqual(item.get("Id"), "{5D5CC0F4-0000-0000-0000-000000000000}")
                    for element in item.iter():
                        self.assertIn(element.get("Password", ""), ("",), element.tag)
                        self.assertNotIn("Url", element.attrib)
                        self.assertNotIn("Owner", element.attrib)
                        self.assertNotEqual(element.tag, "EstabConnections")
                self.assertEqual(len({e.get("Id") for e in new}), len(new))
                status, _, body = self.app.get("/" + listed)
                for name in names:
                    self.assertIn(name.encode(), body)
        # The imported items are the user's own: removable, not grey.
        status, _, body = self.app.get("/listkeyb")
        row = body.split(b"Other keys")[0].rsplit(b'<tr class="item"', 1)[1]
        self.assertIn(b'src="images/ildelete.gif"', row)

    def test_import_renamed(self):
        """A taken name (in the document, or earlier in the file) is renamed as
        a keyboard file's map is: the items are stored under the new names and
        the answer names each before the list shows them."""
        long = "L" * 64
        cases = [
            # kind, file, path, tag, names stored, the answer's lines, list page
            ("Connections", many(connection(" sim-e"), connection("Twin"), connection("twin "),
                                 connection("Twin")),
             self.conn, "Connection", ["sim-e (2)", "Twin", "twin (2)", "Twin (3)"],
             ['Item 1 (" sim-e"): a connection named "sim-e" exists already: it is imported '
              'as "sim-e (2)".',
              'Item 3 ("twin "): a connection named "twin" exists already: it is imported as '
              '"twin (2)".',
              'Item 4 ("Twin"): a connection named "Twin" exists already: it is imported as '
              '"Twin (3)".'], "listcnxs"),
            ("ScreenLayouts", many('<ScreenLayout Name="classic"/>', root="ScreenLayouts"),
             None, "ScreenLayout", ["classic (2)"],
             ['Item 1 ("classic"): a screen style named "classic" exists already: it is '
              'imported as "classic (2)".'], "listscrs"),
            # "Name (n)" goes on from n + 1; a long name is cut to make room.
            ("KeyboardMaps", many('<KeyboardMap Name="my KEYS" Kind="TN3270"/>',
                                  '<KeyboardMap Name="my keys (2)" Kind="TN5250"/>',
                                  f'<KeyboardMap Name="{long}" Kind="TN5250"/>',
                                  f'<KeyboardMap Name="{long}" Kind="TN5250"/>',
                                  root="KeyboardMaps"),
             self.keyboards, "KeyboardMap", ["my KEYS (2)", "my keys (3)", long, "L" * 60 + " (2)"],
             ['Item 1 ("my KEYS"): a keyboard map named "my KEYS" exists already: it is imported '
              'as "my KEYS (2)".',
              'Item 2 ("my keys (2)"): a keyboard map named "my keys (2)" exists already: it is '
              'imported as "my keys (3)".',
              f'Item 4 ("{long}"): a keyboard map named "{long}" exists already: it is imported '
              f'as "{"L" * 60} (2)".'], "listkeyb"),
            # Printer layout names compare exactly: "Q" and "q" are two names.
            ("PrinterLayouts", many('<PrinterLayout Name="P1"/>', '<PrinterLayout Name="Q"/>',
                                    '<PrinterLayout Name="q"/>', root="PrinterLayouts"),
             self.printers, "PrinterLayout", ["P1 (2)", "Q", "q"],
             ['Item 1 ("P1"): a printer layout named "P1" exists already: it is imported as '
              '"P1 (2)".'], "listprnt"),
        ]
        for kind, text, path, tag, names, lines, listed in cases:
            with self.subTest(kind=kind, names=names):
                old_ids = set()
                if path:
                    with open(path) as f:
                        old_ids = {e.get("Id") for e in ET.parse(f).getroot()}
                answer = self.import_(kind, text)
                self.assertIn(f'data-navigate="{listed}"', answer)
                message = re.search(r'data-message="([^"]*)"', answer)
                self.assertIsNotNone(message, answer)
                self.assertEqual(html.unescape(message.group(1)).split("\n"), lines)
                if path:
                    root = ET.parse(path).getroot()
                    new = [e for e in root if e.tag == tag and e.get("Id") not in old_ids]
                    self.assertEqual([e.get("Name") for e in new], names)
                status, _, body = self.app.get("/" + listed)
                for name in names:
                    self.assertIn(name.encode(), body)
        # Importing the same file again renames again.
        answer = self.import_("Connections", many(connection("Imported again")))
        self.assertNotIn("data-message", answer)
        answer = self.import_("Connections", many(connection("Imported again")))
        self.assertIn("it is imported as &quot;Imported again (2)&quot;.", answer)

    def test_kbd_byte_order_marks(self):
        """A keyboard file saved with a byte-order mark reads as the same file
        without one, in UTF-8 and in UTF-16 of either byte order."""
        text = ("[Profile]\r\nid=KBD\r\nDescription=Tastatur \u00e9t\u00e9\r\n[Functions]\r\n"
                "PF1=Help\r\n[Help]\r\nSendToHost=1\r\nCount=1\r\nMap0=1,0,0,0,0,0,0,0,59\r\n")
        cases = [("UTF-8", b"\xef\xbb\xbf" + text.encode("utf-8")),
                 ("UTF-16 LE", b"\xff\xfe" + text.encode("utf-16-le")),
                 ("UTF-16 BE", b"\xfe\xff" + text.encode("utf-16-be"))]
        for what, data in cases:
            with self.subTest(what=what):
                with tempfile.NamedTemporaryFile("wb", dir=WORK, suffix=".kbd", delete=False) as f:
                    f.write(data)
                try:
                    status, _, body = self.app.get(
                        "/kbdimport.cgi?Kind=TN3270&Name=bom.kbd", "-H", f"Origin: {self.app.base}",
                        "--data-binary", "@" + f.name)
                finally:
                    os.unlink(f.name)
                self.assertEqual(status, 200, body)
                root = ET.fromstring(body)
                self.assertEqual(root.get("Name"), "Tastatur \u00e9t\u00e9")
                host = root.find("KeyMap/HostKey")
                self.assertEqual((host.get("FunctionName"), host.get("AidKey")), ("Help", "PF1"))
                keys = root.find("KeyMap/MappedKeys")
                self.assertEqual((keys.get("LShift"), keys.get("ScanCode")), ("True", "59"))


if __name__ == "__main__":
    unittest.main()
