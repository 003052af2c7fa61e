#!/usr/bin/env python3
"""Polling load of the printer page.

usage: printer_poll.py ZEBSRV [--pages N] [--seconds S] [--period P] [--samples N] [--static]
(run from anywhere)

zebsrv with one printer connection to a TN3270E printer host (in this
process), in one browser session. N printer pages (default 100) each poll
getprinterid.cgi?time=<ms>&Since=<count> every P seconds (default 2, as
scripts/autoload_printer.js does), each on a keep-alive connection of its
own, started at random offsets within the first period. zebsrv's CPU time
(utime + stime of /proc/<pid>/stat, in clock ticks: give S 40 or more for a
figure to a few per cent) over S measured seconds (default 20) is given as a
share of one core and per answer. Then one connection asks the same poll
--samples times in a row (default 2000): the median, p90 and p99 of one
poll's round trip.

--static polls zebsrv's static picture instead, and --nginx the same
picture served by nginx (Debian nginx-light, one worker, an access log line
per request, written at once; zebsrv writes the same lines in batches, at
most a second late): the floor that the same load costs any server on this
machine.
"""
import argparse
import asyncio
import os
import random
import socket
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "webapp"))
os.environ.setdefault("ZEB_WORK_DIR", tempfile.gettempdir())

import test_printer as fixture  # noqa: E402


class NoCups:
    """No print server: the page and its polls need none."""

    def env(self):
        return {"CUPS_SERVER": "/nonexistent/cups.sock"}


CPU_PIDS = None  # the processes measured instead of zebsrv's (nginx)


def cpu_seconds(pid):
    total = 0
    for p in CPU_PIDS or [pid]:
        with open(f"/proc/{p}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        total += int(fields[11]) + int(fields[12])
    return total / os.sysconf("SC_CLK_TCK")


async def open_conn(host, port):
    return await asyncio.open_connection(host, port)


STATIC = False


async def poll_once(reader, writer, host_header, cookie, since):
    path = f"/getprinterid.cgi?time={int(time.time() * 1000)}&Since={since}"
    if STATIC:
        path = f"/images/sid1.gif?time={int(time.time() * 1000)}"
    writer.write(f"GET {path} HTTP/1.1\r\nHost: {host_header}\r\nCookie: {cookie}\r\n"
                 "Sec-Fetch-Site: same-origin\r\n\r\n".encode())
    await writer.drain()
    head = await reader.readuntil(b"\r\n\r\n")
    status = int(head.split(b" ", 2)[1])
    length = 0
    for line in head.split(b"\r\n"):
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":", 1)[1])
    body = await reader.readexactly(length)
    return status, body


async def page(host, port, host_header, cookie, since, period, until, counts):
    reader, writer = await open_conn(host, port)
    await asyncio.sleep(random.uniform(0, period))
    while time.monotonic() < until:
        status, body = await poll_once(reader, writer, host_header, cookie, since)
        counts[status] = counts.get(status, 0) + 1
        await asyncio.sleep(period)
    writer.close()


