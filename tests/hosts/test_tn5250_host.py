#!/usr/bin/env python3
"""Checks the scripted TN5250 host itself: the record builder against
hand-written bytes, the RFC 1572 escaping of the seed, and whole sessions
with a small client written here (negotiation, matching, failures)."""

import os
import socket
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tn5250_host as host  # noqa: E402
import zebhost  # noqa: E402


class Builder(unittest.TestCase):
    def test_items(self):
        # (item, bytes): commands and orders as the 5250 Functions Reference
        # lays them out; CP037 text.
        cases = [
            ("cu", "0440"),
            ("cua", "042000"),
            ("wtd 00 18", "04110018"),
            ("soh 00 00 00 18 00 00 00", "0107 00000018000000"),
            ("sba 6 53", "110635"),
            ("ic 24 80", "131850"),
            ('ra 2 1 "-"', "020201 60"),
            ("sf 4000 24 10", "1d 4000 24 000a"),
            ("sf 4000/8100 24 10", "1d 4000 8100 24 000a"),
            ("sf - 20 300", "1d 20 012c"),
            ('text "Sign On"', "e2898795 40 d695"),
            ("rmf 00 00", "04520000"),
            ("rim", "0472"),
            ("query", "04f30005d97000"),
        ]
        for item, want in cases:
            self.assertEqual(host.build_item(item).hex(), want.replace(" ", ""), item)

    def test_record_header_counts_itself(self):
        # RFC 1205: length (2, the whole record), record type 12A0, reserved
        # 0000, variable header length 04, flags 0000, opcode.
        self.assertEqual(host.build_record("03 cu; rmf 00 00").hex(), "001012a000000400000304400452" "0000")

    def test_seed_is_escaped(self):
        self.assertEqual(host.env_escape(bytes.fromhex("ff02000141")).hex(), "ff02020200020141")
        wire = host.subneg(host.environ_send(bytes.fromhex("ff02030405060708")))
        self.assertEqual(wire.hex(), "fffa27010349424d5253454544" "01" "ffff0202020304050607080003" "fff0")

    def test_patterns(self):
        for pattern, data, ok in [("0403", b"\x04\x03", True), ("04..", b"\x04\x99", True),
                                  ("04", b"\x04\x03", False), ("0405", b"\x04\x03", False)]:
            self.assertEqual(host.match(pattern, data), ok, pattern)


class Client:
    """A minimal TN5250 client: agrees to every option, answers NEW-ENVIRON
    with a fixed IS payload, and sends the records it is given after each
    host record."""

    def __init__(self, port, environ=b"\x27\x00", replies=()):
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.environ = environ
        self.replies = list(replies)
        self.seen_seed = None
        self.records = []
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        buf = b""
        while True:
            try:
                data = self.sock.recv(4096)
            except OSError:
                return
            if not data:
                return
            units, buf = zebhost.split_units(buf + data)
            for u in units:
                if u[0] == "neg":
                    answer = {host.DO: host.WILL, host.WILL: host.DO}[u[1]]
                    self.sock.sendall(bytes([host.IAC, answer, u[2]]))
                elif u[0] == "sb" and u[1][:2] == b"\x27\x01":
                    self.seen_seed = u[1]
                    self.sock.sendall(host.subneg(self.environ))
                elif u[0] == "sb" and u[1][:2] == b"\x18\x01":
                    self.sock.sendall(host.subneg(b"\x18\x00IBM-3179-2"))
                elif u[0] == "rec":
                    self.records.append(u[1])
                    if self.replies:
                        self.sock.sendall(self.replies.pop(0).replace(b"\xff", b"\xff\xff") + b"\xff\xef")
                    else:
                        self.sock.close()
                        return

    def join(self):
        self.thread.join(10)
        self.sock.close()


def play(script, **client_args):
    sock = zebhost.listen(0)
    port = sock.getsockname()[1]
    result = {}

    def serve():
        conn, _ = sock.accept()
        try:
            result["host"] = host.run(script, zebhost.Peer(conn), timeout=3, linger=2)
        except host.ScriptError as e:
            result["error"] = str(e)
        conn.close()

    th = threading.Thread(target=serve)
    th.start()
    client = Client(port, **client_args)
    th.join(20)
    client.join()
    sock.close()
    return result, client


class Sessions(unittest.TestCase):
    REPLY = bytes.fromhex("000d12a0000004000003" "0635f1")

    def test_negotiation_and_records(self):
        script = ["seed ff02030405060708", "terminal IBM-3179-2", "environ fffa2700fff0",
                  "record 03 cu; wtd 00 18; sf 4000 24 10; ic 6 53; rmf 00 00", "expect 000d12a0 0000 04 0000 03 06 35 f1",
                  "send 000c12a00000040000030440"]
        result, client = play(script, replies=[self.REPLY])
        self.assertNotIn("error", result)
        self.assertEqual(client.seen_seed, host.environ_send(bytes.fromhex("ff02030405060708")))
        self.assertEqual(client.records[0][:12].hex(), "001d12a00000040000030440")
        self.assertEqual(result["host"].terminal_answer, "IBM-3179-2")

    def test_failures(self):
        cases = [
            ("wrong record", ["record 03 cu", "expect 000d12a0000004000003 0635f2"], {"replies": [REPLY_F1]},
             "expected"),
            ("password sent", ["record 03 cu"], {"environ": b"\x27\x00\x00PASSWORD\x01x"}, "PASSWORD"),
            ("environ differs", ["environ fffa2700fff0", "record 03 cu"], {"environ": b"\x27\x00\x00USER\x01A"},
             "NEW-ENVIRON"),
            ("record not expected", ["record 03 cu", "quiet 1"], {"replies": [REPLY_F1]}, "unexpected record"),
        ]
        for name, script, args, text in cases:
            with self.subTest(name):
                result, _ = play(script, **args)
                self.assertIn(text, result.get("error", ""))


REPLY_F1 = Sessions.REPLY

if __name__ == "__main__":
    unittest.main()
