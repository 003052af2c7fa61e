"""A profile's Host Dump through the HTML emulation: without AllowHostDump in
zebsrv.ini it writes no dump (and says so once in zebsrv.log); with it the
session dumps, and neither the host's prefill of the non-display field nor
the password typed into it shows in the dump."""
import glob
import os
import sys
import unittest

from webapp_fixture import App, ScriptedHost, addr, ebcdic, form_fields

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "engine"))
import logdump  # noqa: E402

DUMP_ID = "{33333333-3333-3333-3333-333333333333}"
# The profile template has no Dump attribute: it rides in after Extended.
DUMP_PROFILE = dict(name="DUMP", kind="TN3270", id=DUMP_ID, ext='false" Dump="true')

PREFILL, TYPED = "HOSTPRE", "PW4TEST"
# A label, then a non-display input of 8 at row 3 column 8 prefilled by the
# host, with the cursor in it.
SCREEN1 = ("F5C3" + "11" + addr(0) + "1D60" + ebcdic("PASSWORD") +
           "11" + addr(166) + "1D4C" + ebcdic(PREFILL) + "11" + addr(175) + "1D60" +
           "11" + addr(167) + "13")
SCREEN2 = "F5C3" + "11" + addr(0) + "1D60" + ebcdic("WELCOME")
SCRIPT = f"""mode tn3270
send {SCREEN1}
expect 7D{addr(167)} 11{addr(167)} {ebcdic(TYPED)}
send {SCREEN2}
"""
IGNORED = "Host Dump of a profile ignored"


class HostDump(unittest.TestCase):
    def run_session(self, allow):
        """Logs on with the DUMP profile; returns the dump log bytes, the
        server log text and the host's errors."""
        host = ScriptedHost(SCRIPT)
        ini = "HtmlEmuWaitTimeoutMs=2000\n" + ("AllowHostDump=true\n" if allow else "")
        app = App(host.port, extra_profiles=[dict(DUMP_PROFILE, port=host.port)], ini_extra=ini)
        try:
            status, _, _ = app.post("/startcnxs", {"CNXID": DUMP_ID, "Op": "New", "ConType": "Screen"})
            self.assertEqual(status, 200)
            status, _, page = app.get("/emulator.cgi?CnxId=1")
            self.assertEqual(status, 200, page)
            self.assertIn(b"PASSWORD", page)
            sid = form_fields(page)["hSID"]
            status, _, page = app.post("/emulator.cgi", {"hCNXID": "1", "hSID": sid, "hAID": "ENTER",
                                                         "hKEYS": "", "hCSR": "hR3C8", "hR3C8": TYPED})
            self.assertEqual(status, 200, page)
            self.assertIn(b"WELCOME", page)
            app.get("/emulator.cgi?CnxId=1")  # a later page opens nothing again
            dumps = b"".join(open(n, "rb").read()
                             for n in glob.glob(os.path.join(app.server.log_dir, "WEB_*.DMP")))
            with open(os.path.join(app.server.log_dir, "zebsrv.log")) as f:
                server_log = f.read()
            return dumps, server_log, host.errors
        finally:
            app.close()

    def test_not_allowed_writes_no_dump(self):
        dumps, server_log, errors = self.run_session(allow=False)
        self.assertEqual(errors, [], "the host got the typed password")
        self.assertEqual(dumps, b"")
        self.assertEqual(server_log.count(IGNORED), 1, server_log)

    def test_allowed_dumps_with_the_hidden_field_masked(self):
        dumps, server_log, errors = self.run_session(allow=True)
        self.assertEqual(errors, [])
        self.assertNotIn(IGNORED, server_log)
        frames = logdump.parse(dumps)
        titles = [title for _, _, title, _ in frames]
        self.assertTrue(any(t.startswith(b"DATA STREAM RECEIVED") for t in titles), titles)
        self.assertTrue(any(t.startswith(b"DATA STREAM SENT") for t in titles), titles)
        data = b"".join(d for _, _, _, d in frames)
        self.assertIn(bytes.fromhex(ebcdic("PASSWORD")), data, "visible text is dumped")
        for secret in (PREFILL, TYPED):
            self.assertNotIn(bytes.fromhex(ebcdic(secret)), data, secret)
            self.assertNotIn(secret.encode(), dumps, secret)


if __name__ == "__main__":
    unittest.main()
