#!/usr/bin/env python3
"""Polling load of the HTML emulation.

usage: webapp_poll.py ZEBSRV [--seconds S] [--pages N] [--threads N] [--rounds N]
                      [--schedules page,fixed] [--skip-wrk] [--skip-pages] [--serve SECONDS]
(run from the repository root)

1. wrk -t2 -c32 -d10s with the session cookie on /getscreenid.cgi?CnxId=1 (a
   real open HTML connection to a scripted host) and on /images/sid3.gif,
   against Debian nginx serving the same GIF from the same tmpfs. zebsrv and
   nginx both run two worker threads and write an access log line per request.
   The three runs take turns for --rounds rounds; the medians are shown.
2. N open HTML connections (default 100, in one browser session) whose pages
   poll at their fastest rate, which is right after a page has loaded: the
   page asks getscreenid.cgi on every second pass of a 500 ms period that
   grows by 10 ms a pass (scripts/autoload.js, about once a second), and the
   status frame asks GetStatusId on every second pass of a 100 ms period that
   grows by 500 ms a pass (scripts/autoload_status.js: at 0.7, 2.4, 5.1 and
   9.8 s). The pages load within one second and follow those timers; a second
   run sends both requests at their shortest intervals (1 s, 0.7 s) without
   backing off, as an upper bound. Each page polls on keep-alive connections
   of its own; zebsrv's CPU time comes from /proc/<pid>/stat over the
   measured seconds. For scale, the same requests then ask zebsrv for two
   static GIFs, and (unless --skip-wrk) nginx, whose master and workers are
   measured alike.
"""
import argparse
import asyncio
import os
import random
import re
import shutil
import socket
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

from webapp_fixture import App, SIM_ID, addr, ebcdic  # noqa: E402

SCREEN_PERIOD = 1.0
STATUS_PERIOD = 0.7

# A host for many clients at once: each connection gets the first screen and
# then stays open until the client leaves.
HOST = r"""
import socket, sys, threading
sys.path.insert(0, sys.argv[1])
import zebhost
script = ["mode tn3270", "send " + sys.argv[2], "quiet 3600"]
sock = zebhost.listen(0)
print(sock.getsockname()[1], flush=True)
def serve(conn):
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    try:
        zebhost.run_script(script, zebhost.Peer(conn), timeout=10)
    except Exception as e:
        print("host:", e, file=sys.stderr, flush=True)
    finally:
        conn.close()
while True:
    conn, _ = sock.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
"""


def screen():
    return ("F5C3" + "11" + addr(0) + "1D60" + ebcdic("POLLED SCREEN") +
            "11" + addr(166) + "1D40" + "13" + "11" + addr(175) + "1D60")


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def cpu_seconds(pids):
    total = 0
    for pid in pids:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        total += int(fields[11]) + int(fields[12])
    return total / os.sysconf("SC_CLK_TCK")


def switches(pids):
    """Context switches of all threads of the processes so far."""
    total = 0
    for pid in pids:
        for task in os.listdir("/proc/%d/task" % pid):
            try:
                with open("/proc/%d/task/%s/status" % (pid, task)) as f:
                    for line in f:
                        if "ctxt_switches:" in line:
                            total += int(line.split()[1])
            except FileNotFoundError:
                pass
    return total


def family(pid):
    """A process and its children (nginx's master and workers)."""
    with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
        return [pid] + [int(c) for c in f.read().split()]


def wrk(url, cookie=None):
    """requests/s, p99 in ms, and the count of non-2xx/3xx answers."""
    cmd = ["wrk", "-t2", "-c32", "-d10s", "--latency"]
    if cookie:
        cmd += ["-H", "Cookie: " + cookie]
    out = subprocess.run(cmd + [url], capture_output=True, text=True, check=True).stdout
    rps = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    value, unit = re.search(r"^\s+99%\s+([\d.]+)(us|ms|s)\s*$", out, re.M).groups()
    p99 = float(value) * {"us": 0.001, "ms": 1.0, "s": 1000.0}[unit]
    bad = re.search(r"Non-2xx or 3xx responses:\s+(\d+)", out)
    errors = re.search(r"Socket errors:.*", out)
    return rps, p99, int(bad.group(1)) if bad else 0, errors.group(0) if errors else ""


class Nginx:
    """Debian nginx with two workers serving DIR on a loopback port."""

    def __init__(self, web):
        self.dir = tempfile.mkdtemp(prefix="zebnginx-", dir="/dev/shm")
        self.port = free_port()
        conf = os.path.join(self.dir, "nginx.conf")
        d = self.dir
        with open(conf, "w") as f:
            f.write(f"""worker_processes 2;
daemon off;
pid {d}/nginx.pid;
error_log {d}/error.log;
events {{ worker_connections 1024; }}
http {{
  access_log {d}/access.log;
  sendfile on;
  client_body_temp_path {d};
  proxy_temp_path {d};
  fastcgi_temp_path {d};
  uwsgi_temp_path {d};
  scgi_temp_path {d};
  types {{ image/gif gif; }}
  server {{ listen 127.0.0.1:{self.port}; root {web}; }}
}}
""")
        self.proc = subprocess.Popen(["nginx", "-c", conf])
        for _ in range(50):
            try:
                socket.create_connection(("127.0.0.1", self.port), 0.1).close()
                break
            except OSError:
                time.sleep(0.1)

    def close(self):
        self.proc.terminate()
        self.proc.wait(10)
        shutil.rmtree(self.dir, ignore_errors=True)


