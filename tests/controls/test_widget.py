"""The emulator widget's socket through a real zebsrv: a scripted TN3270 host
shows the logon screen, a client speaks the widget protocol on /ws/emulator
with the control page's parameters, and the keys it sends reach the host."""
import html
import json
import os
import re
import shutil
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "webapp"))
sys.path.insert(0, os.path.join(HERE, "..", "webserver"))

import fixture_screens  # noqa: E402
from webapp_fixture import GLOBALS, Client, ScriptedHost, addr  # noqa: E402
from wsclient import WsClient  # noqa: E402
from zebserver import Server  # noqa: E402

AX_ID = "{AAAAAAAA-1111-2222-3333-444444444444}"
HTML_ID = "{BBBBBBBB-1111-2222-3333-444444444444}"

# SIM-AX names no emulation kind: it is shown with the widget.
PROFILES = """<?xml version="1.0" encoding="UTF-8"?>
<Connections>
 <Connection Name="SIM-AX" Kind="TN3270" Types="Screen" Id="{ax}">
  <Host Address="127.0.0.1" Port="{port}" Extended="false"/>
  <DisplayTerminal Type="IBM-3278-2-E" Password="display-secret"/>
  <Socks Version="svNoSocks" Password="socks-secret"/>
 </Connection>
 <Connection Name="SIM-HTML" Kind="TN3270" Types="Screen" Id="{html}">
  <Host Address="127.0.0.1" Port="{port}" Extended="false"/>
  <ConnPrefs EmulationKind="HTML"/>
 </Connection>
</Connections>
"""

METRICS = {"family": "Halvern", "asc": 80, "desc": 20, "advX": 60, "bold": True}
USERID = 2 * 80 + 14  # the logon screen's input, row 3 column 15


class App(Client):
    def __init__(self, port):
        self.server = Server(program=os.environ["ZEBSRV"], name="widget")
        data = os.path.join(self.server.env["XDG_DATA_HOME"], "zebsrv", "config")
        os.makedirs(data, mode=0o700)
        conn = os.path.join(self.server.home, "connections.xml")
        with open(os.path.join(data, "globals.xml"), "w") as f:
            f.write(GLOBALS.format(conn=conn, timeout=30))
        with open(conn, "w") as f:
            f.write(PROFILES.format(ax=AX_ID, html=HTML_ID, port=port))
        self.server.start()
        self.login()

    def open(self, profile):
        return self.get("/startcnxs", "-H", f"Origin: {self.base}", "--data",
                        f"CNXID={profile}&Op=New&ConType=Screen")


class Widget:
    """The widget's side of the protocol: sends messages, reads them, acks
    frames and keeps the screen text the T ops spell."""

    def __init__(self, app, cookie=None):
        self.app = app
        self.ws = WsClient(app.server.port, "/ws/emulator",
                           app.cookie() if cookie is None else cookie)
        self.seen = []
        self.rows = self.cols = 0
        self.grid = []
        self.frames = []
        self.state = {}
        self.closed = None

    def send(self, **msg):
        self.ws.send_text(json.dumps(msg))

    def next(self):
        opcode, payload = self.ws.read_message()
        if opcode == 8:
            self.closed = payload
            raise EOFError(f"closed {payload}")
        msg = json.loads(payload)
        self.seen.append(payload.decode())
        if msg["t"] == "state":
            self.state = msg
        elif msg["t"] == "layout":
            self.rows, self.cols = msg["rows"], msg["cols"]
            self.grid = [[" "] * self.cols for _ in range(self.rows)]
        elif msg["t"] == "frame":
            self.frames.append(msg)
            for op in msg["ops"]:
                if op[0] == "T":
                    row, col, text = op[1], op[2], op[3]
                    for i, ch in enumerate(text):
                        if row < self.rows and col + i < self.cols:
                            self.grid[row][col + i] = ch
            self.send(t="ack", seq=msg["seq"])
        return msg

    def until(self, test, what, timeout=10):
        deadline = time.monotonic() + timeout
        self.ws.sock.settimeout(timeout)
        while time.monotonic() < deadline:
            msg = self.next()
            if test(msg):
                return msg
        raise AssertionError(f"no {what} within {timeout} s")

    def row(self, n):
        return "".join(self.grid[n])

    def close_code(self, timeout=10):
        self.ws.sock.settimeout(timeout)
        try:
            while True:
                self.next()
        except EOFError:
            self.ws.close()
            return self.closed[0]


