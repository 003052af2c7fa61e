"""The shared profiles through two zebsrv processes, each with its own XDG
folders and the same shared folder: an item one user makes shared shows,
marked shared, in the other user's list and administration tab, and comes
back private; what a user who may not change the shared folder gets; a
connection with a stored password is not shared."""
import copy
import fcntl
import html
import os
import re
import shutil
import tempfile
import unittest
import xml.etree.ElementTree as ET

from test_editcnxs import modify
from test_globals import answer, folder_key, sha
from test_item_editors import page_post
from webapp_fixture import SIM_ID, App

TEAM_ID = "{5A5A5A5A-0000-4000-8000-000000000001}"
TEAM = 'Team <style> & "co"'


def names_in(path):
    if not os.path.exists(path):
        return []
    return [e.get("Name") for e in ET.parse(path).getroot()]


class Users:
    def __init__(self, shared, admin=True):
        ini = f"HtmlEmuWaitTimeoutMs=2000\nSharedConfigPath={shared}\n"
        self.app = App(1, ini_extra=ini + ("" if admin else "Admin=false\n"))
        self.user = os.path.join(self.app.server.env["XDG_DATA_HOME"], "zebsrv", "config",
                                 folder_key())
        os.makedirs(self.user, mode=0o700, exist_ok=True)

    def write(self, name, text):
        with open(os.path.join(self.user, name), "w") as f:
            f.write(text)

    def page(self, path):
        status, _, body = self.app.get(path)
        assert status == 200, (status, body)
        return body.decode("utf-8")

    def post(self, rq, item_type, item_id):
        status, _, body = self.app.post("/cfgglobals",
                                        dict(rqType=rq, idxType=item_type, idxFile=item_id))
        assert status == 200, (status, body)
        return answer(body)

    def admin_tab(self):
        """{(file label, item name): button text or None} of the administration tab."""
        page = self.page("/cfgglobals")
        tab = re.search(r'<form name="frmAdd".*?</form>', page, re.S)
        if not tab:
            return None
        found = {}
        for f in re.finditer(r'<details class="proffile"[^>]*><summary>(\w[\w ]*?) <span.*?</ul>',
                             tab.group(0), re.S):
            for li in re.finditer(r'<li data-id="[^"]*"><span class="profname">(.*?)</span>(.*?)</li>',
                                  f.group(0), re.S):
                button = re.search(r'<button[^>]*>(.*?)</button>', li.group(2))
                found[(f.group(1), html.unescape(li.group(1)))] = button.group(1) if button else None
        return found

    def listed(self, path):
        """{name: (shared mark, edit greyed)} of a list page's rows."""
        rows = {}
        for row in re.finditer(r'<tr class="item".*?</tr>', self.page(path), re.S):
            name = re.search(r'class="itemname"[^>]*>(.*?)</a>', row.group(0)).group(1)
            rows[html.unescape(name)] = ('class="sharedmark"' in row.group(0),
                                         'class="act off" data-act="edit"' in row.group(0))
        return rows


