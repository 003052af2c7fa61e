"""Saves of the connection editor against a zebsrv killed at any moment,
and a save refused by a read-only user folder.

A file of 500 connections is made once. Each round starts zebsrv, logs in,
and posts the editor's Modify of MVS1 with the next Port, while another
thread sends SIGKILL after a random 0-20 ms. After each restart the file is
a valid connections document, MVS1's Port is the last acknowledged one or
the one in flight, and after a save no temporary file is left beside it.
On a loaded machine the rounds stop after a time budget (at least 40 run).
"""
import getpass
import http.client
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import threading
import time
import unittest
import urllib.parse
import xml.etree.ElementTree as ET
from html.parser import HTMLParser

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "webserver"))

from zebserver import Server  # noqa: E402

SCHEMA = os.path.join(HERE, "..", "..", "config", "schema", "connections.xsd")
MVS1 = "{3C0F1D2E-0000-4000-8000-00000000C001}"
ROUNDS = int(os.environ.get("ZEB_KILLSAVE_ROUNDS", "200"))
# On a loaded machine the rounds end after this many seconds, once the
# first MIN_ROUNDS are done, so that the test stays within its time limit.
BUDGET_S = float(os.environ.get("ZEB_KILLSAVE_BUDGET_S", "120"))
MIN_ROUNDS = min(ROUNDS, 40)
CANNOT_WRITE = "Cannot write the file. Probably is a read only profile."


def folder_key(name):
    key = ""
    for i, c in enumerate(name.encode()):
        ch = chr(c)
        key += ch if (ch.isascii() and (ch.isalnum() or ch in "_-") or (ch == "." and i)) else "%%%02X" % c
    return key


def connections(count):
    items = []
    for i in range(count):
        name, cid = ("MVS1", MVS1) if i == 0 else ("Host %d" % i, "{3C0F1D2E-0000-4000-8000-%012d}" % i)
        items.append(
            ' <Connection Name="%s" Kind="TN3270" Types="Screen" Id="%s">\n'
            '  <Host Address="host%d.example.com" Port="23" Extended="true"/>\n'
            '  <Socks Version="svNoSocks"/>\n'
            '  <DisplayTerminal Type="IBM-3278-2-E"/>\n'
            '  <CharacterTable CodePage="United States [CP037/2]"/>\n'
            '  <ConnPrefs EmulationKind="HTML"/>\n'
            ' </Connection>\n' % (name, cid, i))
    return '<?xml version="1.0" encoding="UTF-8"?>\n<Connections>\n%s</Connections>\n' % "".join(items)


class FormReader(HTMLParser):
    """The fields a browser would post from the form frmEdit: inputs,
    checked boxes, the selected options, and the selections the page's
    script takes from its JSON blocks (keyboard map, terminal model)."""

    def __init__(self):
        super().__init__()
        self.fields = {}
        self.json = {}
        self._select = None
        self._script = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        name = a.get("name")
        if tag == "input" and name:
            kind = (a.get("type") or "text").lower()
            if kind in ("checkbox", "radio"):
                if "checked" in a:
                    self.fields[name] = a.get("value", "on")
            elif kind not in ("button", "submit", "image", "file"):
                self.fields[name] = a.get("value", "")
        elif tag == "select" and name:
            self._select = name
        elif tag == "option" and self._select:
            if "selected" in a or self._select not in self.fields:
                self.fields[self._select] = a.get("value", "")
        elif tag == "script" and a.get("type") == "application/json":
            self._script = a.get("id")

    def handle_endtag(self, tag):
        if tag == "select":
            self._select = None
        elif tag == "script":
            self._script = None

    def handle_data(self, data):
        if self._script:
            self.json[self._script] = json.loads(data)


def edit_fields(page):
    reader = FormReader()
    reader.feed(page.decode("utf-8"))
    fields = dict(reader.fields)
    kind = fields.get("Kind", "TN3270")
    suffix = "3270" if kind == "TN3270" else "5250"
    kbd = reader.json.get("kbd" + suffix, {})
    if kbd.get("sel") or kbd.get("ids"):
        fields["KeyboardLayout"] = kbd.get("sel") or kbd["ids"][0]
    trm = reader.json.get("trm" + suffix, {})
    if trm.get("sel") or trm.get("models"):
        fields["TrmType"] = trm.get("sel") or trm["models"][0]
    fields["rqType"] = fields.get("rqSaveAction", "Modify")
    fields["CnxName"] = fields.get("CNXNAME", fields.get("CnxName", ""))
    return fields


