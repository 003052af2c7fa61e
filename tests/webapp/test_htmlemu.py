"""The HTML emulation end to end: zebsrv, a scripted TN3270E host and the
pages, through curl."""
import html
import os
import re
import socket
import subprocess
import sys
import time
import unittest

from webapp_fixture import App, HERE, ScriptedHost, SIM_ID, SIME_ID, addr, ebcdic, form_fields

# Screen 1: "LOGON MENU" on row 1, an input of 8 at row 3 column 8 with the
# cursor in it. Screen 2: "WELCOME".
SCREEN1 = ("F5C3" + "11" + addr(0) + "1D60" + ebcdic("LOGON MENU") +
           "11" + addr(166) + "1D40" + "13" + "11" + addr(175) + "1D60")
SCREEN2 = "F5C3" + "11" + addr(0) + "1D60" + ebcdic("WELCOME")
ENTER_TSOUSER = "7DC2E7 11C2E7 " + ebcdic("TSOUSER")


def end_5250_host(host, script):
    """Stops a scripted 5250 host process and removes its script."""
    if host.poll() is None:
        host.kill()
    host.wait()
    host.stdout.close()
    host.stderr.close()
    os.unlink(script)


def script(mode):
    return f"""mode {mode}
send {SCREEN1}
expect {ENTER_TSOUSER}
send {SCREEN2}
expect 7A4040
send {SCREEN2}
"""


class EndToEnd(unittest.TestCase):
    def run_profile(self, profile_id, mode, header):
        host = ScriptedHost(script(mode))
        app = App(host.port)
        try:
            status, _, body = app.post("/startcnxs", {"CNXID": profile_id, "Op": "New", "ConType": "Screen"})
            self.assertEqual(status, 200)
            self.assertIn(b'data-navigate="emulation.cgi"', body)
            status, _, page = app.get("/emulator.cgi?CnxId=1")
            self.assertEqual(status, 200, page)
            self.assertIn(b"LOGON MENU", page)
            fields = form_fields(page)
            self.assertEqual(fields["hCSR"], "hR3C8")
            self.assertEqual(fields["hCNXSTATUS"], "IN SESSION")
            sid = fields["hSID"]
            status, _, page = app.post("/emulator.cgi", {"hCNXID": "1", "hSID": sid, "hAID": "ENTER",
                                                         "hKEYS": "", "hCSR": "hR3C8", "hR3C8": "TSOUSER"})
            self.assertEqual(status, 200, page)
            self.assertIn(b"WELCOME", page)
            self.assertEqual(form_fields(page)["hSID"], str(int(sid) + 1))
            status, _, page = app.post("/emulator.cgi", {"hCNXID": "1", "hSID": str(int(sid) + 1),
                                                         "hAID": "PF10"})
            self.assertEqual(status, 200, page)
            # Disconnect from the toolbar: the host sees the close.
            status, _, page = app.post("/emulator.cgi", {"hCNXID": "1", "hAID": "DISCONNECT"})
            self.assertIn(b'VALUE="DISCONNECTED"', page)
            self.assertNotIn(b"<pre>", page)
            self.assertTrue(host.closed.wait(5))
            self.assertEqual(host.errors, [])
            user = [r for r in host.records if r[5 if header else 0:][:1] in (b"\x7d", b"\x7a")]
            self.assertEqual(user[0], header + bytes.fromhex(ENTER_TSOUSER.replace(" ", "")))
            self.assertEqual(user[1][len(header)], 0x7A)
        finally:
            app.close()

    def test_tn3270(self):
        self.run_profile(SIM_ID, "tn3270", b"")

    def test_tn3270e(self):
        self.run_profile(SIME_ID, "tn3270e", bytes([0, 0, 0, 0, 0]))  # the first record is number 0