class WidgetSocket(unittest.TestCase):
    def setUp(self):
        record = "7D....11" + addr(USERID) + "E7"  # cursor, then "X" typed into USERID
        # After the Enter the host drops the session on the test's cue.
        self.cues = tempfile.mkdtemp(prefix="widget-cues-")
        self.addCleanup(shutil.rmtree, self.cues, True)
        self.drop = os.path.join(self.cues, "drop")
        self.host = ScriptedHost(fixture_screens.script("logon").replace("quiet 60\n", "")
                                 + f"expect {record}\nwaitfor {self.drop}\nclose\n")
        self.app = App(self.host.port)

    def tearDown(self):
        self.app.close()

    def bag(self):
        """The parameters of the control page, as the widget reads them."""
        status, _, page = self.app.get("/emulator.cgi?CnxId=1")
        self.assertEqual(status, 200, page)
        m = re.search(rb'<script type="application/json" class="nimbem-params">(.*?)</script>', page,
                      re.S)
        self.assertIsNotNone(m, page)
        return json.loads(m.group(1).decode())

    def attach(self, widget, bag):
        widget.send(t="hello", v=1, page=self.app.base + "/emulator.cgi?CnxId=1")
        self.assertEqual(widget.next()["t"], "welcome")
        widget.send(t="attach", bag=bag, w=1000, h=600, dpr=1, metrics=METRICS)

    def test_logon_typing_and_enter_reach_the_host(self):
        self.app.open(AX_ID)
        bag = self.bag()
        self.assertEqual(bag[0], ["ID", "1"])
        w = Widget(self.app)
        self.attach(w, bag)
        layout = w.until(lambda m: m["t"] == "layout", "layout")
        self.assertEqual((layout["rows"], layout["cols"]), (24, 80))
        w.until(lambda m: m["t"] == "frame" and m["full"], "full frame")
        w.until(lambda m: m["t"] == "ready", "ready")
        w.send(t="call", id=1, m="Connect", a=[])
        self.assertTrue(w.until(lambda m: m["t"] == "result" and m["id"] == 1, "result")["ok"])
        w.until(lambda m: m["t"] == "frame" and "LOGON MENU" in w.row(0), "the logon screen")
        self.assertIn("USERID  ===>", w.row(2))
        self.assertIn("ENTER YOUR USER ID & PRESS <ENTER>", w.row(7))
        if not w.state.get("connected"):
            w.until(lambda m: m["t"] == "state" and m["connected"], "connected state")
        self.assertIn('Name="SIM-AX"', html.unescape(w.state["cnxXml"]))
        # No wait for the host's quiet time to free the keyboard: before the
        # first AID, keys go into the fields at once either way.
        w.send(t="key", d=1, sc=45, m=0, ch="X")
        w.send(t="key", d=0, sc=45, m=0)
        w.until(lambda m: m["t"] == "frame" and w.grid[2][14] == "X", "the echo of X")
        self.assertFalse(w.frames[-1]["full"])
        w.send(t="key", d=1, sc=28, m=0)
        w.send(t="key", d=0, sc=28, m=0)
        deadline = time.monotonic() + 10
        while not self.host.records and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(self.host.errors, [])
        self.assertTrue(self.host.records, "no record reached the host")
        self.assertIn(b">Active<", self.app.get("/startcnxs")[2])
        # Passwords of the profile never go to the page.
        for text in w.seen:
            self.assertNotIn("secret", text)
        # The page goes; the host then drops the session: the start page
        # learns it from the form itself.
        w.ws.close()
        open(self.drop, "w").close()
        self.assertTrue(self.host.closed.wait(10))
        deadline = time.monotonic() + 5
        while b">Inactive<" not in self.app.get("/startcnxs")[2]:
            self.assertLess(time.monotonic(), deadline, "the start page still shows the session up")
            time.sleep(0.1)
        # A new page attaches the same form and gets its whole state; zebsrv
        # stops (tearDown) with it attached.
        again = Widget(self.app)
        self.addCleanup(again.ws.close)
        self.attach(again, bag)
        again.until(lambda m: m["t"] == "frame" and m["full"], "a full frame")
        state = again.until(lambda m: m["t"] == "state", "the state")
        self.assertFalse(state["connected"])
        self.assertTrue(state["actions"]["actConnectionsSettings"])

    def test_refusals(self):
        self.app.open(AX_ID)
        self.app.open(HTML_ID)
        bag = [["ID", "1"]]
        cases = [
            ("no browser session", "zeb_auth=" + self.app.cookies["zeb_auth"] + "; zeb_sid=nope",
             bag, 4401),
            ("an ID of no record", None, [["ID", "7"]], 4403),
            ("an ID that is no number", None, [["ID", "1 "]], 4403),
            ("a record shown as HTML", None, [["ID", "2"]], 4403),
        ]
        for what, cookie, bag, code in cases:
            with self.subTest(what):
                w = Widget(self.app, cookie)
                if code == 4401:
                    self.assertEqual(w.close_code(), code)
                    continue
                self.attach(w, bag)
                self.assertEqual(w.close_code(), code)
                self.assertFalse([m for m in w.seen if '"t":"frame"' in m])
        # A hello of another version, and a page of another origin.
        for hello in ({"t": "hello", "v": 2, "page": self.app.base + "/"},
                      {"t": "hello", "v": 1, "page": "http://127.0.0.1:1/"}):
            with self.subTest(hello=hello):
                w = Widget(self.app)
                w.send(**hello)
                self.assertEqual(w.close_code(), 4400)


if __name__ == "__main__":
    unittest.main()
