"""Slow and many clients on loopback: the connection limit and its setting,
the slots strangers (connections that have not logged in) may hold, the
header and idle time-outs, and the browser-session table (bounded: a few
hundred local connections, about a minute in all)."""
import os
import re
import select
import socket
import threading
import time
import unittest

from zebserver import Server, curl, login


def request(port, path="/index.htm", cookie=None):
    head = f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
    if cookie:
        head += f"Cookie: {cookie}\r\n"
    return (head + "\r\n").encode()


def answered(sock, wait):
    sock.settimeout(wait)
    try:
        return sock.recv(4096).startswith(b"HTTP/1.1 401")
    except socket.timeout:
        return False


def read_answer(sock, wait=20):
    """One whole answer on a keep-alive connection: (status, head, body);
    status 0 when the connection closed or nothing came in time."""
    sock.settimeout(wait)
    data = b""
    try:
        while b"\r\n\r\n" not in data:
            chunk = sock.recv(4096)
            if not chunk:
                return 0, "", b""
            data += chunk
        head, _, body = data.partition(b"\r\n\r\n")
        head = head.decode("latin-1")
        length = re.search(r"(?i)\r\ncontent-length: *(\d+)", head)
        length = int(length.group(1)) if length else 0
        while len(body) < length:
            chunk = sock.recv(4096)
            if not chunk:
                return 0, "", b""
            body += chunk
    except (socket.timeout, ConnectionResetError):
        return 0, "", b""
    return int(head.split()[1]), head, body


def closed_by_server(sock, wait):
    sock.settimeout(wait)
    try:
        while sock.recv(4096):
            pass
        return True
    except ConnectionResetError:
        return True
    except socket.timeout:
        return False


def seconds_until_closed(sock, start, limit):
    sock.settimeout(limit)
    try:
        while sock.recv(4096):
            pass
    except (socket.timeout, ConnectionResetError):
        pass
    return time.monotonic() - start


def server_log(server):
    with open(os.path.join(server.log_dir, "zebsrv.log")) as f:
        return f.read()


