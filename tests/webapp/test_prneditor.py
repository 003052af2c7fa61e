#!/usr/bin/env python3
"""The printer layout editor against a private cupsd (queues ZebCap, A4, and
ZebLetter, Letter):

* a new layout's page lists the queues; with landscape and "DejaVu Sans
  Mono" 10 the maxima prnmetrics.cgi gives equal the printer output's for
  the queue's default paper (printed by the unit test binary's metrics
  tool); portrait gives more lines and fewer columns;
* a margin of 1,234 shows 1.23, and a zebsrv started under LC_ALL=de_DE
  saves Left="1.23"; the file passes the schema;
* a hand-made layout with Lines 500 opens with the field marked "Lines
  must be between 0 and N" and is not stored until fixed.

    ZEBSRV=... ZEB_PRINT_EDITOR_TEST=... python3 -m unittest test_prneditor
"""

import json
import os
import re
import shutil
import subprocess
import sys
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "printing"))
sys.path.insert(0, os.path.join(HERE, "..", "webserver"))

from cupsd_fixture import remove_work_dir, start_in_work_dir  # noqa: E402
from test_lists import folder_key  # noqa: E402
from webapp_fixture import Client, editor_state, frame_answer  # noqa: E402
from zebserver import Server  # noqa: E402

SCHEMA = os.path.join(HERE, "..", "..", "config", "schema", "printerlayouts.xsd")

GLOBALS = """<?xml version="1.0" encoding="UTF-8"?>
<Globals>
 <ConfigFile FileType="ScreenLayouts" Url="screens.xml" Owner="User"/>
 <ConfigFile FileType="PrinterLayouts" Url="printers.xml" Owner="User"/>
 <ConfigFile FileType="KeyboardMaps" Url="keyboards.xml" Owner="User"/>
 <ConnPrefs ShowSplash="false" SessionTimeout="30"/>
</Globals>
"""

HUGE_ID = "{E1000000-0000-0000-0000-000000000001}"
PRINTERS = """<?xml version="1.0" encoding="UTF-8"?>
<PrinterLayouts>
 <PrinterLayout Name="Huge" Id="{id}" Orientation="poLandscape" Printer="ZebCap" Lines="500" Columns="100" Space="2">
  <Font Name="DejaVu Sans Mono" Size="10"/><Margins Left="0" Right="0" Top="0" Bottom="0"/>
 </PrinterLayout>
</PrinterLayouts>
""".format(id=HUGE_ID)

FORM = {"cbPrinter": "ZebCap", "Orientation": "poLandscape", "eLines": "0", "eCols": "0",
        "eLineSpacing": "2", "eMLeft": "0", "eMRight": "0", "eMTop": "0", "eMBottom": "0",
        "cbFont": "DejaVu Sans Mono", "cbCharSet": "", "cbFontSize": "10"}

CUPS = None
TMP = None


def tool_metrics(queue, orientation, face, size):
    """(maxLines, maxCols) the printer output gives, from the metrics tool."""
    tool = os.environ.get("ZEB_PRINT_EDITOR_TEST")
    if not tool:
        raise unittest.SkipTest("ZEB_PRINT_EDITOR_TEST (the unit test binary) is not set")
    env = dict(os.environ, ZEB_PRN_METRICS="|".join([queue, orientation, face, str(size)]),
               **CUPS.env())
    run = subprocess.run([tool, "--gtest_filter=PrinterMetricsTool.*"], env=env,
                         capture_output=True, text=True, timeout=60)
    m = re.search(r"^METRICS (\d+) (\d+)$", run.stdout, re.M)
    if not m:
        raise AssertionError(run.stdout + run.stderr)
    return int(m.group(1)), int(m.group(2))


def de_locale():
    """A LOCPATH holding de_DE.UTF-8, made without root; None without
    localedef."""
    if not shutil.which("localedef"):
        return None
    path = os.path.join(TMP, "locales")
    os.makedirs(path, exist_ok=True)
    target = os.path.join(path, "de_DE.UTF-8")
    if not os.path.isdir(target):
        run = subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8", target],
                             capture_output=True, text=True)
        if not os.path.isdir(target):
            return None
    check = subprocess.run([sys.executable, "-c",
                            "import locale; locale.setlocale(locale.LC_ALL, '');"
                            "print(locale.localeconv()['decimal_point'])"],
                           env=dict(os.environ, LOCPATH=path, LC_ALL="de_DE.UTF-8"),
                           capture_output=True, text=True)
    return path if check.stdout.strip() == "," else None


class EditorApp(Client):
    """zebsrv on the fixture's CUPS server, with extra environment."""

    def __init__(self, env=None, printers=PRINTERS):
        self.server = Server(program=os.environ["ZEBSRV"], name="prneditor",
                             ini="[Server]\nListen=127.0.0.1:0\n")
        self.server.env.update(CUPS.env())
        self.server.env.pop("PRINTER", None)
        self.server.env.update(env or {})
        data = os.path.join(self.server.env["XDG_DATA_HOME"], "zebsrv", "config")
        self.user = os.path.join(data, folder_key())
        os.makedirs(self.user, mode=0o700)
        with open(os.path.join(data, "globals.xml"), "w") as f:
            f.write(GLOBALS)
        with open(os.path.join(self.user, "printers.xml"), "w") as f:
            f.write(printers)
        self.server.start()
        self.login()

    def metrics(self, **fields):
        status, _, body = self.post("prnmetrics.cgi", dict(FORM, **fields))
        return status, json.loads(body)

    def state(self, path):
        status, _, body = self.get(path)
        assert status == 200, status
        return editor_state(body)

    def store(self, fields):
        status, _, body = self.post("editprnt", fields)
        assert status == 200, body[:300]
        return frame_answer(body)[0]

    def printers_xml(self):
        with open(os.path.join(self.user, "printers.xml"), encoding="utf-8") as f:
            return f.read()


