#!/usr/bin/env python3
"""zebprint's printed output, from a scripted TN3270E host's SCS job:

* --layout ref.xml --pdf DIR: the PDF as poppler and qpdf read it (pages,
  A4 landscape, one embedded LiberationMono subset with ToUnicode, 50/50/30
  lines equal to the document, columns and line pitch of the cell grid);
* --printer on the private cupsd (cupsd_fixture.py): the captured file is
  the PDF whose sha256 the log line gives, titled "Halvern Printer";
  ZebLetter landscape is 792 x 612; a rejecting queue gives "There was an
  error writing to the printer".

    python3 test_zebprint_output.py ZEBPRINT
"""

import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import cupsd_fixture  # noqa: E402

ZEBHOST = os.path.join(HERE, "..", "hosts", "zebhost.py")
ZEBPRINT = None

LU1_BIND = "31010303b1b03080008785c78700010000000000185018507f0000"

REFERENCE = ('<PrinterLayout Name="ref" Printer="{printer}" Orientation="poLandscape" Lines="{lines}" '
             'Columns="132" Space="2"><Font Name="Courier New" Size="8"/>'
             '<Margins Left="1" Top="1" Right="0" Bottom="0"/></PrinterLayout>')


def document_lines():
    """130 printed lines: 129 lines, the 60th of 140 characters."""
    lines = []
    for i in range(1, 130):
        line = "%03d alpha  beta%s gamma" % (i, " " * (i % 7))
        if i == 60:
            line = "%03d " % i
            while len(line) < 140:
                line += chr(ord("a") + len(line) % 26)
        lines.append(line)
    return lines


def printed_lines():
    out = []
    for line in document_lines():
        while len(line) > 132:
            out.append(line[:132])
            line = line[132:]
        out.append(line)
    return out


def job_script():
    """One SCS job: the lines in CP037 with NL, in records of about 2 KB."""
    data = b"".join(l.encode("cp037") + b"\x15" for l in document_lines())
    lines = ["bind " + LU1_BIND]
    seq = 1
    for at in range(0, len(data), 2000):
        lines.append("sendh 010002%04x %s" % (seq, data[at:at + 2000].hex()))
        lines.append("expecth 020000%04x00" % seq)
        seq += 1
    lines.append("sendh 0800000000")
    lines.append("sleep 0.3")
    return "\n".join(lines) + "\n"


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, timeout=120, **kw)


def page_text(pdf, page, pitch=4.8):
    """pdftotext -layout of a page with columns of the cell's width, without
    the margin's blanks, the form feed and trailing blank lines."""
    out = run(["pdftotext", "-layout", "-fixed", "%.2f" % pitch, "-f", str(page), "-l", str(page),
               pdf, "-"]).stdout
    lines = [l.lstrip("\f").rstrip() for l in out.split("\n")]
    while lines and not lines[-1]:
        lines.pop()
    indent = min((len(l) - len(l.lstrip(" ")) for l in lines if l), default=0)
    return [l[indent:] for l in lines]


