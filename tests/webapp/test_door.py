"""The web application's door seen through curl: refused paths and values,
passwords kept from the browser, status pictures, and posts that must not
reach the host."""
import email.utils
import json
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest
import urllib.parse

from webapp_fixture import App, ScriptedHost, SIM_ID, addr, curl, ebcdic, form_fields

SCREEN1 = ("F5C3" + "11" + addr(0) + "1D60" + ebcdic("LOGON MENU") +
           "11" + addr(166) + "1D40" + "13" + "11" + addr(175) + "1D60")
# Another layout: the input moved to row 5.
SCREEN3 = ("F5C3" + "11" + addr(0) + "1D60" + ebcdic("OTHER SCREEN") +
           "11" + addr(326) + "1D40" + "13" + "11" + addr(335) + "1D60")

PIL_PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else shutil.which("python3")

BAD_PORT = dict(name="BADPORT", kind="TN3270", id="{33333333-3333-3333-3333-333333333333}",
                port=99999, ext="false")
CONTROL = dict(name="CTRL", kind="TN3270", id="{44444444-4444-4444-4444-444444444444}",
               port=23, ext="false", emu="ActiveX")
LOWER_KIND = dict(name="LOWER", kind="tn3270", id="{55555555-5555-5555-5555-555555555555}",
                  port=23, ext="false")


