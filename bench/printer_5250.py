#!/usr/bin/env python3
"""TN5250E printer round trip on the loopback: the scripted TN5250 host (in
printer mode) sends one document of N print records to zeb3812_drive, one
record at a time as IBM i does (each after the reply to the one before),
and times each record from its send to the arrival of its reply.

Usage: printer_5250.py ZEB3812_DRIVE [--records N] [--size BYTES] [--smoke]

Prints the p50, p99 and maximum of the round trips in milliseconds, the
document the client wrote (count and bytes) and the client's CPU time. The
smoke run (20 records) only checks that every record was answered and the
document arrived.
"""

import argparse
import os
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "hosts"))
import tn5250_host as host  # noqa: E402
import zebhost  # noqa: E402


def report_data(size):
    line = bytes(0xC1 + i % 9 for i in range(132)) + b"\x15"
    return (line * (size // len(line) + 1))[:size]


def percentile(values, p):
    s = sorted(values)
    return s[min(len(s) - 1, int(round(p / 100.0 * (len(s) - 1))))]


def child_cpu():
    t = os.times()
    return t.children_user + t.children_system


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("drive")
    ap.add_argument("--records", type=int, default=2000)
    ap.add_argument("--size", type=int, default=3960)
    ap.add_argument("--smoke", action="store_true")
    args = ap.parse_args()
    if args.smoke:
        args.records = 20
    data = report_data(args.size)
    with tempfile.TemporaryDirectory() as out:
        sock = zebhost.listen(0)
        port = sock.getsockname()[1]
        cpu0 = child_cpu()
        proc = subprocess.Popen([args.drive, "--out", out, "--timeout", "120", "127.0.0.1;PORT=%d;DEV=PRT01" % port],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        sock.settimeout(20)
        conn, _ = sock.accept()
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        peer = zebhost.Peer(conn)
        h = host.Host(peer, timeout=10)
        h.printer = True
        h.terminal = "IBM-3812-1"
        h.negotiate()
        h.send_record(host.startup_response("I902"))
        times = []
        for i in range(args.records):
            flags = 0x10 if i == 0 else 0x08 if i == args.records - 1 else 0x00
            wire = host.print_record(flags, data).replace(b"\xff", b"\xff\xff") + b"\xff\xef"
            t0 = time.perf_counter()
            peer.send(wire)
            reply = h.next_record("print reply")
            times.append(time.perf_counter() - t0)
            if reply.hex() != host.PRINT_REPLY:
                print("record %d: reply %s" % (i, reply.hex()), file=sys.stderr)
                return 1
        conn.close()
        sock.close()
        stdout, stderr = proc.communicate(timeout=60)
        cpu = child_cpu() - cpu0
        docs = sorted(f for f in os.listdir(out) if f.startswith("doc-"))
        size = sum(os.path.getsize(os.path.join(out, f)) for f in docs)
    ms = [t * 1000 for t in times]
    print("records %d of %d bytes: p50 %.3f ms, p99 %.3f ms, max %.3f ms, mean %.3f ms" %
          (len(ms), args.size, percentile(ms, 50), percentile(ms, 99), max(ms), sum(ms) / len(ms)))
    print("documents %d, %d bytes of text; client CPU %.3f s" % (len(docs), size, cpu))
    if proc.returncode != 0 or len(docs) != 1 or size == 0:
        print("client: rc %d\n%s%s" % (proc.returncode, stdout, stderr), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
