#!/usr/bin/env python3
"""Connect to first screen against Hercules on loopback: zebscreen (until its
first ceScreenChanged event) and s3270 (until its Connect() returns, which
waits for the host's first write), started alternately, median of N runs
each, both measured from process start.

Usage: hercules_first_screen.py ZEBSCREEN [RUNS]
"""

import os
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CONF = os.path.join(HERE, "..", "tests", "hosts", "hercules.cnf")
PORT = 13270


def zebscreen_once(zebscreen):
    start = time.monotonic()
    p = subprocess.Popen([zebscreen, "--events", "--timeout", "5", "127.0.0.1;PORT=%d;TRM=IBM-3278-2-E" % PORT],
                         stdout=subprocess.PIPE, text=True)
    took = None
    for line in p.stdout:
        if line.startswith("event 4 ") and took is None:
            took = time.monotonic() - start
    p.wait()
    return took


def s3270_once():
    start = time.monotonic()
    p = subprocess.Popen(["s3270", "-model", "3278-2"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    p.stdin.write("Connect(127.0.0.1:%d)\n" % PORT)
    p.stdin.flush()
    oks = 0
    took = None
    for line in p.stdout:
        if line.strip() in ("ok", "error"):
            oks += 1
            if oks == 1:
                took = time.monotonic() - start
                break
    p.stdin.write("Quit()\n")
    p.stdin.close()
    p.wait()
    return took


def main():
    zebscreen = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    d = tempfile.mkdtemp()
    herc = subprocess.Popen(["hercules", "-d", "-f", CONF], cwd=d, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", PORT), 1).close()
                break
            except OSError:
                time.sleep(0.2)
        time.sleep(1)
        z, s = [], []
        for _ in range(runs):
            z.append(zebscreen_once(zebscreen))
            time.sleep(0.2)
            s.append(s3270_once())
            time.sleep(0.2)
        zm, sm = statistics.median(z), statistics.median(s)
        print("zebscreen connect to first screen: median %.1f ms" % (zm * 1000))
        print("s3270 connect to first screen:     median %.1f ms" % (sm * 1000))
        print("ratio: %.2f" % (zm / sm))
    finally:
        herc.terminate()
        herc.wait(10)
    return 0


if __name__ == "__main__":
    sys.exit(main())