class Limits(unittest.TestCase):
    def test_connection_limit_setting(self):
        # Logged-in connections hold every slot: the next ones wait in the
        # queue (they are not dropped) and are served as slots free.
        ini = "[Server]\nListen=127.0.0.1:0\nMaxConnections=40\n"
        with Server(name="limit", ini=ini) as server:
            cookie = login(server)
            held = [socket.create_connection(("127.0.0.1", server.port)) for _ in range(40)]
            waiting = []
            try:
                for s in held:
                    s.sendall(request(server.port, cookie=cookie))
                for s in held:
                    self.assertEqual(read_answer(s)[0], 200)
                waiting = [socket.create_connection(("127.0.0.1", server.port)) for _ in range(5)]
                for s in waiting:
                    s.sendall(request(server.port, cookie=cookie))
                ready, _, _ = select.select(waiting, [], [], 1.0)
                self.assertEqual(ready, [])  # nothing more may come
                for s in held[:5]:
                    s.close()
                for s in waiting:
                    self.assertEqual(read_answer(s)[0], 200)
                log = server_log(server)
                self.assertIn("limits: MaxConnections=40 MaxSessions=64", log)
                # Looked at every few milliseconds while full, logged once.
                self.assertEqual(log.count("HTTP connection limit reached"), 1, log)
            finally:
                for s in held + waiting:
                    s.close()

    def test_no_descriptor_left(self):
        # The server's open-file limit lowered to what it holds plus a few:
        # accepting fails, which is logged once (not once per try), and the
        # connections waiting are served as descriptors free.
        import resource
        with Server(name="nofile") as server:
            cookie = login(server)
            pid = server.proc.pid
            in_use = len(os.listdir(f"/proc/{pid}/fd"))
            resource.prlimit(pid, resource.RLIMIT_NOFILE, (in_use + 10, in_use + 10))
            socks = [socket.create_connection(("127.0.0.1", server.port)) for _ in range(30)]
            try:
                for s in socks:
                    s.sendall(request(server.port, cookie=cookie))
                served = []
                for s in socks:
                    r, _, _ = select.select([s], [], [], 1.0 if not served else 0.3)
                    if r and read_answer(s)[0] == 200:
                        served.append(s)
                self.assertGreater(len(served), 0)
                self.assertLess(len(served), 30)
                waiting = [s for s in socks if s not in served]
                for s in served:
                    s.close()
                for s in waiting:  # each one served frees a descriptor for the next
                    self.assertEqual(read_answer(s)[0], 200)
                    s.close()
                log = server_log(server)
                self.assertEqual(log.count("cannot accept an HTTP connection: Too many open files"),
                                 1, log)
            finally:
                for s in socks:
                    s.close()

    def test_strangers_cannot_hold_the_slots(self):
        # Anyone on the machine may open connections without logging in:
        # 300 idle ones and 20 that were refused (401, kept alive) are more
        # than every slot, yet a logged-in browser's kept connection and its
        # new ones are served.
        with Server(name="strangers") as server:
            cookie = login(server)
            kept = socket.create_connection(("127.0.0.1", server.port))
            kept.sendall(request(server.port, cookie=cookie))
            self.assertEqual(read_answer(kept)[0], 200)
            strangers = [socket.create_connection(("127.0.0.1", server.port))
                         for _ in range(300)]
            refused = [socket.create_connection(("127.0.0.1", server.port)) for _ in range(20)]
            try:
                for s in refused:
                    s.sendall(request(server.port))
                self.assertTrue(all(answered(s, 20) for s in refused))
                strangers += refused
                kept.sendall(request(server.port, cookie=cookie))
                self.assertEqual(read_answer(kept)[0], 200)
                for _ in range(10):
                    with socket.create_connection(("127.0.0.1", server.port)) as fresh:
                        fresh.sendall(request(server.port, cookie=cookie))
                        self.assertEqual(read_answer(fresh)[0], 200)
                # Strangers beyond their share were closed to make room, and
                # every other one at its short time-out: none is left.
                self.assertTrue(all(closed_by_server(s, 30) for s in strangers))
                kept.sendall(request(server.port, cookie=cookie))
                self.assertEqual(read_answer(kept)[0], 200)
                log = server_log(server)
                self.assertIn("that had not logged in, to make room", log)
                self.assertLessEqual(log.count("that had not logged in"), 2, log)
            finally:
                kept.close()
                for s in strangers:
                    s.close()

    def test_slow_header_and_idle_connections_are_closed(self):
        with Server(name="slow") as server:
            cookie = login(server)
            results = {}

            def slow(name, first=None):
                # One byte a second; first: a request answered before, so
                # the connection has logged in.
                s = socket.create_connection(("127.0.0.1", server.port))
                if first:
                    s.sendall(first)
                    self.assertEqual(read_answer(s)[0], 200)
                start = time.monotonic()
                text = request(server.port, cookie=cookie) + b"X" * 60
                closed = None
                s.settimeout(1.0)
                for i in range(60):
                    try:
                        s.sendall(text[i:i + 1])
                    except (BrokenPipeError, ConnectionResetError):
                        closed = time.monotonic() - start
                        break
                    try:
                        if s.recv(4096) == b"":
                            closed = time.monotonic() - start
                            break
                    except socket.timeout:
                        pass
                    except ConnectionResetError:
                        closed = time.monotonic() - start
                        break
                s.close()
                results[name] = closed

            def idle():
                socks = [socket.create_connection(("127.0.0.1", server.port)) for _ in range(5)]
                start = time.monotonic()
                results["stranger idle"] = [seconds_until_closed(s, start, 75) for s in socks]
                for s in socks:
                    s.close()

            def logged_in_idle():
                used = socket.create_connection(("127.0.0.1", server.port))
                used.sendall(request(server.port, cookie=cookie))
                self.assertEqual(read_answer(used)[0], 200)
                start = time.monotonic()
                results["logged-in idle"] = seconds_until_closed(used, start, 75)
                used.close()

            threads = [threading.Thread(target=slow, args=("stranger slow",)),
                       threading.Thread(target=slow, args=("logged-in slow",
                                                           request(server.port, cookie=cookie))),
                       threading.Thread(target=idle), threading.Thread(target=logged_in_idle)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            self.assertIsNotNone(results["stranger slow"])
            self.assertAlmostEqual(results["stranger slow"], 5, delta=1)
            for waited in results["stranger idle"]:
                self.assertAlmostEqual(waited, 5, delta=1)
            self.assertIsNotNone(results["logged-in slow"])
            self.assertAlmostEqual(results["logged-in slow"], 30, delta=1)
            self.assertAlmostEqual(results["logged-in idle"], 60, delta=3)

    def test_browser_sessions(self):
        ini = "[Server]\nListen=127.0.0.1:0\nMaxSessions=4\n"
        server = Server(name="sessions", ini=ini)
        try:
            # A temporary copy of the launch file left by a killed process.
            os.makedirs(server.launch_dir, mode=0o700)
            stale = os.path.join(server.launch_dir, ".launch.tmp.Xy12ab")
            with open(stale, "w") as f:
                f.write("http://127.0.0.1:1/login?token=old\n")
            server.start()
            self.assertFalse(os.path.exists(stale))
            # The login made this client's browser session, and the client
            # keeps it.
            status, headers, _ = curl(server.login_url)
            self.assertEqual(status, 303)
            cookies = dict(c.split(";", 1)[0].split("=", 1) for c in headers["set-cookie"])
            auth = "zeb_auth=" + cookies["zeb_auth"]
            mine = cookies["zeb_sid"]

            def count(sid=None):
                cookie = auth + (f"; zeb_sid={sid}" if sid else "")
                status, headers, body = curl("-b", cookie, server.base + "/count.cgi")
                self.assertEqual(status, 200, body)
                new = [c.split(";", 1)[0][8:] for c in headers.get("set-cookie", [])
                       if c.startswith("zeb_sid=")]
                return int(body), (new[0] if new else sid)

            self.assertEqual(count(mine), (1, mine))
            self.assertEqual(count(mine), (2, mine))
            # Requests that never send the session cookie back do not fill
            # the table: each one's session gives way to the next.
            for _ in range(20):
                self.assertEqual(count()[0], 1)
            self.assertEqual(count(mine), (3, mine))
            # A fresh login always gets a session.
            with open(os.path.join(server.launch_dir, "launch")) as f:
                link = f.readline().strip()
            status, headers, _ = curl(link)
            self.assertEqual(status, 303)
            cookies = dict(c.split(";", 1)[0].split("=", 1) for c in headers["set-cookie"])
            status, _, _ = curl("-b", f"zeb_auth={cookies['zeb_auth']}; zeb_sid={cookies['zeb_sid']}",
                                server.base + "/")
            self.assertEqual(status, 302)
            # Four more kept sessions: the one idle longest (mine) gives way.
            others = []
            for _ in range(4):
                n, other = count()
                self.assertEqual(count(other), (2, other))
                others.append(other)
            n, again = count(mine)
            self.assertEqual(n, 1)
            self.assertNotEqual(again, mine)
            log = server_log(server)
            self.assertIn("removed 1 stale temporary copy of the launch file", log)
            self.assertIn("limits: MaxConnections=256 MaxSessions=4", log)
            self.assertIn("open files: soft limit", log)
            self.assertIn("idle browser session(s) ended to make room", log)
            self.assertNotIn("refused a new browser session", log)
        finally:
            server.cleanup()


if __name__ == "__main__":
    unittest.main()