def answer_of(body):
    """The data-message and data-navigate of a frame answer page."""
    text = body.decode("utf-8", "replace")
    found = {}
    for key in ("data-message", "data-navigate"):
        m = re.search(key + r'="([^"]*)"', text)
        found[key] = m.group(1) if m else ""
    return found


class Zebsrv:
    """zebsrv on the same private folders each start; a client with the
    session's cookies on one HTTP connection."""

    def __init__(self):
        self.server = Server(program=os.environ["ZEBSRV"], name="killsave",
                             ini="[Server]\nListen=127.0.0.1:0\n")
        config = os.path.join(self.server.env["XDG_DATA_HOME"], "zebsrv", "config")
        self.user_dir = os.path.join(config, folder_key(getpass.getuser()))
        os.makedirs(self.user_dir, mode=0o700)
        with open(os.path.join(config, "globals.xml"), "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n<Globals>\n'
                    ' <ConfigFile FileType="Connections" Url="connections.xml" Owner="User"/>\n'
                    ' <ConnPrefs ShowSplash="false" SessionTimeout="30"/>\n</Globals>\n')
        self.file = os.path.join(self.user_dir, "connections.xml")
        with open(self.file, "w") as f:
            f.write(connections(500))
        self.conn = None

    def start(self):
        if self.conn:
            self.conn.close()
        self.server.start()
        self.conn = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=30)
        self.cookies = {}
        status, _ = self.request("GET", self.server.login_url.split(str(self.server.port), 1)[1])
        assert status == 303, status

    def request(self, method, path, fields=None):
        headers = {"Cookie": "; ".join("%s=%s" % kv for kv in self.cookies.items())}
        body = None
        if fields is not None:
            body = urllib.parse.urlencode(fields)
            headers["Content-Type"] = "application/x-www-form-urlencoded"
            headers["Origin"] = self.server.base
        self.conn.request(method, path, body=body, headers=headers)
        response = self.conn.getresponse()
        data = response.read()
        for line in response.headers.get_all("Set-Cookie") or []:
            name, _, value = line.split(";", 1)[0].partition("=")
            self.cookies[name] = value
        return response.status, data

    def kill(self):
        # The client's connection is left alone: the driver sees it reset.
        self.server.proc.send_signal(signal.SIGKILL)
        self.server.proc.wait()
        self.server.proc.stdout.close()
        self.server.proc.stderr.close()

    def stop(self):
        self.conn.close()
        self.server.stop()
        return self.server.proc.returncode

    def port_of(self, name):
        root = ET.parse(self.file).getroot()
        for c in root.findall("Connection"):
            if c.get("Name") == name:
                return int(c.find("Host").get("Port"))
        raise AssertionError("%s is not in the file" % name)

    def temporaries(self):
        return [n for n in os.listdir(self.user_dir) if n.startswith(".connections.xml.")]

    def schema_errors(self):
        out = subprocess.run(["xmllint", "--noout", "--schema", SCHEMA, self.file],
                             capture_output=True, text=True)
        return "" if out.returncode == 0 else out.stderr[-2000:]


