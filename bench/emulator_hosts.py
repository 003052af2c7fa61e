#!/usr/bin/env python3
"""Hosts of the emulator widget's browser benchmark (emulator_browser.mjs).

  emulator_hosts.py echo
      prints a scripted-host script (tests/hosts/zebhost.py): one 24 x 80
      screen with a 60-character input at row 3 (cursor in it), then it
      waits; typing never reaches the host.
  emulator_hosts.py roundtrip N [DELAY]
      prints a script that shows "SCREEN 000000" and answers each of N Enter
      keys (no modified field) at once, or after DELAY seconds, with the
      next numbered screen (keyboard restored).
  emulator_hosts.py ticker [--connections N] [--seconds S] [--interval I]
      a TN3270 host that takes N clients on one port (printed first) and
      sends each, from its connection on, a full screen every I seconds
      (0.1) for S seconds: a logon-like screen whose row 1 says
      "TICK nnnnnn AT ttttttttttttt", the screen's number on that connection
      and the wall clock (ms since the epoch) when the host sent it. The
      sends keep to a fixed schedule (start + n * I), so a late screen never
      shifts the later ones.
"""

import argparse
import os
import socket
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "hosts"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "webapp"))
import zebhost  # noqa: E402
from fixture_screens import PROT, PROT_HIGH, INPUT, IC, GREEN, ebcdic, sba, sf, sfe, field  # noqa: E402


def echo_screen():
    s = "F5C3"
    s += field(1, 2, PROT_HIGH, "ECHO BENCH")
    s += field(3, 2, PROT, "INPUT ===>") + sba(3, 14) + sf(INPUT) + IC + sba(3, 75) + sf(PROT)
    s += field(24, 2, PROT, "PF3=END")
    return s


def numbered_screen(n):
    s = "F5C3"
    s += field(1, 2, PROT_HIGH, "SCREEN %06d" % n)
    s += field(3, 2, PROT, "COMMAND ===>") + sf(INPUT) + IC + sba(3, 60) + sf(PROT)
    s += field(5, 2, PROT, "ACCOUNT ===>") + sf("50") + ebcdic("1234") + sba(5, 23) + sf(PROT)
    s += field(8, 2, PROT, "ENTER A COMMAND AND PRESS <ENTER>")
    s += field(24, 2, PROT, "PF3=END  PF10=HELP") + sba(24, 80) + sf(PROT)
    return s


def roundtrip_script(n, delay=0.0):
    lines = ["mode tn3270", "send " + numbered_screen(0)]
    for i in range(n):
        lines.append("expect 7D....")
        if delay:
            lines.append("sleep %g" % delay)
        lines.append("send " + numbered_screen(i + 1))
    return "\n".join(lines) + "\nquiet 600\n"


def tick_screen(n, at_ms):
    # A full logon-like screen (a dozen fields, colours) sent whole each time.
    s = "F5C3"
    s += sba(1, 1) + sfe(PROT_HIGH, ("42", GREEN)) + ebcdic("TICK %06d AT %013d" % (n, at_ms))
    s += sba(1, 40) + sf(PROT)
    s += field(3, 2, PROT, "USERID  ===>") + sf(INPUT) + IC + sba(3, 23) + sf(PROT) + ebcdic(" (TSO)")
    s += field(5, 2, PROT, "ACCOUNT ===>") + sf("50") + ebcdic("1234") + sba(5, 23) + sf(PROT)
    for r in range(7, 20):
        s += field(r, 2, PROT, "LINE %02d OF THE SCREEN, NUMBER %06d" % (r, n))
    s += field(21, 2, PROT_HIGH, "ENTER YOUR USER ID & PRESS <ENTER>")
    s += field(24, 2, PROT, "PF3=END  PF10=HELP") + sba(24, 80) + sf(PROT)
    return bytes.fromhex(s)


def tick_client(conn, seconds, interval, failures):
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    peer = zebhost.Peer(conn)
    try:
        zebhost.negotiate(peer, "tn3270", None, bytes([0, 2, 4]), 10)
        start = time.monotonic()
        n = 0
        while not peer.closed and n * interval < seconds:
            due = start + n * interval
            while True:  # reads (and drops) what the client sends meanwhile
                left = due - time.monotonic()
                if left <= 0:
                    break
                peer._fill(left)
                peer.pending.clear()
                if peer.closed:
                    return
            zebhost.send_record(peer, tick_screen(n, int(time.time() * 1000)), False)
            n += 1
        peer.wait_closed(60)
    except (zebhost.ScriptError, OSError) as e:
        failures.append(str(e))
    finally:
        conn.close()


def ticker(args):
    sock = zebhost.listen(0)
    sock.listen(max(4, args.connections))
    zebhost.announce(sock, None)
    sock.settimeout(args.accept_timeout)
    threads, failures = [], []
    try:
        for _ in range(args.connections):
            try:
                conn, _ = sock.accept()
            except socket.timeout:
                print("ticker: %d of %d clients connected" % (len(threads), args.connections), file=sys.stderr)
                return 3
            t = threading.Thread(target=tick_client, args=(conn, args.seconds, args.interval, failures),
                                 daemon=True)
            t.start()
            threads.append(t)
        for t in threads:
            t.join()
    finally:
        sock.close()
    for f in failures:
        print("ticker: %s" % f, file=sys.stderr)
    return 1 if failures else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="cmd", required=True)
    sub.add_parser("echo")
    rt = sub.add_parser("roundtrip")
    rt.add_argument("n", type=int)
    rt.add_argument("delay", type=float, nargs="?", default=0.0)
    tk = sub.add_parser("ticker")
    tk.add_argument("--connections", type=int, default=20)
    tk.add_argument("--seconds", type=float, default=60.0)
    tk.add_argument("--interval", type=float, default=0.1)
    tk.add_argument("--accept-timeout", type=float, default=120.0)
    args = ap.parse_args()
    if args.cmd == "echo":
        sys.stdout.write("mode tn3270\nsend %s\nquiet 600\n" % echo_screen())
        return 0
    if args.cmd == "roundtrip":
        sys.stdout.write(roundtrip_script(args.n, args.delay))
        return 0
    return ticker(args)


if __name__ == "__main__":
    sys.exit(main())
