"""zebsrv --config naming a settings file outside its default place: every
setting of that file takes effect, and nothing comes from the zebsrv.ini in
the default place, which holds other values (the fixture's configuration
folder with SIM and SIM-E, a wait of ten minutes, no host dumps). The named
file's ConfigPath is another configuration folder with one connection,
ELSEWHERE, whose profile asks for a host dump; its HtmlEmuWaitTimeoutMs is
one second. Telnet.ini, read at the same start, turns the engine's logs on
(level 4, which writes no dumps) in a folder of its own."""
import glob
import os
import shutil
import tempfile
import unittest

from webapp_fixture import GLOBALS, PROFILE, App, ScriptedHost, addr, ebcdic, form_fields
from zebserver import WORK

ELSEWHERE_ID = "{44444444-4444-4444-4444-444444444444}"
SCREEN1 = "F5C3" + "11" + addr(0) + "1D60" + ebcdic("PASSWORD") + "11" + addr(166) + "1D4C" + \
    "11" + addr(175) + "1D60" + "11" + addr(167) + "13"
SCREEN2 = "F5C3" + "11" + addr(0) + "1D60" + ebcdic("WELCOME")
# The host answers the first Enter and never the second.
SCRIPT = f"""mode tn3270
send {SCREEN1}
expect 7D{addr(167)} 11{addr(167)} {ebcdic("PW")}
send {SCREEN2}
"""
IGNORED = "Host Dump of a profile ignored"


class ConfigElsewhere(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.host = ScriptedHost(SCRIPT)
        cls.dir = tempfile.mkdtemp(prefix="settings-", dir=WORK)
        folder = os.path.join(cls.dir, "configuration")
        os.makedirs(folder, mode=0o700)
        conn = os.path.join(cls.dir, "connections.xml")
        with open(os.path.join(folder, "globals.xml"), "w") as f:
            f.write(GLOBALS.format(conn=conn, timeout=30))
        with open(conn, "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n<Connections>\n')
            f.write(PROFILE.format(name="ELSEWHERE", kind="TN3270", id=ELSEWHERE_ID,
                                   port=cls.host.port, ext='false" Dump="true',
                                   term="IBM-3278-2-E", emu="HTML"))
            f.write("</Connections>\n")
        cls.logs = os.path.join(cls.dir, "enginelogs")
        os.makedirs(cls.logs, mode=0o700)
        named = os.path.join(cls.dir, "my.ini")
        with open(named, "w") as f:
            f.write(f"[Server]\nListen=127.0.0.1:0\nConfigPath={folder}\nAllowHostDump=true\n"
                    "HtmlEmuWaitTimeoutMs=1000\n")
        cls.app = App(cls.host.port, args=["--config", named],
                      ini_extra="HtmlEmuWaitTimeoutMs=600000\nAllowHostDump=false\n",
                      telnet_ini=f"[WEB]\nLogDir={cls.logs}\nLogLevel=4\n")
        try:
            cls.list_page = cls.app.get("/startcnxs")[2]
            cls.pages = cls.run_session()
            with open(os.path.join(cls.app.server.log_dir, "zebsrv.log")) as f:
                cls.server_log = f.read()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.app.close()
        shutil.rmtree(cls.dir, ignore_errors=True)

    @classmethod
    def run_session(cls):
        """Opens ELSEWHERE, logs on (the host answers) and presses Enter
        again (it does not); returns the (status, page) of each step."""
        app = cls.app
        steps = [app.post("/startcnxs", {"CNXID": ELSEWHERE_ID, "Op": "New", "ConType": "Screen"})]
        steps.append(app.get("/emulator.cgi?CnxId=1"))
        sid = form_fields(steps[-1][2]).get("hSID", "")
        steps.append(app.post("/emulator.cgi", {"hCNXID": "1", "hSID": sid, "hAID": "ENTER",
                                                "hKEYS": "", "hCSR": "hR3C8", "hR3C8": "PW"}))
        sid = form_fields(steps[-1][2]).get("hSID", "")
        # Unanswered: the page comes after HtmlEmuWaitTimeoutMs of the named
        # file (one second), long before curl gives up (20 seconds); the ten
        # minutes of the default place would outlast it.
        steps.append(app.post("/emulator.cgi", {"hCNXID": "1", "hSID": sid, "hAID": "ENTER",
                                                "hKEYS": "", "hCSR": "hR3C8"}))
        return [(status, page) for status, _, page in steps]

    def test_configuration_comes_from_the_named_files_config_path(self):
        self.assertIn(b'<div class="ConnName">ELSEWHERE</div>', self.list_page)
        self.assertNotIn(b'<div class="ConnName">SIM</div>', self.list_page)
        status, page = self.pages[1]
        self.assertEqual(status, 200, page)
        self.assertIn(b"PASSWORD", page)
        self.assertEqual(self.pages[2][0], 200, self.pages[2][1])
        self.assertIn(b"WELCOME", self.pages[2][1])
        self.assertEqual(self.host.errors, [])

    def test_wait_timeout_of_the_named_file(self):
        status, page = self.pages[3]
        self.assertEqual(status, 200, "the unanswered Enter waited past curl's limit")
        self.assertIn(b"WELCOME", page)

    def test_host_dump_allowed_by_the_named_file(self):
        self.assertNotIn(IGNORED, self.server_log)
        dumps = glob.glob(os.path.join(self.logs, "WEB_*.DMP"))
        self.assertNotEqual(dumps, [], os.listdir(self.logs))
        with open(dumps[0], "rb") as f:
            self.assertIn(b"DATA STREAM RECEIVED", f.read())

    def test_engine_logs_where_telnet_ini_puts_them(self):
        self.assertNotEqual(glob.glob(os.path.join(self.logs, "WEB_*.SYS")), [])
        self.assertEqual(glob.glob(os.path.join(self.app.server.log_dir, "WEB_*")), [])


if __name__ == "__main__":
    unittest.main()