class PostedForms(unittest.TestCase):
    """What a post makes the host receive: a text box's trailing line end is
    dropped, hKEYS sets a field before its AID, only a number in hCSR moves
    the cursor, a key string goes without the AID, REFRESH sends nothing;
    and the start page follows the host connection without a page render."""

    def test_posts_and_connection_state(self):
        s1 = SCREEN1
        host = ScriptedHost(f"""mode tn3270
send {s1}
expect 7DC2E7 11C2E7 {ebcdic("ABC")}
send {s1}
expect 7DC2E7 11C2E7 {ebcdic("XYZ")}
send {s1}
expect 7D{addr(199)}
send {s1}
expect 7DC2E7
send {s1}
expect 7D.... 11C2E7 {ebcdic("QQ")}
send {s1}
quiet 5
close
""")
        app = App(host.port)
        try:
            app.post("/startcnxs", {"CNXID": SIM_ID, "Op": "New", "ConType": "Screen"})
            status, _, page = app.get("/emulator.cgi?CnxId=1")
            self.assertEqual(status, 200, page)
            self.assertIn(b">Active<", app.get("/startcnxs")[2])

            def post(**fields):
                sid = form_fields(post.page)["hSID"]
                status, _, post.page = app.post("/emulator.cgi", dict(hCNXID="1", hSID=sid, **fields))
                self.assertEqual(status, 200, post.page)
                return form_fields(post.page)

            post.page = page
            post(hAID="ENTER", hKEYS="", hCSR="hR3C8", hR3C8="ABC\r\n")
            post(hAID="ENTER", hKEYS="R3C8=XYZ", hCSR="hR3C8")
            post(hAID="ENTER", hKEYS="", hCSR="200")
            post(hAID="ENTER", hKEYS="", hCSR="hR3C8", hR3C8="")
            post(hAID="PF3", hKEYS="QQ@E", hCSR="hR3C8")
            deadline = time.monotonic() + 10
            while app.get("/getscreenid.cgi?CnxId=1")[2][6] != 7:
                self.assertLess(time.monotonic(), deadline, "screen 6 never came")
                time.sleep(0.05)
            post.page = app.get("/emulator.cgi?CnxId=1")[2]
            self.assertEqual(post(hAID="REFRESH", hR3C8="RRR")["hR3C8"], "RRR")

            self.assertTrue(host.closed.wait(10))
            self.assertEqual(host.errors, [])
            deadline = time.monotonic() + 5
            while b">Inactive<" not in app.get("/startcnxs")[2]:
                self.assertLess(time.monotonic(), deadline, "the start page still shows the connection up")
                time.sleep(0.1)
        finally:
            app.close()


class ConnectionDeletedWhileRunning(unittest.TestCase):
    """A session whose connection is deleted while it runs stays open until
    it is closed: the start page lists it, its page is shown again from
    there and its keys reach the host; once closed it is gone."""

    def test_the_running_session_is_shown_and_takes_keys(self):
        host = ScriptedHost(f"""mode tn3270
send {SCREEN1}
expect {ENTER_TSOUSER}
send {SCREEN2}
""")
        app = App(host.port)
        try:
            app.post("/startcnxs", {"CNXID": SIM_ID, "Op": "New", "ConType": "Screen"})
            status, _, page = app.get("/emulator.cgi?CnxId=1")
            self.assertEqual(status, 200, page)
            self.assertIn(b"LOGON MENU", page)
            sid = form_fields(page)["hSID"]
            status, _, body = app.post("/editcnxs", {"CNXID": SIM_ID, "rqType": "Delete"})
            self.assertEqual(status, 200, body[:400])
            start = app.get("/startcnxs")[2]
            self.assertRegex(start, rb'SIM <span class="gonemark">\(connection deleted\)</span>')
            self.assertIn(b'class="cmid_link resume" data-session="1"', start)
            # The start page's link: Resume, then the emulation's page.
            status, _, body = app.post("/startcnxs", {"SessionID": "1", "Op": "Resume"})
            self.assertEqual(status, 200, body)
            status, _, page = app.get("/emulator.cgi?CnxId=1")
            self.assertEqual(status, 200, page)
            self.assertIn(b"LOGON MENU", page)
            self.assertEqual(form_fields(page)["hSID"], sid)
            status, _, page = app.post("/emulator.cgi", {"hCNXID": "1", "hSID": sid, "hAID": "ENTER",
                                                         "hKEYS": "", "hCSR": "hR3C8", "hR3C8": "TSOUSER"})
            self.assertEqual(status, 200, page)
            self.assertIn(b"WELCOME", page)
            self.assertEqual(host.records[-1], bytes.fromhex(ENTER_TSOUSER.replace(" ", "")))
            # Duplicate has no settings to start a session from: refused, the
            # bar keeps its one tab on this session and says why; the start
            # page still lists one session.
            status, _, bar = app.get("/startcnxs?op=dupl&mode=tab&sessionId=1")
            self.assertEqual(status, 200, bar)
            self.assertIn(b'<span hidden data-message="&quot;SIM&quot; cannot be duplicated: its connection was '
                          b'deleted. This session stays open until you close it."></span>', bar)
            self.assertIn(b'<script src="scripts/frameanswer.js"></script>', bar)
            self.assertEqual(re.findall(rb'<span class="(\w+)"><a [^>]*class="tab"[^>]*>([^<]*)<', bar),
                             [(b"activo", b"SIM - (1)")])
            self.assertIn(b"Started Sessions (1)", app.get("/startcnxs")[2])
            # Closed: gone from the start page and from the emulation.
            app.get("/startcnxs?op=close&sessionID=1&mode=main")
            self.assertNotIn(b"connection deleted", app.get("/startcnxs")[2])
            self.assertEqual(app.get("/emulator.cgi?CnxId=1")[0], 404)
            self.assertEqual(host.errors, [])
        finally:
            app.close()