class Host:
    def __init__(self):
        self.proc = subprocess.Popen([sys.executable, "-u", "-c", HOST,
                                      os.path.join(ROOT, "tests", "hosts"), screen()],
                                     stdout=subprocess.PIPE, text=True)
        self.port = int(self.proc.stdout.readline())

    def close(self):
        self.proc.kill()
        self.proc.wait()


def open_connections(app, count):
    for i in range(count):
        status, _, _ = app.post("/startcnxs", {"CnxId": SIM_ID, "Op": "New", "ConType": "Screen"})
        assert status in (200, 303), status
        status, _, page = app.get("/emulator.cgi?CnxId=%d" % (i + 1))
        if status != 200 or b"POLLED SCREEN" not in page:
            raise SystemExit("connection %d did not open: %d %r" % (i + 1, status, page[:300]))


def run_wrk(app, web, rounds):
    """Rounds of nginx, getscreenid and the static GIF in turn; the median of
    the rounds' requests/s and p99 for each."""
    cookie = app.cookie()
    targets = [("nginx /images/sid3.gif", None, None),
               ("/getscreenid.cgi?CnxId=1", app.base + "/getscreenid.cgi?CnxId=1", cookie),
               ("/images/sid3.gif", app.base + "/images/sid3.gif", cookie)]
    got = {name: [] for name, _, _ in targets}
    nginx = Nginx(web)
    targets[0] = (targets[0][0], "http://127.0.0.1:%d/images/sid3.gif" % nginx.port, None)
    try:
        for _ in range(rounds):
            for name, url, c in targets:
                rps, p99, bad, err = wrk(url, c)
                if bad or err:
                    raise SystemExit("wrk %s: %d answers were not 2xx/3xx %s" % (name, bad, err))
                got[name].append((rps, p99))
    finally:
        nginx.close()
    print("wrk -t2 -c32 -d10s, median of %d rounds (each round's figures in brackets)" % rounds)
    n_rps = statistics.median(r for r, _ in got[targets[0][0]])
    for name, _, _ in targets:
        rps = statistics.median(r for r, _ in got[name])
        p99 = statistics.median(p for _, p in got[name])
        each = " ".join("%.0f/%.1f" % v for v in got[name])
        print("  %-26s %8.0f req/s  p99 %6.2f ms  %4.0f%% of nginx  [%s]" %
              (name, rps, p99, 100 * rps / n_rps, each))


def page_screen_times():
    """Send times (s after the page loaded) of scripts/autoload.js: a pass
    every `period` ms, a request every second pass, the period growing."""
    t, period, n = 0, 500, 0
    while True:
        t += period
        if n % 2 == 1:
            yield t / 1000
        n += 1
        period = period + 10 if period < 5000 else 10000


def page_status_times():
    """Send times of scripts/autoload_status.js: the first answer differs
    from the unknown last status, so the period falls back to 100 ms once."""
    t, period, n, first = 100, 100, 0, True
    while True:
        if n % 2 == 1:
            yield t / 1000
            sent = True
        else:
            sent = False
        n += 1
        period = period + 500 if period < 50000 else 100000
        t += period
        if sent and first:  # the answer arrives before the next pass
            period, first = 100, False


def fixed_times(period):
    t = 0.0
    while True:
        t += period
        yield t


async def poller(port, cookie, path, times, start, stop, counts):
    reader, writer = await asyncio.open_connection("127.0.0.1", port)
    for offset in times:
        at = start + offset
        if at >= stop:
            break
        await asyncio.sleep(max(0.0, at - time.monotonic()))
        target = "%s&time=%d" % (path, int(time.time() * 1000))
        writer.write(("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nCookie: %s\r\n"
                      "Accept: image/*\r\n\r\n" % (target, port, cookie)).encode())
        head = await reader.readuntil(b"\r\n\r\n")
        status = int(head.split(b" ", 2)[1])
        length = int(re.search(rb"(?i)content-length:\s*(\d+)", head).group(1))
        await reader.readexactly(length)
        counts[status] = counts.get(status, 0) + 1
    writer.close()