class Door(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = App(1, extra_profiles=[BAD_PORT])

    @classmethod
    def tearDownClass(cls):
        cls.app.close()

    def test_refused_requests(self):
        app = self.app
        self.assertEqual(curl(app.base + "/emulator.cgi?CnxId=1")[0], 401)
        for path in ("/..%2f..%2fetc%2fpasswd", "/images/..%5c..%5cx.gif"):
            status, _, body = app.get(path, "--path-as-is")
            self.assertEqual(status, 404, path)
            self.assertNotIn(b"root:", body)
        self.assertEqual(app.post("/default.cgi", {"targetpage": "../x"})[0], 400)
        status, _, body = app.get("/getscrxml.cgi?ScrId=x&CnxId=%3Cscript%3E")
        self.assertEqual(status, 400)
        self.assertIn(b"&lt;script&gt;", body)
        self.assertNotIn(b"<script>", body)
        status, _, body = app.get("/emulator.cgi?CnxId=77")
        self.assertEqual(status, 404)
        self.assertIn(b"Invalid conection", body)
        self.assertEqual(app.get("/axemu.cgi?CnxId=..%2f..%2fx")[0], 404)
        with open(os.path.join(app.server.log_dir, "zebsrv.log")) as f:
            self.assertIn("/axemu.cgi: no emulator page file is kept beside the browser here", f.read())

    def test_administration_entry(self):
        app = self.app
        status, headers, body = app.get("/AdmUsr.cgi")
        self.assertEqual((status, headers["content-type"][0].split(";")[0]), (200, "text/xml"))
        text = body.decode()
        self.assertTrue(text.startswith('<?xml version="1.0" encoding="UTF-8"?>\r\n'
                                        '<?xml-stylesheet type = "text/xsl" href = "zebadmusr.xsl"?><Connections'),
                        text[:200])
        self.assertIn('Name="SIM"', text)
        self.assertNotRegex(text, r'Password="[^"]')
        self.assertEqual(app.get("/AdmUsr.cgi?Op=new")[2], body)  # the operation compares with case
        status, headers, _ = app.get("/AdmUsr.cgi?Op=New")
        self.assertEqual((status, headers["location"][0]), (302, "/Emu.htm"))
        _, _, body = app.get("/AdmUsr.cgi?Op=Resume&Cnxid=%3Cscript%3E1")
        self.assertEqual(body, b"<b>Voy a conexion &lt;script&gt;1</b>")
        # A browser's page request gets the sheet applied by the server.
        status, headers, page = app.get("/AdmUsr.cgi", "-H", "Accept: text/html,application/xhtml+xml")
        self.assertEqual((status, headers["content-type"][0].split(";")[0]), (200, "text/html"))
        self.assertRegex(page.decode(), r"<td>SIM</td><td>TN3270</td><td>127\.0\.0\.1</td>")
        status, _, sheet = app.get("/zebadmusr.xsl")
        self.assertEqual(status, 200)
        self.assertIn(b"xsl:stylesheet", sheet)

    def test_passwords_never_reach_the_browser(self):
        status, headers, body = self.app.get("/getcnxxml.cgi?CnxId=" + urllib.parse.quote(SIM_ID))
        self.assertEqual(status, 200)
        self.assertEqual(headers["content-type"][0].split(";")[0], "text/xml")
        with tempfile.NamedTemporaryFile(suffix=".xml") as f:
            f.write(body)
            f.flush()
            out = subprocess.run(["xmllint", "--xpath", "count(//@Password)", f.name],
                                 capture_output=True, text=True)
        self.assertEqual(out.stdout.strip(), "0")
        self.assertNotIn(b"secret", body)

    def test_status_picture_headers(self):
        status, headers, _ = self.app.get("/images/sid3.gif", "-I")
        self.assertEqual(status, 200)
        self.assertEqual(headers["content-type"][0].split(";")[0], "image/gif")
        when = email.utils.parsedate_to_datetime(headers["last-modified"][0])
        self.assertIsNotNone(when)
        status, _, _ = self.app.get("/images/sid3.gif", "-z", headers["last-modified"][0])
        self.assertEqual(status, 304)

    def test_status_pictures_sizes(self):
        # Debian's python3 holds python3-pil (the test's python may be another).
        names = ["sid%d.gif" % n for n in list(range(11)) + [16, 32, 64, 128, 256]]
        with tempfile.TemporaryDirectory() as d:
            for name in names:
                status, headers, body = self.app.get("/images/" + name)
                self.assertEqual(status, 200, name)
                with open(os.path.join(d, name), "wb") as f:
                    f.write(body)
            out = subprocess.run(
                [PIL_PYTHON, "-c", "import sys\nfrom PIL import Image\n"
                 "for p in sys.argv[1:]:\n  im = Image.open(p)\n  print(im.format, *im.size)",
                 *[os.path.join(d, n) for n in names]],
                capture_output=True, text=True)
        self.assertEqual(out.returncode, 0, out.stderr)
        sizes = [tuple(line.split()) for line in out.stdout.splitlines()]
        want = [("GIF", "1", "64")] + [("GIF", str(n), "1") for n in list(range(1, 11)) + [16, 32, 64, 128, 256]]
        self.assertEqual(sizes, want)

    def test_pages_other_than_the_html_emulation(self):
        app = App(1, extra_profiles=[CONTROL, LOWER_KIND])
        self.addCleanup(app.close)
        for profile in (CONTROL, LOWER_KIND):
            app.post("/startcnxs", {"CNXID": profile["id"], "Op": "New", "ConType": "Screen"})
        # No connection number: the printer page.
        status, _, body = app.get("/emulator.cgi")
        self.assertEqual(status, 200)
        self.assertIn(b"<title>Printer Emulation</title>", body)
        # The control page: the widget's element and its parameters, the
        # ID taken from the record (the query's text "01" is not reflected),
        # the ids percent-encoded inside a JSON block.
        status, headers, body = app.get("/emulator.cgi?CnxId=01")
        self.assertEqual(status, 200)
        self.assertEqual(headers["content-type"][0].split(";")[0], "text/html")
        text = body.decode("utf-8")
        self.assertIn('<div id="mainPanel" data-name="NimbEm" '
                      'data-classid="clsid:8AA09ACE-EE77-4A11-B100-207DFE36B1D5"', text)
        self.assertIn('class="nimbem"', text)
        block = re.search(r'<script type="application/json" class="nimbem-params">(.*?)</script>', text)
        self.assertIsNotNone(block, text)
        rows = json.loads(block.group(1))
        self.assertEqual([r[0] for r in rows],
                         ["ID", "CnxXmlLocation", "ScrXmlLocation", "KbdXmlLocation"])
        self.assertEqual(rows[0][1], "1")
        self.assertEqual(rows[1][1], "getcnxxml.cgi?CnxId=" + urllib.parse.quote(CONTROL["id"], safe=""))
        self.assertTrue(rows[2][1].startswith("getscrxml.cgi?ScrId=%7B"), rows[2][1])
        self.assertRegex(rows[3][1], r"^GetKeyXml\.cgi\?KbdId=%7B[0-9A-F-]+%7D&Kind=TN3270$")
        self.assertEqual(len(re.findall(r"<script\b(?![^>]*\bsrc=)(?![^>]*application/json)", text)), 0)
        # A kind in other letter case opens no session, and keeps none: the
        # next request tries again.
        for _ in range(2):
            status, _, body = app.get("/emulator.cgi?CnxId=2")
            self.assertEqual(status, 400)
            self.assertIn(b"Invalid connection kind", body)
        self.assertEqual(app.get("/getscreenid.cgi?CnxId=2")[0], 404)

    def test_pictures_the_pages_name_are_served(self):
        web = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "web")
        names = set()
        for folder, _, files in os.walk(web):
            for f in files:
                if f.endswith((".htm", ".xsl", ".js", ".css")):
                    with open(os.path.join(folder, f), encoding="utf-8") as text:
                        names.update(re.findall(r"images/[A-Za-z0-9_./]+\.(?:gif|jpg|png)", text.read()))
        self.assertIn("images/splash/splash2plano_4x1c.jpg", names)
        for name in sorted(names):
            status, headers, _ = self.app.get("/" + name, "-I")
            self.assertEqual(status, 200, name)
            self.assertTrue(headers["content-type"][0].startswith("image/"), name)

    def test_port_out_of_range_is_refused(self):
        app = self.app
        status, _, body = app.post("/startcnxs", {"CNXID": BAD_PORT["id"], "Op": "New",
                                                  "ConType": "Screen"})
        self.assertEqual(status, 200)
        status, _, body = app.get("/emulator.cgi?CnxId=1")
        self.assertEqual(status, 400)
        self.assertIn(b"1 to 65535", body)


