#!/usr/bin/env python3
"""HTML round trip: POST emulator.cgi (ENTER with one changed field) to a
scripted host that answers at once, N times on one keep-alive connection;
and s3270's Enter + Wait(Output) against the same host and script.

usage: webapp_roundtrip.py ZEBSRV [N]   (run from the repository root)
Prints median and p99 in milliseconds for both and the ratio of medians.
"""
import http.client
import os
import statistics
import subprocess
import sys
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "webapp"))
os.environ.setdefault("ZEB_WORK_DIR", "/tmp")

from webapp_fixture import App, ScriptedHost, SIM_ID, addr, ebcdic, form_fields  # noqa: E402


def screen(n):
    return ("F5C3" + "11" + addr(0) + "1D60" + ebcdic("SCREEN %06d" % n) +
            "11" + addr(166) + "1D40" + "13" + "11" + addr(175) + "1D60")


def script(n, typed):
    lines = ["mode tn3270", "send " + screen(0)]
    for i in range(n):
        lines.append("expect 7DC2E7" + (" 11C2E7" + ebcdic(typed) if typed else ""))
        lines.append("send " + screen(i + 1))
    return "\n".join(lines) + "\nquiet 5\n"


def pct(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * p))]


def ours(zebsrv, n):
    os.environ["ZEBSRV"] = zebsrv
    host = ScriptedHost(script(n, "X"))
    app = App(host.port)
    try:
        app.post("/startcnxs", {"CNXID": SIM_ID, "Op": "New", "ConType": "Screen"})
        fields = form_fields(app.get("/emulator.cgi?CnxId=1")[2])
        conn = http.client.HTTPConnection("127.0.0.1", app.server.port)
        headers = {"Cookie": app.cookie(), "Origin": app.base,
                   "Content-Type": "application/x-www-form-urlencoded"}
        sid = int(fields["hSID"])
        times = []
        for _ in range(n):
            body = urllib.parse.urlencode({"hCNXID": "1", "hSID": str(sid), "hAID": "ENTER",
                                           "hR3C8": "X"})
            t = time.perf_counter()
            conn.request("POST", "/emulator.cgi", body, headers)
            page = conn.getresponse().read()
            times.append((time.perf_counter() - t) * 1000)
            sid = int(form_fields(page)["hSID"])
        return times
    finally:
        app.close()


def peer(n):
    host = ScriptedHost(script(n, ""))
    proc = subprocess.Popen(["s3270"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def run(cmd):
        proc.stdin.write(cmd + "\n")
        proc.stdin.flush()
        while True:
            line = proc.stdout.readline()
            if line.strip() in ("ok", "error") or not line:
                return

    run("Connect(N:127.0.0.1:%d)" % host.port)
    run("Wait(10,Unlock)")
    times = []
    for _ in range(n):
        t = time.perf_counter()
        run("Enter()")
        run("Wait(10,Output)")
        times.append((time.perf_counter() - t) * 1000)
    run("Quit()")
    proc.wait(5)
    return times


def main():
    zebsrv = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    a = ours(zebsrv, n)
    b = peer(n)
    print("zebsrv HTML POST: median %.3f ms, p99 %.3f ms" % (statistics.median(a), pct(a, 0.99)))
    print("s3270 Enter+Wait: median %.3f ms, p99 %.3f ms" % (statistics.median(b), pct(b, 0.99)))
    print("ratio of medians: %.2f" % (statistics.median(a) / statistics.median(b)))


if __name__ == "__main__":
    main()
