#!/usr/bin/env python3
"""Smoke test against a real TN3270 host: Hercules with two 3270 consoles on
loopback (no operating system needed: it shows its logo screen).

Usage: test_hercules.py ZEBSCREEN
"""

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
import screens  # noqa: E402

ZEBSCREEN = None
PORT = None  # a free loopback port, chosen when the class starts


def trace_units(path):
    """The client-to-host units of a zebscreen traffic trace, as hex."""
    import zebhost
    data = bytearray()
    with open(path) as f:
        for line in f:
            if line.startswith("> "):
                data += bytes.fromhex(line.split()[2])
    units, _ = zebhost.split_units(bytes(data))
    return [zebhost.unit_bytes(u).hex() for u in units]


@unittest.skipUnless(shutil.which("hercules") and shutil.which("s3270"), "hercules or s3270 missing")
class Hercules(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="zebherc")
        cls.log = open(os.path.join(cls.dir, "hercules.log"), "w+")
        global PORT
        from test_tls import free_port
        PORT = free_port()
        config = os.path.join(cls.dir, "hercules.cnf")
        with open(os.path.join(HERE, "hercules.cnf")) as f:
            text = f.read()
        with open(config, "w") as f:
            f.write(re.sub(r"(?m)^CNSLPORT\s+.*$", "CNSLPORT  127.0.0.1:%d" % PORT, text))
        cls.proc = subprocess.Popen(["hercules", "-d", "-f", config],
                                    cwd=cls.dir, stdin=subprocess.DEVNULL, stdout=cls.log,
                                    stderr=subprocess.STDOUT)
        # Hercules logs that it waits for console connections once its port
        # listens: no probe connection, which it would have to let go of.
        listening = "Waiting for console connection on port %d" % PORT
        deadline = time.time() + 20
        with open(cls.log.name) as log:
            seen = log.read()
            while listening not in seen:
                if time.time() > deadline or cls.proc.poll() is not None:
                    cls.tearDownClass()
                    raise RuntimeError("Hercules does not listen: " + seen[-2000:])
                time.sleep(0.05)
                seen += log.read()

    @classmethod
    def tearDownClass(cls):
        cls.proc.terminate()
        try:
            cls.proc.wait(10)
        except subprocess.TimeoutExpired:
            cls.proc.kill()
        cls.log.close()
        shutil.rmtree(cls.dir, ignore_errors=True)

    def herc_log(self):
        self.log.flush()
        with open(self.log.name) as f:
            return f.read()

    def zebscreen(self, conn, *args):
        p = subprocess.run([ZEBSCREEN, "--timeout", "5"] + list(args) + [conn], capture_output=True, text=True,
                           timeout=40)
        return p

    def test_logo_screen_negotiation_and_events(self):
        trace = os.path.join(self.dir, "traffic.trc")
        p = self.zebscreen("127.0.0.1;PORT=%d;TRM=IBM-3278-2-E" % PORT, "--events", "--trace", trace)
        self.assertEqual(p.returncode, 0, p.stderr)
        lines = p.stdout.splitlines()
        events = [l for l in lines if l.startswith("event ")]
        rows = [l for l in lines if not l.startswith("event ")]
        kinds = [int(e.split()[1]) for e in events]
        # connecting, connected, session state, screen changed, unlocked; then quit
        self.assertEqual(kinds, [10, 0, 3, 4, 6, 11, 2], events)
        self.assertIn("ceScreenChanged ScreenCount=1", events[3])
        self.assertIn("ScreenCount=0", events[-1])

        units = trace_units(trace)
        for want in ["fffb18", "fffa1800" + b"IBM-3278-2-E".hex() + "fff0", "fffb19", "fffd19", "fffb00",
                     "fffd00"]:
            self.assertEqual(units.count(want), 1, (want, units))

        ref = screens.s3270_screen(PORT, "3278-2", None, ["wait"], 5)
        skip = ("Device number", "Subchannel")
        self.assertEqual(len(rows), 24)
        self.assertIn("HHH", "\n".join(rows))
        for a, b in zip(ref, rows):
            if any(s in a for s in skip):
                continue
            self.assertEqual(a.rstrip(), b.rstrip())

    def test_device_name_selects_the_console(self):
        trace = os.path.join(self.dir, "dev.trc")
        p = self.zebscreen("127.0.0.1;PORT=%d;TRM=IBM-3278-2-E;DEV=0701" % PORT, "--trace", trace)
        self.assertEqual(p.returncode, 0, p.stderr)
        units = trace_units(trace)
        self.assertIn("fffa1800" + b"IBM-3278-2-E@0701".hex() + "fff0", units)
        self.assertIn("Device number     : 0701", p.stdout)
        line = "HHCTE009I Client 127.0.0.1 connected to 3270 device 0:0701"
        deadline = time.time() + 10  # Hercules writes its log when it gets to it
        while line not in self.herc_log() and time.time() < deadline:
            time.sleep(0.1)
        self.assertIn(line, self.herc_log())


    @unittest.skipUnless(shutil.which("stunnel4") and shutil.which("openssl"), "stunnel4 missing")
    def test_logo_screen_over_tls_with_a_pinned_certificate(self):
        from test_tls import free_port, wait_port
        cert, key = os.path.join(self.dir, "c.pem"), os.path.join(self.dir, "k.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                        "/CN=localhost", "-keyout", key, "-out", cert], check=True, capture_output=True)
        pin = subprocess.run(["openssl", "x509", "-in", cert, "-noout", "-fingerprint", "-sha256"],
                             check=True, capture_output=True, text=True).stdout.strip().split("=", 1)[1]
        port = free_port()
        conf = os.path.join(self.dir, "stunnel.conf")
        with open(conf, "w") as f:
            f.write("foreground = yes\npid =\n[h]\naccept = 127.0.0.1:%d\nconnect = 127.0.0.1:%d\n"
                    "cert = %s\nkey = %s\n" % (port, PORT, cert, key))
        tunnel = subprocess.Popen(["stunnel4", conf], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self.assertTrue(wait_port(port))
            refused = self.zebscreen("127.0.0.1;PORT=%d;SSL=1" % port)
            self.assertEqual(refused.returncode, 2)
            self.assertIn("Can't establish the connection.", refused.stderr)
            p = self.zebscreen("127.0.0.1;PORT=%d;SSL=1;SSLPIN=%s" % (port, pin))
            self.assertEqual(p.returncode, 0, p.stderr)
            self.assertIn("My PC thinks it's a MAINFRAME", p.stdout)
        finally:
            tunnel.terminate()
            tunnel.wait(10)


    @unittest.skipUnless(shutil.which("microsocks"), "microsocks missing")
    def test_logo_screen_through_socks5(self):
        from test_tls import free_port, wait_port
        port = free_port()
        proxy = subprocess.Popen(["microsocks", "-i", "127.0.0.1", "-p", str(port), "-u", "u", "-P", "p"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self.assertTrue(wait_port(port))
            env = dict(os.environ, ZEBSCREEN_SOCKS="5:127.0.0.1:%d:u:p" % port)
            p = subprocess.run([ZEBSCREEN, "--timeout", "5", "127.0.0.1;PORT=%d" % PORT], capture_output=True,
                               text=True, env=env, timeout=40)
            self.assertEqual(p.returncode, 0, p.stderr)
            self.assertIn("My PC thinks it's a MAINFRAME", p.stdout)
        finally:
            proxy.terminate()
            proxy.wait(10)


if __name__ == "__main__":
    ZEBSCREEN = sys.argv.pop(1)
    unittest.main()