def setUpModule():
    global TMP, CUPS
    TMP, CUPS = start_in_work_dir("prneditor-")


def tearDownModule():
    remove_work_dir(TMP, CUPS)


class PrinterEditor(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = EditorApp()

    @classmethod
    def tearDownClass(cls):
        cls.app.close()

    def test_new_layout_lists_the_queues_and_measures_on_their_paper(self):
        state = self.app.state("editprnt")
        values = [p["value"] for p in state["printers"]]
        for name in ("ZebCap", "ZebLetter", "Download PDF"):
            self.assertIn(name, values)
        self.assertIn("DejaVu Sans Mono", [f["value"] for f in state["faces"]])
        # A new layout starts on an installed face with as many lines and
        # columns as its sheet holds, never 0 and "(not installed)".
        form = state["form"]
        installed = [f["value"] for f in state["faces"] if "(not installed)" not in f["label"]]
        self.assertIn(form["cbFont"], installed)
        fields = {k: str(v) for k, v in form.items()}
        status, shown = self.app.metrics(**fields)
        self.assertEqual(status, 200, shown)
        self.assertEqual((form["eLines"], form["eCols"]), (shown["maxLines"], shown["maxCols"]))
        self.assertEqual(shown["invalid"], {})
        cases = [("ZebCap", "A4"), ("ZebLetter", "Letter")]
        for queue, paper in cases:
            with self.subTest(queue=queue):
                status, land = self.app.metrics(cbPrinter=queue)
                self.assertEqual(status, 200, land)
                self.assertEqual(land["media"], paper)
                self.assertEqual((land["maxLines"], land["maxCols"]),
                                 tool_metrics(queue, "poLandscape", "DejaVu Sans Mono", 10))
                status, port = self.app.metrics(cbPrinter=queue, Orientation="poPortrait")
                self.assertEqual((port["maxLines"], port["maxCols"]),
                                 tool_metrics(queue, "poPortrait", "DejaVu Sans Mono", 10))
                self.assertGreater(port["maxLines"], land["maxLines"])
                self.assertLess(port["maxCols"], land["maxCols"])
                self.assertEqual(land["sizes"][:3], [8, 9, 10])

    def test_typed_junk_is_answered_with_its_field(self):
        status, answer = self.app.metrics(eMLeft="1.2.3")
        self.assertEqual(status, 422)
        self.assertEqual(answer["field"], "eMLeft")
        status, answer = self.app.metrics(eMLeft="1,234", eMTop="2.999")
        self.assertEqual(status, 200)
        self.assertEqual((answer["margins"]["eMLeft"], answer["margins"]["eMTop"]), ("1.23", "3"))

    def test_lines_500_open_marked_and_are_stored_only_when_fixed(self):
        state = self.app.state("editprnt?rqType=Edit&PRNID=" + urllib.parse.quote(HUGE_ID))
        form = state["form"]
        self.assertEqual((form["eLines"], form["cbPrinter"]), (500, "ZebCap"))
        posted = {k: str(v) for k, v in form.items()}
        status, answer = self.app.metrics(**posted)
        self.assertEqual(status, 200)
        n = answer["maxLines"]
        message = "Lines must be between 0 and %d" % n
        self.assertEqual(answer["invalid"], {"eLines": message})
        self.assertEqual(answer["lines"], 500)
        store = dict(posted, rqType="Modify", PRNNAME="Huge", PRNID=HUGE_ID, PRNIDORI=HUGE_ID)
        before = self.app.printers_xml()
        self.assertEqual(self.app.store(store), message)
        self.assertEqual(self.app.printers_xml(), before)
        store["eLines"] = str(n)
        self.assertIsNone(self.app.store(store))
        self.assertIn('Lines="%d"' % n, self.app.printers_xml())


class GermanLocale(unittest.TestCase):
    def test_margins_are_stored_with_a_point(self):
        locpath = de_locale()
        if not locpath:
            self.skipTest("no localedef, or it could not make de_DE.UTF-8")
        app = EditorApp(env={"LOCPATH": locpath, "LC_ALL": "de_DE.UTF-8", "LANG": "de_DE.UTF-8"})
        try:
            status, answer = app.metrics(eMLeft="1,234")
            self.assertEqual(answer["margins"]["eMLeft"], "1.23")
            # The destinations' paper sizes are JSON numbers under it too.
            status, _, body = app.get("printers.cgi")
            cap = [d for d in json.loads(body) if d["name"] == "ZebCap"][0]
            self.assertAlmostEqual(cap["paperPt"][0], 595.28, places=1)
            fields = dict(FORM, eMLeft="1,234", eMRight="0.5", eLines="40", eCols="80",
                          rqType="Add", PRNNAME="Deutsch")
            self.assertIsNone(app.store(fields))
            text = app.printers_xml()
            m = re.search(r'<PrinterLayout [^>]*Name="Deutsch".*?</PrinterLayout>', text, re.S)
            self.assertIsNotNone(m, text)
            self.assertIn('Left="1.23"', m.group(0))
            self.assertIn('Right="0.5"', m.group(0))
            path = os.path.join(app.user, "printers.xml")
            run = subprocess.run(["xmllint", "--noout", "--schema", SCHEMA, path],
                                 capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, run.stderr)
        finally:
            app.close()


if __name__ == "__main__":
    unittest.main()
