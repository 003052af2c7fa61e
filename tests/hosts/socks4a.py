#!/usr/bin/env python3
"""A small SOCKS 4A proxy for tests: it records the target each client names
(host name and port) and relays the connection."""

import socket
import struct
import threading


class Socks4aProxy:
    def __init__(self):
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(4)
        self.port = self.sock.getsockname()[1]
        self.requests = []  # (user id, host name or address, port)
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self._client, args=(conn,), daemon=True).start()

    @staticmethod
    def _until_nul(f):
        out = b""
        while (c := f.read(1)) not in (b"\0", b""):
            out += c
        return out.decode("latin-1")

    def _client(self, conn):
        f = conn.makefile("rb")
        vn, cd, port, ip = struct.unpack("!BBH4s", f.read(8))
        user = self._until_nul(f)
        host = self._until_nul(f) if ip[:3] == b"\0\0\0" and ip[3] else socket.inet_ntoa(ip)
        self.requests.append((user, host, port))
        try:
            up = socket.create_connection((host, port))
        except OSError:
            conn.sendall(bytes([0, 91, 0, 0, 0, 0, 0, 0]))
            return conn.close()
        conn.sendall(bytes([0, 90, 0, 0, 0, 0, 0, 0]))
        for a, b in ((conn, up), (up, conn)):
            threading.Thread(target=self._pipe, args=(a, b), daemon=True).start()

    @staticmethod
    def _pipe(a, b):
        try:
            while (data := a.recv(65536)):
                b.sendall(data)
            b.shutdown(socket.SHUT_WR)
        except OSError:
            pass
