"""The global settings page "cfgglobals" through zebsrv: what the page
offers (escaped), what "Save" stores in the user's globals.xml, the session
time-out rule, the requests this server does not serve, who may do what
(Admin= of zebsrv.ini), and a save that cannot be written leaving the
preferences as they were."""
import hashlib
import html
import os
import pwd
import re
import shutil
import unittest
import xml.etree.ElementTree as ET

from webapp_fixture import App

STYLE_ID = "{A1A1A1A1-0000-4000-8000-000000000001}"
MAP3270_ID = "{A1A1A1A1-0000-4000-8000-000000000002}"
MAP5250_ID = "{A1A1A1A1-0000-4000-8000-000000000003}"
CLASSIC = "{CC3A666D-F63D-451E-86C1-1256E0F5FEA8}"
WINDOWS_GUI = "{94D5753E-758E-44C6-920B-74B9AE098634}"
BUILTIN_3270 = "{62873FD1-7B2C-4406-9EBA-6BE3B411081C}"
BUILTIN_5250 = "{9AF20003-C264-4A6B-AD8E-124FC2BA5D35}"
STYLE_NAME = 'Mine <b id="x">&amp;"'

NO_ITEM = "The item was not moved: there is no such item"
FILES_FIXED = "The configuration files are listed in the machine's globals.xml"
NO_GATEWAY = "This server has no telnet gateway."
DENIED = "Access Denied."
CANNOT_WRITE = "Cannot write the file. Probably is a read only profile."


def folder_key():
    """The user's folder of the configuration folder, as zebsrv names it."""
    name = pwd.getpwuid(os.geteuid()).pw_name
    key = ""
    for i, c in enumerate(name):
        keep = c.isascii() and (c.isalnum() or c in "_-" or (c == "." and i > 0))
        key += c if keep else "".join("%%%02X" % b for b in c.encode())
    return key


def answer(body):
    """The data-message and data-navigate of a frame answer page."""
    text = body.decode("utf-8")
    found = {}
    for name in ("message", "navigate"):
        m = re.search(r'data-%s="([^"]*)"' % name, text)
        found[name] = html.unescape(m.group(1)) if m else None
    return found


