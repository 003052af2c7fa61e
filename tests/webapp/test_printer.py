"""The printer page and its actions through zebsrv: a scripted TN3270E
printer host in a thread and a private cupsd with the queues ZebCap and
ZebLetter (their jobs land in a capture folder).

The host sends a job when the test asks for it; the page's poll image, the
document list, the text, printing, deleting, the strict request numbers,
cross-site refusals, the posted printer layout and the default layouts of
a new user are checked from the HTTP side."""
import json
import os
import pwd
import queue
import re
import socket
import subprocess
import sys
import threading
import time
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "webserver"))
sys.path.insert(0, os.path.join(HERE, "..", "hosts"))
sys.path.insert(0, os.path.join(HERE, "..", "printing"))

import zebhost  # noqa: E402
from cupsd_fixture import remove_work_dir, start_in_work_dir  # noqa: E402
from webapp_fixture import GLOBALS, Client  # noqa: E402
from zebserver import Server  # noqa: E402

PRINTER_PROFILE = """ <Connection Name="{name}" Kind="TN3270" Types="Printer" Id="{id}">
  <Host Address="127.0.0.1" Port="{port}" Extended="true"/>
  <PrinterTerminal LUName="{lu}"/>
  <ConnPrefs PrinterLayout="{layout}"/>
 </Connection>
"""

SCREEN_PROFILE = """ <Connection Name="SCR" Kind="TN3270" Types="Screen" Id="{id}">
  <Host Address="127.0.0.1" Port="{port}" Extended="true"/>
  <DisplayTerminal Type="IBM-3278-2-E"/>
  <ConnPrefs EmulationKind="HTML"/>
 </Connection>
"""

LAYOUT = """ <PrinterLayout Id="{id}" Name="{name}" Printer="{printer}" Orientation="poLandscape"
   Lines="50" Columns="132" Space="2" Owner="User">
  <Font Name="Courier New" Size="8"/>
  <Margins Left="1" Right="0" Top="1" Bottom="0"/>
 </PrinterLayout>
"""

CAP_ID = "{A0000000-0000-0000-0000-00000000000A}"
PDF_ID = "{B0000000-0000-0000-0000-00000000000B}"
P3270_ID = "{C0000000-0000-0000-0000-00000000000C}"
PDL_ID = "{D0000000-0000-0000-0000-00000000000D}"
SCR_ID = "{E0000000-0000-0000-0000-00000000000E}"

DT_SCS, DT_EOJ = 1, 8


def ebcdic(text):
    return text.encode("cp037")


def gif_width(body):
    return body[6] | body[7] << 8


class PrinterHost:
    """A TN3270E host for printer sessions: each connection negotiates
    (assigning the LU the client asks for), then sends the jobs the test
    queues, as SCS-DATA records and a PRINT-EOJ."""

    def __init__(self, assign=None, reject=None):
        self.assign, self.reject = assign, reject
        self.attaches = []
        self.sock = zebhost.listen(0)
        self.port = self.sock.getsockname()[1]
        self.jobs = queue.Queue()
        self.connections = 0
        self.closed = threading.Event()
        self.device_types = []
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        self.sock.settimeout(0.2)
        while not self.stop.is_set():
            try:
                conn, _ = self.sock.accept()
            except OSError:
                continue
            self.connections += 1
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn):
        peer = zebhost.Peer(conn)
        try:
            kind = zebhost.negotiate(peer, "tn3270e", None, bytes([0, 2, 3, 4]), 10,
                                     assign=self.assign, reject=self.reject)
            self.device_types.append(peer.device_type)
            self.attaches.append(peer.attach)
            if kind == "rejected":
                peer.wait_closed(10)
                return
            seq = 0
            while not self.stop.is_set() and not peer.closed:
                try:
                    lines = self.jobs.get(timeout=0.1)
                except queue.Empty:
                    peer.drain(0)
                    continue
                data = b"".join(ebcdic(line) + b"\x15" for line in lines)
                peer.send(bytes([DT_SCS, 0, 0, seq >> 8, seq & 255]) + data.replace(b"\xff", b"\xff\xff")
                          + b"\xff\xef")
                seq += 1
                peer.send(bytes([DT_EOJ, 0, 0, seq >> 8, seq & 255]) + b"\xff\xef")
                seq += 1
            peer.wait_closed(5)
        except Exception:  # the test sees the missing documents
            pass
        finally:
            conn.close()
            self.closed.set()

    def send_job(self, *lines):
        self.jobs.put(lines)

    def close(self):
        self.stop.set()
        self.sock.close()


