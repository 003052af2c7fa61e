"""The connection editor "editcnxs" through a real zebsrv: what its page
shows, and what each store request does to the user's connections.xml.

The user's file holds SIM and SIM-E (the fixture's, with passwords kept in
clear by an older version), MVS1 and DEL1; a second file, owned by
"System", holds the built-in profile BUILTIN, which no request may change.
A refused request must leave the file byte for byte as it was; a stored one
writes the profile as the editor posted it, keeping what the page never
sees (the sealed passwords)."""
import hashlib
import html
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET

import webapp_fixture
from webapp_fixture import SIM_ID, SIME_ID, App
from zebserver import WORK

MVS1_ID = "{33333333-3333-3333-3333-333333333333}"
DEL1_ID = "{55555555-5555-5555-5555-555555555555}"
BUILTIN_ID = "{66666666-6666-6666-6666-666666666666}"
TEMPLATE_ID = "{5D5CC0F4-23E0-493E-8033-A0F6D67790FF}"
UNKNOWN_ID = "{77777777-7777-7777-7777-777777777777}"
SCHEMA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "config", "schema",
                      "connections.xsd")
GUID = re.compile(r"^\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}$")
PIN = "AB:" * 31 + "CD"  # 64 hexadecimal digits with colons
NOT_CHANGEABLE = "Built-in and shared items cannot be changed. Duplicate it to make your own."
GONE = "This connection no longer exists."
CORRECT = "Please correct the followin info: \n"

BUILTIN_FILE = """<?xml version="1.0" encoding="UTF-8"?>
<Connections>
 <Connection Name="BUILTIN" Kind="TN3270" Types="Screen" Id="%s">
  <Host Address="127.0.0.1" Port="23"/>
  <DisplayTerminal Type="IBM-3278-2-E"/>
 </Connection>
</Connections>
""" % BUILTIN_ID


def form(**over):
    """The fields the editor posts for a new TN3270 display profile NEW."""
    fields = {
        "CNXNAME": "NEW", "CNXID": TEMPLATE_ID, "rqType": "Add", "rqSaveAction": "Add",
        "Kind": "TN3270", "typScreen": "on", "Host": "127.0.0.1", "Port": "2300",
        "SSLVerify": "true", "SSLPin": "", "Host_Extended": "true", "UserId": "", "Password": "",
        "GatewayIP": "", "GatewayPort": "24", "TrmType": "IBM-3278-2-E", "LUName": "",
        "ScreenLayout": "", "KeyboardLayout": "{62873FD1-7B2C-4406-9EBA-6BE3B411081C}",
        "EmulationKind": "HTML", "autoDisplaySession": "0", "Socks_Version": "svNoSocks",
        "Socks_Host": "", "Socks_Port": "", "Socks_UserId": "", "Socks_Password": "",
        "ChTableOrigin": "codepage", "CodePage": "United States [CP037/2]",
    }
    for key, value in over.items():
        if value is None:
            fields.pop(key, None)
        else:
            fields[key] = value
    return fields


def modify(cnx_id, name, **over):
    return form(CNXID=cnx_id, CNXNAME=name, rqType="Modify", rqSaveAction="Modify", **over)