def sha(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def xml_attr(text):
    return html.escape(text, quote=True)


class SettingsApp:
    """A zebsrv whose user already has a globals.xml (ShowSplash off, a
    time-out of 10 minutes), a screen style and a 3270 and a 5250 map."""

    def __init__(self, admin=True):
        ini = "HtmlEmuWaitTimeoutMs=2000\n" + ("" if admin else "Admin=false\n")
        self.app = App(1, ini_extra=ini)
        data = os.path.join(self.app.server.env["XDG_DATA_HOME"], "zebsrv", "config")
        self.config = data
        self.user = os.path.join(data, folder_key())
        os.makedirs(self.user, mode=0o700, exist_ok=True)
        self.globals = os.path.join(self.user, "globals.xml")
        self.write("globals.xml", '<Globals>\n <ConnPrefs ShowSplash="false" SessionTimeout="10"/>\n'
                   '</Globals>\n')
        self.write("screens.xml", f'<ScreenLayouts>\n <ScreenLayout Name="{xml_attr(STYLE_NAME)}" '
                   f'Id="{STYLE_ID}"/>\n</ScreenLayouts>\n')
        self.write("keyboards.xml", '<KeyboardMaps>\n'
                   f' <KeyboardMap Name="My 3270" Kind="TN3270" Id="{MAP3270_ID}"/>\n'
                   f' <KeyboardMap Name="My 5250" Kind="TN5250" Id="{MAP5250_ID}"/>\n'
                   '</KeyboardMaps>\n')

    def write(self, name, text):
        with open(os.path.join(self.user, name), "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n' + text)

    def prefs(self):
        """The ConnPrefs attributes of the user's globals.xml."""
        return dict(ET.parse(self.globals).getroot().find("ConnPrefs").attrib)

    def save(self, rq="Save", **fields):
        status, _, body = self.app.post("/cfgglobals", dict(rqType=rq, **fields))
        assert status == 200, (status, body)
        return answer(body)


def full_post(timeout="15", style=STYLE_ID, emu="HTML"):
    return dict(ScreenLayout=style, PrinterLayout="", KeyboardLayout3270=MAP3270_ID,
                KeyboardLayout5250=MAP5250_ID, EmulationKind=emu, SessionTimeOut=timeout)


class AdminSettings(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = SettingsApp(admin=True)

    @classmethod
    def tearDownClass(cls):
        cls.s.app.close()

    def page(self):
        status, _, body = self.s.app.get("/cfgglobals")
        self.assertEqual(status, 200)
        return body.decode("utf-8")

    def selected(self, page, name):
        select = re.search(r'<select name="%s"[^>]*>(.*?)</select>' % name, page, re.S).group(1)
        return ["".join(m) for m in
                re.findall(r'<option selected value="([^"]*)"|<option value="([^"]*)" selected', select)]

    def test_1_page_offers_escaped_choices(self):
        page = self.page()
        # The user's style is offered with its name as text, not markup.
        option = re.search(r'<option[^>]*value="%s"[^>]*>([^<]*)</option>' % re.escape(STYLE_ID), page)
        self.assertEqual(html.unescape(option.group(1)), STYLE_NAME)
        self.assertNotIn('<b id="x">', page)
        for value in (CLASSIC, WINDOWS_GUI, STYLE_ID):
            self.assertIn(f'value="{value}"', page)
        # Only maps of each kind; nothing stored yet: the first is selected.
        s3270 = re.search(r'<select name="KeyboardLayout3270".*?</select>', page, re.S).group(0)
        self.assertIn(MAP3270_ID, s3270)
        self.assertNotIn(MAP5250_ID, s3270)
        self.assertEqual(len(self.selected(page, "ScreenLayout")), 1)
        self.assertIn('name="SessionTimeOut"', page)
        self.assertRegex(page, r'name="SessionTimeOut"[^>]*value="10"')
        self.assertIn('name="helpFrame"', page)
        self.assertIn('src="helpedt?page=helpedtgen"', page)
        self.assertRegex(page, r'<iframe name="postFrame"')
        self.assertNotIn("<#", page)

    def notice(self, target):
        """The page a refused or done save moves to, and its notice text."""
        status, _, body = self.s.app.get("/" + target)
        self.assertEqual(status, 200)
        page = body.decode("utf-8")
        m = re.search(r'<p id="saveNotice" class="savenotice (\w+)" role="(\w+)">(.*?)</p>', page, re.S)
        return page, (m.group(1), m.group(2), html.unescape(m.group(3).replace("<br>", "\n"))) if m else None

    def test_2_save_stores_the_ids_and_refuses_a_time_out_out_of_range(self):
        for posted, stored in [("15", "15"), ("1", "1"), ("1440", "1440"), (" 20 ", "20")]:
            with self.subTest(SessionTimeOut=posted):
                got = self.s.save(**full_post(timeout=posted))
                self.assertEqual(got["navigate"], "cfgglobals?Saved=1")
                self.assertFalse(got["message"])
                prefs = self.s.prefs()
                self.assertEqual(prefs["SessionTimeout"], stored)
                self.assertEqual(prefs["ScreenLayout"], STYLE_ID)
                self.assertEqual(prefs["KeyboardMap3270"], MAP3270_ID)
                self.assertEqual(prefs["KeyboardMap5250"], MAP5250_ID)
                self.assertEqual(prefs["EmulationKind"], "HTML")
                self.assertEqual(prefs["ShowSplash"], "false")
                # The page says it saved.
                _, notice = self.notice(got["navigate"])
                self.assertEqual(notice, ("notice", "status", "Your settings were saved."))
        # A time-out that is no whole number of minutes from 1 to 1440 is
        # refused: nothing stored, the page again with the value as typed
        # and the other choices kept, saying why.
        before = sha(self.s.globals)
        for posted in ["abc", "0", "2000", "-5", "", "12.5", "99999999999999999999"]:
            with self.subTest(SessionTimeOut=posted):
                got = self.s.save(**full_post(timeout=posted, style=WINDOWS_GUI, emu="Active"))
                self.assertFalse(got["message"])
                self.assertTrue(got["navigate"].startswith("cfgglobals?Kept=invalid&"),
                                got["navigate"])
                self.assertEqual(sha(self.s.globals), before)
                page, notice = self.notice(got["navigate"])
                self.assertEqual(notice[:2], ("refused", "alert"))
                self.assertIn("Session Timeout must be a whole number of minutes from 1 to 1440",
                              notice[2])
                value = re.search(r'name="SessionTimeOut"[^>]*value="([^"]*)"', page).group(1)
                self.assertEqual(html.unescape(value), posted)
                self.assertEqual(self.selected(page, "ScreenLayout"), [WINDOWS_GUI])
                self.assertRegex(page, r'value="Active" checked')
        # The page shows what was stored.
        page = self.page()
        self.assertEqual(self.selected(page, "ScreenLayout"), [STYLE_ID])
        self.assertRegex(page, r'value="HTML" checked')
        # An administrator's "save" is a save too.
        got = self.s.save("save", **full_post(style=WINDOWS_GUI, emu="Active"))
        self.assertEqual(got["navigate"], "cfgglobals?Saved=1")
        self.assertEqual(self.s.prefs()["ScreenLayout"], WINDOWS_GUI)
        self.assertEqual(self.s.prefs()["EmulationKind"], "Active")

    def test_3_refusals_change_nothing(self):
        self.s.save(**full_post())
        before = sha(self.s.globals)
        cases = [
            ("doSaveGW", {}, NO_GATEWAY),
            ("ShareItem", dict(idxType="Connections", idxFile="x"), NO_ITEM),
            ("PrivItem", dict(idxType="Connections", idxFile="x"), NO_ITEM),
            ("DelItem", dict(idxFile="connections.xml"), FILES_FIXED),
            ("AddItem", {}, FILES_FIXED),
            ("Save", full_post(emu="Bogus"), "-The Emulation kind is not one of the offered values"),
            ("Save", full_post(style="{00000000-0000-0000-0000-000000000000}"),
             "-The Screen style is not one of the offered values"),
            ("Save", dict(full_post(), KeyboardLayout3270=MAP5250_ID),
             "-The 3270 Keyboard is not one of the offered values"),
        ]
        for rq, fields, message in cases:
            with self.subTest(rqType=rq, message=message):
                got = self.s.save(rq, **fields)
                if rq == "Save":
                    # Said on the page shown again.
                    self.assertFalse(got["message"])
                    self.assertIn(message, self.notice(got["navigate"])[1][2])
                else:
                    self.assertIn(message, got["message"])
                self.assertEqual(sha(self.s.globals), before)
        self.assertFalse(os.path.exists(os.path.join(self.s.config, "All Users", "globals.xml")))

    def test_4_save_all_writes_the_all_users_file_only(self):
        self.s.save(**full_post(timeout="15"))
        before = sha(self.s.globals)
        got = self.s.save("SaveAll", **full_post(timeout="45", style=WINDOWS_GUI))
        self.assertFalse(got["message"])
        self.assertEqual(sha(self.s.globals), before)
        all_users = ET.parse(os.path.join(self.s.config, "All Users", "globals.xml")).getroot()
        prefs = all_users.find("ConnPrefs").attrib
        self.assertEqual(prefs["ScreenLayout"], WINDOWS_GUI)
        self.assertEqual(prefs["SessionTimeout"], "45")
        # The session's own preferences did not change.
        self.assertRegex(self.page(), r'name="SessionTimeOut"[^>]*value="15"')

    def test_5_failed_save_leaves_the_preferences(self):
        """The user's folder cannot be written: read only (skipped as root,
        who writes anyway), or its lock file is a folder (the save stops
        before writing, with globals.xml untouched on disk)."""
        self.s.save(**full_post(style=CLASSIC, timeout="20"))
        lock = os.path.join(self.s.user, ".lock")
        ways = ["lock is a folder"] + ([] if os.geteuid() == 0 else ["folder 0500"])
        for way in ways:
            with self.subTest(way=way):
                if way == "folder 0500":
                    os.chmod(self.s.user, 0o500)
                else:
                    if os.path.exists(lock):
                        os.remove(lock)
                    os.mkdir(lock)
                try:
                    got = self.s.save(**full_post(style=WINDOWS_GUI, timeout="99"))
                finally:
                    if way == "folder 0500":
                        os.chmod(self.s.user, 0o700)
                    else:
                        os.rmdir(lock)
                self.assertTrue(got["message"].startswith(CANNOT_WRITE + "\nError Received: "),
                                got["message"])
                page = self.page()
                self.assertEqual(self.selected(page, "ScreenLayout"), [CLASSIC])
                self.assertRegex(page, r'name="SessionTimeOut"[^>]*value="20"')
                self.assertEqual(self.s.prefs()["SessionTimeout"], "20")
                # The next save of another value does not carry the failed one.
                self.s.save(**dict(full_post(style=CLASSIC, timeout="20"), EmulationKind="Active"))
                self.assertEqual(self.s.prefs()["ScreenLayout"], CLASSIC)
                self.assertEqual(self.s.prefs()["SessionTimeout"], "20")


class UserSettings(unittest.TestCase):
    """Admin=false: only "Save", exactly, is served."""

    @classmethod
    def setUpClass(cls):
        cls.s = SettingsApp(admin=False)

    @classmethod
    def tearDownClass(cls):
        cls.s.app.close()

    def test_only_save_is_served(self):
        before = sha(self.s.globals)
        for rq in ("save", "SAVE", "SaveAll", "doSaveGW", "ShareItem", "PrivItem", "DelItem",
                   "AddItem", ""):
            with self.subTest(rqType=rq):
                got = self.s.save(rq, **full_post(timeout="0"))
                self.assertEqual(got["message"], DENIED)
                self.assertIsNone(got["navigate"])
                self.assertEqual(sha(self.s.globals), before)
        self.assertFalse(os.path.exists(os.path.join(self.s.config, "All Users", "globals.xml")))
        got = self.s.save("Save", **full_post(timeout="5"))
        self.assertEqual(got["navigate"], "cfgglobals?Saved=1")
        self.assertEqual(self.s.prefs()["SessionTimeout"], "5")
        self.assertEqual(self.s.prefs()["ScreenLayout"], STYLE_ID)
        self.assertEqual(self.s.prefs()["ShowSplash"], "false")


if __name__ == "__main__":
    unittest.main()
