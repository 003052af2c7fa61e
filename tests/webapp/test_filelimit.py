"""Host sessions at the open-file limit: with zebsrv's limit lowered to a few
descriptors above what it holds, sessions open until only the kept reserve is
left; the next ones are refused with the reason on the status line and a log
line each, the start page and the configuration still answer, and a refused
connection opens once descriptors are free again."""
import html
import os
import re
import resource
import socket
import threading
import time
import unittest

from webapp_fixture import App, SIM_ID, addr, ebcdic, form_fields

import zebhost

RESERVE = 64  # the descriptors zebsrv keeps free for its own work
SCREEN = "F5C3" + "11" + addr(0) + "1D60" + ebcdic("READY")


class ManyHost:
    """A TN3270 host that answers every connection at once with one screen
    and holds it open until the client leaves."""

    def __init__(self):
        self.sock = zebhost.listen(0)
        self.port = self.sock.getsockname()[1]
        self.conns = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            self.conns.append(conn)
            threading.Thread(target=self._play, args=(conn,), daemon=True).start()

    @staticmethod
    def _play(conn):
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        peer = zebhost.Peer(conn)
        try:
            zebhost.run_script(["mode tn3270", "send " + SCREEN], peer, timeout=10)
            peer.wait_closed(60)
        except Exception:
            pass

    def close(self):
        self.sock.close()
        for conn in self.conns:
            conn.close()


def start_page(app):
    status, _, page = app.get("/startcnxs")
    return status, sorted(set(re.findall(r"\bSIM(?:-E)?\b", page.decode("utf-8", "replace"))))


class FileLimit(unittest.TestCase):
    def test_sessions_past_the_reserve_are_refused_and_said(self):
        host = ManyHost()
        app = App(host.port)
        try:
            pid = app.server.proc.pid
            before = start_page(app)
            self.assertEqual(before, (200, ["SIM", "SIM-E"]))
            limit = len(os.listdir(f"/proc/{pid}/fd")) + RESERVE + 4
            resource.prlimit(pid, resource.RLIMIT_NOFILE, (limit, limit))

            # Sessions open until the reserve is reached (a handful), then
            # each further one is refused.
            opened, refused = [], []
            for cnx in range(1, 16):
                app.post("/startcnxs", {"CNXID": SIM_ID, "Op": "New", "ConType": "Screen"})
                status, _, page = app.get(f"/emulator.cgi?CnxId={cnx}")
                self.assertEqual(status, 200, page)
                fields = form_fields(page)
                if b"READY" in page:
                    self.assertEqual(fields["hCNXSTATUS"], "IN SESSION")
                    self.assertEqual(refused, [], "a session opened after one was refused")
                    opened.append(cnx)
                else:
                    refused.append((cnx, fields))
                if len(refused) == 3:
                    break
            self.assertTrue(1 <= len(opened) <= 8, opened)
            self.assertEqual(len(refused), 3)
            for cnx, fields in refused:
                self.assertEqual(fields["hCNXSTATUS"], "DISCONNECTED")
                self.assertRegex(html.unescape(fields["hMSG"]),
                                 r"^Can't establish the connection: Too many open files: \d+ open "
                                 rf"of the limit of {limit}, and {RESERVE} are kept free")

            # One log line for each refusal, naming the limit.
            log = os.path.join(app.server.log_dir, "zebsrv.log")
            pattern = (rf"HTML emulation: the connection to 127\.0\.0\.1 port {host.port} not "
                       rf"opened: Too many open files: \d+ open of the limit of {limit}")
            lines = []
            for _ in range(100):
                with open(log, errors="replace") as f:
                    lines = [line for line in f if re.search(pattern, line)]
                if len(lines) >= len(refused):
                    break
                time.sleep(0.1)
            self.assertEqual(len(lines), len(refused), lines)

            # The server still reads its configuration and lists the same.
            self.assertEqual(start_page(app), before)

            # Two sessions closed give their descriptors back: the first
            # refused connection opens on its next page.
            for cnx in opened[:2]:
                _, _, page = app.post("/emulator.cgi", {"hCNXID": str(cnx), "hAID": "DISCONNECT"})
                self.assertIn(b'VALUE="DISCONNECTED"', page)
            first = refused[0][0]
            for _ in range(50):
                status, _, page = app.get(f"/emulator.cgi?CnxId={first}")
                if b"READY" in page:
                    break
                time.sleep(0.1)
            self.assertIn(b"READY", page)
            self.assertEqual(form_fields(page)["hCNXSTATUS"], "IN SESSION")
        finally:
            app.close()
            host.close()


if __name__ == "__main__":
    unittest.main()
