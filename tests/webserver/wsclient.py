"""A raw WebSocket client for the tests: the upgrade, masked text frames out,
frames in (close frames with their code)."""
import os
import socket
import struct


class WsClient:
    def __init__(self, port, path, cookie, origin=None, timeout=20):
        host = f"127.0.0.1:{port}"
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        lines = [f"GET {path} HTTP/1.1", f"Host: {host}", "Connection: Upgrade",
                 "Upgrade: websocket", "Sec-WebSocket-Version: 13",
                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==",
                 f"Origin: {origin or 'http://' + host}"]
        if cookie:
            lines.append("Cookie: " + cookie)
        self.sock.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
        reply = b""
        while b"\r\n\r\n" not in reply:
            chunk = self.sock.recv(4096)
            if not chunk:
                break
            reply += chunk
        head, _, self.buffer = reply.partition(b"\r\n\r\n")
        self.status = int(head.split()[1]) if head else 0

    def send_text(self, data):
        if isinstance(data, str):
            data = data.encode()
        mask = os.urandom(4)
        n = len(data)
        if n < 126:
            head = struct.pack("!BB", 0x81, 0x80 | n)
        elif n < 1 << 16:
            head = struct.pack("!BBH", 0x81, 0x80 | 126, n)
        else:
            head = struct.pack("!BBQ", 0x81, 0x80 | 127, n)
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(data))
        try:
            self.sock.sendall(head + mask + masked)
        except OSError:
            pass  # the server may have closed already; the reply tells

    def _take(self, n):
        while len(self.buffer) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError("connection ended")
            self.buffer += chunk
        out, self.buffer = self.buffer[:n], self.buffer[n:]
        return out

    def read_frame(self):
        """Returns (opcode, payload); a close frame's payload is (code, reason)."""
        b0, b1 = self._take(2)
        n = b1 & 0x7F
        if n == 126:
            n = struct.unpack("!H", self._take(2))[0]
        elif n == 127:
            n = struct.unpack("!Q", self._take(8))[0]
        payload = self._take(n)
        opcode = b0 & 0x0F
        if opcode == 8:
            code = struct.unpack("!H", payload[:2])[0] if len(payload) >= 2 else None
            return opcode, (code, payload[2:].decode())
        return opcode, payload

    def read_message(self):
        """Returns (opcode, payload) of the next data message, its fragments
        joined, or of a close frame; pings and pongs are skipped."""
        opcode, payload = None, b""
        while True:
            fin = (self.buffer[:1] or self._peek())[0] & 0x80
            op, part = self.read_frame()
            if op == 8:
                return op, part
            if op in (9, 10):
                continue
            if op != 0:
                opcode = op
            payload += part
            if fin:
                return opcode, payload

    def _peek(self):
        self.buffer = self._take(1) + self.buffer
        return self.buffer[:1]

    def read_close(self):
        """Reads past data and pings up to the close frame: returns its (code, reason)."""
        while True:
            opcode, payload = self.read_frame()
            if opcode == 8:
                return payload

    def close(self):
        self.sock.close()