class ZebprintRun:
    """zebprint against a zebhost job; returns (returncode, stderr)."""

    def __init__(self, work):
        self.work = work

    def __call__(self, *options, env=None):
        script = os.path.join(self.work, "job.script")
        with open(script, "w") as f:
            f.write(job_script())
        port_file = os.path.join(self.work, "port")
        if os.path.exists(port_file):
            os.remove(port_file)
        host = subprocess.Popen([sys.executable, ZEBHOST, "script", script, "--port-file", port_file,
                                 "--linger", "1", "--accept-timeout", "20"],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            deadline = time.monotonic() + 20
            while not os.path.exists(port_file):
                if time.monotonic() > deadline or host.poll() is not None:
                    raise RuntimeError("zebhost did not start")
                time.sleep(0.02)
            with open(port_file) as f:
                port = int(f.read())
            out = os.path.join(self.work, "out")
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            r = run([ZEBPRINT, "--out", out, "--count", "1", "--timeout", "30"] + list(options) +
                    ["127.0.0.1;PORT=%d;DEV=PRT00001;CP=1140" % port], env=env)
            host.communicate(timeout=60)
            return r.returncode, r.stderr
        finally:
            if host.poll() is None:
                host.kill()
                host.communicate()


class PdfByLayout(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="zebpo")
        self.zebprint = ZebprintRun(self.work)

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def render(self, lines=50):
        layout = os.path.join(self.work, "ref.xml")
        with open(layout, "w") as f:
            f.write(REFERENCE.format(printer="", lines=lines))
        pdfdir = os.path.join(self.work, "pdf")
        os.makedirs(pdfdir, exist_ok=True)
        rc, err = self.zebprint("--layout", layout, "--pdf", pdfdir)
        self.assertEqual(rc, 0, err)
        return os.path.join(pdfdir, "doc-1.pdf")

    def test_reference_layout(self):
        pdf = self.render()
        info = run(["pdfinfo", pdf]).stdout
        self.assertRegex(info, r"Pages:\s+3\n")
        m = re.search(r"Page size:\s+([\d.]+) x ([\d.]+) pts \(A4\)", info)
        self.assertTrue(m, info)
        self.assertEqual((round(float(m.group(1))), round(float(m.group(2)))), (842, 595))
        self.assertRegex(info, r"Page rot:\s+0\n")

        fonts = run(["pdffonts", pdf]).stdout.splitlines()[2:]
        self.assertEqual(len(fonts), 1, fonts)
        self.assertRegex(fonts[0], r"^[A-Z]{6}\+LiberationMono\s.*\byes yes yes\b")

        pages = [page_text(pdf, p) for p in (1, 2, 3)]
        self.assertEqual([len(p) for p in pages], [50, 50, 30])
        self.assertEqual(sum(pages, []), [l.rstrip() for l in printed_lines()])

        bbox = run(["pdftotext", "-bbox", "-f", "1", "-l", "1", pdf, "-"]).stdout
        rows = {}
        for x, y, w in re.findall(r'<word xMin="([\d.]+)" yMin="([\d.]+)"[^>]*>([^<]*)</word>', bbox):
            rows.setdefault(round(float(y), 2), []).append((float(x), w))
        tops = sorted(rows)
        self.assertEqual(len(tops), 50)
        for i, top in enumerate(tops):
            if i:
                self.assertAlmostEqual(top - tops[i - 1], 9.36, delta=0.011)
            line, start = printed_lines()[i], 0
            for x, w in sorted(rows[top]):
                col = line.index(w, start)
                start = col + len(w)
                self.assertAlmostEqual(x, 28.32 + 4.80 * col, delta=0.02, msg="%s on %r" % (w, line))

        check = run(["qpdf", "--check", pdf])
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)

    def test_lines_zero_fills_each_sheet(self):
        pdf = self.render(lines=0)
        self.assertEqual([len(page_text(pdf, p)) for p in (1, 2, 3)], [59, 59, 12])


@unittest.skipUnless(shutil.which("lpadmin"), "CUPS is needed")
class PrintOnCups(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="zebpc")
        cls.cups = cupsd_fixture.CupsdFixture(os.path.join(cls.tmp, "cups"))
        cls.cups.start()

    @classmethod
    def tearDownClass(cls):
        cls.cups.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="zebpw", dir=self.tmp)
        self.zebprint = ZebprintRun(self.work)
        self.layout = os.path.join(self.work, "ref.xml")
        with open(self.layout, "w") as f:
            f.write(REFERENCE.format(printer="", lines=50))

    def print_on(self, queue):
        rc, err = self.zebprint("--layout", self.layout, "--printer", queue, env=self.cups.env())
        return rc, err

    def test_captured_job_is_the_logged_pdf(self):
        for queue, size in (("ZebCap", (842, 595)), ("ZebLetter", (792, 612))):
            with self.subTest(queue=queue):
                rc, err = self.print_on(queue)
                self.assertEqual(rc, 0, err)
                m = re.search(r"printed on %s: job (\d+), 3 pages, (\d+) bytes, sha256 ([0-9a-f]{64})" % queue, err)
                self.assertTrue(m, err)
                job = int(m.group(1))
                pdf = self.cups.wait_job(job)
                with open(pdf, "rb") as f:
                    data = f.read()
                self.assertEqual(len(data), int(m.group(2)))
                self.assertEqual(hashlib.sha256(data).hexdigest(), m.group(3))
                self.assertEqual(self.cups.title(job), "Halvern Printer")
                info = run(["pdfinfo", pdf]).stdout
                got = re.search(r"Page size:\s+([\d.]+) x ([\d.]+) pts", info)
                self.assertEqual((round(float(got.group(1))), round(float(got.group(2)))), size)
                text = sum((page_text(pdf, p) for p in (1, 2, 3)), [])
                self.assertEqual(text, [l.rstrip() for l in printed_lines()])

    def test_a_rejecting_queue_is_a_write_error(self):
        self.cups.lp("cupsreject", "ZebCap")
        try:
            rc, err = self.print_on("ZebCap")
        finally:
            self.cups.lp("cupsaccept", "ZebCap")
        self.assertNotEqual(rc, 0)
        self.assertIn("There was an error writing to the printer", err)
        self.assertRegex(err, r"printing on ZebCap failed: .*not accepting jobs")


if __name__ == "__main__":
    ZEBPRINT = sys.argv.pop(1)
    unittest.main()