class PostedTextAndKeyStrings(unittest.TestCase):
    """A text box's value loses only a trailing LF or CR LF on its way to the
    host; a key string longer than a post may carry is refused with the
    reason on the page and in the server's log, and nothing of that post
    reaches the host; a key string's parts around "@W" go in order."""

    def test_line_ends_and_the_key_string_bound(self):
        s1 = SCREEN1
        sent = [("AB\n", "AB"), ("AB\r\n", "AB"), ("AB", "AB"), ("A\n", "A")]
        lines = ["mode tn3270", "send " + s1]
        for _, host_gets in sent:
            lines += ["expect 7DC2E7 11C2E7 " + ebcdic(host_gets), "send " + s1]
        lines += ["expect 7D.... 11C2E7 " + ebcdic("CDEF"), "send " + s1, "quiet 1", "close"]
        host = ScriptedHost("\n".join(lines) + "\n")
        app = App(host.port)
        try:
            app.post("/startcnxs", {"CNXID": SIM_ID, "Op": "New", "ConType": "Screen"})
            page = app.get("/emulator.cgi?CnxId=1")[2]

            def post(**fields):
                sid = form_fields(post.page)["hSID"]
                status, _, post.page = app.post("/emulator.cgi", dict(hCNXID="1", hSID=sid, **fields))
                self.assertEqual(status, 200, post.page)
                return form_fields(post.page)

            post.page = page
            for value, _ in sent:
                post(hAID="ENTER", hKEYS="", hCSR="hR3C8", hR3C8=value)
            fields = post(hAID="", hKEYS="@F" * 16385, hCSR="hR3C8")
            self.assertIn("Key string too long (32770 bytes, at most 32768)", fields["hMSG"])
            # A key string that waits for the host between its parts.
            self.assertEqual(post(hAID="", hKEYS="CD@wEF@E", hCSR="hR3C8")["hMSG"], "")
            self.assertTrue(host.closed.wait(10))
            self.assertEqual(host.errors, [])
        finally:
            log = os.path.join(app.server.env["XDG_STATE_HOME"], "zebsrv", "log", "zebsrv.log")
            with open(log) as f:
                text = f.read()
            app.close()
        self.assertIn("a key string of 32770 bytes refused", text)


class BlankScreenBetweenKeyParts(unittest.TestCase):
    """With HtmlEmuEmptyScreenDelayMs a key string's "@W" waits on over a
    blank screen (a host clearing the screen before its next one): the
    keys after it go to the screen that follows, not to the blank one."""

    def test_keys_after_w_wait_for_the_screen_after_a_blank_one(self):
        blank = "F5C3"  # erased, unformatted, keyboard restored
        host = ScriptedHost("\n".join([
            "mode tn3270", "send " + SCREEN1, "expect 7D.... 11C2E7 " + ebcdic("AB"),
            "send " + blank, "sleep 0.5", "send " + SCREEN1,
            "expect 7D.... 11C2E7 " + ebcdic("CD"), "send " + SCREEN2, "quiet 1", "close"]) + "\n")
        app = App(host.port, ini_extra="HtmlEmuWaitTimeoutMs=20000\nHtmlEmuEmptyScreenDelayMs=10000\n")
        try:
            app.post("/startcnxs", {"CNXID": SIM_ID, "Op": "New", "ConType": "Screen"})
            page = app.get("/emulator.cgi?CnxId=1")[2]
            status, _, page = app.post("/emulator.cgi", {"hCNXID": "1", "hSID": form_fields(page)["hSID"],
                                                         "hAID": "", "hKEYS": "AB@E@WCD@E", "hCSR": "hR3C8"})
            self.assertEqual(status, 200, page)
            self.assertEqual(form_fields(page)["hMSG"], "")
            self.assertTrue(host.closed.wait(10))
            self.assertEqual(host.errors, [])
        finally:
            app.close()