class PrinterApp(Client):
    """zebsrv with printer profiles P3270 (ZebCap layout), PDL (Download PDF
    layout), and a screen profile; CUPS_SERVER is the fixture's."""

    def __init__(self, cups, host_port, layouts=True, pdl_name="PDL", pdl_port=None,
                 profiles=None, ini=""):
        self.server = Server(program=os.environ["ZEBSRV"], name="printer",
                             ini="[Server]\nListen=127.0.0.1:0\n" + ini)
        self.server.env.update(cups.env())
        self.server.env.pop("PRINTER", None)
        data = os.path.join(self.server.env["XDG_DATA_HOME"], "zebsrv", "config")
        os.makedirs(data, mode=0o700)
        conn = os.path.join(self.server.home, "connections.xml")
        self.user_dir = os.path.join(self.server.env["XDG_CONFIG_HOME"], "zebsrv")
        with open(os.path.join(data, "globals.xml"), "w") as f:
            f.write(GLOBALS.format(conn=conn, timeout=30))
        with open(conn, "w", encoding="utf-8") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n<Connections>\n')
            if profiles is None:
                f.write(PRINTER_PROFILE.format(name="P3270", id=P3270_ID, port=host_port,
                                               lu="PRT00001", layout=CAP_ID))
                f.write(PRINTER_PROFILE.format(name=pdl_name, id=PDL_ID,
                                               port=pdl_port or host_port, lu="PRT00002",
                                               layout=PDF_ID))
                f.write(SCREEN_PROFILE.format(id=SCR_ID, port=host_port))
            else:
                f.write(profiles)
            f.write("</Connections>\n")
        self.layouts_file = None
        self.server.start()
        self.login()
        if layouts:
            self.write_layouts()

    def write_layouts(self):
        # The user's printer layouts file, beside the user's other files.
        path = self.printers_xml()
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n<PrinterLayouts>\n')
            f.write(LAYOUT.format(id=CAP_ID, name="ZebCap", printer="ZebCap"))
            f.write(LAYOUT.format(id=PDF_ID, name="Download PDF", printer="Download PDF"))
            f.write("</PrinterLayouts>\n")

    def printers_xml(self):
        name = pwd.getpwuid(os.geteuid()).pw_name
        key = "".join(c if re.match(r"[A-Za-z0-9_-]", c) or (c == "." and i) else "%%%02X" % ord(c)
                      for i, c in enumerate(name))
        return os.path.join(self.server.env["XDG_DATA_HOME"], "zebsrv", "config", key,
                            "printers.xml")

    def post(self, path, fields, *args):
        # The form goes through a file: a large one would not fit a command line.
        body = os.path.join(self.server.home, "post.txt")
        with open(body, "w") as f:
            f.write(urllib.parse.urlencode(fields))
        return self.get(path, "-H", f"Origin: {self.base}", "--data", "@" + body, *args)

    def open_printer(self, profile_id):
        status, _, _ = self.get(f"startcnxs?Op=new&CnxId={urllib.parse.quote(profile_id)}"
                                "&ConType=Printer")
        assert status == 200, status

    def page(self):
        status, headers, body = self.get("emulator.cgi")
        assert status == 200, (status, body[:300])
        return body.decode("utf-8")

    def count(self, page):
        return re.search(r'name="hSID" value="(\d+)"', page).group(1)

    def wait_change(self, since, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            status, _, body = self.get(f"getprinterid.cgi?time=1&Since={since}")
            assert status == 200, status
            if gif_width(body) == 2:
                return True
            time.sleep(0.1)
        return False

    def wait_page(self, pred, timeout=10):
        deadline = time.monotonic() + timeout
        page = self.page()
        while not pred(page) and time.monotonic() < deadline:
            time.sleep(0.1)
            page = self.page()
        return page


def setUpModule():
    global TMP, CUPS
    TMP, CUPS = start_in_work_dir("prn-")


def tearDownModule():
    remove_work_dir(TMP, CUPS)


class PrinterPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # One host per connection, so that each job goes where the test
        # means it to.
        cls.host = PrinterHost()
        cls.host2 = PrinterHost()
        cls.app = PrinterApp(CUPS, cls.host.port, pdl_name="Drucker \u00dc",
                             pdl_port=cls.host2.port)
        cls.app.get("/")
        cls.app.open_printer(P3270_ID)  # CnxId 1
        cls.app.open_printer(PDL_ID)  # CnxId 2
        page = cls.app.wait_page(lambda p: p.count(">connected<") == 2)
        assert page.count(">connected<") == 2, page

    @classmethod
    def tearDownClass(cls):
        cls.app.close()
        cls.host.close()
        cls.host2.close()

    def job(self, *lines, cnx=1):
        """Sends a job to connection cnx and waits for the page to list it;
        the page after."""
        before = self.app.count(self.app.page())
        (self.host if cnx == 1 else self.host2).send_job(*lines)
        self.assertTrue(self.app.wait_change(before), "the poll image never changed")
        return self.app.page()

    def doc_ids(self, page, cnx):
        return [int(m) for m in re.findall(rf'id="mpr_{cnx}_(\d+)"', page)]

    def test_documents_arrive_are_listed_and_keep_their_ids(self):
        page = self.app.page()
        self.assertIn("P3270 - <small>(Dev. Name: PRT00001)</small>", page)
        before = self.doc_ids(page, 1)
        page = self.job("HELLO WORLD", "SECOND LINE")
        new = [d for d in self.doc_ids(page, 1) if d not in before]
        self.assertEqual(len(new), 1, page)
        doc = new[0]
        self.assertIn(r"PRT00001\</b> Document %d" % doc, page)
        # The text: plain UTF-8, never sniffed as a page.
        status, headers, body = self.app.get(f"getdoctext.cgi?CnxId=1&DocId={doc}")
        self.assertEqual(status, 200)
        self.assertEqual(headers["content-type"], ["text/plain; charset=utf-8"])
        self.assertIn("nosniff", headers["x-content-type-options"])
        self.assertEqual(body.decode("utf-8").replace("\r\n", "\n"), "HELLO WORLD\nSECOND LINE\n")
        # Delete it; the next document gets the next id, never the old one.
        count = self.app.count(self.app.page())
        status, _, body = self.app.get(f"editdoclist.cgi?Op=Delete&CnxId=1&DocId={doc}")
        self.assertEqual(status, 200)
        self.assertIn(b"emulator.cgi?CnxId=1", body)
        self.assertTrue(self.app.wait_change(count))
        self.assertNotIn(doc, self.doc_ids(self.app.page(), 1))
        page = self.job("AGAIN")
        self.assertEqual(max(self.doc_ids(page, 1)), doc + 1)

    def test_request_numbers_are_strict_and_answers_escaped(self):
        page = self.job("STRICT")
        doc = self.doc_ids(page, 1)[-1]
        cases = [
            ("getdoctext.cgi?CnxId=1&DocId=%3Cscript%3E", 400),
            ("getdoctext.cgi?CnxId=x1&DocId=1", 400),
            ("getdoctext.cgi?CnxId=1&DocId=99999", 404),
            ("getdoctext.cgi?CnxId=77&DocId=1", 404),
            ("getdoctext.cgi?CnxId=3&DocId=1", 404),  # a screen connection
            ("editdoclist.cgi?Op=Delete&CnxId=1&DocId=1.5", 400),
            ("editdoclist.cgi?Op=Delete&CnxId=%3Cb%3E&DocId=1", 400),
            ("print.cgi?CnxId=1&DocId=abc", 400),
            ("print.cgi?CnxId=1&DocId=-", 400),
            ("print.cgi?CnxId=1&DocId=99999", 404),
            ("getprinterid.cgi?CnxId=zz", 400),
            ("getprinterid.cgi?CnxId=55", 404),
            ("getprinterid.cgi?Since=%3Cx%3E", 400),
        ]
        for path, want in cases:
            with self.subTest(path=path):
                status, headers, body = self.app.get(path)
                self.assertEqual(status, want, body[:200])
                self.assertNotIn(b"<script", body.lower())
                self.assertNotIn(b"<b>", body[body.find(b"<body>"):].replace(b"<b>", b"", 1))
        # getdoctext's refusals are plain text, with no markup at all.
        status, headers, body = self.app.get("getdoctext.cgi?CnxId=1&DocId=%3Cscript%3E")
        self.assertEqual(headers["content-type"], ["text/plain; charset=utf-8"])
        self.assertNotIn(b"<", body)
        # Nothing of that touched the document.
        status, _, _ = self.app.get(f"getdoctext.cgi?CnxId=1&DocId={doc}")
        self.assertEqual(status, 200)

    def test_cross_site_gets_change_nothing(self):
        page = self.job("KEEP ME")
        doc = self.doc_ids(page, 1)[-1]
        jobs = set(CUPS.jobs())
        for path in (f"print.cgi?CnxId=1&DocId={doc}",
                     f"editdoclist.cgi?Op=Delete&CnxId=1&DocId={doc}",
                     "getprinterid.cgi?CnxId=1"):
            with self.subTest(path=path):
                status, _, _ = self.app.get(path, "-H", "Sec-Fetch-Site: cross-site")
                self.assertEqual(status, 403)
        page = self.app.page()
        self.assertIn(doc, self.doc_ids(page, 1))
        self.assertNotRegex(page, r'data-cnxid="1" checked')
        # The page's own print of it, then the queue done: a print that a
        # refused request had queued before would be captured too.
        status, _, _ = self.app.get(f"print.cgi?CnxId=1&DocId={doc}")
        self.assertEqual(status, 200)
        deadline = time.monotonic() + 20
        while CUPS.lp("lpstat", "-o").strip() and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(CUPS.lp("lpstat", "-o").strip(), "", "the queue is done")
        self.assertEqual(len(set(CUPS.jobs()) - jobs), 1, "one print only")

    def test_print_on_a_queue_then_refused_by_it(self):
        page = self.job("PRINT ME", "LINE 2")
        doc = self.doc_ids(page, 1)[-1]
        status, _, text = self.app.get(f"getdoctext.cgi?CnxId=1&DocId={doc}")
        jobs = set(CUPS.jobs())
        status, headers, body = self.app.get(f"print.cgi?CnxId=1&DocId={doc}&PrnId=x")
        self.assertEqual(status, 200, body[:300])
        self.assertIn(b"emulator.cgi?CnxId=1", body)
        new = CUPS.new_jobs(jobs)
        self.assertEqual(len(new), 1)
        pdf = CUPS.wait_job(new[0])
        self.assertEqual(CUPS.title(new[0]).strip(), "Halvern Printer")
        out = subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True, text=True)
        self.assertEqual([l.strip() for l in out.stdout.split("\n") if l.strip()],
                         [l.strip() for l in text.decode().splitlines() if l.strip()])
        self.assertNotIn(doc, self.doc_ids(self.app.page(), 1))
        # A queue that refuses jobs: 502 with the printer's text, and the
        # document stays queued.
        page = self.job("REFUSED")
        doc = self.doc_ids(page, 1)[-1]
        CUPS.lp("cupsreject", "ZebCap")
        try:
            status, _, body = self.app.get(f"print.cgi?CnxId=1&DocId={doc}")
        finally:
            CUPS.lp("cupsaccept", "ZebCap")
        self.assertEqual(status, 502)
        self.assertIn(b"There was an error writing to the printer: ", body)
        self.assertIn(b"ZebCap", body)
        self.assertIn(b"is not accepting jobs", body)
        self.assertIn(doc, self.doc_ids(self.app.page(), 1))

    def test_download_pdf_answers_the_document_as_an_attachment(self):
        page = self.job("DOWNLOAD ME", cnx=2)
        doc = self.doc_ids(page, 2)[-1]
        # No print-directly switch for a layout that only downloads.
        self.assertNotIn("Send Directly To Printer", page.split('id="prn_2"')[1])
        status, headers, body = self.app.get(f"print.cgi?CnxId=2&DocId={doc}")
        self.assertEqual(status, 200)
        self.assertEqual(headers["content-type"][0].split(";")[0], "application/pdf")
        # The name as the profile has it (RFC 6266 filename*), and a plain
        # fallback.
        self.assertEqual(headers["content-disposition"],
                         [f"attachment; filename=\"Drucker___-{doc}.pdf\"; "
                          f"filename*=UTF-8''Drucker%20%C3%9C-{doc}.pdf"])
        self.assertTrue(body.startswith(b"%PDF"))
        path = os.path.join(TMP, "dl.pdf")
        with open(path, "wb") as f:
            f.write(body)
        out = subprocess.run(["pdftotext", path, "-"], capture_output=True, text=True)
        self.assertIn("DOWNLOAD ME", out.stdout)
        self.assertNotIn(doc, self.doc_ids(self.app.page(), 2))
        # A toggle request for such an entry changes nothing.
        self.app.get("getprinterid.cgi?CnxId=2")
        self.app.get("getprinterid.cgi?CnxId=2")
        self.app.get("getprinterid.cgi?CnxId=2")
        page = self.job("STAYS QUEUED", cnx=2)
        self.assertIn("STAYS", self.app.get(
            f"getdoctext.cgi?CnxId=2&DocId={self.doc_ids(page, 2)[-1]}")[2].decode())

    def test_print_directly_switch(self):
        status, _, body = self.app.get("getprinterid.cgi?time=5&CnxId=1")
        try:
            self.assertEqual(status, 200)
            self.assertEqual(body[:6], b"GIF89a")
            self.assertRegex(self.app.page(), r'data-cnxid="1" checked')
            # The next job prints at once: a capture file, no new entry.
            jobs = set(CUPS.jobs())
            before = self.doc_ids(self.app.page(), 1)
            self.host.send_job("DIRECT")
            self.assertEqual(len(CUPS.new_jobs(jobs)), 1)
            self.assertEqual(self.doc_ids(self.app.page(), 1), before)
            # A direct print that fails keeps the document: it is queued.
            CUPS.lp("cupsreject", "ZebCap")
            try:
                page = self.job("DIRECT BUT REFUSED")
            finally:
                CUPS.lp("cupsaccept", "ZebCap")
            doc = self.doc_ids(page, 1)[-1]
            self.assertNotIn(doc, before)
            _, _, text = self.app.get(f"getdoctext.cgi?CnxId=1&DocId={doc}")
            self.assertIn(b"DIRECT BUT REFUSED", text)
        finally:
            self.app.get("getprinterid.cgi?time=6&CnxId=1")
        self.assertNotRegex(self.app.page(), r'data-cnxid="1" checked')

    def test_printer_layout_xml_and_the_posted_one(self):
        status, headers, body = self.app.get(f"getprnxml.cgi?prnid={urllib.parse.quote(CAP_ID)}")
        self.assertEqual(headers["content-type"][0].split(";")[0], "text/xml")
        self.assertIn(b'Printer="ZebCap"', body)
        status, _, body = self.app.get("getprnxml.cgi")
        self.assertIn(b"New Local Printer", body)
        status, _, body = self.app.get("getprnxml.cgi?CnxId=1")
        self.assertEqual(body, b'<?xml version="1.0" encoding="UTF-8"?>\r\n')
        # showprnconfig: GET answers nothing; "setup" refuses a layout out
        # of shape and shows the setup page with the layout of PrnId.
        status, _, body = self.app.get("showprnconfig.cgi?rqType=save")
        self.assertEqual(body, b"")
        base = {"tcnxid": "1", "tdocid": "3", "tprnid": CAP_ID}
        status, _, _ = self.app.post("showprnconfig.cgi", dict(base, rqType="setup", txml="<x/>"))
        self.assertEqual(status, 400)
        status, _, body = self.app.post("showprnconfig.cgi", dict(base, rqType="setup", txml=""))
        self.assertEqual(status, 200, body)
        state = re.search(rb'<script type="application/json" id="EditorState">(.*?)</script>', body,
                          re.S)
        self.assertEqual(json.loads(state.group(1))["form"]["cbPrinter"], "ZebCap")
        self.assertIn(b'name="tprnid" id="tprnid" value="%s"' % CAP_ID.encode(), body)
        good = ('<PrinterLayout Name="Mine" Printer="ZebLetter" Lines="40" Columns="80" Space="2">'
                '<Font Name="Courier New" Size="9"/><Margins Left="1,5" Top="0.5"/></PrinterLayout>')
        status, _, body = self.app.post("showprnconfig.cgi", dict(base, rqType="save", txml=good))
        self.assertEqual(status, 200, body)
        self.assertIn(b"Preview.cgi?LoadXML=false", body)
        _, _, stored = self.app.get("getprnxml.cgi?CnxId=1")
        self.assertTrue(stored.startswith(b'<?xml version="1.0" encoding="UTF-8"?>'))
        self.assertIn(b'Printer="ZebLetter"', stored)
        bad = [
            "<PrinterLayouts/>",
            "not xml",
            '<PrinterLayout Lines="1000"/>',
            '<PrinterLayout Columns="-1"/>',
            '<PrinterLayout Space="2.5"/>',
            '<PrinterLayout><Margins Left="1cm"/></PrinterLayout>',
            '<PrinterLayout><Font Name="%s"/></PrinterLayout>' % ("F" * 65),
            '<PrinterLayout><Font Size="0"/></PrinterLayout>',
            '<PrinterLayout><Font Size="73"/></PrinterLayout>',
            "<PrinterLayout>%s</PrinterLayout>" % ("<x/>" * 270000),
        ]
        for txml in bad:
            with self.subTest(txml=txml[:60]):
                status, _, _ = self.app.post("showprnconfig.cgi", dict(base, rqType="save", txml=txml))
                self.assertEqual(status, 400)
                _, _, now = self.app.get("getprnxml.cgi?CnxId=1")
                self.assertEqual(now, stored)

    def test_destination_list(self):
        status, headers, body = self.app.get("printers.cgi")
        self.assertEqual(status, 200)
        names = [d["name"] for d in json.loads(body)]
        for name in ("ZebCap", "ZebLetter", "Download PDF"):
            self.assertIn(name, names)


