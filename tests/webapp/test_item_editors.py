"""The item editor routes (editscrs, editkeyb, editprnt): the page a GET
shows, and the store rules of a POST, checked on the answer the hidden frame
gets and on the user's file on disk.

The store tables post the fields each editor's page posts (the keyboard
map as its "KeyMap" state, the printer layout's form fields, the screen
style's form fields) and check what the routine does around the editor:
the Id and Owner a change keeps, the end of the list it moves to, the new
Id and Owner of a copy, the name rules, the types that add nothing, and a
refused or failed save that leaves the file's bytes as they were."""
import copy
import hashlib
import html
import json
import os
import re
import subprocess
import unittest
import urllib.parse
import xml.etree.ElementTree as ET

from webapp_fixture import App, editor_state, frame_answer
from test_lists import folder_key, parse

SCHEMAS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "config", "schema")
MAP3270 = "{62873FD1-7B2C-4406-9EBA-6BE3B411081C}"
CLASSIC = "{CC3A666D-F63D-451E-86C1-1256E0F5FEA8}"
GUID = re.compile(r"^\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}$", re.I)

K_MINE = "{C0000000-0000-0000-0000-000000000001}"
K_OTHER = "{C0000000-0000-0000-0000-000000000002}"
K_LAST = "{C0000000-0000-0000-0000-000000000003}"

KEYBOARDS = """<?xml version="1.0" encoding="UTF-8"?>
<KeyboardMaps>
 <KeyboardMap Name="Mine 3270" Kind="TN3270" Id="{mine}">
  <KeyMap><HostKey FunctionName="PF1" AidKey="PF1"/>
   <MappedKeys LShift="False" RShift="False" LControl="False" RControl="False" LMenu="False" RMenu="False" NumLock="False" ScanCode="59"/></KeyMap>
 </KeyboardMap>
 <KeyboardMap Name="Other 3270" Kind="TN3270" Id="{other}"/>
 <KeyboardMap Name="Last 5250" Kind="TN5250" Id="{last}"/>
</KeyboardMaps>
""".format(mine=K_MINE, other=K_OTHER, last=K_LAST)

P_WIDE = "{D0000000-0000-0000-0000-000000000001}"
PRINTERS = """<?xml version="1.0" encoding="UTF-8"?>
<PrinterLayouts>
 <PrinterLayout Name="Wide" Id="{wide}" Orientation="poLandscape" Printer="" Lines="66" Columns="132" Space="1">
  <Font Name="DejaVu Sans Mono" Size="10"/><Margins Left="0" Right="0" Top="0" Bottom="0"/>
 </PrinterLayout>
 <PrinterLayout Name="Narrow" Id="{{D0000000-0000-0000-0000-000000000002}}" Orientation="poPortrait" Printer="" Lines="60" Columns="80" Space="0"/>
</PrinterLayouts>
""".format(wide=P_WIDE)

S_MINE = "{B0000000-0000-0000-0000-000000000001}"
SCREENS = """<?xml version="1.0" encoding="UTF-8"?>
<ScreenLayouts>
 <ScreenLayout Name="Mine" Id="{mine}">
  <General><Font Name="Mono" Auto="True" Size="12" ChSpacing="2"/></General>
 </ScreenLayout>
 <ScreenLayout Name="Second" Id="{{B0000000-0000-0000-0000-000000000002}}"/>
</ScreenLayouts>
""".format(mine=S_MINE)

NOT_MINE = "Built-in and shared items cannot be changed. Duplicate it to make your own."


