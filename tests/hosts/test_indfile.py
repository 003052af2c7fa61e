#!/usr/bin/env python3
"""IND$FILE transfers against indfile_host.py: ours (the indfile_drive program:
a 3270 session with the transfer component) and s3270's, in CUT and DFT mode.

  test_indfile.py PATH-TO-indfile_drive [unittest options]

The peer files come from the traces (tools/ft_decode.py). s3270's Transfer()
returns before the transfer ends, so the s3270 runs wait for the host's
DONE line, not for s3270.
"""
import atexit
import hashlib
import os
import queue
import random
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from indfile_host import C2E, addr  # noqa: E402  (the host's own EBCDIC and addresses)

ROOT = os.path.dirname(os.path.dirname(HERE))
HOST = os.path.join(HERE, "indfile_host.py")
DECODE = os.path.join(ROOT, "tools", "ft_decode.py")
TRACES = os.environ.get("ZEB_TRACES", os.path.join(ROOT, "tests", "peer-data", "x3270-traces"))
DRIVE = None
FTTEXT_MD5 = "ec2cf25031aab297900053906d2e4314"
SHORT_MD5 = "bd6ce3f84c9d704d2fb42294cd6e334f"


def md5(data):
    return hashlib.md5(data).hexdigest()


# Every host started, so that none outlives the test (a host waiting for a
# client that never came would hold the test's output open).
HOSTS = []


@atexit.register
def _stop_hosts():
    for proc in HOSTS:
        if proc.poll() is None:
            proc.kill()


