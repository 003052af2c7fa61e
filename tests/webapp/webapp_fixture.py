"""A zebsrv with a configuration of test profiles, a scripted TN3270E host
in a thread, and a small HTTP client that keeps the session cookies."""
import html
import json
import os
import re
import socket
import sys
import threading
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "webserver"))
sys.path.insert(0, os.path.join(HERE, "..", "hosts"))

import zebhost  # noqa: E402
from zebserver import Server, curl  # noqa: E402


def ebcdic(text):
    return text.encode("cp037").hex()


def addr(pos):
    """The 12-bit buffer address of a 0-based position, as hex."""
    codes = [0x40, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0x4A, 0x4B, 0x4C, 0x4D,
             0x4E, 0x4F, 0x50, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0x5A, 0x5B,
             0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x61, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9,
             0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7,
             0xF8, 0xF9, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F]
    return "%02X%02X" % (codes[pos >> 6], codes[pos & 63])


class ScriptedHost:
    """Plays a script to the client that connects, and each further script
    to the next connection; records what it got."""

    def __init__(self, script, *later):
        self.scripts = [s.splitlines() for s in (script, *later)]
        self.sock = zebhost.listen(0)
        self.port = self.sock.getsockname()[1]
        self.records = []
        self.errors = []
        self.closed = threading.Event()
        self.sock.settimeout(30)
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        try:
            for script in self.scripts:
                if not self._play(script):
                    return
        finally:
            self.closed.set()
            self.sock.close()

    def _play(self, script):
        try:
            conn, _ = self.sock.accept()
        except OSError:
            return False
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        peer = zebhost.Peer(conn)
        original = peer.next_unit

        def recording(timeout):
            u = original(timeout)
            if u is not None and u[0] == "rec":
                self.records.append(bytes(u[1]))
            return u

        peer.next_unit = recording
        try:
            zebhost.run_script(script, peer, timeout=10)
            peer.wait_closed(30)
        except Exception as e:  # reported by the test
            self.errors.append(str(e))
        finally:
            conn.close()
        return True


GLOBALS = """<?xml version="1.0" encoding="UTF-8"?>
<Globals>
 <ConfigFile FileType="Connections" Url="{conn}" Owner="User"/>
 <ConfigFile FileType="ScreenLayouts" Url="screens.xml" Owner="User"/>
 <ConfigFile FileType="PrinterLayouts" Url="printers.xml" Owner="User"/>
 <ConfigFile FileType="KeyboardMaps" Url="keyboards.xml" Owner="User"/>
 <ConfigFile FileType="Macros" Url="macros.xml" Owner="User"/>
 <ConnPrefs ShowSplash="false" SessionTimeout="{timeout}"/>
</Globals>
"""

PROFILE = """ <Connection Name="{name}" Kind="{kind}" Types="Screen" Id="{id}">
  <Host Address="127.0.0.1" Port="{port}" Extended="{ext}"/>
  <DisplayTerminal Type="{term}" Password="display-secret"/>
  <Socks Version="svNoSocks" Password="socks-secret"/>
  <ConnPrefs EmulationKind="{emu}"/>
 </Connection>
"""

SIM_ID = "{11111111-1111-1111-1111-111111111111}"
SIME_ID = "{22222222-2222-2222-2222-222222222222}"


class Client:
    """A browser session on a zebsrv: self.server started, login() keeps the
    session cookies of the login link; get and post send them along."""

    def login(self):
        status, headers, _ = curl(self.server.login_url)
        assert status == 303, status
        self.cookies = {}
        self._keep(headers)
        self.base = self.server.base

    def _keep(self, headers):
        for line in headers.get("set-cookie", []):
            name, _, value = line.split(";", 1)[0].partition("=")
            self.cookies[name] = value

    def cookie(self):
        return "; ".join(f"{k}={v}" for k, v in self.cookies.items())

    def get(self, path, *args):
        """path from the server's root ("/" first or not)."""
        url = self.base + (path if path.startswith("/") else "/" + path)
        status, headers, body = curl("-b", self.cookie(), *args, url)
        self._keep(headers)
        return status, headers, body

    def post(self, path, fields, *args):
        data = urllib.parse.urlencode(fields)
        return self.get(path, "-H", f"Origin: {self.base}", "--data", data, *args)

    def close(self):
        """Stops zebsrv; a clean end exits 0 (a sanitizer that found
        something exits otherwise)."""
        self.server.stop()
        code = self.server.proc.returncode
        self.server.cleanup()
        if code != 0:
            raise AssertionError(f"zebsrv exited with status {code}")


def editor_state(body):
    """The item editor state a page holds (its EditorState block), or None."""
    m = re.search(rb'<script type="application/json" id="EditorState">(.*?)</script>', body, re.S)
    return json.loads(m.group(1)) if m else None


def frame_answer(body):
    """(message, navigate) of a frame answer page; None for an absent one."""
    tag = re.search(r"<body[^>]*>", body.decode("utf-8")).group(0)

    def attr(name):
        m = re.search(r' %s="([^"]*)"' % name, tag)
        return html.unescape(m.group(1)) if m else None
    return attr("data-message"), attr("data-navigate")


class App(Client):
    """zebsrv with the profiles SIM (TN3270), SIM-E (TN3270E) and any extra."""

    def __init__(self, port, extra_profiles=(), ini_extra="HtmlEmuWaitTimeoutMs=2000\n",
                 term="IBM-3278-2-E", args=(), session_timeout=30, telnet_ini=None):
        self.server = Server(program=os.environ["ZEBSRV"], name="webapp", args=args,
                             ini="[Server]\nListen=127.0.0.1:0\n" + ini_extra)
        if telnet_ini is not None:  # the engine's module settings, beside zebsrv.ini
            with open(os.path.join(os.path.dirname(self.server.config), "Telnet.ini"), "w") as f:
                f.write(telnet_ini)
        data = os.path.join(self.server.env["XDG_DATA_HOME"], "zebsrv", "config")
        os.makedirs(data, mode=0o700)
        conn = os.path.join(self.server.home, "connections.xml")
        with open(os.path.join(data, "globals.xml"), "w") as f:
            f.write(GLOBALS.format(conn=conn, timeout=session_timeout))
        profiles = [dict(name="SIM", kind="TN3270", id=SIM_ID, port=port, ext="false", term=term,
                         emu="HTML"),
                    dict(name="SIM-E", kind="TN3270", id=SIME_ID, port=port, ext="true", term=term,
                         emu="HTML")]
        profiles += [dict(dict(term="IBM-3278-2-E", emu="HTML"), **p) for p in extra_profiles]
        with open(conn, "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n<Connections>\n')
            for p in profiles:
                f.write(PROFILE.format(**p))
            f.write("</Connections>\n")
        self.server.start()
        self.login()


def form_fields(page):
    """The name/value pairs of the INPUTs of a rendered form."""
    text = page.decode("utf-8")
    fields = {}
    for m in re.finditer(r'<INPUT TYPE=(?:HIDDEN|"TEXT"|"PASSWORD")[^>]*>', text):
        name = re.search(r' NAME="([^"]+)"', m.group(0))
        value = re.search(r' VALUE="([^"]*)"', m.group(0))
        if name:
            fields[name.group(1)] = value.group(1) if value else ""
    return fields
