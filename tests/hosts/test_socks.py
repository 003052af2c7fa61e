#!/usr/bin/env python3
"""Host connections through SOCKS proxies: SOCKS 5 with user and password
(microsocks), SOCKS 4 (dante), and SOCKS 4A (our own small proxy, which shows
that the host's name, not its address, is sent). The password never reaches
the log.

Usage: test_socks.py ZEBSCREEN
"""

import glob
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import socks4a  # noqa: E402
from test_tls import ScriptedHost, free_port, wait_port  # noqa: E402

ZEBSCREEN = None
SCREEN = "f5c3 11c150 1d60 e2d6c3d2e2"  # "SOCKS" at row 2
PASSWORD = "Pq7zWx9secret"


class Socks(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="zebsocks")
        cls.host = ScriptedHost(["mode tn3270", "send " + SCREEN, "sleep 5"])
        cls.procs = []

    @classmethod
    def tearDownClass(cls):
        for p in cls.procs:
            p.terminate()
            p.wait(10)
        cls.host.sock.close()
        shutil.rmtree(cls.dir, ignore_errors=True)

    def run_zebscreen(self, socks, host="127.0.0.1"):
        home = tempfile.mkdtemp(dir=self.dir)
        env = dict(os.environ, XDG_STATE_HOME=os.path.join(home, "state"),
                   XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_DATA_HOME=os.path.join(home, "data"),
                   ZEBSCREEN_SOCKS=socks)
        p = subprocess.run([ZEBSCREEN, "--timeout", "5", "%s;PORT=%d;DBG=1" % (host, self.host.port)],
                           capture_output=True, text=True, env=env, timeout=40)
        logs = b""
        for name in glob.glob(os.path.join(home, "state", "zebsrv", "log", "*")):
            with open(name, "rb") as f:
                logs += f.read()
        return p, logs

    @unittest.skipUnless(shutil.which("microsocks"), "microsocks missing")
    def test_socks5_with_user_and_password(self):
        port = free_port()
        self.procs.append(subprocess.Popen(["microsocks", "-i", "127.0.0.1", "-p", str(port), "-u", "u", "-P",
                                            PASSWORD], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        self.assertTrue(wait_port(port))
        p, logs = self.run_zebscreen("5:127.0.0.1:%d:u:%s" % (port, PASSWORD))
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIn("SOCKS", p.stdout)
        self.assertTrue(logs, "no log written")
        self.assertNotIn(PASSWORD.encode(), logs)
        p, _ = self.run_zebscreen("5:127.0.0.1:%d:u:wrong" % port)
        self.assertEqual(p.returncode, 2)

    @unittest.skipUnless(shutil.which("danted"), "dante-server missing")
    def test_socks4(self):
        port = free_port()
        conf = os.path.join(self.dir, "danted.conf")
        with open(conf, "w") as f:
            f.write("logoutput: stderr\ninternal: 127.0.0.1 port = %d\nexternal: 127.0.0.1\n"
                    "clientmethod: none\nsocksmethod: none\nuser.privileged: root\n"
                    "user.unprivileged: nobody\n"
                    "client pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
                    "socks pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n  command: connect\n}\n" % port)
        self.procs.append(subprocess.Popen(["danted", "-f", conf], stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL))
        self.assertTrue(wait_port(port))
        p, _ = self.run_zebscreen("4:127.0.0.1:%d" % port)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIn("SOCKS", p.stdout)

    def test_socks4a_sends_the_host_name(self):
        proxy = socks4a.Socks4aProxy()
        p, _ = self.run_zebscreen("4A:127.0.0.1:%d" % proxy.port, host="localhost")
        proxy.sock.close()
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIn("SOCKS", p.stdout)
        self.assertEqual(proxy.requests, [("", "localhost", self.host.port)])


if __name__ == "__main__":
    ZEBSCREEN = sys.argv.pop(1)
    unittest.main()