class Host:
    """indfile_host.py for one connection; its output lines in order."""

    def __init__(self, folder, *args):
        self.proc = subprocess.Popen([sys.executable, HOST, "--once", "--dir", folder, *args],
                                     stdout=subprocess.PIPE, text=True)
        HOSTS.append(self.proc)
        self.lines = queue.Queue()
        self.all = []
        threading.Thread(target=self._read, daemon=True).start()
        first = self.lines.get(timeout=20)
        self.port = int(first.split()[1])

    def _read(self):
        for line in self.proc.stdout:
            self.all.append(line.rstrip("\n"))
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def wait_end(self, timeout=60):
        """Lines until DONE or ABORT (and the end of the connection)."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                line = self.lines.get(timeout=max(0.1, deadline - time.time()))
            except queue.Empty:
                break
            if line is None or line.startswith(("DONE", "ABORT")):
                break
        return list(self.all)

    def close(self):
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()


def replies(lines, label):
    return [l.split(None, 2)[2] for l in lines if l.startswith("REPLY %s " % label)]


def ours(host, direction, local, hostfile, *opts):
    r = subprocess.run([DRIVE, "--timeout", "30", *opts, "127.0.0.1;PORT=%d" % host.port,
                        direction, local, hostfile], capture_output=True, text=True, timeout=90)
    # Why it ended without a result line (the output shown with a failure).
    if r.stderr.strip():
        sys.stderr.write("indfile_drive exited %d: %s\n" % (r.returncode, r.stderr.strip()))
    return r.stdout.strip()


def s3270(host, direction, local, hostfile, kind, extra="", mode="Mode=binary"):
    script = ("Wait(10,InputField)\nTransfer(Direction=%s,HostFile=%s,LocalFile=%s,Host=%s,"
              "%s,Exist=replace%s)\n" % (direction, hostfile, local, kind, mode, extra))
    p = subprocess.Popen(["s3270", "-model", "2", "127.0.0.1:%d" % host.port],
                         stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True)
    p.stdin.write(script)
    p.stdin.flush()
    lines = host.wait_end()
    p.stdin.write("Quit()\n")
    p.stdin.close()
    p.wait(timeout=20)
    return lines


@unittest.skipUnless(os.path.exists(os.path.join(TRACES, "s3270_Test_ft_cut.trc")), "no traces")
class IndFile(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="indfile_")
        cls.fttext = os.path.join(cls.tmp, "fttext")
        cls.short = os.path.join(cls.tmp, "short.bin")
        for kind, trace, out in (("cut", "s3270_Test_ft_cut.trc", cls.fttext),
                                 ("dft", "s3270_Test_ft-crash.trc", cls.short)):
            subprocess.run([sys.executable, DECODE, kind, os.path.join(TRACES, trace), out],
                           check=True, capture_output=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def folder(self):
        d = tempfile.mkdtemp(dir=self.tmp)
        return d

    def test_peer_files_and_host_tables(self):
        with open(self.fttext, "rb") as f:
            data = f.read()
        self.assertEqual((len(data), md5(data)), (19925, FTTEXT_MD5))
        with open(self.short, "rb") as f:
            data = f.read()
        self.assertEqual((len(data), md5(data)), (32768, SHORT_MD5))
        r = subprocess.run([sys.executable, HOST, "--selftest",
                            os.path.join(TRACES, "s3270_Test_ft_cut.trc")],
                           capture_output=True, text=True, check=True)
        self.assertEqual(r.stdout.split(), ["SELFTEST", "13", "19925", FTTEXT_MD5])

    def test_cut_upload_bytes(self):
        for variant in ("f5", "7e"):
            with self.subTest(variant=variant):
                d = self.folder()
                h = Host(d, "--mode", "cut", "--variant", variant)
                out = ours(h, "send", self.fttext, "ft text a", "--ascii", "--crlf")
                lines = h.wait_end()
                h.close()
                self.assertTrue(out.startswith("COMPLETE 19925"), out)
                self.assertIn("COMMAND IND$FILE put ft text a (ASCII CRLF", lines)
                self.assertEqual(replies(lines, "start"), ["7d5d7b115d7b"])
                frames = [r.split() for r in replies(lines, "data")]
                self.assertGreaterEqual(len(frames), 11)
                for n, ok, _ in frames:
                    self.assertEqual(ok, "1")
                    self.assertLessEqual(int(n), 1910)
                eof = replies(lines, "eof")[0]
                seq = eof[14:16]
                self.assertEqual(eof, "7d40c41140c2c1" + seq + "e581835ca9")
                self.assertIn("DONE put ft_text_a 19925 %s" % FTTEXT_MD5, lines)

    def test_cut_download_equals_s3270s(self):
        d = self.folder()
        shutil.copy(self.fttext, os.path.join(d, "ft"))
        theirs, mine = os.path.join(d, "s3270.out"), os.path.join(d, "ours.out")
        h = Host(d, "--mode", "cut")
        lines = s3270(h, "receive", theirs, "ft", "vm")
        h.close()
        self.assertIn("DONE get ft 19925 %s" % FTTEXT_MD5, lines)
        h = Host(d, "--mode", "cut")
        out = ours(h, "receive", mine, "ft")
        h.wait_end()
        h.close()
        self.assertTrue(out.startswith("COMPLETE 19925"), out)
        with open(theirs, "rb") as a, open(mine, "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_cut_failures(self):
        d = self.folder()
        with open(os.path.join(d, "data"), "wb") as f:
            f.write(bytes(range(256)) * 40)
        # A bad checksum: PF2 with C <seq> 'a' 'm' at 1915..1918 (SBA 5D7B).
        h = Host(d, "--mode", "cut", "--bad-checksum", "2")
        out = ours(h, "receive", os.path.join(d, "x"), "data")
        lines = h.wait_end()
        h.close()
        self.assertEqual(out, "ABORTED Checksum Error")
        abort = [l for l in lines if l.startswith("ABORT pf2 ")][0].split()[2]
        self.assertTrue(abort.startswith("f2"), abort)
        self.assertRegex(abort, r"115d7bc3[0-9a-f]{2}8194$")
        # The host aborts: its message.
        h = Host(d, "--mode", "cut", "--host-abort", "2")
        out = ours(h, "send", os.path.join(d, "data"), "data")
        h.wait_end()
        h.close()
        self.assertEqual(out, "ABORTED TRANS99 Host abort")

    def test_dft_upload_bytes(self):
        d = self.folder()
        h = Host(d, "--mode", "dft", "--rm-after-data")
        out = ours(h, "send", self.short, "short.bin", "--host", "tso", "--bufsize", "8192")
        lines = h.wait_end()
        h.close()
        self.assertTrue(out.startswith("COMPLETE 32768"), out)
        heads = replies(lines, "data")
        want = ["88%04xd0460563060000%04xc08061%04x" % (16 + n, rec, n + 5)
                for rec, n in enumerate([8175] * 4 + [68], 1)]
        self.assertEqual(heads, want)
        self.assertEqual(replies(lines, "resend"), ["same"])
        self.assertEqual(replies(lines, "open"), ["880005d00009"])
        self.assertEqual(replies(lines, "eof"), ["880009d0460869042200"])
        self.assertEqual(replies(lines, "close"), ["880005d04109"])
        self.assertEqual(replies(lines, "msg-open"), ["880005d00009"])
        self.assertEqual(replies(lines, "msg-data"), ["88000bd04705630600000001"])
        self.assertIn("DONE put short.bin 32768 %s" % SHORT_MD5, lines)

    def test_dft_download_equals_s3270s(self):
        d = self.folder()
        data = random.Random(5).randbytes(1 << 20)
        with open(os.path.join(d, "rand"), "wb") as f:
            f.write(data)
        theirs, mine = os.path.join(d, "s3270.out"), os.path.join(d, "ours.out")
        h = Host(d, "--mode", "dft")
        lines_s = s3270(h, "receive", theirs, "rand", "tso", ",BufferSize=8192")
        h.close()
        for args in ((), ("--long-msg-open",)):
            with self.subTest(args=args):
                h = Host(d, "--mode", "dft", *args)
                out = ours(h, "receive", mine, "rand", "--host", "tso")
                lines_o = h.wait_end()
                h.close()
                self.assertTrue(out.startswith("COMPLETE 1048576"), out)
                with open(theirs, "rb") as a, open(mine, "rb") as b:
                    self.assertEqual(md5(a.read()), md5(data))
                    self.assertEqual(md5(b.read()), md5(data))
                self.assertEqual(replies(lines_s, "acks"), replies(lines_o, "acks"))

    def test_text_line_ends_equal_s3270s(self):
        """Ascii with CR LF: a file with LF line ends reaches the host with
        CR LF record ends, byte for byte as s3270 (Mode=ascii, Remap=no)
        sends it, in records of at most 8175 bytes and never an empty one;
        the host's CR LF comes back as LF, as s3270 writes it."""
        rng = random.Random(11)
        lines = []
        for i in range(700):
            line = "".join(rng.choice("abcdefghij ") for _ in range(rng.randrange(60)))
            lines.append(line + ("\r\n" if i % 5 == 0 else "\r" if i % 97 == 0 else "\n"))
        text = ("".join(lines) + "last line without LF\x1a").encode()
        for mode in ("dft", "cut"):
            with self.subTest(mode=mode):
                d = self.folder()
                local = os.path.join(d, "lf.txt")
                with open(local, "wb") as f:
                    f.write(text)
                h = Host(d, "--mode", mode)
                lines_s = s3270(h, "send", local, "theirs", "vm", ",Remap=no", "Mode=ascii")
                h.close()
                h = Host(d, "--mode", mode)
                out = ours(h, "send", local, "ours", "--ascii", "--crlf")
                lines_o = h.wait_end()
                h.close()
                self.assertTrue(out.startswith("COMPLETE %d" % len(text)), out)
                self.assertIn("COMMAND IND$FILE put ours (ASCII CRLF", lines_o)
                with open(os.path.join(d, "theirs"), "rb") as a, open(os.path.join(d, "ours"),
                                                                      "rb") as b:
                    theirs, mine = a.read(), b.read()
                self.assertTrue(any(l.startswith("DONE put theirs") for l in lines_s))
                self.assertEqual(mine, theirs)
                self.assertEqual(mine, re.sub(rb"(?<!\r)\n", b"\r\n", text))
                if mode == "dft":
                    sizes = [int(r[2:6], 16) - 16 for r in replies(lines_o, "data")]
                    self.assertEqual(sizes[:-1], [8175] * (len(sizes) - 1))
                    self.assertTrue(0 < sizes[-1] <= 8175, sizes)
                    self.assertEqual(sum(sizes), len(mine))
                # Back again: CR LF as LF, the end-of-file mark dropped.
                with open(os.path.join(d, "back"), "wb") as f:
                    f.write(theirs.replace(b"\x1a", b"") + b"\x1a")
                theirs_back, mine_back = os.path.join(d, "s3270.out"), os.path.join(d, "ours.out")
                h = Host(d, "--mode", mode)
                s3270(h, "receive", theirs_back, "back", "vm", ",Remap=no", "Mode=ascii")
                h.close()
                h = Host(d, "--mode", mode)
                out = ours(h, "receive", mine_back, "back", "--ascii", "--crlf")
                h.wait_end()
                h.close()
                self.assertTrue(out.startswith("COMPLETE"), out)
                with open(theirs_back, "rb") as a, open(mine_back, "rb") as b:
                    theirs_got, mine_got = a.read(), b.read()
                self.assertNotIn(b"\r\n", mine_got)
                want = text.replace(b"\r\n", b"\n")[:-1]
                self.assertEqual(mine_got, want)
                # s3270 drops every CR and every 0x1A on the way down; a lone
                # CR stays here.
                self.assertEqual(theirs_got, want.replace(b"\r", b""))

    def test_empty_and_record_sized_uploads_equal_s3270s(self):
        """No empty data record before the end of file (DFT)."""
        d = self.folder()
        for size in (0, 8175, 16350):
            with self.subTest(size=size):
                local = os.path.join(d, "f%d" % size)
                with open(local, "wb") as f:
                    f.write(b"\x5a" * size)
                h = Host(d, "--mode", "dft")
                lines_s = s3270(h, "send", local, "t%d" % size, "tso", ",BufferSize=8192")
                h.close()
                h = Host(d, "--mode", "dft")
                out = ours(h, "send", local, "o%d" % size, "--host", "tso")
                lines_o = h.wait_end()
                h.close()
                self.assertTrue(out.startswith("COMPLETE %d" % size), out)
                for lines in (lines_s, lines_o):
                    sizes = [int(r[2:6], 16) - 16 for r in replies(lines, "data")]
                    self.assertNotIn(0, sizes)
                    self.assertEqual(sum(sizes), size)
                    self.assertEqual(replies(lines, "eof"), ["880009d0460869042200"])
                self.assertEqual([int(r[2:6], 16) - 16 for r in replies(lines_o, "data")],
                                 [8175] * (size // 8175))

    def test_long_command_over_rows_as_s3270_types_it(self):
        """The command field starts in the middle of row 22 and holds blanks
        or old text: the host reads the command alone, from the field's
        start, with the cursor after it, for ours and for s3270."""
        d = self.folder()
        with open(os.path.join(d, "small"), "wb") as f:
            f.write(b"x")
        name = "USER.VERY.LONG.DATASET.NAME.FOR.TESTING.FILE.TRANSFERS.MEMBER01.DATA"
        for prompt, start in (("mid", 1720), ("blanks", 1760), ("text", 1760)):
            for who in ("s3270", "ours"):
                with self.subTest(prompt=prompt, who=who):
                    h = Host(d, "--mode", "dft", "--prompt", prompt)
                    if who == "s3270":
                        lines = s3270(h, "send", os.path.join(d, "small"), name, "tso",
                                      ",Remap=no", "Mode=ascii")
                    else:
                        out = ours(h, "send", os.path.join(d, "small"), name, "--host", "tso",
                                   "--ascii", "--crlf")
                        lines = h.wait_end()
                        self.assertTrue(out.startswith("COMPLETE 1"), out)
                    h.close()
                    command = [l[len("COMMAND "):] for l in lines if l.startswith("COMMAND ")][0]
                    self.assertGreater(len(command), 80)
                    self.assertIn(name, command)
                    rec = bytes.fromhex(replies(lines, "command")[0])
                    codes = bytes(C2E[c] for c in command)
                    self.assertEqual(rec, b"\x7d" + addr(start + len(command)) + b"\x11" +
                                     addr(start) + codes)

    def test_dft_hostile_and_cancel(self):
        d = self.folder()
        with open(os.path.join(d, "big"), "wb") as f:
            f.write(bytes(200000))
        for kind, reply in (("open20", "880009d0000869040100"), ("data4", "880009d0470869040100"),
                            ("data0", "880009d0470869040100")):
            with self.subTest(kind=kind):
                h = Host(d, "--mode", "dft", "--short-sf", kind)
                out = ours(h, "receive", os.path.join(d, "x"), "big")
                lines = h.wait_end()
                h.close()
                self.assertIn("ABORT short %s" % reply, lines)
                self.assertEqual(out, "ABORTED Invalid file transfer request.")
        # The user cancels mid-upload: the next Get is answered with the error.
        h = Host(d, "--mode", "dft")
        out = ours(h, "send", os.path.join(d, "big"), "big", "--cancel-after", "20000")
        lines = h.wait_end()
        h.close()
        self.assertIn("ABORT error 880009d0460869040100", lines)
        self.assertEqual(out, "ABORTED cancelled by user.")

    def test_watch_timeout_and_disconnect(self):
        """The one-second watch and the disconnect subscription, for real."""
        d = self.folder()
        with open(os.path.join(d, "big"), "wb") as f:
            f.write(bytes(100000))
        for switch, want in (("--stall", "ABORTED Timeout."), ("--drop", "ABORTED Disconnected.")):
            with self.subTest(switch=switch):
                h = Host(d, "--mode", "dft", switch, "2")
                started = time.time()
                out = ours(h, "send", os.path.join(d, "big"), "big", "--time-out", "1")
                took = time.time() - started
                h.proc.kill()
                h.close()
                self.assertEqual(out, want)
                self.assertLess(took, 10)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    DRIVE = os.path.abspath(sys.argv.pop(1))
    unittest.main()