class HostRecordsInOnePage(unittest.TestCase):
    """The page after a key shows every record the host sent with its answer:
    records that came in one block with the one that freed the keyboard,
    and the records a host sends after a screen that leaves the keyboard
    locked, up to the one that frees it."""

    def test_follow_up_records_are_drawn(self):
        eor = "FFEF"
        first = "F5C3" + "11" + addr(0) + "1D60" + ebcdic("FIRST")
        second = "F1C3" + "11" + addr(80) + ebcdic("SECOND")
        locked = "F5C1" + "11" + addr(0) + "1D60" + ebcdic("ONE")
        freed = "F1C3" + "11" + addr(80) + ebcdic("TWO")
        host = ScriptedHost(f"""mode tn3270
send {SCREEN1}
expect 7DC2E7
raw {first}{eor}{second}{eor}
expect 7D4040
send {locked}
send {freed}
quiet 1
close
""")
        app = App(host.port)
        try:
            app.post("/startcnxs", {"CNXID": SIM_ID, "Op": "New", "ConType": "Screen"})
            page = app.get("/emulator.cgi?CnxId=1")[2]
            for words in ((b"FIRST", b"SECOND"), (b"ONE", b"TWO")):
                sid = form_fields(page)["hSID"]
                status, _, page = app.post("/emulator.cgi", dict(hCNXID="1", hSID=sid, hAID="ENTER",
                                                                 hCSR="0"))
                self.assertEqual(status, 200, page)
                for word in words:
                    self.assertIn(word, page)
                self.assertEqual(form_fields(page)["hINPUTSTATUS"], "")
            self.assertTrue(host.closed.wait(10))
            self.assertEqual(host.errors, [])
        finally:
            app.close()


class RefusedHostConnection(unittest.TestCase):
    """A host connection that cannot be made is said on the page as what
    happened and logged with the host and port, on the open and on a
    reconnect."""

    def test_refused_connect_is_shown_and_logged(self):
        probe = socket.socket()
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
        probe.close()  # nothing listens there now
        app = App(port)
        try:
            app.post("/startcnxs", {"CNXID": SIM_ID, "Op": "New", "ConType": "Screen"})
            status, _, page = app.get("/emulator.cgi?CnxId=1")
            self.assertEqual(status, 200, page)
            why = "Can't establish the connection: connecting to 127.0.0.1: Connection refused"
            fields = form_fields(page)
            self.assertEqual((fields["hCNXSTATUS"], html.unescape(fields["hMSG"])), ("DISCONNECTED", why))
            status, _, page = app.post("/emulator.cgi", dict(hCNXID="1", hAID="CONNECT"))
            self.assertEqual(html.unescape(form_fields(page)["hMSG"]), why)
        finally:
            log = os.path.join(app.server.env["XDG_STATE_HOME"], "zebsrv", "log", "zebsrv.log")
            with open(log) as f:
                text = f.read()
            app.close()
        line = f"the connection to 127.0.0.1 port {port} failed: connecting to 127.0.0.1: Connection refused"
        self.assertEqual(text.count(line), 2, text)