ASSOC_PROFILE = """ <Connection Name="ASSOC" Kind="TN3270" Types="Screen Printer" Id="{id}">
  <Host Address="127.0.0.1" Port="{port}" Extended="true"/>
  <DisplayTerminal Type="IBM-3278-2-E"/>
  <PrinterTerminal TNAssociated="true"/>
  <ConnPrefs EmulationKind="HTML"/>
 </Connection>
"""

P5250_PROFILE = """ <Connection Name="P5250" Kind="TN5250" Types="Printer" Id="{id}">
  <Host Address="127.0.0.1" Port="{port}"/>
  <PrinterTerminal LUName="PRT01"/>
 </Connection>
"""


def state_of(page, cnx):
    block = page.split(f'id="prn_{cnx}"')[1]
    return re.search(r'<div class="state"><small>([^<]*)</small>', block).group(1)


class ConnectionStateTest(unittest.TestCase):
    """What the entry's State says when the host refuses the printer, and
    how an associated printer finds its display's LU."""

    def test_a_device_refused_by_the_host_is_shown_and_not_redialled_at_once(self):
        host = PrinterHost(reject=1)  # DEVICE-TYPE REJECT reason 1: device in use
        app = PrinterApp(CUPS, host.port)
        try:
            app.get("/")
            app.open_printer(P3270_ID)
            page = app.wait_page(lambda p: "Device in use" in state_of(p, 1))
            self.assertEqual(state_of(page, 1), "not connected: Device in use")
            # The page polls and is built again: the host sees no new attempt
            # (one per 30 s at most). A window for an absence, a second long.
            for _ in range(10):
                app.page()
                app.get("getprinterid.cgi?time=1&Since=0")
                time.sleep(0.1)
            self.assertEqual(host.connections, 1)
        finally:
            app.close()
            host.close()

    def test_an_associated_printer_takes_the_lu_of_its_display(self):
        host = PrinterHost(assign="LU000007")
        app = PrinterApp(CUPS, host.port, profiles=ASSOC_PROFILE.format(id=SCR_ID, port=host.port))
        try:
            app.get("/")
            # Without a display session of its profile it waits.
            app.open_printer(SCR_ID)
            self.assertEqual(state_of(app.page(), 1), "not connected: waits for its display session")
            self.assertEqual(host.connections, 0)
            status, _, _ = app.get(f"startcnxs?Op=new&CnxId={urllib.parse.quote(SCR_ID)}&ConType=Screen")
            self.assertEqual(status, 200)
            status, _, _ = app.get("emulator.cgi?CnxId=2")  # opens the display session
            self.assertEqual(status, 200)
            page = app.wait_page(lambda p: state_of(p, 1) == "connected")
            self.assertEqual(state_of(page, 1), "connected")
            self.assertIn(("associate", "LU000007"), host.attaches)
        finally:
            app.close()
            host.close()

    def test_a_5250_start_up_error_is_the_entrys_state(self):
        script = os.path.join(TMP, "startup8902.txt")
        with open(script, "w") as f:
            f.write("printer\nstartup 8902\nquiet 8\n")
        port_file = os.path.join(TMP, "tn5250.port")
        if os.path.exists(port_file):
            os.remove(port_file)
        proc = subprocess.Popen([sys.executable, os.path.join(HERE, "..", "hosts", "tn5250_host.py"),
                                 script, "--port-file", port_file, "--linger", "2"])
        try:
            for _ in range(100):
                if os.path.exists(port_file):
                    break
                time.sleep(0.05)
            with open(port_file) as f:
                port = int(f.read())
            app = PrinterApp(CUPS, port, profiles=P5250_PROFILE.format(id=P3270_ID, port=port))
            try:
                app.get("/")
                app.open_printer(P3270_ID)
                page = app.wait_page(lambda p: "Device not available" in state_of(p, 1))
                self.assertEqual(state_of(page, 1), "not connected: Device not available.")
            finally:
                app.close()
        finally:
            proc.kill()
            proc.wait()


