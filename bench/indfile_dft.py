#!/usr/bin/env python3
"""IND$FILE throughput: ours against s3270's, on the same host and the same run.

usage: indfile_dft.py INDFILE_DRIVE [--mib 16] [--cut-mib 1] [--rounds 3] [--smoke]

Against tests/hosts/indfile_host.py on loopback, each round runs, for ours
(indfile_drive: a 3270 session with the transfer component) and for s3270
4.1 (Transfer(..., BufferSize=8192)):
  - a DFT upload of --mib MiB of random bytes, BufferSize 8192;
  - a DFT download of the same file;
  - a CUT upload of --cut-mib MiB.
The wall time is the host's: from the typed command to the transfer's end
(its ELAPSED line). Our CPU is the driver's own (user + system, all threads,
over the same span), s3270's from /proc/PID/stat around its Transfer(); both
per MiB moved. Medians over the rounds are printed,
with the ratio ours / s3270. --smoke: tiny sizes, one round; it checks that
every transfer completes with the right bytes.
"""
import argparse
import hashlib
import os
import queue
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
HOST = os.path.join(os.path.dirname(HERE), "tests", "hosts", "indfile_host.py")


class Host:
    def __init__(self, folder, *args):
        self.proc = subprocess.Popen([sys.executable, HOST, "--once", "--dir", folder, *args],
                                     stdout=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.port = int(self.lines.get(timeout=20).split()[1])

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def result(self, timeout=600):
        """(elapsed seconds, DONE line) of the transfer."""
        elapsed, deadline = None, time.time() + timeout
        while time.time() < deadline:
            line = self.lines.get(timeout=max(0.1, deadline - time.time()))
            if line is None:
                break
            if line.startswith("ELAPSED"):
                elapsed = float(line.split()[1])
            if line.startswith(("DONE", "ABORT")):
                self.proc.wait(timeout=20)
                self.proc.stdout.close()
                return elapsed, line
        self.proc.kill()
        self.proc.wait()
        self.proc.stdout.close()
        return None, "no end"


def run_ours(drive, folder, mode, direction, local, hostfile):
    h = Host(folder, "--mode", mode)
    r = subprocess.run([drive, "--timeout", "600", "--host", "tso", "--bufsize", "8192",
                        "127.0.0.1;PORT=%d" % h.port, direction, local, hostfile],
                       capture_output=True, text=True)
    elapsed, done = h.result()
    words = r.stdout.split()
    cpu = (float(words[3]), float(words[4])) if words and words[0] == "COMPLETE" else None
    return elapsed, cpu, done


def proc_cpu(pid):
    """User and system seconds of a process, from /proc/PID/stat."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    tick = os.sysconf("SC_CLK_TCK")
    return int(fields[11]) / tick, int(fields[12]) / tick


def run_s3270(folder, mode, direction, local, hostfile):
    h = Host(folder, "--mode", mode)
    p = subprocess.Popen(["s3270", "-model", "2", "127.0.0.1:%d" % h.port],
                         stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True)
    p.stdin.write("Wait(10,InputField)\n")
    p.stdin.flush()
    time.sleep(0.5)  # connected and waiting for the prompt
    u0, s0 = proc_cpu(p.pid)
    p.stdin.write("Transfer(Direction=%s,HostFile=%s,LocalFile=%s,Host=tso,"
                  "Mode=binary,Exist=replace,BufferSize=8192)\n" % (direction, hostfile, local))
    p.stdin.flush()
    elapsed, done = h.result()
    u1, s1 = proc_cpu(p.pid)
    p.stdin.write("Quit()\n")
    p.stdin.close()
    p.wait(timeout=20)
    return elapsed, (u1 - u0 + s1 - s0, u1 - u0), done


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("drive")
    ap.add_argument("--mib", type=float, default=16)
    ap.add_argument("--cut-mib", type=float, default=1)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--smoke", action="store_true")
    o = ap.parse_args()
    if o.smoke:
        o.mib, o.cut_mib, o.rounds = 0.25, 0.05, 1
    tmp = tempfile.mkdtemp(prefix="indfile_bench_")
    try:
        data = os.urandom(int(o.mib * 1048576))
        cut = os.urandom(int(o.cut_mib * 1048576))
        src = os.path.join(tmp, "src")
        cutsrc = os.path.join(tmp, "cutsrc")
        with open(src, "wb") as f:
            f.write(data)
        with open(cutsrc, "wb") as f:
            f.write(cut)
        shutil.copy(src, os.path.join(tmp, "down"))
        want = {"up": hashlib.md5(data).hexdigest(), "down": hashlib.md5(data).hexdigest(),
                "cut": hashlib.md5(cut).hexdigest()}
        cases = [("DFT upload", "dft", "send", src, "up", o.mib),
                 ("DFT download", "dft", "receive", os.path.join(tmp, "got"), "down", o.mib),
                 ("CUT upload", "cut", "send", cutsrc, "cut", o.cut_mib)]
        times = {}
        failures = 0
        for _ in range(o.rounds):
            for name, mode, direction, local, hostfile, mib in cases:
                for who in ("ours", "s3270"):
                    if who == "ours":
                        elapsed, cpu, done = run_ours(o.drive, tmp, mode, direction, local, hostfile)
                    else:
                        elapsed, cpu, done = run_s3270(tmp, mode, direction, local, hostfile)
                    ok = done.startswith("DONE") and done.split()[-1] == want[hostfile]
                    if direction == "receive":
                        with open(local, "rb") as f:
                            ok = ok and hashlib.md5(f.read()).hexdigest() == want[hostfile]
                        os.unlink(local)
                    if not ok or elapsed is None:
                        print("FAILED %s %s: %s" % (name, who, done))
                        failures += 1
                        continue
                    t = times.setdefault((name, who), {"wall": [], "cpu": [], "user": []})
                    t["wall"].append(elapsed)
                    if cpu is not None:
                        t["cpu"].append(cpu[0])
                        t["user"].append(cpu[1])
        print("%-13s %6s %8s %8s %6s  %s" % ("", "MiB", "ours s", "s3270 s", "ratio",
                                             "CPU ms/MiB ours (user) / s3270 (user)"))
        for name, _, _, _, _, mib in cases:
            a, b = times.get((name, "ours")), times.get((name, "s3270"))
            if not a or not b:
                continue
            wa, wb = statistics.median(a["wall"]), statistics.median(b["wall"])

            def per_mib(t, key):
                return statistics.median(t[key]) * 1000 / mib

            print("%-13s %6.2f %8.3f %8.3f %6.2f  %.1f (%.1f) / %.1f (%.1f)" % (
                name, mib, wa, wb, wa / wb, per_mib(a, "cpu"), per_mib(a, "user"),
                per_mib(b, "cpu"), per_mib(b, "user")))
        return 1 if failures else 0
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
