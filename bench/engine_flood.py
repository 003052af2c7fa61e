#!/usr/bin/env python3
"""Wall time of a 3270 client's process on a flood of one real host screen.

One flood host serves every client: it negotiates plain TN3270 (the way the
recorded z/VM host does; TN3270E with --tn3270e), sends N copies of the
z/VM logon screen record of the peer trace s3270_Test_sruvm-attn (an
Erase/Write Alternate of 1,729 bytes, 1,731 on the wire, for a 43 x 80
model 4), then closes. zebscreen and s3270 take the same flood in turns,
several rounds; each one's median wall time (process start to exit) and
process CPU time are printed, with the ratio zebscreen / s3270.

Usage: engine_flood.py ZEBSCREEN [--copies N] [--rounds R] [--before ZEBSCREEN]
                       [--tn3270e] [--traces DIR] [--smoke]

--before times a second zebscreen (an older build) in the same rounds.
--smoke: a few copies, one round; checks that both clients show the screen's
last row and that the figures are numbers, and times nothing that matters.
"""

import argparse
import os
import re
import socket
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "hosts"))
import zebhost  # noqa: E402

TRACE = "s3270_Test_sruvm-attn.trc"
# Text of the logon screen that a client which took the whole flood shows.
SCREEN_MARK = "USERID"


def default_traces():
    env = os.environ.get("ZEB_TRACES")
    if env:
        return env
    for d in (os.path.join(HERE, "..", "tests", "peer-data", "x3270-traces"),
              os.path.join(HERE, "..", "..", "shared", "peer-data", "x3270-traces")):
        if os.path.exists(os.path.join(d, TRACE)):
            return d
    return os.path.join(HERE, "..", "tests", "peer-data", "x3270-traces")


def screen_record(traces):
    """The largest host record of the trace: every host data line in file
    order (a record's lines may sit apart in the trace), split at IAC EOR."""
    data = bytearray()
    with open(os.path.join(traces, TRACE), encoding="utf-8", errors="replace") as f:
        for line in f:
            m = re.match(r"^< 0x[0-9a-fA-F]+\s+([0-9a-fA-F]+)\s*$", line)
            if m:
                data += bytes.fromhex(m.group(1))
    units, _ = zebhost.split_units(bytes(data))
    records = [u[1] for u in units if u[0] == "rec"]
    return max(records, key=len)


class FloodHost:
    """Accepts clients until closed; each gets the negotiation and the flood."""

    def __init__(self, record, copies, mode):
        wire = record.replace(b"\xff", b"\xff\xff") + b"\xff\xef"
        self.mode = mode
        self.wire_record = wire
        self.flood = wire * copies
        # TN3270E: every record carries a 3270-DATA header.
        self.flood_e = (b"\x00\x00\x00\x00\x00" + wire) * copies
        self.sock = zebhost.listen(0)
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.errors = []
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def _accept(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn):
        try:
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            peer = zebhost.Peer(conn)
            mode = zebhost.negotiate(peer, self.mode, None, bytes([0, 2, 4]), 10)
            head, flood = b"", self.flood
            if mode == "tn3270e":
                flood = self.flood_e
                if 0 in peer.agreed:  # BIND-IMAGE agreed: the bind goes first
                    head = bytes([3, 0, 0, 0, 0]) + bytes.fromhex(zebhost.DEFAULT_BIND) + b"\xff\xef"
            conn.sendall(head)
            conn.sendall(flood)
            # The client sees the end of the data at once; reading on until
            # it closes keeps a late answer of its own from resetting the
            # connection before it has read everything.
            conn.shutdown(socket.SHUT_WR)
            peer.wait_closed(600)
        except Exception as e:  # reported with the figures
            self.errors.append(str(e))
        finally:
            conn.close()

    def close(self):
        self.sock.close()


def run(cmd, stdin_text=None, timeout=600):
    start = time.monotonic()
    p = subprocess.Popen(cmd, stdin=subprocess.PIPE if stdin_text else subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    if stdin_text:
        p.stdin.write(stdin_text.encode())
        p.stdin.close()
    out = p.stdout.read().decode("utf-8", "replace")
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.monotonic() - start
    return wall, usage.ru_utime + usage.ru_stime, out, status


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("zebscreen")
    ap.add_argument("--copies", type=int, default=10000)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--before", help="another zebscreen to time in the same rounds")
    ap.add_argument("--tn3270e", action="store_true", help="negotiate TN3270E instead of plain TN3270")
    ap.add_argument("--traces", default=default_traces())
    ap.add_argument("--smoke", action="store_true")
    args = ap.parse_args()
    if args.smoke:
        args.copies, args.rounds = 20, 1

    record = screen_record(args.traces)
    host = FloodHost(record, args.copies, "tn3270e" if args.tn3270e else "tn3270")
    model = "3278-4-E" if args.tn3270e else "3278-4"
    conn = "127.0.0.1;PORT=%d;TRM=IBM-%s" % (host.port, model)
    clients = [("zebscreen", lambda: [args.zebscreen, "--timeout", "600", conn, "wait"], None)]
    if args.before:
        clients.append(("before", lambda: [args.before, "--timeout", "600", conn, "wait"], None))
    clients.append(("s3270", lambda: ["s3270", "-model", model],
                    "Connect(127.0.0.1:%d)\nWait(600,Disconnect)\nAscii()\nQuit()\n" % host.port))
    print("flood: %d copies of a %d-byte record (%d bytes on the wire each), %.1f MB, %d rounds" %
          (args.copies, len(record), len(host.wire_record), len(host.flood) / 1e6, args.rounds))
    walls = {name: [] for name, _, _ in clients}
    cpus = {name: [] for name, _, _ in clients}
    failed = False
    for _ in range(args.rounds):
        for name, cmd, stdin_text in clients:
            wall, cpu, out, status = run(cmd(), stdin_text)
            if SCREEN_MARK not in out:
                print("%s did not show the screen (status %d): %s" % (name, status, out[-300:]))
                failed = True
            walls[name].append(wall)
            cpus[name].append(cpu)
    host.close()
    for name, _, _ in clients:
        print("%-9s wall %.3f s (median of %d; min %.3f), cpu %.3f s" %
              (name, statistics.median(walls[name]), len(walls[name]), min(walls[name]),
               statistics.median(cpus[name])))
    z, s = statistics.median(walls["zebscreen"]), statistics.median(walls["s3270"])
    print("ratio zebscreen/s3270 wall: %.3f" % (z / s if s else float("nan")))
    if args.before:
        b = statistics.median(walls["before"])
        print("ratio before/s3270 wall: %.3f" % (b / s if s else float("nan")))
    zc, sc = statistics.median(cpus["zebscreen"]), statistics.median(cpus["s3270"])
    print("ratio zebscreen/s3270 cpu: %.3f" % (zc / sc if sc else float("nan")))
    if host.errors:
        print("host errors: %s" % "; ".join(host.errors[:3]))
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