class RefusedKeys(unittest.TestCase):
    """A key the session does not send answers at once, with the screen as it
    is and the reason on the page; RESET answers at once and sends nothing."""

    def test_locked_keyboard_reset_and_no_connection(self):
        # The host answers Enter with a screen that does not restore the
        # keyboard (WCC C1), so it stays locked.
        locked = "F5C1" + "11" + addr(0) + "1D60" + ebcdic("LOCKED")
        host = ScriptedHost(f"mode tn3270\nsend {SCREEN1}\nexpect 7DC2E7\nsend {locked}\n")
        # A refused key that waited for a screen would take the whole wait.
        app = App(host.port, ini_extra="HtmlEmuWaitTimeoutMs=30000\n")
        try:
            app.post("/startcnxs", {"CNXID": SIM_ID, "Op": "New", "ConType": "Screen"})
            page = app.get("/emulator.cgi?CnxId=1")[2]
            self.assertIn(b"LOGON MENU", page)

            def post(aid, **fields):
                sid = form_fields(post.page)["hSID"]
                start = time.monotonic()
                status, _, post.page = app.post("/emulator.cgi", dict(hCNXID="1", hSID=sid, hAID=aid,
                                                                      hCSR="0", **fields))
                self.assertEqual(status, 200, post.page)
                return form_fields(post.page), time.monotonic() - start

            post.page = page
            fields, _ = post("ENTER")
            self.assertIn(b"LOCKED", post.page)
            self.assertEqual((fields["hINPUTSTATUS"], fields["hMSG"]), ("X-SYSTEM", ""))
            for aid, message in (("ENTER", "Keyboard locked: key not sent"),
                                 ("PF3", "Keyboard locked: key not sent"), ("RESET", "")):
                fields, took = post(aid, hR3C8="NOPE")
                self.assertLess(took, 10, aid)
                self.assertIn(b"LOCKED", post.page, aid)
                self.assertEqual(fields["hMSG"], message, aid)
                self.assertEqual(fields["hCNXSTATUS"], "IN SESSION", aid)
                if message:
                    self.assertEqual(fields["hINPUTSTATUS"], "X-SYSTEM", aid)
            # A key once the host connection is gone.
            fields, _ = post("DISCONNECT")
            self.assertEqual((fields["hCNXSTATUS"], fields["hMSG"]), ("DISCONNECTED", ""))
            fields, took = post("ENTER")
            self.assertLess(took, 10)
            self.assertEqual(fields["hMSG"], "Not connected: key not sent")
            self.assertTrue(host.closed.wait(10))
            self.assertEqual(host.errors, [])
            aids = [r for r in host.records if r[:1] in (b"\x7d", b"\xf3")]
            self.assertEqual(aids, [bytes.fromhex("7DC2E7")], "only the first Enter reached the host")
        finally:
            app.close()


    def test_a_host_screen_larger_than_the_model_is_said(self):
        # A 43-row host on a 3278-2: its write addresses row 43; the page's
        # status line says so and names the model that fits; the log once.
        big = "F5C3" + "11" + addr(42 * 80 + 59) + ebcdic("RUNNING")
        host = ScriptedHost(f"mode tn3270\nsend {big}\n")
        app = App(host.port)
        try:
            app.post("/startcnxs", {"CNXID": SIM_ID, "Op": "New", "ConType": "Screen"})
            fields = form_fields(app.get("/emulator.cgi?CnxId=1")[2])
            for _ in range(50):
                if fields["hMSG"]:
                    break
                time.sleep(0.1)
                fields = form_fields(app.get("/emulator.cgi?CnxId=1")[2])
            self.assertEqual(html.unescape(fields["hMSG"]),
                             "The host wrote 43 rows; this 3278-2 screen has 24. Model 3278-4 (43x80) "
                             "fits. Choose it in the connection's settings and connect again.")
            app.get("/emulator.cgi?CnxId=1")
            with open(os.path.join(app.server.log_dir, "zebsrv.log")) as f:
                lines = [line for line in f if "wrote past the 24x80 screen" in line]
            self.assertEqual(len(lines), 1, lines)
            self.assertIn("row 43", lines[0])
        finally:
            app.close()