class StartPage(unittest.TestCase):
    """The home page, old library paths and the start page's operations."""

    def setUp(self):
        self.app = App(1)
        self.addCleanup(self.app.close)

    def test_home_page_and_old_library_paths(self):
        app = self.app
        # No settings of the user yet: the splash page first.
        status, headers, _ = app.get("/")
        self.assertEqual((status, headers["location"][0]), (302, "/default.htm"))
        self.assertEqual(app.post("/default.cgi", {"targetpage": "index", "dontshow": "ON"})[0], 200)
        status, headers, body = app.get("/")
        self.assertEqual(status, 200)
        self.assertIn(b"<frameset", body)
        # A save refused (the user's settings file changed behind the
        # session) is said on the splash page with the choice kept, and
        # logged; it does not lead on as if saved.
        data = os.path.join(app.server.env["XDG_DATA_HOME"], "zebsrv", "config")
        mine = [os.path.join(data, d, "globals.xml") for d in os.listdir(data)
                if os.path.isfile(os.path.join(data, d, "globals.xml"))]
        self.assertEqual(len(mine), 1)
        with open(mine[0]) as f:
            stored = f.read()
        # One byte more: another version of the file by its size alone.
        with open(mine[0], "w") as f:
            f.write(stored + "\n")
        status, _, body = app.post("/default.cgi", {"targetpage": "index", "dontshow": "ON"})
        self.assertEqual(status, 200)
        page = body.decode()
        self.assertIn('role="alert">Your choice was not saved: changed by another session', page)
        self.assertRegex(page, r'name="dontshow" value="ON" checked')
        self.assertNotIn("index.htm", page)
        with open(os.path.join(app.server.log_dir, "zebsrv.log")) as f:
            self.assertIn("was not saved: changed by another session", f.read())
        # Continue again: the store read the file anew, so this one saves.
        status, _, body = app.post("/default.cgi", {"targetpage": "index", "dontshow": "ON"})
        self.assertIn(b"index.htm", body)
        _, _, gif = app.get("/images/sid3.gif")
        for path, status in [("/zebsrv.dll/images/sid3.gif", 200),
                             ("/ZebSrv.DLL/images/sid3.gif", 200),
                             ("/x/zebsrv.dll/zebsrv.dll/images/sid3.gif", 200),
                             ("/zebsrv.activen/images/sid3.gif", 200),
                             ("/zebsrv.dllx/images/sid3.gif", 404),
                             ("/zebsrv.dll../images/sid3.gif", 404)]:
            with self.subTest(path=path):
                got, headers, body = app.get(path, "--path-as-is")
                self.assertEqual(got, status)
                if status == 200:
                    self.assertEqual(headers["content-type"][0].split(";")[0], "image/gif")
                    self.assertEqual(body, gif)

    def tabs(self):
        status, _, page = self.app.get("/startcnxs?mode=tab")
        self.assertEqual(status, 200)
        text = page.decode()
        return [(m.group(1) == "activo", m.group(2)) for m in
                re.finditer(r'<span class="(\w+)"><a [^>]*data-cnx="\d+"[^>]*>([^<]*)</a>', text)]

    def test_open_duplicate_and_close(self):
        app = self.app
        # A type that names neither kind opens nothing; the main frame shows
        # the list.
        status, _, body = app.post("/startcnxs", {"CNXID": SIM_ID, "Op": "New", "ConType": "Fax"})
        self.assertEqual(status, 200)
        self.assertIn(b'data-navigate="startcnxs"', body)
        self.assertEqual(self.tabs(), [])
        status, _, body = app.post("/startcnxs", {"CNXID": SIM_ID, "Op": "New",
                                                  "ConType": "Screen"})
        self.assertIn(b'data-navigate="emulation.cgi"', body)
        status, _, body = app.get("/startcnxs?op=dupl&mode=tab&sessionid=1")
        self.assertEqual(status, 200)
        self.assertEqual(self.tabs(), [(False, "SIM - (1)"), (True, "SIM - (2)")])
        self.assertEqual(app.get("/startcnxs?op=dupl&sessionid=7")[0], 404)
        # Closing a tab: the first connection becomes active, and the bar
        # has the toolbar loaded again.
        status, _, body = app.get("/startcnxs?op=close&mode=tab&sessionid=2")
        self.assertEqual(status, 200)
        self.assertIn(b'data-reload="toolbar"', body)
        self.assertEqual(self.tabs(), [(True, "SIM - (1)")])
        # Closing the last one sends the whole window home.
        status, _, body = app.get("/startcnxs?op=close&mode=tab&sessionid=1")
        self.assertIn(b'data-top="index.htm"', body)
        self.assertEqual(self.tabs(), [])


