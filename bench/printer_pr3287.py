#!/usr/bin/env python3
"""The same TN3270E print job served to pr3287 and to zebprint.

A host of its own (zebhost.py's negotiation) sends RECORDS SCS-DATA records
of 3960 bytes (report lines), each asking for ALWAYS-RESPONSE, then
PRINT-EOJ, with a sender thread while the main thread reads the answers.
For each client it measures:

  cpu   utime + stime of the client process (/proc/PID/stat) from the end of
        the negotiation until its document is written;
  host  the host's time from the first record sent to the last response.

    printer_pr3287.py ZEBPRINT [--records 2000] [--runs 3] [--pr3287 PATH]
    printer_pr3287.py ZEBPRINT --smoke

Prints one line per client with the medians, and the ratios zebprint/pr3287.
"""

import argparse
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "hosts"))
import zebhost  # noqa: E402

LU1_BIND = bytes.fromhex("31010303b1b03080008785c78700010000000000185018507f0000")
RECORD_BYTES = 3960
TICKS = os.sysconf("SC_CLK_TCK")


def scs_data():
    """3960 bytes of SCS report lines (CP037 text, NL)."""
    out = bytearray()
    line = 0
    while len(out) < RECORD_BYTES:
        text = ("%5d  ACCOUNT 0004711  ITEM DESCRIPTION   %8.2f  " % (line, line * 1.25)).encode("cp037")
        out += text + b"\x15"
        line += 1
    return bytes(out[:RECORD_BYTES - 1]) + b"\x15"


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def wait_output(folder, prefix, expected_min, timeout=120):
    """Waits until a file of the folder starting with prefix stops growing."""
    deadline = time.monotonic() + timeout
    last = -1
    while time.monotonic() < deadline:
        files = [os.path.join(folder, f) for f in os.listdir(folder) if f.startswith(prefix)]
        size = sum(os.path.getsize(f) for f in files)
        if size >= expected_min and size == last:
            return size
        last = size
        time.sleep(0.05)
    raise RuntimeError("no output from the client")


def serve_job(conn, records, data):
    """Negotiates, sends the job, returns the host time to the last response."""
    peer = zebhost.Peer(conn)
    kind = zebhost.negotiate(peer, "tn3270e", "PRT00001", bytes([0, 2, 4]), 10.0)
    if kind != "tn3270e":
        raise RuntimeError("no TN3270E: %s" % kind)
    peer.send(bytes([3, 0, 0, 0, 0]) + LU1_BIND + bytes([255, 239]))
    payload = data.replace(b"\xff", b"\xff\xff")
    frames = []
    for seq in range(records):
        header = bytes([1, 0, 2, (seq >> 8) & 0xFF, seq & 0xFF]).replace(b"\xff", b"\xff\xff")
        frames.append(header + payload + bytes([255, 239]))
    frames.append(bytes([8, 0, 0, 0, 0, 255, 239]))

    def sender():
        for f in frames:
            conn.sendall(f)

    t0 = time.monotonic()
    thread = threading.Thread(target=sender)
    thread.start()
    answered = 0
    last = t0
    while answered < records:
        u = peer.next_unit(60)
        if u is None:
            raise RuntimeError("client stopped answering after %d responses" % answered)
        if u[0] == "rec" and u[1][:3] == b"\x02\x00\x00":
            answered += 1
            last = time.monotonic()
    thread.join()
    return last - t0, peer


def run_client(name, cmd_for_port, out, records, data):
    sock = zebhost.listen(0)
    port = sock.getsockname()[1]
    sock.settimeout(30)
    proc = subprocess.Popen(cmd_for_port(port), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            env=dict(os.environ, LANG="C.UTF-8"))
    try:
        conn, _ = sock.accept()
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        # The client's start-up and negotiation are not counted.
        cpu0 = None

        peer_time = None
        try:
            cpu0 = cpu_seconds(proc.pid)
            peer_time, peer = serve_job(conn, records, data)
            wait_output(out, "doc-" if name == "zebprint" else "job.", records * 100)
            cpu1 = cpu_seconds(proc.pid)
        finally:
            conn.close()
        return cpu1 - cpu0, peer_time
    finally:
        sock.close()
        if proc.poll() is None:
            proc.terminate()
        proc.wait(timeout=10)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("zebprint")
    ap.add_argument("--pr3287", default=shutil.which("pr3287") or "/usr/bin/pr3287")
    ap.add_argument("--records", type=int, default=2000)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--smoke", action="store_true", help="50 records, one run: the script works")
    args = ap.parse_args(argv)
    if args.smoke:
        args.records, args.runs = 50, 1
    data = scs_data()
    results = {"pr3287": [], "zebprint": []}
    with tempfile.TemporaryDirectory(prefix="printer-bench-") as work:
        for run in range(args.runs):
            for name in ("pr3287", "zebprint"):
                out = os.path.join(work, "%s-%d" % (name, run))
                os.makedirs(out)
                if name == "pr3287":
                    def cmd(port, out=out):
                        return [args.pr3287, "-codepage", "cp037", "-command", "cat > %s/job.$$" % out,
                                "PRT00001@127.0.0.1:%d" % port]
                else:
                    def cmd(port, out=out):
                        return [args.zebprint, "--out", out, "--count", "2", "--timeout", "300",
                                "127.0.0.1;PORT=%d;DEV=PRT00001;CP=037" % port]
                results[name].append(run_client(name, cmd, out, args.records, data))
    mb = args.records * RECORD_BYTES / 1e6
    print("job: %d SCS-DATA records of %d bytes (%.1f MB), ALWAYS-RESPONSE, then PRINT-EOJ; %d runs"
          % (args.records, RECORD_BYTES, mb, args.runs))
    med = {}
    for name, rows in results.items():
        cpu = statistics.median(r[0] for r in rows)
        host = statistics.median(r[1] for r in rows)
        med[name] = (cpu, host)
        print("%-8s cpu %.3f s   host time to the last response %.3f s" % (name, cpu, host))
    pc, ph = med["pr3287"]
    zc, zh = med["zebprint"]
    print("ratio zebprint/pr3287: cpu %.2f, host time %.2f" % (zc / pc if pc else float("inf"), zh / ph if ph else float("inf")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