async def run(app, args):
    base = app.base
    hostport = base.split("//", 1)[1]
    host, port = hostport.rsplit(":", 1)
    cookie = "; ".join(f"{k}={v}" for k, v in app.cookies.items())
    since = app.count(app.page())
    pid = app.server.proc.pid
    # Load.
    counts = {}
    until = time.monotonic() + args.period + args.seconds
    tasks = [asyncio.create_task(page(host, int(port), hostport, cookie, since, args.period, until, counts))
             for _ in range(args.pages)]
    await asyncio.sleep(args.period)  # every page has started
    c0, t0 = cpu_seconds(pid), time.monotonic()
    await asyncio.gather(*tasks)
    c1, t1 = cpu_seconds(pid), time.monotonic()
    share = (c1 - c0) / (t1 - t0)
    answers = sum(counts.values())
    print(f"{args.pages} pages polling every {args.period:g} s for {t1 - t0:.1f} s: "
          f"{'nginx' if CPU_PIDS else 'zebsrv'} CPU {c1 - c0:.3f} s = {share * 100:.2f} % of one core "
          f"= {(c1 - c0) / max(answers, 1) * 1e6:.0f} us an answer; answers {counts}")
    # One poll's round trip.
    reader, writer = await open_conn(host, int(port))
    times = []
    for _ in range(args.samples):
        t = time.perf_counter()
        status, body = await poll_once(reader, writer, hostport, cookie, since)
        times.append((time.perf_counter() - t) * 1000)
        assert status == 200 and body[:6] == b"GIF89a", status
    writer.close()
    times.sort()
    q = lambda p: times[min(len(times) - 1, int(p * len(times)))]
    print(f"one poll over {args.samples} in a row: median {statistics.median(times):.3f} ms, "
          f"p90 {q(0.9):.3f} ms, p99 {q(0.99):.3f} ms")
    return share, statistics.median(times)


def nginx_run(args):
    """The same polling load on nginx serving sid1.gif."""
    import shutil
    import subprocess
    work = tempfile.mkdtemp(prefix="poll-nginx-")
    try:
        os.makedirs(os.path.join(work, "web", "images"))
        shutil.copy(os.path.join(HERE, "..", "web", "images", "sid1.gif"),
                    os.path.join(work, "web", "images", "sid1.gif"))
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        conf = os.path.join(work, "nginx.conf")
        with open(conf, "w") as f:
            f.write(f"""worker_processes 1;
daemon off;
pid {work}/nginx.pid;
error_log {work}/error.log;
events {{ worker_connections 1024; }}
http {{
  access_log {work}/access.log;
  client_body_temp_path {work}; proxy_temp_path {work}; fastcgi_temp_path {work};
  uwsgi_temp_path {work}; scgi_temp_path {work};
  types {{ image/gif gif; }}
  keepalive_requests 1000000; keepalive_timeout 300s;
  server {{ listen 127.0.0.1:{port}; root {work}/web; }}
}}
""")
        proc = subprocess.Popen(["nginx", "-c", conf])
        try:
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                try:
                    socket.create_connection(("127.0.0.1", port), timeout=1).close()
                    break
                except OSError:
                    time.sleep(0.05)
            workers = [int(p) for p in subprocess.run(["pgrep", "-P", str(proc.pid)],
                                                       capture_output=True, text=True).stdout.split()]

            class Server:
                pass

            class App:
                base = f"http://127.0.0.1:{port}"
                cookies = {}
                server = Server()

                def count(self, _):
                    return 0

                def page(self):
                    return ""

            app = App()
            app.server.proc = proc
            global CPU_PIDS
            CPU_PIDS = [proc.pid] + workers
            asyncio.run(run(app, args))
        finally:
            proc.terminate()
            proc.wait(10)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("zebsrv")
    ap.add_argument("--pages", type=int, default=100)
    ap.add_argument("--seconds", type=float, default=20)
    ap.add_argument("--period", type=float, default=2.0)
    ap.add_argument("--samples", type=int, default=2000)
    ap.add_argument("--static", action="store_true",
                    help="poll the static picture images/sid1.gif instead, for scale")
    ap.add_argument("--nginx", action="store_true",
                    help="poll the same picture served by nginx, for the peer's figure")
    args = ap.parse_args()
    global STATIC
    STATIC = args.static or args.nginx
    if args.nginx:
        nginx_run(args)
        return
    os.environ["ZEBSRV"] = args.zebsrv
    host = fixture.PrinterHost()
    app = fixture.PrinterApp(NoCups(), host.port)
    try:
        app.get("/")
        app.open_printer(fixture.P3270_ID)
        app.wait_page(lambda p: ">connected<" in p)
        asyncio.run(run(app, args))
    finally:
        app.close()
        host.close()


if __name__ == "__main__":
    main()
