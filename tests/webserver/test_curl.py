"""The gate, the answer table, traversal and MIME types, seen through curl."""
import glob
import os
import signal
import socket
import stat
import subprocess
import unittest

from wsclient import WsClient
from zebserver import Server, curl, login


class GateAndAnswers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server(name="curl")
        root = os.path.join(cls.server.home, "webroot")
        cls.override = os.path.join(root, "web")
        os.makedirs(os.path.join(cls.override, "images"), mode=0o700)
        os.chmod(root, 0o700)
        with open(os.path.join(root, "secret.xml"), "w") as f:
            f.write("MARKER-SECRET-1234")
        os.symlink("/etc/passwd", os.path.join(cls.override, "evil.xml"))
        with open(cls.server.config, "w") as f:
            f.write(f"[Server]\nListen=127.0.0.1:0\nWebOverride={cls.override}\n")
        cls.server.start()
        cls.cookie = login(cls.server)
        cls.url = cls.server.base

    @classmethod
    def tearDownClass(cls):
        cls.server.cleanup()

    def get(self, path, *args):
        return curl("-b", self.cookie, *args, self.url + path)

    def test_traversal_is_refused(self):
        paths = ["/../secret.xml", "/%2e%2e/secret.xml", "/..%2fsecret.xml", "/..%5csecret.xml",
                 "/images/../../secret.xml", "//etc/hosts.htm", "/a%00.htm", "/evil.xml"]
        for path in paths:
            status, _, body = self.get(path, "--path-as-is")
            self.assertIn(status, (400, 404), path)
            self.assertNotIn(b"root:", body, path)
            self.assertNotIn(b"MARKER-SECRET", body, path)

    def test_gate(self):
        host = self.url.split("//", 1)[1]
        status, headers, _ = curl("-b", self.cookie, "-H", "Host: evil.example", self.url + "/index.htm")
        self.assertEqual(status, 421)
        self.assertEqual(curl(self.url + "/index.htm")[0], 401)
        body = curl(self.url + "/index.htm")[2]
        self.assertIn(b"launch", body)
        self.assertEqual(self.get("/startcnxs", "-X", "POST", "-d", "a=1",
                                  "-H", "Origin: http://evil.example")[0], 403)
        self.assertEqual(self.get("/startcnxs", "-X", "POST", "-d", "a=1")[0], 403)
        self.assertEqual(self.get("/echo.cgi", "-X", "POST", "-d", "name=x%26y",
                                  "-H", f"Origin: http://{host}")[2], b"10 x&y")
        self.assertEqual(self.get("/index.htm", "-H", "X-Big: " + "a" * 9216)[0], 431)
        self.assertEqual(self.get("/" + "a" * 5000 + ".htm")[0], 414)
        self.assertEqual(self.get("/index.htm", "-X", "PUT")[0], 405)
        self.assertEqual(self.get("/index.htm", "-X", "PUT")[1]["allow"], ["GET, HEAD, POST"])
        self.assertEqual(self.get("/App.cgi", "-I")[0], 405)
        # A 5 MiB upload is refused before its body is read.
        out = subprocess.run(
            ["curl", "-s", "-o", "/dev/null", "-w", "%{http_code} %{size_upload}", "-b", self.cookie,
             "-H", f"Origin: http://{host}", "--data-binary", "@-", self.url + "/upload.cgi"],
            input=b"x" * (5 << 20), capture_output=True, timeout=60)
        code, uploaded = out.stdout.decode().split()
        self.assertEqual(code, "413")
        self.assertLess(int(uploaded), 64 * 1024)
        # Security headers on every answer, refusals included.
        for path in ("/index.htm", "/nothing.htm", "/App.cgi"):
            headers = self.get(path)[1]
            self.assertEqual(headers["x-content-type-options"], ["nosniff"], path)
            self.assertEqual(headers["referrer-policy"], ["same-origin"], path)
            self.assertIn("frame-ancestors 'self'", headers["content-security-policy"][0])
        self.assertEqual(curl(self.url + "/index.htm")[1]["x-content-type-options"], ["nosniff"])

    def test_expect_continue_gets_the_interim_answer_before_the_body(self):
        host = self.url.split("//", 1)[1]
        body = b"name=x"
        name, port = host.rsplit(":", 1)
        with socket.create_connection((name, int(port)), timeout=10) as s:
            s.sendall((f"POST /echo.cgi HTTP/1.1\r\nHost: {host}\r\nOrigin: http://{host}\r\n"
                       f"Cookie: {self.cookie}\r\n"
                       "Content-Type: application/x-www-form-urlencoded\r\n"
                       f"Content-Length: {len(body)}\r\nExpect: 100-continue\r\n\r\n").encode())
            self.assertEqual(s.recv(4096), b"HTTP/1.1 100 Continue\r\n\r\n")
            s.sendall(body)
            answer = b""
            while not answer.endswith(b"x"):
                chunk = s.recv(4096)
                if not chunk:
                    break
                answer += chunk
            self.assertTrue(answer.startswith(b"HTTP/1.1 200 OK\r\n"), answer)
            self.assertTrue(answer.endswith(b"\r\n\r\n6 x"), answer)

    def test_login_tokens_work_once_and_stay_secret(self):
        server = Server(name="login")
        with server:
            launch = os.path.join(server.launch_dir, "launch")
            self.assertEqual(stat.S_IMODE(os.stat(server.launch_dir).st_mode), 0o700)
            self.assertEqual(stat.S_IMODE(os.stat(launch).st_mode), 0o600)
            with open(launch) as f:
                self.assertEqual(f.read().strip(), server.login_url)
            first = server.token
            login(server)
            self.assertEqual(curl(server.login_url)[0], 403)  # used a second time
            self.assertEqual(curl(server.base + "/login?token=" + "0" * 64)[0], 403)
            with open(launch) as f:
                fresh = f.read().strip()
            self.assertNotEqual(fresh.split("token=")[1], first)
            self.assertEqual(curl(fresh)[0], 303)
            # A second start prints the running instance's link and exits 0.
            out = subprocess.run([server.program], env=server.env, capture_output=True, text=True,
                                 timeout=10)
            self.assertEqual(out.returncode, 0)
            self.assertIn("/login?token=", out.stdout)
            server.stop()
            for path in glob.glob(os.path.join(server.log_dir, "*")):
                self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
                with open(path, "rb") as f:
                    text = f.read()
                self.assertNotIn(first.encode(), text, path)
                self.assertNotIn(fresh.split("token=")[1].encode(), text, path)
            self.assertIn("GET /login 303", server.access_log())

    def test_non_loopback_is_refused(self):
        server = Server(name="refuse", ini="[Server]\nListen=0.0.0.0:0\n")
        try:
            out = subprocess.run([server.program], env=server.env, capture_output=True, text=True,
                                 timeout=10)
            self.assertEqual(out.returncode, 2)
            self.assertIn("refusing", out.stderr)
        finally:
            server.cleanup()

    def test_answer_table(self):
        status, headers, body = self.get("/")
        self.assertEqual(status, 302)
        self.assertEqual(headers["location"], ["/default.htm"])
        self.assertEqual(body, b'<html><head><meta http-equiv="REFRESH" content="0;URL=default.htm">'
                               b'</head><body></body></html>')
        self.assertEqual(headers["cache-control"], ["no-store"])
        self.assertTrue(any(c.startswith("zeb_sid=") and "HttpOnly" in c and "SameSite=Strict" in c
                            for c in headers["set-cookie"]))
        self.assertEqual(self.get("/x/y.cgi")[1]["location"], ["/x/a/b.htm"])
        status, headers, body = self.get("/markup.cgi")
        self.assertEqual(headers["location"], ["/x%22%3E%3Cscript%3E"])
        self.assertNotIn(b"<script>", body)
        self.assertIn(b"x&quot;&gt;&lt;script&gt;", body)
        self.assertEqual(self.get("/offsite.cgi")[0], 500)
        status, headers, body = self.get("/empty.htm")
        self.assertEqual((status, headers["content-length"], body), (200, ["0"], b""))
        self.assertEqual(self.get("/missing.htm")[0], 404)
        status, headers, body = self.get("/App.cgi")
        self.assertEqual((status, body), (204, b""))
        status, _, body = self.get("/throw.cgi")
        self.assertEqual(status, 500)
        self.assertNotIn(b"SecretExceptionText", body)
        self.assertIn(b"incident", body)
        self.assertEqual(self.get("/badcookie.cgi")[0], 500)
        self.assertEqual(self.get("/nothing.cgi")[0], 404)
        status, headers, body = self.get("/startcnxs")
        self.assertEqual(body, b"<html><body><p>start page of the &lt;test&gt; module</p></body></html>")
        self.assertEqual(headers["content-type"], ["text/html; charset=utf-8"])
        log = self.server.access_log()
        self.assertNotIn("SecretExceptionText", log)

    def test_head_and_get_give_the_same_headers(self):
        def heads(*args):
            out = subprocess.run(["curl", "-s", *args, "-b", self.cookie, self.url + "/index.htm"],
                                 capture_output=True, timeout=20).stdout.decode()
            head = out.split("\r\n\r\n", 1)[0]
            return [line for line in head.split("\r\n") if not line.lower().startswith("date:")]
        self.assertEqual(heads("-I"), heads("-D-", "-o", "/dev/null"))
        headers = self.get("/index.htm")[1]
        self.assertEqual(headers["cache-control"], ["no-cache"])
        self.assertEqual(headers["last-modified"], ["Fri, 06 Dec 2002 20:41:16 GMT"])

    def test_images_carry_their_real_type(self):
        names = ["/images/blank.gif", "/images/big.gif", "/images/zebsrv.png", "/favicon.ico"]
        for name in names:
            status, headers, body = self.get(name)
            self.assertEqual(status, 200, name)
            self.assertEqual(headers["x-content-type-options"], ["nosniff"])
            kind = subprocess.run(["file", "--mime-type", "-b", "-"], input=body,
                                  capture_output=True).stdout.decode().strip()
            essence = headers["content-type"][0].split(";")[0]
            if essence == "image/x-icon":  # file(1) calls it image/vnd.microsoft.icon
                self.assertIn(kind, ("image/x-icon", "image/vnd.microsoft.icon"), name)
            else:
                self.assertEqual(kind, essence, name)

    def test_websocket(self):
        host = self.url.split("//", 1)[1]

        def upgrade(path, origin, cookie=True):
            s = socket.create_connection(("127.0.0.1", self.server.port), timeout=10)
            lines = [f"GET {path} HTTP/1.1", f"Host: {host}", "Connection: Upgrade",
                     "Upgrade: websocket", "Sec-WebSocket-Version: 13",
                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ=="]
            if origin:
                lines.append(f"Origin: {origin}")
            if cookie:
                lines.append("Cookie: " + self.cookie)
            s.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
            reply = b""
            while b"\r\n\r\n" not in reply:
                chunk = s.recv(4096)
                if not chunk:
                    break
                reply += chunk
            return s, int(reply.split()[1])

        for path, origin, cookie, expected in [
                ("/ws/echo", "http://evil.example", True, 403),
                ("/ws/echo", None, True, 403),
                ("/ws/echo", f"http://{host}", False, 401),
                ("/ws/nothing", f"http://{host}", True, 404)]:
            s, status = upgrade(path, origin, cookie)
            s.close()
            self.assertEqual(status, expected, (path, origin, cookie))
        s, status = upgrade("/ws/echo", f"http://{host}")
        self.assertEqual(status, 101)
        mask = b"\x01\x02\x03\x04"
        payload = b"hello"
        s.sendall(b"\x81" + bytes([0x80 | len(payload)]) + mask +
                  bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))
        frame = s.recv(100)
        self.assertEqual(frame[:2], b"\x81\x05")
        self.assertEqual(frame[2:7], b"hello")
        s.close()

    def test_websocket_size_limit_and_close_at_sigterm(self):
        server = Server(name="wsstop")
        with server:
            cookie = login(server)
            big, echo, idle = (WsClient(server.port, "/ws/echo", cookie) for _ in range(3))
            self.assertEqual([c.status for c in (big, echo, idle)], [101, 101, 101])
            # 64 KiB is the largest message; one byte more closes with 1009.
            echo.send_text("a" * 65536)
            self.assertEqual(echo.read_message(), (1, b"a" * 65536))
            big.send_text("a" * 65537)
            self.assertEqual(big.read_close()[0], 1009)
            # SIGTERM with sockets open: each gets 1001, and zebsrv exits cleanly.
            server.proc.send_signal(signal.SIGTERM)
            for client in (echo, idle):
                self.assertEqual(client.read_close()[0], 1001)
            self.assertEqual(server.proc.wait(timeout=20), 0)
            with open(os.path.join(server.log_dir, "zebsrv.log")) as f:
                self.assertNotIn("still busy", f.read())
            for client in (big, echo, idle):
                client.close()


if __name__ == "__main__":
    unittest.main()