class Posts(unittest.TestCase):
    # The hosts take their next step on the test's cue (waitfor), not after a
    # time; their "quiet 1" after a post is a window for an absence: no record
    # may come.
    def setUp(self):
        self.cues = tempfile.mkdtemp(prefix="door-cues-")
        self.addCleanup(shutil.rmtree, self.cues, True)

    def cue(self, name):
        """The path of a cue file for the host's "waitfor"."""
        return os.path.join(self.cues, name)

    def give(self, name):
        open(self.cue(name), "w").close()

    def open(self, script, **app_options):
        self.host = ScriptedHost(script)
        self.app = App(self.host.port, **app_options)
        self.addCleanup(self.app.close)
        self.app.post("/startcnxs", {"CNXID": SIM_ID, "Op": "New", "ConType": "Screen"})
        status, _, page = self.app.get("/emulator.cgi?CnxId=1")
        self.assertEqual(status, 200, page)
        return form_fields(page)

    def wait_for_screen(self, count):
        """Polls the screen id picture (width: the screen count modulo 10,
        plus 1) until screen `count` has come."""
        deadline = time.monotonic() + 20
        while True:
            status, _, gif = self.app.get("/getscreenid.cgi?CnxId=1")
            self.assertEqual(status, 200)
            if int.from_bytes(gif[6:8], "little") == count % 10 + 1:
                return
            self.assertLess(time.monotonic(), deadline, f"screen {count} never came")
            time.sleep(0.1)

    def test_post_for_a_screen_the_host_replaced_sends_nothing(self):
        # The page shows screen 1; the host then replaces it with another
        # layout before the user's Enter arrives.
        fields = self.open(f"mode tn3270\nsend {SCREEN1}\nwaitfor {self.cue('shown')}\nsend {SCREEN3}\n"
                           f"waitfor {self.cue('posted')}\nquiet 1\nclose\n")
        self.assertEqual(fields["hSID"], "1")
        self.give("shown")
        self.wait_for_screen(2)
        status, _, page = self.app.post("/emulator.cgi", {"hCNXID": "1", "hSID": fields["hSID"],
                                                          "hAID": "ENTER", "hR3C8": "EVIL"})
        self.give("posted")
        self.assertEqual(status, 200)
        self.assertIn(b"OTHER SCREEN", page)
        self.assertNotIn(b"EVIL", page)
        self.assertEqual(form_fields(page)["hSID"], "2")
        self.assertTrue(self.host.closed.wait(10))
        self.assertEqual(self.host.errors, [])
        self.assertEqual(self.host.records, [])

    def test_post_from_before_a_reconnect_is_judged_by_its_own_screen(self):
        # Screen numbers start again after a reconnect. The page shows the
        # new connection's screen 1 (SCREEN3); the host then sends SCREEN1,
        # whose layout the old connection's screen 1 had.
        self.host = ScriptedHost(f"mode tn3270\nsend {SCREEN1}\nwaitfor {self.cue('shown')}\nclose\n",
                                 f"mode tn3270\nsend {SCREEN3}\nwaitfor {self.cue('reconnected')}\n"
                                 f"send {SCREEN1}\nwaitfor {self.cue('posted')}\nquiet 1\nclose\n")
        self.app = App(self.host.port)
        self.addCleanup(self.app.close)
        self.app.post("/startcnxs", {"CNXID": SIM_ID, "Op": "New", "ConType": "Screen"})
        self.assertEqual(form_fields(self.app.get("/emulator.cgi?CnxId=1")[2])["hSID"], "1")
        self.give("shown")
        deadline = time.monotonic() + 10
        while self.app.get("/GetStatusId?CnxId=1")[2][6] != 1:
            self.assertLess(time.monotonic(), deadline, "the host never dropped")
            time.sleep(0.05)
        status, _, page = self.app.post("/emulator.cgi", {"hCNXID": "1", "hAID": " connect "})
        fields = form_fields(page)
        self.assertIn(b"OTHER SCREEN", page)
        self.assertEqual(fields["hSID"], "1")
        self.give("reconnected")
        self.wait_for_screen(2)
        status, _, page = self.app.post("/emulator.cgi", {"hCNXID": "1", "hSID": "1",
                                                          "hAID": "ENTER", "hR5C8": "EVIL"})
        self.give("posted")
        self.assertEqual(status, 200)
        self.assertIn(b"LOGON MENU", page)
        self.assertTrue(self.host.closed.wait(10))
        self.assertEqual(self.host.errors, [])
        self.assertEqual(self.host.records, [])

    def test_bytes_the_page_shows_as_blanks_post_back_as_no_change(self):
        # An input holding control characters (SUB, DUP) the page can only
        # show as blanks: Enter without typing sends the AID and cursor only.
        screen = ("F5C3" + "11" + addr(0) + "1D60" + ebcdic("CONTROLS") + "11" + addr(166) +
                  "1D40" + "13" + "C13F1CC2" + "11" + addr(175) + "1D60")
        fields = self.open(f"mode tn3270\nsend {screen}\nexpect 7DC2E7\nsend {screen}\nquiet 1\nclose\n")
        self.assertEqual(fields["hR3C8"], "A  B")
        status, _, page = self.app.post("/emulator.cgi", fields)
        self.assertEqual(status, 200, page)
        self.assertTrue(self.host.closed.wait(10))
        self.assertEqual(self.host.errors, [])
        self.assertEqual(self.host.records, [bytes.fromhex("7DC2E7")])

    def test_character_the_code_page_lacks_is_refused(self):
        fields = self.open(f"mode tn3270\nsend {SCREEN1}\nwaitfor {self.cue('posted')}\nquiet 1\nclose\n")
        status, _, body = self.app.post("/emulator.cgi", {"hCNXID": "1", "hSID": fields["hSID"],
                                                          "hAID": "ENTER", "hR3C8": "\u4e2d"})
        self.give("posted")
        self.assertEqual(status, 400)
        self.assertIn("\u4e2d".encode(), body)
        self.assertTrue(self.host.closed.wait(10))
        self.assertEqual(self.host.records, [])

    def test_host_drop_during_enter_ends_the_wait(self):
        # A long wait time-out, so only the disconnect can end the wait early.
        fields = self.open(f"mode tn3270\nsend {SCREEN1}\nexpect 7DC2E7\nclose\n",
                           ini_extra="HtmlEmuWaitTimeoutMs=20000\n")
        start = time.monotonic()
        status, _, page = self.app.post("/emulator.cgi", {"hCNXID": "1", "hSID": fields["hSID"],
                                                          "hAID": "ENTER"})
        # Ended by the drop, well before the wait's 20 s (a margin for a
        # loaded machine, not a speed bound).
        self.assertLess(time.monotonic() - start, 10.0)
        self.assertEqual(status, 200)
        self.assertEqual(form_fields(page)["hCNXSTATUS"], "DISCONNECTED")
        self.assertNotIn(b"<pre>", page)
        self.assertTrue(self.host.closed.wait(10))
        self.assertEqual(self.host.errors, [])



