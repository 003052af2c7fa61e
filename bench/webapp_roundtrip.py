#!/usr/bin/env python3
"""HTML round trip: POST emulator.cgi (ENTER with one changed field) to a
scripted host that answers at once, N times on one keep-alive connection;
and s3270's Enter + Wait(Output) against the same host and script.

usage: webapp_roundtrip.py ZEBSRV [N]   (run from the repository root)

The scripted host runs in a process of its own (tests/hosts/zebhost.py), so
the measuring client and the host never share an interpreter lock. One s3270
process is driven through its standard input for all iterations; its Enter()
returns only once the host's answer has unlocked the keyboard, so Enter() +
Wait(Output) spans the whole host round trip: a short first run against a
host that waits 10 ms before each answer checks this. Both runs check the
last screen number at the end.
A GET of a small static file on the same keep-alive connection shows the
floor of the HTTP client and server alone.
Prints median, p90, p99 and max in milliseconds and the ratio of medians.
"""
import http.client
import os
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "webapp"))
os.environ.setdefault("ZEB_WORK_DIR", tempfile.gettempdir())

from webapp_fixture import App, SIM_ID, addr, ebcdic, form_fields  # noqa: E402

ZEBHOST = os.path.join(ROOT, "tests", "hosts", "zebhost.py")
WARMUP = 10


def screen(n):
    return ("F5C3" + "11" + addr(0) + "1D60" + ebcdic("SCREEN %06d" % n) +
            "11" + addr(166) + "1D40" + "13" + "11" + addr(175) + "1D60")


def script(n, typed, delay=0.0):
    lines = ["mode tn3270", "send " + screen(0)]
    for i in range(n):
        lines.append("expect 7DC2E7" + (" 11C2E7" + ebcdic(typed) if typed else ""))
        if delay:
            lines.append("sleep %g" % delay)
        lines.append("send " + screen(i + 1))
    return "\n".join(lines) + "\nquiet 5\n"


class HostProcess:
    """zebhost.py playing one script to one client, in its own process."""

    def __init__(self, text):
        with tempfile.TemporaryDirectory(prefix="zebrt-") as folder:
            path = os.path.join(folder, "host.script")
            with open(path, "w") as f:
                f.write(text)
            self.proc = subprocess.Popen([sys.executable, "-u", ZEBHOST, "script", path,
                                          "--linger", "5", "--timeout", "10"],
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                         text=True)
            # The host has read its script once it tells its port.
            self.port = int(self.proc.stdout.readline())

    def finish(self):
        """Ends the host; returns its complaints (empty when the script ran through)."""
        try:
            _, err = self.proc.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            _, err = self.proc.communicate()
        return err.strip() if self.proc.returncode else ""

    def kill(self):
        self.proc.kill()
        self.proc.communicate()


def pct(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * p))]


def ours(zebsrv, n):
    os.environ["ZEBSRV"] = zebsrv
    host = HostProcess(script(n + WARMUP, "X"))
    try:
        app = App(host.port)
    except BaseException:
        host.kill()
        raise
    try:
        app.post("/startcnxs", {"CNXID": SIM_ID, "Op": "New", "ConType": "Screen"})
        fields = form_fields(app.get("/emulator.cgi?CnxId=1")[2])
        conn = http.client.HTTPConnection("127.0.0.1", app.server.port)
        headers = {"Cookie": app.cookie(), "Origin": app.base,
                   "Content-Type": "application/x-www-form-urlencoded"}
        sid = int(fields["hSID"])
        times, floor = [], []
        page = b""
        for i in range(n + WARMUP):
            body = urllib.parse.urlencode({"hCNXID": "1", "hSID": str(sid), "hAID": "ENTER",
                                           "hR3C8": "X"})
            t = time.perf_counter()
            conn.request("POST", "/emulator.cgi", body, headers)
            page = conn.getresponse().read()
            if i >= WARMUP:
                times.append((time.perf_counter() - t) * 1000)
            sid = int(form_fields(page)["hSID"])
            t = time.perf_counter()
            conn.request("GET", "/images/sid3.gif", headers={"Cookie": app.cookie()})
            conn.getresponse().read()
            floor.append((time.perf_counter() - t) * 1000)
        want = "SCREEN %06d" % (n + WARMUP)
        if want.encode() not in page:
            raise SystemExit("zebsrv: the last page does not show %r" % want)
        conn.close()
    except BaseException:
        host.kill()
        raise
    finally:
        app.close()
    err = host.finish()
    if err:
        raise SystemExit("scripted host (zebsrv run): " + err)
    return times, floor


def peer(n, delay=0.0):
    host = HostProcess(script(n + WARMUP, "", delay))
    proc = subprocess.Popen(["s3270"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def run(cmd):
        proc.stdin.write(cmd + "\n")
        proc.stdin.flush()
        out = []
        while True:
            line = proc.stdout.readline()
            if line.strip() == "ok" or not line:
                return out
            if line.strip() == "error":
                raise SystemExit("s3270: %s failed: %s" % (cmd, out))
            out.append(line)

    try:
        run("Connect(N:127.0.0.1:%d)" % host.port)
        run("Wait(10,Unlock)")
        times = []
        for i in range(n + WARMUP):
            t = time.perf_counter()
            run("Enter()")
            run("Wait(10,Output)")
            if i >= WARMUP:
                times.append((time.perf_counter() - t) * 1000)
        last = "".join(run("Ascii(0,1,13)"))
        if "SCREEN %06d" % (n + WARMUP) not in last:
            raise SystemExit("s3270: the last screen shows %r" % last)
        run("Disconnect()")
        run("Quit()")
        proc.wait(5)
    except BaseException:
        proc.kill()
        proc.wait()
        host.kill()
        raise
    err = host.finish()
    if err:
        raise SystemExit("scripted host (s3270 run): " + err)
    return times


def line(name, v):
    print("%-22s median %7.3f ms  p90 %7.3f ms  p99 %7.3f ms  max %7.3f ms" %
          (name, statistics.median(v), pct(v, 0.90), pct(v, 0.99), max(v)))


def main():
    print("load average before: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
    zebsrv = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    slow = statistics.median(peer(10, 0.010))
    if slow < 10:
        raise SystemExit("s3270 answered in %.3f ms from a host that waits 10 ms" % slow)
    a, floor = ours(zebsrv, n)
    b = peer(n)
    line("zebsrv HTML POST", a)
    line("s3270 Enter+Wait", b)
    line("zebsrv GET sid3.gif", floor)
    print("ratio of medians: %.2f" % (statistics.median(a) / statistics.median(b)))


if __name__ == "__main__":
    main()