def sha(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


RELOADED = ("This list was changed in another window or session and has been reloaded; your "
            "change was not saved.")


def page_post(app, page, query):
    """The fields an editor page posts on Save, as the page was shown: its
    name and hidden fields (rqType taken from rqSaveAction) and the
    editor's own fields as they were filled."""
    status, _, body = app.get(f"/{page}?{urllib.parse.urlencode(query)}")
    assert status == 200, status
    fields = {}
    for m in re.finditer(r'<input type="(?:hidden|text)"[^>]*>', body.decode("utf-8")):
        attrs = dict(re.findall(r' (name|value)="([^"]*)"', m.group(0)))
        if "name" in attrs:
            fields[attrs["name"]] = html.unescape(attrs.get("value", ""))
    fields["rqType"] = fields["rqSaveAction"]
    state = editor_state(body)
    if "form" in state:
        for name, value in state["form"].items():
            if value is True:
                fields[name] = "on"
            elif value is not False:
                fields[name] = str(value)
    else:
        fields["KeyMap"] = json.dumps(state)
    return fields


def keymap(kind, *functions):
    """A keyboard editor state: functions are (name, aid, [[bits, sc], ...])."""
    return json.dumps({"kind": kind, "name": "", "functions": [
        {"name": n, "aid": a, "maps": m} for n, a, m in functions]})


class ItemEditors(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = App(23)
        try:
            cls.user = os.path.join(cls.app.server.env["XDG_DATA_HOME"], "zebsrv", "config",
                                    folder_key())
            os.makedirs(cls.user, mode=0o700, exist_ok=True)
        except BaseException:
            cls.app.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.app.close()

    def setUp(self):
        # Each case starts from the files as written here, in a new browser
        # session that reads them.
        for name, content in (("keyboards.xml", KEYBOARDS), ("printers.xml", PRINTERS),
                              ("screens.xml", SCREENS)):
            path = os.path.join(self.user, name)
            if os.path.exists(path):
                os.chmod(path, 0o600)
            with open(path, "w") as f:
                f.write(content)
        self.app.cookies.pop("zeb_sid", None)
        for page in ("listkeyb", "listprnt", "listscrs"):
            status, _, _ = self.app.get("/" + page)
            self.assertEqual(status, 200)

    def path(self, name):
        return os.path.join(self.user, name)

    def items(self, name, tag):
        """The items of a file on disk, in order: (attributes, child tags)."""
        root = ET.parse(self.path(name)).getroot()
        return [(dict(e.attrib), [c.tag for c in e]) for e in root.findall(tag)]

    def row(self, page, item_id):
        status, _, body = self.app.get("/" + page)
        self.assertEqual(status, 200)
        rows = [r for r in parse(body).rows if r["id"] == item_id]
        self.assertEqual(len(rows), 1, item_id)
        return rows[0]

    def assertSchema(self, name, schema):
        run = subprocess.run(["xmllint", "--noout", "--schema", os.path.join(SCHEMAS, schema),
                              self.path(name)], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)

    def store(self, page, fields):
        status, _, body = self.app.post("/" + page, fields)
        self.assertEqual(status, 200, body[:300])
        return frame_answer(body)

    def store_case(self, page, name, fields, expected, stored):
        """Posts fields to an editor page and checks its answer: expected
        (message, navigate), or for a message of "*" any message and no
        move. With stored "same" the file keeps its bytes and the case ends:
        False; else True, for the caller to check what was stored."""
        before = sha(self.path(name))
        message, navigate = self.store(page, fields)
        if expected[0] == "*":
            self.assertTrue(message, "a refusal shows a message")
            self.assertIsNone(navigate)
        else:
            self.assertEqual((message, navigate), expected)
        if stored == "same":
            self.assertEqual(sha(self.path(name)), before)
            return False
        return True

    def assertOwnRow(self, page, item_id):
        """The list shows the item as the user's own: edit and remove on."""
        row = self.row(page, item_id)
        self.assertFalse(row["acts"]["edit"]["off"] or row["acts"]["remove"]["off"])
        return row

    # ------------------------------------------------------------ keyboards

    def test_keyboard_store_rules(self):
        pf5 = keymap("TN3270", ("PF5", "PF5", [[16, 37]]), ("Clear", "Clear", [[0, 69]]))
        base = {"KBDIDORI": K_MINE, "KBDID": K_MINE, "Kind": "TN3270", "KeyMap": pf5}
        saved = (None, "listkeyb")
        # rqType, fields over base, the answer, then what the file holds:
        # "same" (bytes unchanged), or (Id or "new", Name, Owner) of the last item.
        cases = [
            ("Modify", {"KBDNAME": "Mine 3270"}, saved, (K_MINE, "Mine 3270", None)),
            ("modify", {"KBDNAME": "  MINE 3270 "}, saved, (K_MINE, "MINE 3270", None)),
            ("Modify", {"KBDNAME": "Renamed"}, saved, (K_MINE, "Renamed", None)),
            ("Modify", {"KBDNAME": "other 3270"}, ('A profile named "other 3270" already exists.', None),
             "same"),
            ("Modify", {"KBDNAME": "a<b"},
             ("The name contains invalid characters. The invalid character detected is <", None), "same"),
            ("Modify", {"KBDNAME": "   "}, ("The name is empty.", None), "same"),
            ("Modify", {"KBDNAME": "Built in", "KBDID": MAP3270, "KBDIDORI": MAP3270},
             (NOT_MINE, None), "same"),
            ("Copy", {"KBDNAME": "New Halvern 3270", "KBDID": MAP3270, "KBDIDORI": MAP3270}, saved,
             ("new", "New Halvern 3270", "User")),
            ("Copy", {"KBDNAME": "mine 3270"}, ('A profile named "mine 3270" already exists.', None),
             "same"),
            ("Copy", {"KBDNAME": "Halvern 3270"}, ('A profile named "Halvern 3270" already exists.', None),
             "same"),
            # The editor's own refusals: nothing is stored.
            ("Modify", {"KBDNAME": "Mine 3270", "KeyMap": "{not json"}, ("*", None), "same"),
            ("Modify", {"KBDNAME": "Mine 3270", "Kind": "VT100"}, ("*", None), "same"),
        ]
        for rq, fields, expected, stored in cases:
            with self.subTest(rq=rq, fields=fields):
                self.setUp()
                path = self.path("keyboards.xml")
                others = [a for a, _ in self.items("keyboards.xml", "KeyboardMap")
                          if a["Id"] != K_MINE]
                if not self.store_case("editkeyb", "keyboards.xml", dict(base, rqType=rq, **fields),
                                       expected, stored):
                    continue
                items = self.items("keyboards.xml", "KeyboardMap")
                last, children = items[-1]
                want_id, want_name, _ = stored
                if want_id == "new":
                    self.assertRegex(last["Id"], GUID)
                    self.assertNotIn(last["Id"], (K_MINE, K_OTHER, K_LAST, MAP3270))
                    # The copy is the user's: its source stays as it was.
                    self.assertEqual(len(items), 4)
                else:
                    self.assertEqual(last["Id"], want_id, "a change keeps the Id")
                    self.assertEqual(len(items), 3, "the changed item replaces the old one")
                    # The others keep their order; the change moved to the end.
                    self.assertEqual([a for a, _ in items[:-1]], others)
                self.assertEqual(last["Name"], want_name)
                self.assertEqual(last["Kind"], "TN3270")
                self.assertEqual(list(last)[:3], ["Id", "Kind", "Name"], "attribute order")
                self.assertEqual(children, ["KeyMap", "KeyMap"], "the posted functions")
                root = ET.parse(path).getroot()
                names = [k.find("HostKey").get("FunctionName") for k in root.findall("KeyboardMap")[-1]]
                self.assertEqual(names, ["PF5", "Clear"], "the posted order")
                mapped = root.findall("KeyboardMap")[-1].find("KeyMap/MappedKeys")
                self.assertEqual((mapped.get("LMenu"), mapped.get("ScanCode")), ("True", "37"))
                self.assertSchema("keyboards.xml", "keyboardmaps.xsd")
                # The session holds the item as stored, the user's own (its
                # edit and remove actions are on).
                self.assertEqual(self.assertOwnRow("listkeyb", last["Id"])["name"], want_name)

    # ------------------------------------------------------------ screens

    def state(self, page, query):
        status, _, body = self.app.get(f"/{page}?{urllib.parse.urlencode(query)}")
        self.assertEqual(status, 200)
        state = editor_state(body)
        self.assertIsNotNone(state, f"{page} {query}")
        return state

    def screen_fields(self, layout_id):
        """The fields the screen style page posts for the layout as shown."""
        form = self.state("editscrs", {"rqType": "Edit", "SCRID": layout_id})["form"]
        fields = {}
        for name, value in form.items():
            if value is True:
                fields[name] = "on"
            elif value is not False:
                fields[name] = str(value)
        return fields

    def test_screen_store_rules(self):
        classic = self.screen_fields(CLASSIC)
        mine = dict(self.screen_fields(S_MINE), colP="255", chkPstyle="on")
        cases = [
            # rqType, fields, the answer, the last item's (Id or "new", Name), or "same"
            ("Copy", dict(classic, SCRNAME="New Classic", SCRID=CLASSIC, SCRIDORI=CLASSIC),
             (None, "listscrs"), ("new", "New Classic")),
            ("Modify", dict(classic, SCRNAME="Classic", SCRID=CLASSIC, SCRIDORI=CLASSIC),
             (NOT_MINE, None), "same"),
            ("Modify", dict(mine, SCRNAME="mine", SCRID=S_MINE, SCRIDORI=S_MINE),
             (None, "listscrs"), (S_MINE, "mine")),
            ("Modify", dict(mine, SCRNAME="second", SCRID=S_MINE, SCRIDORI=S_MINE),
             ('A profile named "second" already exists.', None), "same"),
            ("Add", dict(mine, SCRNAME="Fresh", SCRID=""), (None, "listscrs"), "items"),
            ("Modify", dict(mine, SCRNAME="mine", SCRID=S_MINE, SCRIDORI=S_MINE, colP="red"),
             ("*", None), "same"),
        ]
        for rq, fields, expected, stored in cases:
            with self.subTest(rq=rq, name=fields["SCRNAME"]):
                self.setUp()
                items_before = self.items("screens.xml", "ScreenLayout")
                if not self.store_case("editscrs", "screens.xml", dict(fields, rqType=rq), expected,
                                       stored):
                    continue
                items = self.items("screens.xml", "ScreenLayout")
                if stored == "items":
                    self.assertEqual(items, items_before)
                    continue
                last, children = items[-1]
                if stored[0] == "new":
                    self.assertRegex(last["Id"], GUID)
                    self.assertEqual(len(items), len(items_before) + 1)
                else:
                    self.assertEqual(last["Id"], stored[0])
                    self.assertEqual(len(items), len(items_before))
                    self.assertEqual([a["Id"] for a, _ in items[:-1]],
                                     [a["Id"] for a, _ in items_before if a["Id"] != stored[0]])
                self.assertEqual(last["Name"], stored[1])
                self.assertEqual(list(last)[:2], ["Name", "Id"], "attribute order")
                self.assertIn("FieldMapping", children)
                self.assertSchema("screens.xml", "screenlayouts.xsd")
                self.assertOwnRow("listscrs", last["Id"])
                # The page shows the item as stored.
                shown = self.state("editscrs", {"rqType": "Edit", "SCRID": last["Id"]})["form"]
                want = classic if stored[0] == "new" else mine
                self.assertEqual((shown["colP"], shown["chkPstyle"]),
                                 (int(want["colP"]), "chkPstyle" in want))

    # ------------------------------------------------------------ printers

    def test_printer_store_rules(self):
        form = {"cbPrinter": "", "Orientation": "poPortrait", "eLines": "0", "eCols": "0",
                "eLineSpacing": "3", "eMLeft": "1.5", "eMRight": "0", "eMTop": "0",
                "eMBottom": "0", "cbFont": "DejaVu Sans Mono", "cbCharSet": "", "cbFontSize": "10"}
        saved = (None, "listprnt")
        # rqType, fields over the form, the answer, then the last item's
        # (Id or "new", Name), or "same" for the file's bytes unchanged.
        cases = [
            ("Add", {"PRNNAME": " Fresh "}, saved, ("new", "Fresh")),
            ("Something", {"PRNNAME": "Fresh"}, saved, ("new", "Fresh")),
            ("Add", {"PRNNAME": " Wide"}, ('A profile named " Wide" already exists.', None), "same"),
            # A new layout's name is taken only when it is exactly the same.
            ("Add", {"PRNNAME": "WIDE"}, saved, ("new", "WIDE")),
            ("Copy", {"PRNNAME": "WIDE"}, ('A profile named "WIDE" already exists.', None), "same"),
            ("Copy", {"PRNNAME": "Wide copy", "PRNID": P_WIDE}, saved, ("new", "Wide copy")),
            ("Modify", {"PRNNAME": "wide", "PRNID": P_WIDE, "PRNIDORI": P_WIDE}, saved, (P_WIDE, "wide")),
            ("Modify", {"PRNNAME": "Narrow", "PRNID": P_WIDE, "PRNIDORI": P_WIDE},
             ('A profile named "Narrow" already exists.', None), "same"),
            ("Add", {"PRNNAME": "Bad", "eLines": "x"}, ("*", None), "same"),
            ("Add", {"PRNNAME": "Bad;"}, saved, ("new", "Bad;")),
            ("Add", {"PRNNAME": "Bad/"},
             ("The name contains invalid characters. The invalid character detected is /", None), "same"),
        ]
        for rq, fields, expected, stored in cases:
            with self.subTest(rq=rq, fields=fields):
                self.setUp()
                path = self.path("printers.xml")
                count = len(self.items("printers.xml", "PrinterLayout"))
                if not self.store_case("editprnt", "printers.xml", dict(form, rqType=rq, **fields),
                                       expected, stored):
                    continue
                items = self.items("printers.xml", "PrinterLayout")
                last, children = items[-1]
                if stored[0] == "new":
                    self.assertRegex(last["Id"], GUID)
                    self.assertNotIn(last["Id"], [a["Id"] for a, _ in items[:-1]])
                    self.assertEqual(len(items), count + 1)
                else:
                    self.assertEqual(last["Id"], stored[0])
                    self.assertEqual(len(items), count)
                self.assertEqual(last["Name"], stored[1])
                self.assertEqual(list(last)[:7], ["Id", "Name", "Orientation", "Printer", "Lines",
                                                  "Columns", "Space"], "attribute order")
                self.assertEqual((last["Orientation"], last["Space"]), ("poPortrait", "3"))
                # The children in the order the editor writes them (its own
                # build of the same form).
                status, _, built = self.app.post("/prnmetrics.cgi", dict(form, build="1", **{
                    k: v for k, v in fields.items() if not k.startswith("PRN")}))
                self.assertEqual(status, 200)
                posted = ET.fromstring(json.loads(built)["xml"])
                self.assertEqual(children, [c.tag for c in posted])
                self.assertGreaterEqual(len(children), 2)
                root = ET.parse(path).getroot()
                self.assertEqual(root.findall("PrinterLayout")[-1].find("Margins").get("Left"), "1.5")
                self.assertSchema("printers.xml", "printerlayouts.xsd")
                self.assertOwnRow("listprnt", last["Id"])

    def test_printer_page_of_a_new_layout(self):
        """editprnt without an Id shows the built-in template as a new layout."""
        status, _, body = self.app.get("/editprnt")
        self.assertEqual(status, 200)
        text = body.decode("utf-8")
        self.assertNotIn("<#", text)
        self.assertRegex(text, r'name="rqSaveAction"[^>]*value="Add"')
        self.assertRegex(text, r'name="PRNNAME"[^>]*value="New Local Printer"')
        self.assertIsNotNone(editor_state(body))

    def test_types_that_add_nothing_and_unknown_ids(self):
        """Screen and keyboard: "Add" or an unknown type keeps the items; Delete
        of an unknown Id or of a built-in item stores nothing (as the lists
        expect). A change of an Id that names no item is refused (the item
        was removed since the page showed it), but for the default printer
        layout while the file holds none: that is stored under its Id. Once
        removed again, a page that showed it as stored is refused too."""
        km = keymap("TN5250", ("Enter", "Enter", [[0, 28]]))
        for rq in ("Add", "Whatever", "none"):
            with self.subTest(rq=rq):
                self.setUp()
                before = self.items("keyboards.xml", "KeyboardMap")
                message, navigate = self.store("editkeyb", {
                    "rqType": rq, "KBDNAME": "Fresh", "KBDID": "", "Kind": "TN5250", "KeyMap": km})
                self.assertEqual((message, navigate), (None, "listkeyb"))
                self.assertEqual(self.items("keyboards.xml", "KeyboardMap"), before)
        for gone in ("{C0000000-0000-0000-0000-0000000000FF}", "x\"y"):
            with self.subTest(gone=gone):
                self.setUp()
                self.store_case("editkeyb", "keyboards.xml", {
                    "rqType": "Modify", "KBDNAME": "Back again", "KBDID": gone, "KBDIDORI": gone,
                    "Kind": "TN5250", "KeyMap": km}, ("This keyboard map no longer exists.", "listkeyb"),
                    "same")
        self.setUp()
        builtin = "{D03F2478-0B4B-4A66-B20B-AEAAE2C6E2BE}"
        fields = page_post(self.app, "editprnt", {})
        fields.update(rqType="Modify", PRNID=builtin, PRNIDORI=builtin, PRNNAME="My default")
        self.assertEqual(self.store("editprnt", fields), (None, "listprnt"))
        last = self.items("printers.xml", "PrinterLayout")[-1][0]
        self.assertEqual((last["Id"], last["Name"]), (builtin, "My default"))
        shown = {"rqType": "Edit", "PRNID": builtin}
        stale = dict(page_post(self.app, "editprnt", shown), PRNNAME="Stale default")
        removed = dict(page_post(self.app, "editprnt", shown), rqType="Delete")
        self.assertEqual(self.store("editprnt", removed), (None, "listprnt"))
        self.store_case("editprnt", "printers.xml", stale,
                        ("This printer layout no longer exists.", "listprnt"), "same")

    def test_a_stale_page_changes_nothing(self):
        """Two pages show one item and the second one saves it renamed. The
        first one's Save and Remove are refused: the file keeps the rename,
        and a page shown after it saves again. The rename comes from the
        same browser session, or from another one after the first session
        read the file again on a list page."""
        # The page, its list, the file, the query that shows the item, the
        # name field, the item's Id, and fields the editor changes on Save
        # (the printer layout's page for a printer that fits fewer lines).
        cases = [
            ("editscrs", "listscrs", "screens.xml", {"SCRID": S_MINE}, "SCRNAME", S_MINE, {}),
            ("editkeyb", "listkeyb", "keyboards.xml", {"KBDID": K_MINE, "Kind": "TN3270"}, "KBDNAME",
             K_MINE, {}),
            ("editprnt", "listprnt", "printers.xml", {"PRNID": P_WIDE}, "PRNNAME", P_WIDE,
             {"eLines": "0", "eCols": "0"}),
        ]
        for (page, listed, name, query, name_key, item_id, fit), other_session in [
                (c, False) for c in cases] + [(cases[0], True)]:
            with self.subTest(page=page, other_session=other_session):
                self.setUp()
                shown = dict(rqType="Edit", **query)
                stale = dict(page_post(self.app, page, shown), **fit)
                renamer = self.app
                if other_session:
                    renamer = copy.copy(self.app)
                    renamer.cookies = {k: v for k, v in self.app.cookies.items() if k != "zeb_sid"}
                renamed = dict(page_post(renamer, page, shown), **fit, **{name_key: "RenamedByB"})
                status, _, body = renamer.post("/" + page, renamed)
                self.assertEqual(frame_answer(body), (None, listed))
                self.assertEqual(self.row(listed, item_id)["name"], "RenamedByB")
                after = sha(self.path(name))
                for what, fields in [("save", stale), ("remove", dict(stale, rqType="Delete"))]:
                    with self.subTest(what):
                        self.assertEqual(self.store(page, fields), (RELOADED, listed))
                        self.assertEqual(sha(self.path(name)), after)
                self.assertEqual(self.row(listed, item_id)["name"], "RenamedByB")
                fresh = dict(page_post(self.app, page, shown), **fit, **{name_key: "Again"})
                self.assertEqual(self.store(page, fresh), (None, listed))
                self.assertEqual(self.row(listed, item_id)["name"], "Again")

    def test_the_version_mark_follows_the_content(self):
        """Session B saves an item as it is; B's page of it and a second
        session's page (which read it back from the file) carry one mark.
        Then B's open editor saves after a second session changed another
        item of the file and B read the file again on the list page."""
        cases = [
            # the page, its list, the Id key, the item, another item of the
            # file, more of the query, the name field, the fields Save changes
            ("editscrs", "listscrs", "SCRID", S_MINE, "{B0000000-0000-0000-0000-000000000002}", {},
             "SCRNAME", {}),
            ("editkeyb", "listkeyb", "KBDID", K_MINE, K_OTHER, {"Kind": "TN3270"}, "KBDNAME", {}),
            ("editprnt", "listprnt", "PRNID", P_WIDE, "{D0000000-0000-0000-0000-000000000002}", {},
             "PRNNAME", {"eLines": "0", "eCols": "0"}),
        ]
        for page, listed, id_key, item_id, other_id, more, name_key, fit in cases:
            with self.subTest(page=page):
                self.setUp()
                b = self.app
                other = copy.copy(self.app)
                other.cookies = {k: v for k, v in self.app.cookies.items() if k != "zeb_sid"}
                shown = dict(rqType="Edit", **{id_key: item_id}, **more)
                self.assertEqual(self.store(page, dict(page_post(b, page, shown), **fit)),
                                 (None, listed))
                self.assertEqual(page_post(b, page, shown)["ItemVersion"],
                                 page_post(other, page, shown)["ItemVersion"])
                open_page = dict(page_post(b, page, shown), **fit, **{name_key: "Saved by B"})
                changed = dict(page_post(other, page, dict(rqType="Edit", **{id_key: other_id}, **more)), **fit,
                               **{name_key: "Changed by A"})
                status, _, body = other.post("/" + page, changed)
                self.assertEqual(frame_answer(body), (None, listed))
                self.assertEqual(self.row(listed, other_id)["name"], "Changed by A")
                self.assertEqual(self.store(page, open_page), (None, listed))
                self.assertEqual(self.row(listed, item_id)["name"], "Saved by B")

    def test_failed_save_leaves_file_and_session(self):
        """The store cannot write (its lock file is a folder): the answer says
        so, the file keeps its bytes and the session its document."""
        path = self.path("keyboards.xml")
        before = sha(path)
        lock = os.path.join(self.user, ".lock")
        if os.path.exists(lock):
            os.remove(lock)
        os.mkdir(lock)
        try:
            message, navigate = self.store("editkeyb", {
                "rqType": "Modify", "KBDNAME": "Renamed", "KBDID": K_MINE, "KBDIDORI": K_MINE,
                "Kind": "TN3270", "KeyMap": keymap("TN3270", ("PF1", "PF1", [[0, 59]]))})
        finally:
            os.rmdir(lock)
        self.assertTrue(message.startswith("Cannot write the file. Probably is a read only profile."
                                           "\nError Received: "), message)
        self.assertIsNone(navigate)
        self.assertEqual(sha(path), before)
        # The session's document is as it was: the list shows the old name.
        status, _, body = self.app.get("/listkeyb")
        self.assertIn(b"Mine 3270", body)
        self.assertNotIn(b"Renamed", body)

    def test_keyboard_page(self):
        """The page a GET shows: the item named by the Id, the name line of
        the operation, and the editor state block of the same map."""
        cases = [
            # rqType, Id, name field value, rqSaveAction, Save off, Remove off
            ("Edit", K_MINE, "Mine 3270", "Modify", False, False),
            ("View", MAP3270, "Halvern 3270", "Modify", True, True),
            ("Copy", MAP3270.lower(), "New Halvern 3270", "Copy", False, True),
        ]
        for rq, kid, name, action, save_off, remove_off in cases:
            with self.subTest(rq=rq):
                status, headers, body = self.app.get(
                    f"/editkeyb?rqType={rq}&KBDID={urllib.parse.quote(kid)}&Kind=TN3270")
                self.assertEqual(status, 200)
                text = body.decode("utf-8")
                self.assertNotIn("<#", text)
                self.assertIn(f'value="{html.escape(name)}"', text)
                self.assertRegex(text, r'name="rqSaveAction"[^>]*value="%s"' % action)
                self.assertEqual(bool(re.search(r'id="btnSave"[^>]*disabled', text)), save_off)
                self.assertEqual(bool(re.search(r'id="btnRemove"[^>]*disabled', text)), remove_off)
                state = editor_state(body)
                self.assertIsNotNone(state)
                self.assertEqual(state["kind"], "TN3270")
                self.assertTrue(state["functions"], "the map's functions")


if __name__ == "__main__":
    unittest.main()