class EditCnxs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="editcnxs-", dir=WORK)
        builtin = os.path.join(cls.dir, "builtin.xml")
        with open(builtin, "w") as f:
            f.write(BUILTIN_FILE)
        saved = webapp_fixture.GLOBALS
        webapp_fixture.GLOBALS = saved.replace(
            " <ConnPrefs",
            f' <ConfigFile FileType="Connections" Url="{builtin}" Owner="System"/>\n <ConnPrefs')
        try:
            cls.app = App(23, extra_profiles=[
                dict(name="MVS1", kind="TN3270", id=MVS1_ID, port=2323, ext="true"),
                dict(name="DEL1", kind="TN3270", id=DEL1_ID, port=2324, ext="true")])
        finally:
            webapp_fixture.GLOBALS = saved
        cls.file = os.path.join(cls.app.server.home, "connections.xml")

    @classmethod
    def tearDownClass(cls):
        cls.app.close()

    # --- helpers

    def post(self, fields):
        """The answer of a store request: (message, navigate), None for an
        attribute the page does not carry."""
        status, _, body = self.app.post("/editcnxs", fields)
        self.assertEqual(status, 200, body[:400])
        text = body.decode("utf-8")
        attr = lambda name: (lambda m: html.unescape(m.group(1)) if m else None)(
            re.search(f' {name}="([^"]*)"', text))
        return attr("data-message"), attr("data-navigate")

    def stored(self):
        with open(self.file, "rb") as f:
            return f.read()

    def stored_in_clear(self):
        """The stored file with every sealed value left out: random cipher
        text may hold any short run of letters by chance."""
        return re.sub(rb"enc:v1:[A-Za-z0-9+/=]*", b"enc:v1:", self.stored())

    def profiles(self):
        root = ET.fromstring(self.stored())
        return {c.get("Name"): c for c in root.findall("Connection")}

    def page(self, query):
        # curl would read the braces of an Id as a pattern.
        status, _, body = self.app.get("/editcnxs" + query.replace("{", "%7B").replace("}", "%7D"))
        self.assertEqual(status, 200)
        return body.decode("utf-8")

    def save(self, fields, navigate="ListCnxs"):
        message, target = self.post(fields)
        self.assertEqual((message, target), (None, navigate))
        return self.profiles()

    # --- the tests, in name order (one server, one file)

    def test_1_shows(self):
        # Without CNXID: the template, as a new profile with the focus road.
        new = self.page("")
        self.assertIn('data-op="New"', new)
        self.assertIn('value="New Connection"', new)
        self.assertIn('name="rqSaveAction" value="Add"', new)
        self.assertRegex(new, r'<button type="button" id="btnRemove" class="remove" disabled')
        # A profile to edit: its fields, never its passwords, only that
        # they are stored; the remove button works.
        edit = self.page(f"?CNXID={MVS1_ID}&rqType=Edit")
        self.assertIn('value="MVS1"', edit)
        self.assertIn('value="2323"', edit)
        self.assertNotIn("display-secret", edit)
        self.assertNotIn("socks-secret", edit)
        self.assertIn('<script type="application/json" id="pwstate">{"display":true,"socks":true}',
                      edit)
        self.assertRegex(edit, r'id="btnRemove" class="remove">Remove')
        self.assertIn('name="rqSaveAction" value="Modify"', edit)
        # A copy is named "New ..." and saves as a copy; a view saves nothing.
        copy = self.page(f"?CNXID={MVS1_ID}&rqType=Copy")
        self.assertIn('value="New MVS1"', copy)
        self.assertIn('name="rqSaveAction" value="Copy"', copy)
        view = self.page(f"?CNXID={MVS1_ID}&rqType=View")
        self.assertRegex(view, r'id="btnSave" class="save" disabled')
        # An Id that is not there: the page without tabs.
        gone = self.page(f"?CNXID={UNKNOWN_ID}&rqType=Edit")
        self.assertIn(GONE, gone)
        self.assertNotIn("data-tab", gone)
        self.assertNotIn("<#", gone)
        # The session's document is not changed by showing.
        self.assertNotIn(b"Response", self.stored())

    def test_2_refusals(self):
        before = self.stored()
        digest = hashlib.sha256(before).hexdigest()
        long_name = "N" * 65
        cases = [
            # (what, fields, message, navigate)
            ("slash in the name", form(CNXNAME="A/B"),
             "The name contains invalid characters. The invalid character detected is /", None),
            ("leading blank duplicate", form(CNXNAME=" MVS1"),
             'A profile named " MVS1" already exists.', None),
            ("duplicate in other case", form(CNXNAME="mvs1"),
             'A profile named "mvs1" already exists.', None),
            ("copy under the source's name", form(CNXNAME="MVS1", CNXID=MVS1_ID, rqType="Copy"),
             'A profile named "MVS1" already exists.', None),
            ("rename onto another", modify(MVS1_ID, "SIM"), 'A profile named "SIM" already exists.',
             None),
            ("lower-case modify is a new profile", form(CNXNAME="MVS1", CNXID=MVS1_ID,
                                                         rqType="modify"),
             'A profile named "MVS1" already exists.', None),
            ("empty name", form(CNXNAME=""), "The name is empty.", None),
            ("blank name", form(CNXNAME="   "), "The name is empty.", None),
            ("lower-case delete is a new profile", {"CNXID": MVS1_ID, "rqType": "delete"},
             "The name is empty.", None),
            ("long name", form(CNXNAME=long_name), "The name is too long (at most 64 characters).",
             None),
            ("port 70000", form(Port="70000"),
             CORRECT + "-The port number must be between 1 and 65535", None),
            ("port 0", form(Port="0"), CORRECT + "-The port number must be between 1 and 65535",
             None),
            ("port not a number", form(Port="2x"), CORRECT + "-The port number must be numeric",
             None),
            ("port -1", form(Port="-1"), CORRECT + "-The port number must be numeric", None),
            ("port with a slash", form(Port="2/3"),
             CORRECT + "-The port number contains invalid characters. "
             "The invalid character detected is /", None),
            ("host with a number sign", form(Host="a#b"),
             CORRECT + "-The host name contains invalid characters. "
             "The invalid character detected is #", None),
            ("host too long", form(Host="h" * 256),
             CORRECT + "-The Host address is too long (at most 255 bytes)", None),
            ("device name with a tab", form(LUName="LU\t1"),
             CORRECT + "-The Device Name contains a control character", None),
            ("sign-on user", form(UserId="QSEC#"),
             CORRECT + "-The UserID contains invalid characters. "
             "The invalid character detected is #", None),
            ("printer device", form(typPrinter="on", PrinterLU="P#1"),
             CORRECT + "-The Printer Device Name contains invalid characters. "
             "The invalid character detected is #", None),
            ("socks port 0 and host port 0", form(Port="0", Socks_Version="svSocks5",
                                                  Socks_Host="proxy", Socks_Port="0"),
             CORRECT + "-The port number must be between 1 and 65535"
             "\n-The socks port number must be between 1 and 65535", None),
            ("socks port not a number", form(Socks_Version="svSocks4", Socks_Host="proxy",
                                             Socks_Port="x"),
             CORRECT + "-The socks port number must be numeric", None),
            ("socks host", form(Socks_Version="svSocks4A", Socks_Host="p#", Socks_Port="1080"),
             CORRECT + "-The Socks Host Name contains invalid characters. "
             "The invalid character detected is #", None),
            ("gateway port", form(GatewayIP="10.0.0.1", GatewayPort="70000"),
             CORRECT + "-The gateway port number must be between 1 and 65535", None),
            ("kind", form(Kind="TN9999"), CORRECT + "-The Host type is not one of the offered values",
             None),
            ("5250 model on 3270", form(TrmType="IBM-3179-2"),
             CORRECT + "-The Terminal model is not one of the offered values", None),
            ("emulation", form(EmulationKind="ActiveX"),
             CORRECT + "-The Emulation is not one of the offered values", None),
            ("socks version", form(Socks_Version="svSocks6", Socks_Host="proxy", Socks_Port="1080"),
             CORRECT + "-The Socks version is not one of the offered values", None),
            ("socks authentication", form(Socks_Authentication="saKerberos"),
             CORRECT + "-The Authentication by User Name and Password is not one of the offered "
             "values", None),
            ("code page", form(CodePage="Mars [CP1]"),
             CORRECT + "-The Code page is not one of the offered values", None),
            ("table file", form(ChTableOrigin="external", CharTableName="../../globals.xml"),
             CORRECT + "-The Character table file is not one of the offered values", None),
            ("certificate pin", form(SSLPin="ABCD"),
             CORRECT + "-The certificate fingerprint must be 64 hexadecimal digits", None),
            ("sealed display password", form(Kind="TN5250", TrmType="IBM-3179-2",
                                             Password="enc:v1:AAAA"),
             "The password cannot begin with enc:", None),
            ("sealed socks password", form(Socks_Password="enc:"),
             "The password cannot begin with enc:", None),
            ("socks user", form(Socks_UserId="u#1"),
             "The Socks UserID contains invalid characters. The invalid character detected is #",
             None),
            ("socks password", form(Socks_Password="p w#"),
             "The Socks Password contains invalid characters. The invalid character detected is #",
             None),
            ("modify of an unknown Id", modify(UNKNOWN_ID, "GHOST"), GONE, "ListCnxs"),
            ("delete of an unknown Id", {"CNXID": UNKNOWN_ID, "rqType": "Delete"}, GONE, "ListCnxs"),
            ("delete of a built-in", {"CNXID": BUILTIN_ID, "rqType": "Delete"}, NOT_CHANGEABLE, None),
            ("modify of a built-in", modify(BUILTIN_ID, "BUILTIN"), NOT_CHANGEABLE, None),
        ]
        for what, fields, message, navigate in cases:
            with self.subTest(what):
                self.assertEqual(self.post(fields), (message, navigate))
                self.assertEqual(hashlib.sha256(self.stored()).hexdigest(), digest)
        # Nothing of it reached the session's document either: MVS1 and the
        # built-in profile are still shown as they were.
        self.assertIn('value="2323"', self.page(f"?CNXID={MVS1_ID}&rqType=Edit"))
        self.assertIn('value="BUILTIN"', self.page(f"?CNXID={BUILTIN_ID}&rqType=View"))

    def test_3_new_change_copy_delete(self):
        # A new profile: a new Id, the posted fields, nothing of the template.
        names = self.save(form(CNXNAME=" NEW ", Port="2300", LUName="LU01"))
        self.assertNotIn(" NEW ", names)
        new = names["NEW"]
        self.assertRegex(new.get("Id"), GUID)
        self.assertNotEqual(new.get("Id"), TEMPLATE_ID)
        self.assertEqual((new.get("Owner"), new.get("Url"), new.get("Types")), (None, None, "Screen"))
        self.assertEqual(new.find("Host").get("Port"), "2300")
        self.assertEqual(new.find("Host").get("GatewayPort"), "24")
        self.assertIsNone(new.find("Host").get("SSLVerify"))
        terminal = new.find("DisplayTerminal")
        self.assertEqual((terminal.get("Type"), terminal.get("LUName"), terminal.get("Extended"),
                          terminal.get("Resolution")), ("IBM-3278-2-E", "LU01", "false", ""))
        self.assertIsNone(new.find("PrinterTerminal"))
        socks = new.find("Socks")
        self.assertEqual((socks.get("Port"), socks.get("Authentication")), ("0", "saNoAuthentication"))
        self.assertEqual(new.find("ConnPrefs").get("EmulationKind"), "HTML")
        self.assertEqual(new.find("CharacterTable").get("Name"), "")
        new_id = new.get("Id")

        # A change that only changes the letter case of the name is no
        # duplicate; the Id stays and the profile moves to the end.
        self.save(modify(new_id, "new", Port="2301"))
        root = ET.fromstring(self.stored())
        last = root.findall("Connection")[-1]
        self.assertEqual((last.get("Name"), last.get("Id")), ("new", new_id))
        self.assertEqual(last.find("Host").get("Port"), "2301")

        # TLS: verification off is written, a pin is kept upper case
        # without colons; a gateway keeps its port; SOCKS with its port.
        names = self.save(modify(new_id, "new", SSL="on", Port="992", SSLVerify=None,
                                 SSLPin=PIN.lower(), GatewayIP="gw", GatewayPort="2424",
                                 Socks_Version="svSocks5", Socks_Host="proxy",
                                 Socks_Port="1080", Socks_Authentication="saUsernamePassword",
                                 Socks_UserId="me"))
        host = names["new"].find("Host")
        self.assertEqual((host.get("SSL"), host.get("SSLVerify"), host.get("SSLPin")),
                         ("true", "false", PIN.replace(":", "")))
        self.assertEqual((host.get("GatewayIP"), host.get("GatewayPort")), ("gw", "2424"))
        socks = names["new"].find("Socks")
        self.assertEqual((socks.get("Version"), socks.get("Port"), socks.get("UserId"),
                          socks.get("Authentication")), ("svSocks5", "1080", "me",
                                                         "saUsernamePassword"))

        # Printer only: no display part, the printer part as posted, and the
        # preferences that go with it.
        names = self.save(modify(new_id, "new", typScreen=None, typPrinter="on", PrinterLU="PRT1",
                                 Asociated="true", autoPrinterSession="1", PrinterLayout="{P}"))
        prn = names["new"]
        self.assertEqual(prn.get("Types"), "Printer")
        self.assertIsNone(prn.find("DisplayTerminal"))
        self.assertEqual((prn.find("PrinterTerminal").get("LUName"),
                          prn.find("PrinterTerminal").get("TNAssociated")), ("PRT1", "true"))
        self.assertIsNotNone(prn.find("PrinterTerminal/MessageQueue"))
        prefs = prn.find("ConnPrefs")
        self.assertEqual((prefs.get("AutoDisplaySessions"), prefs.get("AutoPrinterSession"),
                          prefs.get("PrinterLayout"), prefs.get("EmulationKind")),
                         ("0", "1", "{P}", None))
        # Neither type: Types is empty and neither part is written.
        names = self.save(modify(new_id, "new", typScreen=None))
        self.assertEqual(names["new"].get("Types"), "")
        self.assertIsNone(names["new"].find("DisplayTerminal"))
        self.assertIsNone(names["new"].find("PrinterTerminal"))

        # A copy: a new Id, the source unchanged, the source's sealed SOCKS
        # password kept (MVS1's passwords were sealed by the first save).
        source = ET.tostring(self.profiles()["MVS1"])
        sealed = self.profiles()["MVS1"].find("Socks").get("Password")
        self.assertTrue(sealed.startswith("enc:v1:"), sealed)
        names = self.save(form(CNXNAME="New MVS1", CNXID=MVS1_ID, rqType="Copy", Port="2323"))
        copy = names["New MVS1"]
        self.assertRegex(copy.get("Id"), GUID)
        self.assertNotEqual(copy.get("Id"), MVS1_ID)
        self.assertEqual(copy.find("Socks").get("Password"), sealed)
        # The sign-on fields belong to extended TN5250 profiles only.
        self.assertEqual(copy.find("DisplayTerminal").get("Password"), "")
        self.assertEqual(ET.tostring(names["MVS1"]), source)

        # Delete: gone from the file, the list is shown again.
        names = self.save({"CNXID": DEL1_ID, "rqType": "Delete"})
        self.assertNotIn("DEL1", names)
        self.assertIn("MVS1", names)
        # Every profile written here has the stored form.
        if shutil.which("xmllint"):
            out = subprocess.run(["xmllint", "--noout", "--schema", SCHEMA, self.file],
                                 capture_output=True, text=True)
            self.assertEqual(out.returncode, 0, out.stderr)

    def test_4_passwords(self):
        as1 = dict(Kind="TN5250", TrmType="IBM-3179-2", Host_Extended="true", UserId="QSECOFR",
                   KeyboardLayout="{9AF20003-C264-4A6B-AD8E-124FC2BA5D35}")
        names = self.save(form(CNXNAME="AS1", Password="Pw1", Socks_Password="Sx1", **as1))
        self.assertNotIn(b"Pw1", self.stored_in_clear())
        self.assertNotIn(b"Sx1", self.stored_in_clear())
        terminal = names["AS1"].find("DisplayTerminal")
        self.assertEqual(terminal.get("UserId"), "QSECOFR")
        sealed = terminal.get("Password")
        socks = names["AS1"].find("Socks").get("Password")
        self.assertTrue(sealed.startswith("enc:v1:") and socks.startswith("enc:v1:"))
        as1_id = names["AS1"].get("Id")
        edit = self.page(f"?CNXID={as1_id}&rqType=Edit")
        self.assertNotIn("Pw1", edit)
        self.assertNotIn(sealed, edit)

        # A change of the port only keeps both sealed values byte for byte.
        self.save(modify(as1_id, "AS1", Port="2400", **as1))
        raw = self.stored().decode("utf-8")
        self.assertIn(f'Password="{sealed}"', raw)
        self.assertIn(f'Password="{socks}"', raw)
        self.assertEqual(self.profiles()["AS1"].find("Host").get("Port"), "2400")

        # Each box clears only its own password.
        names = self.save(modify(as1_id, "AS1", ClearPassword="true", **as1))
        self.assertEqual(names["AS1"].find("DisplayTerminal").get("Password"), "")
        self.assertEqual(names["AS1"].find("Socks").get("Password"), socks)
        names = self.save(modify(as1_id, "AS1", ClearSocksPassword="true", Password="Pw2", **as1))
        self.assertTrue(names["AS1"].find("DisplayTerminal").get("Password").startswith("enc:v1:"))
        self.assertEqual(names["AS1"].find("Socks").get("Password"), "")

        # Not extended, or TN3270: the sign-on fields are written empty and
        # the stored password does not come back.
        names = self.save(modify(as1_id, "AS1", **dict(as1, Host_Extended=None, UserId="QSECOFR",
                                                        Password="Pw3")))
        terminal = names["AS1"].find("DisplayTerminal")
        self.assertEqual((terminal.get("UserId"), terminal.get("Password")), ("", ""))
        self.assertNotIn(b"Pw3", self.stored_in_clear())

    def test_5_changed_elsewhere(self):
        # Two editors show MVS1; the first one saves. The second one's save
        # is refused, and its list shows the first one's change.
        shown = self.page(f"?CNXID={MVS1_ID}&rqType=Edit")
        version = re.search(r'name="CnxVersion" value="([0-9a-f]{16})"', shown).group(1)
        self.save(modify(MVS1_ID, "MVS1", Port="2399", CnxVersion=version))
        first = self.stored()
        for what, fields in [("change", modify(MVS1_ID, "MVS1", Port="2500", CnxVersion=version)),
                             ("remove", {"CNXID": MVS1_ID, "rqType": "Delete",
                                         "CnxVersion": version})]:
            with self.subTest(what):
                message, navigate = self.post(fields)
                self.assertIn("changed in another window or session", message)
                self.assertEqual(navigate, "ListCnxs")
                self.assertEqual(self.stored(), first)
        self.assertIn('value="2399"', self.page(f"?CNXID={MVS1_ID}&rqType=Edit"))
        # A copy from that page is a new profile: it is saved, and the log
        # says so instead of a refusal.
        log = os.path.join(self.app.server.log_dir, "zebsrv.log")
        with open(log) as f:
            seen = len(f.read())
        copied = self.save(form(CNXID=MVS1_ID, CNXNAME="MVS1 copy", rqType="Copy",
                                rqSaveAction="Copy", CnxVersion=version))
        with open(log) as f:
            added = f.read()[seen:]
        self.assertNotIn("was not saved", added)
        self.assertIn('"MVS1 copy" was saved', added)
        self.assertIn("changed in another window or session", added)
        self.save({"CNXID": copied["MVS1 copy"].get("Id"), "rqType": "Delete"})

    def test_6_character_tables(self):
        # The tables folder's *.ebc files are offered; a link or another file
        # is not. A stored table whose file went is shown as missing and may
        # be saved again, but no other name is taken.
        tables = os.path.join(self.app.server.env["XDG_DATA_HOME"], "zebsrv", "tables")
        os.makedirs(tables, exist_ok=True)
        for name in ("us.ebc", "notes.txt"):
            with open(os.path.join(tables, name), "w") as f:
                f.write("[Ebcdic-To-Ascii]\n")
        os.symlink(os.path.join(tables, "us.ebc"), os.path.join(tables, "link.ebc"))
        new = self.page("")
        self.assertIn('<option value="us.ebc">us.ebc</option>', new)
        self.assertNotIn("link.ebc", new)
        self.assertNotIn("notes.txt", new)
        self.assertIn('value="Active" checked', new)  # the template's emulation
        external = dict(ChTableOrigin="external", CharTableName="us.ebc")
        names = self.save(form(CNXNAME="TBL", **external))
        table = names["TBL"].find("CharacterTable")
        self.assertEqual((table.get("UseExternalFile"), table.get("Name")), ("true", "us.ebc"))
        tbl_id = names["TBL"].get("Id")
        os.remove(os.path.join(tables, "link.ebc"))
        os.remove(os.path.join(tables, "us.ebc"))
        edit = self.page(f"?CNXID={tbl_id}&rqType=Edit")
        self.assertIn('<option value="us.ebc" selected>us.ebc (missing)</option>', edit)
        self.save(modify(tbl_id, "TBL", Port="2302", **external))
        digest = hashlib.sha256(self.stored()).hexdigest()
        self.assertEqual(self.post(modify(tbl_id, "TBL", ChTableOrigin="external", CharTableName="fr.ebc")),
                         (CORRECT + "-The Character table file is not one of the offered values", None))
        self.assertEqual(hashlib.sha256(self.stored()).hexdigest(), digest)

class FirstSave(unittest.TestCase):
    """The first profile of an empty list leads to the start page, where it
    can be opened; later saves go back to the list."""

    @classmethod
    def setUpClass(cls):
        cls.app = App(23)

    @classmethod
    def tearDownClass(cls):
        cls.app.close()

    def test_targets(self):
        answers = [EditCnxs.post(self, {"CNXID": i, "rqType": "Delete"}) for i in (SIM_ID, SIME_ID)]
        answers.append(EditCnxs.post(self, form(CNXNAME="FIRST")))
        answers.append(EditCnxs.post(self, form(CNXNAME="SECOND")))
        self.assertEqual(answers, [(None, "ListCnxs"), (None, "ListCnxs"), (None, "startcnxs"),
                                   (None, "ListCnxs")])
        with open(os.path.join(self.app.server.home, "connections.xml"), "rb") as f:
            root = ET.fromstring(f.read())
        self.assertEqual([c.get("Name") for c in root.findall("Connection")], ["FIRST", "SECOND"])

if __name__ == "__main__":
    unittest.main()