async def poll_pages(port, cookie, pages, seconds, pids, paths, schedule):
    """Each page loads at a random moment of the first second and then polls
    on `schedule`; the CPU of `pids` is measured from 1.5 s on."""
    counts = {}
    now = time.monotonic() + 0.5
    stop = now + seconds + 2
    tasks = []
    for i in range(pages):
        cnx = i + 1
        loaded = now + random.uniform(0, 1)
        if schedule == "page":
            screen, status = page_screen_times(), page_status_times()
        else:
            screen, status = fixed_times(SCREEN_PERIOD), fixed_times(STATUS_PERIOD)
        tasks.append(poller(port, cookie, paths[0] % cnx, screen, loaded, stop, counts))
        tasks.append(poller(port, cookie, paths[1] % cnx, status, loaded, stop, counts))

    async def measure():
        await asyncio.sleep(max(0.0, now + 1.5 - time.monotonic()))
        c0, t0, n0 = cpu_seconds(pids), time.monotonic(), sum(counts.values())
        s0 = switches(pids)
        await asyncio.sleep(seconds)
        c1, t1, n1 = cpu_seconds(pids), time.monotonic(), sum(counts.values())
        s1 = switches(pids)
        return (c1 - c0) / (t1 - t0), (n1 - n0) / (t1 - t0), (s1 - s0) / max(1, n1 - n0)

    results = await asyncio.gather(measure(), *tasks)
    return results[0], counts


DYNAMIC = ("/getscreenid.cgi?CnxId=%d", "/getstatusid?CnxId=%d")
STATIC = ("/images/sid3.gif?CnxId=%d", "/images/sid4.gif?CnxId=%d")
SCHEDULES = (("page", "the pages' own timers, first 10 s after loading"),
             ("fixed", "every 1 s and 0.7 s without backing off"))


def run_pages(app, pages, seconds, web, nginx_too, schedules):
    pid = app.server.proc.pid
    c0, t0 = cpu_seconds([pid]), time.monotonic()
    time.sleep(min(seconds, 5))
    idle = (cpu_seconds([pid]) - c0) / (time.monotonic() - t0)
    print("%d connections open, no polls: zebsrv CPU %.2f%% of one core" % (pages, 100 * idle))
    nginx = Nginx(web) if nginx_too else None
    try:
        for schedule, about in SCHEDULES:
            if schedule not in schedules:
                continue
            print("polls on %s:" % about)
            runs = [("zebsrv, the pages' polls", app.server.port, app.cookie(), [pid], DYNAMIC),
                    ("zebsrv, the same for static GIFs", app.server.port, app.cookie(), [pid],
                     STATIC)]
            if nginx:
                runs.append(("nginx, the same static GIFs", nginx.port, "x=y",
                             family(nginx.proc.pid), STATIC))
            for name, port, cookie, pids, paths in runs:
                (share, rate, per), counts = asyncio.run(poll_pages(port, cookie, pages, seconds,
                                                                    pids, paths, schedule))
                print("  %-34s %5.0f requests/s  CPU %5.2f%% of one core  %4.1f context "
                      "switches a request" % (name, rate, 100 * share, per))
                if set(counts) != {200}:
                    raise SystemExit("%s: some polls were not answered 200: %s" % (name, counts))
    finally:
        if nginx:
            nginx.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("zebsrv")
    ap.add_argument("--pages", type=int, default=100)
    ap.add_argument("--seconds", type=float, default=10)
    ap.add_argument("--threads", type=int, default=0,
                    help="zebsrv.ini Threads for the polling pages (default: one per core)")
    ap.add_argument("--schedules", default="page,fixed",
                    help="poll schedules of the pages: page, fixed or both (default)")
    ap.add_argument("--rounds", type=int, default=3, help="wrk rounds (default 3)")
    ap.add_argument("--skip-wrk", action="store_true")
    ap.add_argument("--skip-pages", action="store_true")
    ap.add_argument("--serve", type=float, metavar="SECONDS",
                    help="only open one connection, print the URL, cookie and pid of zebsrv "
                         "and keep it up for SECONDS (for profiling by hand)")
    args = ap.parse_args()
    if not args.skip_wrk:
        for tool in ("wrk", "nginx"):
            if not shutil.which(tool):
                raise SystemExit("webapp_poll: %s is missing" % tool)
    print("load average before: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
    os.environ["ZEBSRV"] = args.zebsrv
    web = tempfile.mkdtemp(prefix="zebweb-", dir="/dev/shm")
    shutil.copytree(os.path.join(ROOT, "web"), web, dirs_exist_ok=True)
    host = Host()
    app = None
    try:
        if args.serve:
            app = App(host.port, ini_extra="HtmlEmuWaitTimeoutMs=2000\nThreads=2\n")
            open_connections(app, 1)
            print("base %s\ncookie %s\npid %d" % (app.base, app.cookie(), app.server.proc.pid),
                  flush=True)
            time.sleep(args.serve)
            return
        if not args.skip_wrk:
            app = App(host.port, ini_extra="HtmlEmuWaitTimeoutMs=2000\nThreads=2\n")
            open_connections(app, 1)
            run_wrk(app, web, args.rounds)
            app.close()
            app = None
        if not args.skip_pages:
            threads = "Threads=%d\n" % args.threads if args.threads else ""
            app = App(host.port, ini_extra="HtmlEmuWaitTimeoutMs=2000\n" + threads)
            open_connections(app, args.pages)
            run_pages(app, args.pages, args.seconds, web, not args.skip_wrk,
                      args.schedules.split(","))
    finally:
        if app:
            app.close()
        host.close()
        shutil.rmtree(web, ignore_errors=True)


if __name__ == "__main__":
    main()
