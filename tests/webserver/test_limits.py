"""Slow and many clients on loopback: the header time-out, the connection
limit and the idle time-out (bounded: a few hundred local connections, about
a minute in all)."""
import select
import socket
import threading
import time
import unittest

from zebserver import Server


def request(port):
    return f"GET /index.htm HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode()


def answered(sock, wait):
    sock.settimeout(wait)
    try:
        return sock.recv(4096).startswith(b"HTTP/1.1 401")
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


class Limits(unittest.TestCase):
    def test_connection_limit(self):
        with Server(name="limit") as server:
            socks = [socket.create_connection(("127.0.0.1", server.port)) for _ in range(300)]
            try:
                for s in socks:
                    s.sendall(request(server.port))
                ready = set()
                deadline = time.monotonic() + 5
                while time.monotonic() < deadline and len(ready) < 256:
                    r, _, _ = select.select([s for s in socks if s not in ready], [], [], 0.5)
                    ready.update(r)
                time.sleep(0.5)  # nothing more may come
                r, _, _ = select.select([s for s in socks if s not in ready], [], [], 0)
                ready.update(r)
                served = [s for s in socks if s in ready and answered(s, 1.0)]
                self.assertEqual(len(served), 256)
                waiting = [s for s in socks if s not in served]
                for s in served[:10]:
                    s.close()
                ready, _, _ = select.select(waiting, [], [], 3.0)
                time.sleep(0.5)
                ready, _, _ = select.select(waiting, [], [], 0)
                late = [s for s in ready if answered(s, 0.1)]
                self.assertEqual(len(late), 10)
            finally:
                for s in socks:
                    s.close()

    def test_slow_header_and_idle_connections_are_closed(self):
        with Server(name="slow") as server:
            results = {}

            def slow():
                s = socket.create_connection(("127.0.0.1", server.port))
                start = time.monotonic()
                text = request(server.port)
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
                results["slow"] = closed

            def idle():
                socks = [socket.create_connection(("127.0.0.1", server.port)) for _ in range(5)]
                used = socket.create_connection(("127.0.0.1", server.port))
                used.sendall(request(server.port))
                self.assertTrue(answered(used, 5))
                socks.append(used)
                start = time.monotonic()
                results["idle"] = [seconds_until_closed(s, start, 75) for s in socks]
                for s in socks:
                    s.close()

            threads = [threading.Thread(target=slow), threading.Thread(target=idle)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            self.assertIsNotNone(results["slow"])
            self.assertAlmostEqual(results["slow"], 30, delta=1)
            for waited in results["idle"]:
                self.assertAlmostEqual(waited, 60, delta=3)


if __name__ == "__main__":
    unittest.main()