class Lifetimes(unittest.TestCase):
    def check_closed(self, steps):
        host = ScriptedHost(f"mode tn3270\nsend {SCREEN1}\nquiet 30\n")
        app = App(host.port)
        self.addCleanup(app.close)
        app.post("/startcnxs", {"CNXID": SIM_ID, "Op": "New", "ConType": "Screen"})
        self.assertEqual(app.get("/emulator.cgi?CnxId=1")[0], 200)
        for path in steps:
            status, _, body = app.get(path)
            self.assertEqual(status, 200, body)
        self.assertTrue(host.closed.wait(2), "the host saw no close")

    def test_close_ends_the_host_connection(self):
        self.check_closed(["/startcnxs?op=close&sessionID=1&mode=main"])

    def test_duplicate_then_close_both(self):
        self.check_closed(["/startcnxs?op=dupl&mode=tab&sessionId=1",
                           "/startcnxs?op=close&sessionID=1&mode=tab",
                           "/startcnxs?op=close&sessionID=2&mode=main"])

    def test_session_expiry_ends_the_host_connection(self):
        # SessionTimeout 1 minute on an idle clock 20 times faster: three
        # seconds without a request end the browser session; expired
        # sessions are looked for every second.
        host = ScriptedHost(f"mode tn3270\nsend {SCREEN1}\nquiet 60\n")
        app = App(host.port, args=["--test-clock-scale", "20"], session_timeout=1)
        self.addCleanup(app.close)
        app.post("/startcnxs", {"CNXID": SIM_ID, "Op": "New", "ConType": "Screen"})
        self.assertEqual(app.get("/emulator.cgi?CnxId=1")[0], 200)
        # Requests keep the session alive well past its time-out.
        until = time.monotonic() + 4.5
        while time.monotonic() < until:
            self.assertEqual(app.get("/getscreenid.cgi?CnxId=1")[0], 200)
            self.assertFalse(host.closed.is_set(), "closed while in use")
            time.sleep(0.3)
        # Idle: expiry after 3 s, found within the next second, then the
        # host sees the close within 2 s.
        self.assertTrue(host.closed.wait(3 + 1 + 2), "the host saw no close")
        self.assertEqual(host.errors, [])
        # The connection went with the session.
        status, _, body = app.get("/emulator.cgi?CnxId=1")
        self.assertEqual(status, 404, body)


if __name__ == "__main__":
    unittest.main()
