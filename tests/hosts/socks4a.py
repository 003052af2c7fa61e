#!/usr/bin/env python3
"""A small SOCKS 4A proxy for tests: it records the target each client names
(host name and port) and relays the connection.

With --delay N it waits N seconds before it answers a request, so that a
client's cancel during the connect can be seen: a client that closes while
the proxy waits is reported as "cancelled" and never reaches its target.
With --delayed K only the first K requests wait; later ones are answered at
once (a long hold for a cancel, then a quick connect in the same test).

Run on its own, it prints its port on the first line of standard output, then
one line per event, flushed at once:
    request <user> <host> <port>     a client asked for a target
    cancelled <host> <port>          the client closed before the answer
    refused <host> <port>            the target could not be reached
    relaying <host> <port>           the answer went out, bytes flow
    closed <host> <port>             the client's side of the relay ended

Usage: socks4a.py [--port P] [--port-file F] [--delay N] [--delayed K]
"""

import argparse
import os
import select
import socket
import struct
import sys
import threading
import time


class Socks4aProxy:
    def __init__(self, delay=0.0, port=0, on_event=None, delayed=None):
        self.delay = delay
        self.delayed = delayed  # requests still to hold; None: every request
        self.lock = threading.Lock()
        self.on_event = on_event
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", port))
        self.sock.listen(4)
        self.port = self.sock.getsockname()[1]
        self.requests = []  # (user id, host name or address, port)
        self.events = []  # (event, host, port) in the order they happened
        self._lock = threading.Lock()
        threading.Thread(target=self._serve, daemon=True).start()

    def _event(self, name, host, port, text=None):
        with self._lock:
            self.events.append((name, host, port))
            if self.on_event:
                self.on_event(text or "%s %s %d" % (name, host, port))

    def _serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self._client, args=(conn,), daemon=True).start()

    @staticmethod
    def _read(conn, n):
        out = b""
        while len(out) < n:
            data = conn.recv(n - len(out))
            if not data:
                raise EOFError
            out += data
        return out

    @classmethod
    def _until_nul(cls, conn):
        out = b""
        while (c := cls._read(conn, 1)) != b"\0":
            out += c
        return out.decode("latin-1")

    def _closed_while_waiting(self, conn):
        """Waits self.delay seconds; True when the client closed meanwhile."""
        deadline = time.monotonic() + self.delay
        while (left := deadline - time.monotonic()) > 0:
            readable, _, _ = select.select([conn], [], [], left)
            if not readable:
                continue
            try:
                if not conn.recv(1, socket.MSG_PEEK):
                    return True
            except OSError:
                return True
            time.sleep(max(0.0, deadline - time.monotonic()))  # early bytes wait for the answer
            break
        return False

    def _client(self, conn):
        try:
            vn, cd, port, ip = struct.unpack("!BBH4s", self._read(conn, 8))
            user = self._until_nul(conn)
            host = self._until_nul(conn) if ip[:3] == b"\0\0\0" and ip[3] else socket.inet_ntoa(ip)
        except (EOFError, OSError):
            return conn.close()
        self.requests.append((user, host, port))
        self._event("request", host, port, "request %s %s %d" % (user or "-", host, port))
        if self._holds() and self._closed_while_waiting(conn):
            self._event("cancelled", host, port)
            return conn.close()
        try:
            up = socket.create_connection((host, port))
        except OSError:
            self._event("refused", host, port)
            conn.sendall(bytes([0, 91, 0, 0, 0, 0, 0, 0]))
            return conn.close()
        try:
            conn.sendall(bytes([0, 90, 0, 0, 0, 0, 0, 0]))
        except OSError:
            self._event("cancelled", host, port)
            up.close()
            return conn.close()
        self._event("relaying", host, port)
        done = threading.Thread(target=self._pipe, args=(conn, up), daemon=True)
        done.start()
        threading.Thread(target=self._pipe, args=(up, conn), daemon=True).start()
        done.join()
        self._event("closed", host, port)

    def _holds(self):
        """True when this request waits self.delay seconds."""
        if self.delay <= 0:
            return False
        with self.lock:
            if self.delayed is None:
                return True
            if self.delayed <= 0:
                return False
            self.delayed -= 1
            return True

    @staticmethod
    def _pipe(a, b):
        try:
            while (data := a.recv(65536)):
                b.sendall(data)
            b.shutdown(socket.SHUT_WR)
        except OSError:
            pass


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--port-file", help="write the port here (atomically) instead of to standard output")
    ap.add_argument("--delay", type=float, default=0.0, metavar="N",
                    help="seconds to wait before answering each request")
    ap.add_argument("--delayed", type=int, default=None, metavar="K",
                    help="hold only the first K requests (default: every request)")
    args = ap.parse_args()
    if args.delay < 0:
        ap.error("--delay must not be negative")
    if args.delayed is not None and args.delayed < 0:
        ap.error("--delayed must not be negative")

    def say(line):
        print(line, flush=True)

    proxy = Socks4aProxy(delay=args.delay, port=args.port, on_event=say, delayed=args.delayed)
    if args.port_file:
        tmp = args.port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write("%d\n" % proxy.port)
        os.replace(tmp, args.port_file)
    else:
        say(str(proxy.port))
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