class FloodHost:
    """A TN3270E printer host that sends SCS records of 16 KiB asking for
    error responses until the client ends the connection or `limit` bytes
    went out: one endless job, or (eoj) a job per record."""

    def __init__(self, eoj, limit=32 << 20):
        self.eoj, self.limit = eoj, limit
        self.sent = 0
        self.negative = []  # negative responses: (seq, code)
        self.ended = threading.Event()  # the client closed the connection
        self.sock = zebhost.listen(0)
        self.port = self.sock.getsockname()[1]
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        conn, _ = self.sock.accept()
        peer = zebhost.Peer(conn)
        try:
            zebhost.negotiate(peer, "tn3270e", None, bytes([0, 2, 3, 4]), 10)
            line = ebcdic("ENDLESS REPORT LINE " * 4) + b"\x15"
            data = line * (16384 // len(line))
            seq = 0
            while self.sent < self.limit and not peer.closed:
                kinds = [DT_SCS, DT_EOJ] if self.eoj else [DT_SCS]
                for kind in kinds:
                    body = data if kind == DT_SCS else b""
                    peer.send(bytes([kind, 0, 1, seq >> 8 & 255, seq & 255]) + body + b"\xff\xef")
                    self.sent += len(body)
                    seq += 1
                peer._fill(0)
                self._responses(peer)
            # A send that failed leaves the client's last answers unread.
            peer.closed = False
            deadline = time.monotonic() + 20
            while not peer.closed and time.monotonic() < deadline:
                peer._fill(deadline - time.monotonic())
                self._responses(peer)
            if peer.closed:
                self.ended.set()
        except Exception:  # the test sees what is missing
            pass
        finally:
            conn.close()

    def _responses(self, peer):
        for unit in peer.pending:
            rec = unit[1] if unit[0] == "rec" else b""
            if len(rec) >= 6 and rec[0] == 2 and rec[2] == 1:
                self.negative.append((rec[3] << 8 | rec[4], rec[5]))
        peer.pending.clear()

    def close(self):
        self.sock.close()


class HeldBoundsTest(unittest.TestCase):
    """A host that never stops printing: what the connection holds stays
    within [Printing] MaxHeldBytes and MaxHeldDocuments; past them the host
    gets an error response and the session ends, and the page and the log
    say why."""

    def test_a_host_that_never_stops_is_refused_at_the_bound(self):
        cases = [
            # One endless job: pieces of MaxDocumentBytes until MaxHeldBytes.
            (False, "MaxDocumentBytes=65536\nMaxHeldBytes=262144\n",
             "(limit [Printing] MaxHeldBytes=262144)", 4),
            # A job per record: documents until MaxHeldDocuments.
            (True, "MaxHeldDocuments=5\n", "(limit [Printing] MaxHeldDocuments=5)", 5),
        ]
        for eoj, ini, limit, most in cases:
            with self.subTest(limit=limit):
                host = FloodHost(eoj)
                app = PrinterApp(CUPS, host.port, ini="[Printing]\nEojTimeoutMs=0\n" + ini)
                try:
                    app.get("/")
                    app.open_printer(P3270_ID)
                    page = app.wait_page(lambda p: "Print job too large" in state_of(p, 1),
                                         timeout=30)
                    state = state_of(page, 1)
                    self.assertTrue(state.startswith("not connected: Print job too large: "), state)
                    self.assertIn(limit, state)
                    self.assertTrue(host.ended.wait(20), "the session never ended")
                    self.assertLess(host.sent, host.limit)
                    self.assertTrue(host.negative, "no error response reached the host")
                    self.assertEqual({code for _, code in host.negative}, {1})  # intervention required
                    docs = re.findall(r'id="mpr_1_(\d+)"', page)
                    self.assertGreaterEqual(len(docs), 1)
                    self.assertLessEqual(len(docs), most)
                    with open(os.path.join(app.server.log_dir, "zebsrv.log")) as f:
                        lines = [l for l in f if "Print job too large" in l]
                    self.assertEqual(len(lines), 1, lines)
                    self.assertIn(limit, lines[0])
                    # Each kept document reads back whole.
                    status, _, body = app.get(f"getdoctext.cgi?CnxId=1&DocId={docs[-1]}")
                    self.assertEqual(status, 200)
                    self.assertIn(b"ENDLESS REPORT LINE", body)
                finally:
                    app.close()
                    host.close()


class DefaultLayoutsTest(unittest.TestCase):
    def test_a_new_user_gets_one_layout_per_destination(self):
        host = PrinterHost()
        app = PrinterApp(CUPS, host.port, layouts=False)
        try:
            status, _, _ = app.get("/")
            self.assertIn(status, (200, 302))
            path = app.printers_xml()
            self.assertTrue(os.path.exists(path), path)
            import xml.etree.ElementTree as ET
            root = ET.parse(path).getroot()
            layouts = {l.get("Name"): l for l in root.iter("PrinterLayout")}
            for name in ("ZebCap", "ZebLetter", "Download PDF"):
                with self.subTest(name=name):
                    self.assertIn(name, layouts)
                    l = layouts[name]
                    self.assertEqual(l.get("Printer"), name)
                    self.assertGreater(int(l.get("Lines")), 0)
                    self.assertGreater(int(l.get("Columns")), 0)
                    self.assertEqual(l.find("Font").get("Size"), "8")
                    # A face fontconfig has, not the Windows name it lacks.
                    self.assertNotEqual(l.find("Font").get("Name"), "Courier New")
            # "Download PDF" has no unprintable edge: its text keeps 1 cm
            # from each side of the sheet.
            m = layouts["Download PDF"].find("Margins")
            self.assertEqual([m.get(s) for s in ("Left", "Right", "Top", "Bottom")], ["1"] * 4)
            # The metrics follow each queue's paper: landscape Letter is
            # narrower and higher than landscape A4.
            cap, letter = layouts["ZebCap"], layouts["ZebLetter"]
            self.assertLess(int(letter.get("Columns")), int(cap.get("Columns")))
            self.assertGreater(int(letter.get("Lines")), int(cap.get("Lines")))
            self.assertEqual(cap.get("Orientation"), "poLandscape")
            # A session without printer connections: the page lists none.
            page = app.page()
            self.assertRegex(page, r'name="hSID" value="\d+"')
            self.assertNotIn('class="printer"', page)
        finally:
            app.close()
            host.close()


if __name__ == "__main__":
    unittest.main()