class KillSaveTest(unittest.TestCase):
    def setUp(self):
        self.zeb = Zebsrv()

    def tearDown(self):
        shutil.rmtree(self.zeb.server.home, ignore_errors=True)

    def form(self, cnx_id):
        status, page = self.zeb.request("GET", "/editcnxs?CNXID=%s&rqType=Edit" % urllib.parse.quote(cnx_id))
        self.assertEqual(status, 200)
        fields = edit_fields(page)
        self.assertEqual(fields.get("CNXID"), cnx_id, "the editor's form of %s" % cnx_id)
        return fields

    def test_saves_survive_sigkill(self):
        zeb = self.zeb
        zeb.start()
        fields = self.form(MVS1)
        self.assertEqual(fields["rqType"], "Modify")
        self.assertEqual(zeb.stop(), 0)
        rng = random.Random(int(os.environ.get("ZEB_KILLSAVE_SEED", "14")))
        acked, port = int(fields["Port"]), int(fields["Port"])
        saved_after = kills_first = landed = 0
        began = time.monotonic()
        rounds = 0
        for n in range(ROUNDS):
            if n >= MIN_ROUNDS and time.monotonic() - began > BUDGET_S:
                break
            rounds += 1
            zeb.start()
            # The file as the last killed run left it.
            self.assertEqual(zeb.schema_errors(), "", "round %d" % n)
            now = zeb.port_of("MVS1")
            self.assertIn(now, (acked, port), "round %d: acknowledged %d, in flight %d" % (n, acked, port))
            if now != acked:
                landed += 1  # a save killed before its answer that reached the disk
            acked = now  # and it is the value from now on
            port += 1
            # The editor as the browser shows it now (it carries the
            # profile's version, which a landed save changed).
            fields = self.form(MVS1)
            delay = rng.uniform(0, 0.020)
            killer = threading.Timer(delay, zeb.kill)
            killer.start()
            try:
                status, body = zeb.request("POST", "/editcnxs", dict(fields, Port=str(port)))
                answer = answer_of(body)
                # A whole answer is an acknowledgement, never a refusal.
                self.assertEqual((status, answer["data-message"]), (200, ""), "round %d" % n)
                self.assertNotEqual(answer["data-navigate"], "", "round %d" % n)
                ok = True
            except (OSError, http.client.HTTPException):
                ok = False
            killer.join()
            if ok:
                acked = port
                saved_after += 1
                # A save leaves no temporary file, whatever a killed one left.
                self.assertEqual(zeb.temporaries(), [], "round %d" % n)
            else:
                kills_first += 1
        took = time.monotonic() - began
        print("%d rounds in %.1f s (%.0f ms a round): %d saves acknowledged, %d killed before the answer "
              "(%d of these on disk)" % (rounds, took, 1000 * took / rounds, saved_after, kills_first, landed),
              file=sys.stderr)
        zeb.start()
        self.assertEqual(zeb.schema_errors(), "")
        self.assertIn(zeb.port_of("MVS1"), (acked, port))
        # A save nobody kills is acknowledged and found after a clean stop.
        status, body = zeb.request("POST", "/editcnxs", dict(self.form(MVS1), Port=str(port + 1)))
        self.assertEqual(answer_of(body)["data-message"], "")
        self.assertEqual(zeb.stop(), 0)
        self.assertEqual(zeb.port_of("MVS1"), port + 1)
        self.assertEqual(zeb.temporaries(), [])

    @unittest.skipIf(os.geteuid() == 0, "root writes into a 0500 folder all the same")
    def test_read_only_folder_refuses_and_forgets(self):
        zeb = self.zeb
        zeb.start()
        try:
            fields = self.form(MVS1)
            old = zeb.port_of("MVS1")
            os.chmod(zeb.user_dir, 0o500)
            try:
                status, body = zeb.request("POST", "/editcnxs", dict(fields, Port="4321"))
            finally:
                os.chmod(zeb.user_dir, 0o700)
            self.assertEqual(status, 200)
            self.assertIn(CANNOT_WRITE, answer_of(body)["data-message"])
            # The list still shows the old port.
            status, page = zeb.request("GET", "/listcnxs")
            self.assertNotIn(b"4321", page)
            # Saving another connection does not write the failed change.
            other = self.form("{3C0F1D2E-0000-4000-8000-%012d}" % 7)
            status, body = zeb.request("POST", "/editcnxs", dict(other, Port="2407"))
            self.assertEqual(answer_of(body)["data-message"], "")
            self.assertEqual(zeb.port_of("Host 7"), 2407)
            self.assertEqual(zeb.port_of("MVS1"), old)
            self.assertEqual(zeb.temporaries(), [])
        finally:
            self.assertEqual(zeb.stop(), 0)


if __name__ == "__main__":
    unittest.main()