class Cursor5250(unittest.TestCase):
    """The cursor the page posts is the one the 5250 input record carries."""

    def test_posted_cursor_in_the_record(self):
        hosts = os.path.join(HERE, "..", "hosts")
        sys.path.insert(0, hosts)
        import test_tn5250 as t
        work = os.environ.get("ZEB_WORK_DIR") or "/tmp"
        script = os.path.join(work, f"cursor5250-{os.getpid()}.script")
        # The user typed QSECOFR into the input at R6C53: the cursor after
        # it stands at R6C60 (0x3C), where the host's cursor was R6C53.
        with open(script, "w") as f:
            f.write("\n".join(["terminal IBM-3179-2", t.SIGNON,
                               "expect 001712a0 0000 04 0000 03 063c f1 110635 " + t.QSECOFR,
                               t.SIGNON, "close", ""]))
        host = subprocess.Popen([sys.executable, "-u", os.path.join(hosts, "tn5250_host.py"), script,
                                 "--timeout", "10"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            port = int(host.stdout.readline())
            app = App(port, extra_profiles=[dict(name="AS400", kind="TN5250", id="{55555555-5250-5250-5250-525052505250}",
                                                 port=port, ext="false", term="IBM-3179-2")])
            try:
                app.post("/startcnxs", {"CNXID": "{55555555-5250-5250-5250-525052505250}", "Op": "New",
                                        "ConType": "Screen"})
                deadline = time.monotonic() + 20
                while b"Sign On" not in (page := app.get("/emulator.cgi?CnxId=1")[2]):
                    self.assertLess(time.monotonic(), deadline, "no sign-on screen")
                    time.sleep(0.2)
                fields = form_fields(page)
                self.assertIn(b'data-kind="TN5250"', page)
                self.assertIn(b'NAME="hR6C53" class=', page)
                self.assertIn(b'data-pos="453"', page)
                status, _, page = app.post("/emulator.cgi", {"hCNXID": "1", "hSID": fields["hSID"], "hAID": "ENTER",
                                                              "hCSR": str(453 + 7), "hR6C53": "QSECOFR"})
                self.assertEqual(status, 200, page)
                self.assertEqual(host.wait(20), 0, host.stderr.read())
            finally:
                app.close()
        finally:
            end_5250_host(host, script)


class SignOn5250(unittest.TestCase):
    """A 5250 profile whose user and password are stored through the
    connection editor signs on by itself in the HTML emulation, as in the
    emulator widget: against a host that offers its seed the NEW-ENVIRON IS
    holds USER, the client's IBMRSEED and the RFC 4777 substitute (DES or
    SHA-1) of the password for both seeds, and the host's next screen
    shows; against one that offers no seed on a plain link it holds USER
    and nothing of the password. The password itself never reaches the
    host, a page, zebsrv.log or the session trace."""

    USER = "QSECOFR"
    SEED = "7d4c2319f28004b2"
    KEYBOARD_5250 = "{9AF20003-C264-4A6B-AD8E-124FC2BA5D35}"

    def editor_fields(self, name, port, password):
        """What the connection editor posts for a new TN5250 HTML profile."""
        return {
            "CNXNAME": name, "CNXID": "{5D5CC0F4-23E0-493E-8033-A0F6D67790FF}", "rqType": "Add",
            "rqSaveAction": "Add", "Kind": "TN5250", "typScreen": "on", "Host": "127.0.0.1",
            "Port": str(port), "SSLVerify": "true", "SSLPin": "", "Host_Extended": "true",
            "UserId": self.USER, "Password": password, "GatewayIP": "", "GatewayPort": "24",
            "TrmType": "IBM-3179-2", "LUName": "", "ScreenLayout": "", "KeyboardLayout": self.KEYBOARD_5250,
            "EmulationKind": "HTML", "autoDisplaySession": "0", "Socks_Version": "svNoSocks",
            "Socks_Host": "", "Socks_Port": "", "Socks_UserId": "", "Socks_Password": "",
            "ChTableOrigin": "codepage", "CodePage": "United States [CP037/2]",
        }

    def test_stored_sign_on_reaches_the_host(self):
        import xml.etree.ElementTree as ET
        import test_tn5250 as t
        import tn5250_host as h
        hosts = os.path.join(HERE, "..", "hosts")
        work = os.environ.get("ZEB_WORK_DIR") or "/tmp"
        # name, password stored, the host's setup lines, its screen and a
        # text of that screen.
        cases = [
            ("DES", "Secret7", [f"seed {self.SEED}", f"signon {self.USER} Secret7"], t.MAIN_MENU, b"Main Menu"),
            ("SHA-1", "Long-Passphrase-2026", [f"seed {self.SEED}", f"signon {self.USER} Long-Passphrase-2026"],
             t.MAIN_MENU, b"Main Menu"),
            ("no seed on a plain link", "Secret7", ["seed none"], t.SIGNON, b"Sign On"),
        ]
        app = App(23, ini_extra="HtmlEmuWaitTimeoutMs=2000\n[Trace]\nActive=true\n")
        pages = []
        try:
            for number, (name, password, setup, screen, text) in enumerate(cases, 1):
                with self.subTest(name):
                    script = os.path.join(work, f"signon5250-{os.getpid()}-{number}.script")
                    log = script.replace(".script", ".log")
                    with open(script, "w") as f:
                        f.write("\n".join(setup + ["terminal IBM-3179-2", screen, ""]))
                    host = subprocess.Popen([sys.executable, "-u", os.path.join(hosts, "tn5250_host.py"), script,
                                             "--log", log, "--timeout", "10", "--linger", "30"],
                                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                    try:
                        port = int(host.stdout.readline())
                        status, _, body = app.post("/editcnxs", self.editor_fields(f"AS-{number}", port, password))
                        self.assertEqual(status, 200, body[:300])
                        with open(os.path.join(app.server.home, "connections.xml"), "rb") as f:
                            stored = {c.get("Name"): c for c in ET.fromstring(f.read()).findall("Connection")}
                        terminal = stored[f"AS-{number}"].find("DisplayTerminal")
                        self.assertEqual(terminal.get("UserId"), self.USER)
                        self.assertTrue(terminal.get("Password").startswith("enc:v1:"))
                        app.post("/startcnxs", {"CNXID": stored[f"AS-{number}"].get("Id"), "Op": "New",
                                                "ConType": "Screen"})
                        deadline = time.monotonic() + 20
                        while text not in (page := app.get(f"/emulator.cgi?CnxId={number}")[2]):
                            if host.poll() is not None:
                                self.fail(f"the host ended: {host.stderr.read()}")
                            self.assertLess(time.monotonic(), deadline, page[-600:])
                            time.sleep(0.1)
                        pages.append(page)
                        self.assertIn(b'data-kind="TN5250"', page)
                        pages.append(app.post("/emulator.cgi", {"hCNXID": str(number), "hAID": "DISCONNECT"})[2])
                        self.assertEqual(host.wait(20), 0, host.stderr.read())
                    finally:
                        end_5250_host(host, script)
                    with open(log) as f:
                        units = [bytes.fromhex(line[2:].strip()) for line in f if line.startswith("> ")]
                    os.unlink(log)
                    wire = next(u for u in units if u.startswith(bytes([h.IAC, h.SB, h.OPT_NEW_ENVIRON, h.ENV_IS])))
                    items = h.environ_items(wire[4:-2].replace(b"\xff\xff", b"\xff"))
                    got = {(kind, item): value for kind, item, value in items}
                    self.assertEqual(got.get((h.ENV_VAR, "USER")), self.USER.encode(), items)
                    if "seed none" in setup:
                        self.assertEqual(list(got), [(h.ENV_VAR, "USER")], items)
                    else:
                        self.assertEqual(sorted(got), sorted([(h.ENV_VAR, "USER"), (h.ENV_USERVAR, "IBMRSEED"),
                                                              (h.ENV_USERVAR, "IBMSUBSPW")]), items)
                        client_seed = got[(h.ENV_USERVAR, "IBMRSEED")]
                        self.assertEqual(len(client_seed), 8)
                        want = h.password_substitute(self.USER, password, bytes.fromhex(self.SEED), client_seed)
                        self.assertEqual(got[(h.ENV_USERVAR, "IBMSUBSPW")], want)
                        self.assertEqual(len(want), 8 if name == "DES" else 20)
                    for unit in units:
                        for form in self.clear_forms(password):
                            self.assertNotIn(form, unit)
            # What zebsrv kept once it ended: its log and the session traces.
            app.server.stop()
            traces = os.path.join(app.server.log_dir, "traces")
            files = [os.path.join(app.server.log_dir, "zebsrv.log")] + \
                [os.path.join(traces, n) for n in os.listdir(traces)]
            self.assertTrue(any(p.endswith(".hst") for p in files), files)
            for path in files:
                with open(path, "rb") as f:
                    pages.append(f.read())
        finally:
            app.close()
        for data in pages:
            for _, password, *_ in cases:
                for form in self.clear_forms(password):
                    self.assertNotIn(form, data)

    @staticmethod
    def clear_forms(password):
        """The byte forms the password could take: ASCII, EBCDIC as typed
        and upper case, UTF-16 both ways."""
        return {password.encode("utf-8"), password.encode("cp037"), password.upper().encode("cp037"),
                password.encode("utf-16-be"), password.encode("utf-16-le")}


if __name__ == "__main__":
    unittest.main()
