"""The print preview's page bound through zebsrv: with [Printing]
MaxPagesPerDocument=2 a job of five pages previews as two, prevpages says
why, and a job within the bound says nothing. A scripted TN3270E printer
host and a private cupsd, as the printer page's own tests have them."""
import json
import os
import re
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import test_printer  # noqa: E402
from test_printer import CAP_ID, P3270_ID, PrinterApp, PrinterHost  # noqa: E402


def setUpModule():
    test_printer.setUpModule()


def tearDownModule():
    test_printer.tearDownModule()


class PreviewPageBoundTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.host = PrinterHost()
        cls.app = PrinterApp(test_printer.CUPS, cls.host.port,
                             ini="[Printing]\nEojTimeoutMs=0\nMaxPagesPerDocument=2\n")
        cls.app.get("/")
        cls.app.open_printer(P3270_ID)
        page = cls.app.wait_page(lambda p: ">connected<" in p)
        assert ">connected<" in page, page

    @classmethod
    def tearDownClass(cls):
        cls.app.close()
        cls.host.close()

    def preview(self, *lines):
        before = self.app.count(self.app.page())
        self.host.send_job(*lines)
        self.assertTrue(self.app.wait_change(before), "the poll image never changed")
        doc = max(int(m) for m in re.findall(r'id="mpr_1_(\d+)"', self.app.page()))
        status, _, body = self.app.get(
            f"prevpages.cgi?CnxId=1&DocId={doc}&PrnId={CAP_ID}&LoadXML=true")
        self.assertEqual(status, 200, body[:300])
        return json.loads(body)

    def test_a_document_past_the_bound_previews_cut_and_says_so(self):
        # The layout has 50 lines a page: 250 lines are five pages.
        cases = [
            (["LINE %03d" % i for i in range(1, 251)], 2, True),
            (["SHORT", "NOTE"], 1, False),
        ]
        cut_pv = None
        for lines, pages, cut in cases:
            with self.subTest(lines=len(lines)):
                answer = self.preview(*lines)
                self.assertEqual(answer["pages"], pages, answer)
                if cut:
                    self.assertIn("cut after 2 pages", answer["cut"])
                    self.assertIn("MaxPagesPerDocument", answer["cut"])
                    cut_pv = answer["pv"]
                else:
                    self.assertEqual(answer["cut"], "")
        # The page past the bound is not there to draw.
        status, _, _ = self.app.get(f"prevpage.cgi?pv={cut_pv}&page=2&width=512")
        self.assertEqual(status, 200)
        status, _, _ = self.app.get(f"prevpage.cgi?pv={cut_pv}&page=3&width=512")
        self.assertEqual(status, 404)

    def test_a_refused_print_says_why_and_the_preview_stays(self):
        pv = self.preview("REFUSED THEN PRINTED")["pv"]
        form = {"pv": pv, "printer": "ZebCap", "range": "all", "copies": "1"}
        test_printer.CUPS.lp("cupsreject", "ZebCap")
        try:
            status, _, body = self.app.post("prevprint.cgi", form)
        finally:
            test_printer.CUPS.lp("cupsaccept", "ZebCap")
        self.assertEqual(status, 502)
        self.assertIn(b"There was an error writing to the printer: ", body)
        self.assertIn(b"is not accepting jobs", body)
        jobs = set(test_printer.CUPS.jobs())
        status, _, body = self.app.post("prevprint.cgi", form)
        self.assertEqual(status, 200, body[:300])
        self.assertEqual(len(test_printer.CUPS.new_jobs(jobs)), 1)


if __name__ == "__main__":
    unittest.main()