class SharedProfilesTest(unittest.TestCase):
    def setUp(self):
        work = os.environ.get("ZEB_WORK_DIR", os.getcwd())
        self.shared = tempfile.mkdtemp(prefix="shared-", dir=work)
        os.chmod(self.shared, 0o755)
        self.users = []

    def tearDown(self):
        for u in self.users:
            u.app.close()
        shutil.rmtree(self.shared, ignore_errors=True)

    def start(self, shared=None, admin=True):
        u = Users(shared or self.shared, admin)
        self.users.append(u)
        return u

    def test_an_item_made_shared_reaches_the_other_user_and_comes_back(self):
        ann = self.start()
        ann.write("screens.xml", f'<ScreenLayouts><ScreenLayout Name="{html.escape(TEAM)}" '
                  f'Id="{TEAM_ID}"/></ScreenLayouts>\n')
        bob = self.start()
        self.assertEqual(ann.admin_tab()[("Private Profiles", TEAM)], "make shared")

        self.assertEqual(ann.post("ShareItem", "ScreenLayouts", TEAM_ID),
                         dict(message=None, navigate="cfgglobals?Tab=admin"))
        self.assertEqual(names_in(os.path.join(self.shared, "screens.xml")), [TEAM])
        self.assertEqual(names_in(os.path.join(ann.user, "screens.xml")), [])
        self.assertEqual(os.stat(os.path.join(self.shared, "screens.xml")).st_mode & 0o777, 0o644)
        # Opened on the administration tab after the move.
        self.assertRegex(ann.page("/cfgglobals?Tab=admin"), r'id="tabAdmin"[^>]*class="tab_on"')

        # The other user's list shows it marked shared; he may write the
        # shared folder, so he may edit it (a reader may not, below).
        self.assertEqual(bob.listed("/listscrs")[TEAM], (True, False))
        self.assertFalse(bob.listed("/listscrs")["Classic"][0])
        self.assertEqual(bob.admin_tab()[("Shared Profiles", TEAM)], "make private")

        self.assertEqual(bob.post("PrivItem", "ScreenLayouts", TEAM_ID)["message"], None)
        self.assertEqual(names_in(os.path.join(self.shared, "screens.xml")), [])
        self.assertEqual(names_in(os.path.join(bob.user, "screens.xml")), [TEAM])
        self.assertNotIn(TEAM, ann.listed("/listscrs"))
        self.assertEqual(bob.listed("/listscrs")[TEAM], (False, False))

    def test_a_shared_connection_is_marked_on_the_start_page(self):
        with open(os.path.join(self.shared, "connections.xml"), "w") as f:
            f.write('<Connections><Connection Name="Team host" Kind="TN3270" Types="Screen" '
                    'Id="{5A1E0000-0000-4000-8000-00000000C0DE}"><Host Address="127.0.0.1" Port="23"/>'
                    '</Connection></Connections>\n')
        bob = self.start()
        page = bob.page("/startcnxs")
        names = {html.unescape(m.group(1)).strip(): 'class="sharedmark"' in m.group(2) for m in
                 re.finditer(r'<div class="ConnName">([^<]*)(.*?)</div>', page, re.S)}
        # The shared one is marked; the user's own (the fixture's) are not.
        self.assertTrue(names.pop("Team host"))
        self.assertTrue(names)
        self.assertFalse(any(names.values()), names)

    def test_a_shared_item_saved_in_its_editor_stays_in_the_shared_file(self):
        """An administrator saves a shared item of each kind in its editor.
        While another process holds the shared folder's lock the save is
        refused and no file changes; then it lands in the shared file, and
        another browser session lists it, marked shared."""
        ids = {kind: "{5A5A5A5A-0000-4000-8000-00000000000%d}" % i
               for i, kind in enumerate(("cnx", "scr", "kbd", "prn"), 2)}
        files = {
            "connections.xml": f'<Connections><Connection Name="Team host" Kind="TN3270" '
                               f'Types="Screen" Id="{ids["cnx"]}"><Host Address="127.0.0.1" '
                               f'Port="23"/></Connection></Connections>\n',
            "screens.xml": f'<ScreenLayouts><ScreenLayout Name="Team screen" Id="{ids["scr"]}"/>'
                           f'</ScreenLayouts>\n',
            "keyboards.xml": f'<KeyboardMaps><KeyboardMap Name="Team keys" Kind="TN3270" '
                             f'Id="{ids["kbd"]}"/></KeyboardMaps>\n',
            "printers.xml": f'<PrinterLayouts><PrinterLayout Name="Team printer" Id="{ids["prn"]}" '
                            f'Orientation="poPortrait" Printer="" Lines="0" Columns="0" Space="0"/>'
                            f'</PrinterLayouts>\n',
        }
        for name, text in files.items():
            with open(os.path.join(self.shared, name), "w") as f:
                f.write(text)
        ann = self.start()
        other = copy.copy(ann)
        other.app = copy.copy(ann.app)
        other.app.cookies = {k: v for k, v in ann.app.cookies.items() if k != "zeb_sid"}
        own_connections = os.path.join(ann.app.server.home, "connections.xml")

        def item_post(page, query, name_key):
            return lambda name: dict(page_post(ann.app, page, dict(rqType="Edit", **query)),
                                     **{name_key: name})
        cases = [
            # the shared file, the user's own file, the list, the editor, its Save
            ("connections.xml", own_connections, "listcnxs", "editcnxs",
             lambda name: modify(ids["cnx"], name)),
            ("screens.xml", None, "listscrs", "editscrs",
             item_post("editscrs", {"SCRID": ids["scr"]}, "SCRNAME")),
            ("keyboards.xml", None, "listkeyb", "editkeyb",
             item_post("editkeyb", {"KBDID": ids["kbd"], "Kind": "TN3270"}, "KBDNAME")),
            ("printers.xml", None, "listprnt", "editprnt",
             item_post("editprnt", {"PRNID": ids["prn"]}, "PRNNAME")),
        ]
        for shared_name, own, listed, page, save in cases:
            with self.subTest(shared_name):
                shared_file = os.path.join(self.shared, shared_name)
                own = own or os.path.join(ann.user, shared_name)
                old_name = names_in(shared_file)[0]
                before = (sha(shared_file), names_in(own))
                with open(os.path.join(self.shared, ".lock"), "a") as lock:
                    fcntl.flock(lock, fcntl.LOCK_EX)
                    refused = answer(ann.app.post("/" + page, save(old_name + " busy"))[2])
                self.assertIn("the shared folder is busy", refused["message"])
                self.assertEqual((sha(shared_file), names_in(own)), before)
                self.assertIn(old_name, ann.listed("/" + listed))

                saved = answer(ann.app.post("/" + page, save(old_name + " 2"))[2])
                self.assertIsNone(saved["message"])
                self.assertEqual(names_in(shared_file), [old_name + " 2"])
                self.assertEqual(names_in(own), before[1])
                self.assertEqual(other.listed("/" + listed)[old_name + " 2"], (True, False))
                self.assertNotIn(old_name, other.listed("/" + listed))

    def test_a_save_after_the_item_was_removed_is_refused(self):
        """Tab A shows an item, tab B of the same browser session removes it
        on the list page, and A saves: the save is refused, no file changes
        and the item stays removed, for the user's own item and for a shared
        one an administrator removed (which must not land in his own file)."""
        kinds = [
            # the file, its root, an item (name, Id), the list, the editor,
            # the Id keys, more of the query, the name field, the answer
            ("screens.xml", "ScreenLayouts", '<ScreenLayout Name="{}" Id="{}"/>', "listscrs",
             "editscrs", ("SCRID", "SCRIDORI"), {}, "SCRNAME", "This screen style no longer exists."),
            ("keyboards.xml", "KeyboardMaps", '<KeyboardMap Name="{}" Kind="TN3270" Id="{}"/>',
             "listkeyb", "editkeyb", ("KBDID", "KBDIDORI"), {"Kind": "TN3270"}, "KBDNAME",
             "This keyboard map no longer exists."),
            ("printers.xml", "PrinterLayouts", '<PrinterLayout Name="{}" Id="{}" '
             'Orientation="poPortrait" Printer="" Lines="0" Columns="0" Space="0"/>', "listprnt",
             "editprnt", ("PRNID", "PRNIDORI"), {}, "PRNNAME", "This printer layout no longer exists."),
        ]
        ids = {}
        own = {}
        for n, (name, root, item, *_) in enumerate(kinds):
            for where in ("own", "shared"):
                ids[name, where] = "{5A5A5A5A-0000-4000-8000-0000000001%d%d}" % (n, where == "own")
                text = f"<{root}>{item.format(where.title() + ' ' + root, ids[name, where])}</{root}>\n"
                if where == "own":
                    own[name] = text
                else:
                    with open(os.path.join(self.shared, name), "w") as f:
                        f.write(text)
        ann = self.start()
        for name, text in own.items():
            ann.write(name, text)
        other = copy.copy(ann.app)
        other.cookies = {k: v for k, v in ann.app.cookies.items() if k != "zeb_sid"}
        for name, root, _, listed, page, (id_key, ori_key), more, name_key, gone in kinds:
            for where in ("own", "shared"):
                with self.subTest(kind=root, item=where):
                    item_id = ids[name, where]
                    item_name = where.title() + " " + root
                    stale = page_post(ann.app, page, dict(rqType="Edit", **{id_key: item_id}, **more))
                    removed = answer(ann.app.post("/" + page, {
                        "rqType": "Delete", id_key: item_id, ori_key: item_id})[2])
                    self.assertEqual(removed, dict(message=None, navigate=listed))
                    files = [os.path.join(ann.user, name), os.path.join(self.shared, name)]
                    before = [sha(f) for f in files]
                    saved = answer(ann.app.post("/" + page, dict(stale, **{name_key: item_name}))[2])
                    self.assertEqual(saved, dict(message=gone, navigate=listed))
                    self.assertEqual([sha(f) for f in files], before)
                    for session in (ann.app, other):
                        status, _, body = session.get("/" + listed)
                        self.assertNotIn(item_name.encode(), body)

    def test_refusals_change_no_file(self):
        ann = self.start()
        ann.write("screens.xml", f'<ScreenLayouts><ScreenLayout Name="Solo" Id="{TEAM_ID}"/>'
                  '</ScreenLayouts>\n')
        shared_file = os.path.join(self.shared, "screens.xml")
        with open(shared_file, "w") as f:
            f.write('<ScreenLayouts><ScreenLayout Name="solo" Id="{1}"/></ScreenLayouts>\n')
        reader = self.start(admin=False)
        nowhere = self.start(shared=os.path.join(self.shared, "missing"))
        def files():
            with open(shared_file) as f:
                return f.read(), names_in(os.path.join(ann.user, "screens.xml"))
        before = files()
        cases = [
            (ann, "ShareItem", "ScreenLayouts", TEAM_ID, 'already hold an item named "Solo"'),
            (ann, "ShareItem", "Connections", SIM_ID, "holds a stored password"),
            (reader, "PrivItem", "ScreenLayouts", "{1}", "Access Denied."),
            (nowhere, "ShareItem", "Connections", SIM_ID, "does not exist or cannot be written"),
        ]
        for who, rq, kind, item, why in cases:
            with self.subTest(why=why):
                self.assertIn(why, who.post(rq, kind, item)["message"])
                self.assertEqual(files(), before)
        # The reader uses the shared item but gets no administration tab.
        self.assertEqual(reader.listed("/listscrs")["solo"], (True, True))
        self.assertIsNone(reader.admin_tab())
        # Without the folder: nothing shared, no error on the pages, no buttons.
        tab = nowhere.admin_tab()
        self.assertNotIn("make shared", tab.values())
        self.assertIn("can be used but not changed", nowhere.page("/cfgglobals"))
        self.assertNotIn("could not be read", nowhere.page("/listscrs"))


if __name__ == "__main__":
    unittest.main()
