"""The session trace of an HTML-emulation connection, read back with the
independent ".hst" decoder of tests/hosts/test_sessiontrace.py: a key string
is recorded by its length only, a password typed into a non-display field
never reaches the file nor the trace pages, and tracing starts either from
[Trace] Active=true or from the /traces page's switch."""
import json
import os
import stat
import time
import unittest

from webapp_fixture import App, ScriptedHost, SIM_ID, addr, ebcdic, form_fields

import test_sessiontrace as hst  # noqa: E402 (tests/hosts is on the path)

# "LOGON" on row 1; an input of 8 at row 3 column 8 with the cursor in it;
# a non-display input of 8 at row 4 column 8.
SCREEN1 = ("F5C3" + "11" + addr(0) + "1D60" + ebcdic("LOGON") +
           "11" + addr(166) + "1D40" + "13" + "11" + addr(175) + "1D60" +
           "11" + addr(246) + "1D4C" + "11" + addr(255) + "1D60")
SCREEN2 = "F5C3" + "11" + addr(0) + "1D60" + ebcdic("WELCOME")

USER = "USÄR"  # a character outside ASCII: one character, two bytes posted
PASSWORD = "SECRET"
KEYS = USER + "@T" + PASSWORD + "@E"


def script():
    return f"""mode tn3270
send {SCREEN1}
expect 7D{addr(253)} 11{addr(167)} {ebcdic(USER)} 11{addr(247)} {ebcdic(PASSWORD)}
send {SCREEN2}
"""


def forms_of(text):
    """The byte forms a typed text could take in a file."""
    return {text.encode("cp1252"), text.encode("utf-8"), text.encode("utf-16-le"),
            text.encode("cp037")}


class HtmlEmulationTrace(unittest.TestCase):
    def run_session(self, ini_extra, toggle):
        host = ScriptedHost(script())
        app = App(host.port, ini_extra="HtmlEmuWaitTimeoutMs=2000\n" + ini_extra)
        folder = os.path.join(app.server.env["XDG_STATE_HOME"], "zebsrv", "log", "traces")
        try:
            app.post("/startcnxs", {"CNXID": SIM_ID, "Op": "New", "ConType": "Screen"})
            status, _, page = app.get("/emulator.cgi?CnxId=1")
            self.assertEqual(status, 200, page)
            fields = form_fields(page)
            self.assertIn("hR4C8", fields)  # the non-display field is an input of the page
            if toggle:
                # Off until switched on: the page lists the connection, no file yet.
                listed = json.loads(app.get("/tracelist.cgi")[2])
                self.assertEqual([(c["id"], c["emulation"], c["tracing"]) for c in listed["connections"]],
                                 [(1, "HTML", False)])
                self.assertEqual(os.listdir(folder), [])
                status, _, body = app.post("/tracetoggle.cgi?CnxId=1&On=1", {})
                self.assertEqual((status, json.loads(body)), (200, {"tracing": True}), body)
                self.assertTrue(json.loads(app.get("/tracelist.cgi")[2])["connections"][0]["tracing"])
            status, _, page = app.post("/emulator.cgi", {"hCNXID": "1", "hSID": fields["hSID"], "hAID": "",
                                                         "hKEYS": KEYS, "hCSR": "hR3C8"})
            self.assertEqual(status, 200, page)
            self.assertEqual(form_fields(page)["hMSG"], "")
            deadline = time.monotonic() + 10
            while b"WELCOME" not in page:
                self.assertLess(time.monotonic(), deadline, "the second screen never came")
                time.sleep(0.05)
                page = app.get("/emulator.cgi?CnxId=1")[2]
            app.post("/emulator.cgi", {"hCNXID": "1", "hAID": "DISCONNECT"})
            self.assertTrue(host.closed.wait(10))
            self.assertEqual(host.errors, [])
            # The disconnect finishes the trace.
            deadline = time.monotonic() + 10
            while True:
                traces = json.loads(app.get("/tracelist.cgi")[2])["traces"]
                if len(traces) == 1 and not traces[0]["live"]:
                    break
                self.assertLess(time.monotonic(), deadline, traces)
                time.sleep(0.05)
            name = traces[0]["name"]
            path = os.path.join(folder, name + ".hst")
            self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
            with open(path, "rb") as f:
                data = f.read()
            download = app.get("/tracedownload.cgi?Name=" + name)[2]
            pages = app.get("/tracerecords.cgi?Name=" + name)[2]
        finally:
            app.close()

        self.assertEqual(download, data)
        records = [hst.decode(body) for body in hst.records(data)]
        kinds = [(r["kind"], r.get("text")) for r in records]
        # Each wait for the host is a call of its own: its name, then its
        # name and answer; traced from the start, the first is the wait for
        # the connection.
        waits = [k for k in kinds if k[0] in (4, 5) and k[1].startswith("Wait")]
        self.assertEqual(waits[1::2], [(5, name + ",True") for _, name in waits[0::2]], kinds)
        self.assertTrue(all(k[0] == 4 for k in waits[0::2]), kinds)
        if not toggle:
            self.assertEqual(waits[:2], [(4, "WaitForConnect"), (5, "WaitForConnect,True")], kinds)
        # The key string is one call: its length first, the AID and the
        # fields it sent inside, an empty end.
        calls = [i for i, k in enumerate(kinds) if k[0] in (4, 5) and not k[1].startswith("Wait")]
        self.assertEqual([kinds[i] for i in calls],
                         [(4, "SendKeys(%d characters)" % len(KEYS)), (5, "")], kinds)
        inside = kinds[calls[0] + 1:calls[1]]
        self.assertEqual([k for k in inside if k[0] in (9, 10, 13)], [(13, "ENTER"), (10, None)], kinds)
        # The profile is named at the disconnect, and the trace ends there.
        self.assertEqual(kinds[-3:], [(12, "SIM"), (8, "OnDisconnect"), (12, "SIM")], kinds)
        sent = records[calls[0] + 1 + inside.index((10, None))]
        # The sent fields: the visible one as typed, the non-display one masked.
        sent = {(f["row"], f["col"]): f["text"] for f in sent["fields"]}
        self.assertEqual(sent[(3, 8)].rstrip("\0 "), USER, sent)
        self.assertNotIn(PASSWORD, sent[(4, 8)])
        # Neither the key string nor the password in any form.
        for text in (KEYS, PASSWORD):
            for form in forms_of(text):
                self.assertNotIn(form, data, (text, form))
                self.assertNotIn(form, pages, (text, form))

    def test_active_from_the_settings(self):
        self.run_session("[Trace]\nActive=true\n", toggle=False)

    def test_switched_on_from_the_traces_page(self):
        self.run_session("", toggle=True)


if __name__ == "__main__":
    unittest.main()
