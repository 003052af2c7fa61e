#!/usr/bin/env python3
"""TLS of host connections: a self-signed certificate is refused unless it is
pinned or trusted, servers below TLS 1.2 are refused, and turning verification
off is possible and logged. The scripted host sits behind stunnel4 (or socat).

Usage: test_tls.py ZEBSCREEN
"""

import glob
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import zebhost  # noqa: E402

ZEBSCREEN = None
SCREEN = "f5c3 11c150 1d60 c8c5d3d3d640e3d3e2"  # "HELLO TLS" at row 2


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_port(port, timeout=10):
    deadline = time.time() + timeout
    while time.time() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            time.sleep(0.1)
    return False


class ScriptedHost:
    """Serves the script to every client that connects, each in a thread."""

    def __init__(self, lines):
        self.sock = zebhost.listen(0)
        self.port = self.sock.getsockname()[1]
        self.lines = lines
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self._one, args=(conn,), daemon=True).start()

    def _one(self, conn):
        peer = zebhost.Peer(conn)
        try:
            zebhost.run_script(self.lines, peer, 5)
            peer.wait_closed(20)
        except (zebhost.ScriptError, OSError):
            pass
        conn.close()


@unittest.skipUnless(shutil.which("openssl") and (shutil.which("stunnel4") or shutil.which("socat")),
                     "openssl and stunnel4 or socat needed")
class Tls(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="zebtls")
        cls.cert = os.path.join(cls.dir, "cert.pem")
        cls.key = os.path.join(cls.dir, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                        "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout",
                        cls.key, "-out", cls.cert], check=True, capture_output=True)
        fp = subprocess.run(["openssl", "x509", "-in", cls.cert, "-noout", "-fingerprint", "-sha256"],
                            check=True, capture_output=True, text=True).stdout
        cls.pin = fp.strip().split("=", 1)[1]
        cls.host = ScriptedHost(["mode tn3270", "send " + SCREEN, "sleep 5"])
        cls.port = free_port()
        cls.procs = []
        if shutil.which("stunnel4"):
            conf = os.path.join(cls.dir, "stunnel.conf")
            with open(conf, "w") as f:
                f.write("foreground = yes\npid =\n[tn]\naccept = 127.0.0.1:%d\nconnect = 127.0.0.1:%d\n"
                        "cert = %s\nkey = %s\n" % (cls.port, cls.host.port, cls.cert, cls.key))
            cls.procs.append(subprocess.Popen(["stunnel4", conf], stdout=subprocess.DEVNULL,
                                              stderr=subprocess.DEVNULL))
        else:
            cls.procs.append(subprocess.Popen(
                ["socat", "OPENSSL-LISTEN:%d,bind=127.0.0.1,reuseaddr,fork,verify=0,cert=%s,key=%s" %
                 (cls.port, cls.cert, cls.key), "TCP:127.0.0.1:%d" % cls.host.port]))
        # A server that speaks TLS 1.1 at most.
        cls.old_port = free_port()
        cls.procs.append(subprocess.Popen(
            ["openssl", "s_server", "-accept", str(cls.old_port), "-cert", cls.cert, "-key", cls.key,
             "-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0", "-quiet"],
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        assert wait_port(cls.port) and wait_port(cls.old_port)

    @classmethod
    def tearDownClass(cls):
        for p in cls.procs:
            p.terminate()
            p.wait(10)
        cls.host.sock.close()
        shutil.rmtree(cls.dir, ignore_errors=True)

    def run_zebscreen(self, conn, trust=None):
        home = tempfile.mkdtemp(dir=self.dir)
        env = dict(os.environ, XDG_STATE_HOME=os.path.join(home, "state"),
                   XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_DATA_HOME=os.path.join(home, "data"))
        if trust:
            os.makedirs(os.path.join(home, "config", "zebsrv"))
            with open(os.path.join(home, "config", "zebsrv", "zebsrv.ini"), "w") as f:
                f.write("[Server]\nTrustCAFile=%s\n" % trust)
        p = subprocess.run([ZEBSCREEN, "--timeout", "5", conn + ";DBG=1"], capture_output=True, text=True,
                           env=env, timeout=40)
        log = ""
        for name in glob.glob(os.path.join(home, "state", "zebsrv", "log", "*.SYS")):
            with open(name, encoding="latin-1") as f:
                log += f.read()
        return p, log

    def test_self_signed_is_refused(self):
        p, log = self.run_zebscreen("127.0.0.1;PORT=%d;SSL=1" % self.port)
        self.assertEqual(p.returncode, 2)
        self.assertIn("Can't establish the connection.", p.stderr)
        self.assertIn("self-signed certificate", log)

    def test_pinned_or_trusted_certificate_is_accepted(self):
        for conn, trust in [("127.0.0.1;PORT=%d;SSL=1;SSLPIN=%s" % (self.port, self.pin), None),
                            ("127.0.0.1;PORT=%d;SSL=1" % self.port, self.cert),
                            ("localhost;PORT=%d;SSL=1" % self.port, self.cert)]:
            p, log = self.run_zebscreen(conn, trust)
            self.assertEqual(p.returncode, 0, (conn, p.stderr, log[-2000:]))
            self.assertIn("HELLO TLS", p.stdout)
            self.assertIn("SSLData:", log)
            self.assertRegex(log, r"TLSv1\.[23]")
            self.assertIn("CN = localhost", log)

    def test_wrong_pin_is_refused(self):
        p, _ = self.run_zebscreen("127.0.0.1;PORT=%d;SSL=1;SSLPIN=%s" % (self.port, "00" * 32))
        self.assertEqual(p.returncode, 2)

    def test_old_protocol_is_refused_even_without_verification(self):
        p, _ = self.run_zebscreen("127.0.0.1;PORT=%d;SSL=1;SSLVERIFY=N" % self.old_port)
        self.assertEqual(p.returncode, 2)

    def test_verification_off_is_logged(self):
        p, log = self.run_zebscreen("127.0.0.1;PORT=%d;SSL=1;SSLVERIFY=N" % self.port)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIn("HELLO TLS", p.stdout)
        self.assertIn("TLS verification off", log)


if __name__ == "__main__":
    ZEBSCREEN = sys.argv.pop(1)
    unittest.main()
