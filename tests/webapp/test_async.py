"""Host waits do not hold the server: while a post of one browser session
waits for a slow host, that session's status polls and another session's
requests are answered; closing the connection ends the waiting post."""
import os
import shutil
import signal
import tempfile
import threading
import time
import unittest

from webapp_fixture import App, ScriptedHost, SIM_ID, addr, ebcdic, form_fields

SCREEN1 = ("F5C3" + "11" + addr(0) + "1D60" + ebcdic("LOGON MENU") +
           "11" + addr(166) + "1D40" + "13" + "11" + addr(175) + "1D60")
SCREEN2 = "F5C3" + "11" + addr(0) + "1D60" + ebcdic("SECOND SCREEN")

# One server thread: a request that blocked it would hold every other one.
ONE_THREAD = "HtmlEmuWaitTimeoutMs=20000\nThreads=1\n"


class WaitingPost:
    """An Enter post in a thread of its own; answer holds its result."""

    def __init__(self, app, sid):
        self.answer = None
        self.thread = threading.Thread(target=self._run, args=(app, sid), daemon=True)
        self.thread.start()

    def _run(self, app, sid):
        self.answer = app.post("/emulator.cgi", {"hCNXID": "1", "hSID": sid, "hAID": "ENTER"})

    def done(self, timeout):
        self.thread.join(timeout)
        return not self.thread.is_alive()


class HostWaits(unittest.TestCase):
    def open(self, script):
        self.host = ScriptedHost(script)
        self.app = App(self.host.port, ini_extra=ONE_THREAD)
        self.addCleanup(self.app.close)
        self.app.post("/startcnxs", {"CNXID": SIM_ID, "Op": "New", "ConType": "Screen"})
        status, _, page = self.app.get("/emulator.cgi?CnxId=1")
        self.assertEqual(status, 200, page)
        self.assertIn(b"LOGON MENU", page)
        return form_fields(page)

    def wait_for_record(self):
        deadline = time.monotonic() + 10
        while not self.host.records and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertTrue(self.host.records, "the host got no Enter")

    def test_polls_and_other_sessions_are_answered_while_a_post_waits(self):
        # The host answers the Enter once the checks below are done.
        cue = os.path.join(tempfile.mkdtemp(prefix="async-cue-"), "answer")
        self.addCleanup(shutil.rmtree, os.path.dirname(cue), True)
        fields = self.open(f"mode tn3270\nsend {SCREEN1}\nexpect 7DC2E7\nwaitfor {cue}\n"
                           f"send {SCREEN2}\n")
        post = WaitingPost(self.app, fields["hSID"])
        self.wait_for_record()
        # The same browser session: its status polls run while the post waits.
        _, _, locked = self.app.get("/images/sid5.gif")
        status, headers, body = self.app.get("/GetStatusId?CnxId=1")
        self.assertEqual(status, 200)
        self.assertEqual(headers["content-type"][0].split(";")[0], "image/gif")
        self.assertEqual(body, locked, "the status shows the keyboard locked")
        self.assertEqual(self.app.get("/getscreenid.cgi?CnxId=1")[0], 200)
        # Another browser session (same login, no session cookie yet).
        other = dict(self.app.cookies)
        other.pop("zeb_sid", None)
        mine = self.app.cookies
        self.app.cookies = other
        try:
            status, _, body = self.app.get("/startcnxs")
        finally:
            self.app.cookies = mine
        self.assertEqual(status, 200)
        self.assertIn(b"SIM", body)
        self.assertFalse(post.done(0), "the post answered before the host")
        # The post itself answers once the host sends its screen.
        open(cue, "w").close()
        self.assertTrue(post.done(20))
        status, _, page = post.answer
        self.assertEqual(status, 200)
        self.assertIn(b"SECOND SCREEN", page)
        self.assertEqual(self.host.errors, [])

    def test_closing_the_connection_ends_a_waiting_post(self):
        fields = self.open(f"mode tn3270\nsend {SCREEN1}\nexpect 7DC2E7\nquiet 30\n")
        post = WaitingPost(self.app, fields["hSID"])
        self.wait_for_record()
        status, _, body = self.app.get("/startcnxs?op=close&sessionID=1&mode=main")
        self.assertEqual(status, 200, body)
        self.assertTrue(post.done(10), "the post still waits after the close")
        status, _, page = post.answer
        self.assertEqual(status, 404)
        self.assertIn(b"Invalid conection", page)
        self.assertTrue(self.host.closed.wait(5), "the host saw no close")
        self.assertEqual(self.host.errors, [])
        # The server goes on.
        self.assertEqual(self.app.get("/GetStatusId?CnxId=1")[0], 404)
        self.assertIsNone(self.app.server.proc.poll())

    def test_stopping_the_server_while_a_post_waits(self):
        fields = self.open(f"mode tn3270\nsend {SCREEN1}\nexpect 7DC2E7\nquiet 30\n")
        post = WaitingPost(self.app, fields["hSID"])
        self.wait_for_record()
        proc = self.app.server.proc
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(proc.wait(20), 0)
        self.assertTrue(post.done(10))
        self.assertTrue(self.host.closed.wait(5), "the host saw no close")
        self.assertEqual(self.host.errors, [])


if __name__ == "__main__":
    unittest.main()
