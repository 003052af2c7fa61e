#!/usr/bin/env python3
"""Many HTML-emulation sessions against one zebsrv, beside s3270 on the same host.

usage: scale.py ZEBSRV [--scenario a,b,c,d,e,f] [--smoke] [--sessions N] [--seconds S]
                [--per-browser K] [--server-threads T] [--mixed-connections]
                [--bench-dir DIR]
                (run from anywhere)

The host is bench_scale_host (a TN3270 host in C++ that answers every Enter
at once with the next numbered screen), the load comes from
bench_scale_client (an epoll HTTP client that posts the emulator page's whole
form, as a browser does, and times each answer); both are built beside this
script (build/bench, or --bench-dir). zebsrv gets a private set of XDG
folders and a connections document whose profiles point at the host (plain
TN3270, or TN3270E where scenario e says so, the model each scenario
names). The HTML sessions are opened as a browser does (startcnxs Op=New,
then the emulator page), K to a browser session (16 by default, so 1,000
sessions fit in the 64 browser sessions zebsrv allows by default); when the
binary knows the settings MaxConnections and MaxSessions ([Server] of
zebsrv.ini), they are written there with room for the run, otherwise the
run says so and goes on with the built-in limits.

Scenarios (each prints its figures, the peer's from the same run, and the
ratios):
  a  1 session, Enter to screen: p50/p99 of zebsrv's POST against s3270's
     Enter()+Wait(Output) on the same host (one s3270 process).
  b  N sessions (1,000), each with its own keep-alive HTTP connection, one
     Enter a second each on a fixed schedule: p99 (from when each post was
     due), and every post that was not answered with a new screen.
  c  N sessions in a closed loop over N/5 connections (200): p99 and answers
     a second. Each connection serves sessions of one browser session, as a
     browser's connections do (--mixed-connections: connection j serves
     sessions j, j+200, ... of different browser sessions, a server's worst
     case).
  d  27x132 with 400 fields (200 inputs posted back): zebsrv's CPU per
     request (utime+stime from /proc over the run) against s3270's, which
     types one character and presses Enter on the same screen.
  e  resident memory per idle connected session over N sessions (VmRSS
     after against before, divided): plain TN3270 on the logon-like screen
     at 24x80 (15 fields) and at 43x80 (24 fields), and TN3270E
     (IBM-3278-2-E) on an application screen of 60 fields, each started
     with its colour by a Start Field Extended.
  f  zebsrv started under `prlimit --nofile=1024` (both limits), opening
     1,200 sessions: how many are refused, what each refused one shows, how
     many lines zebsrv wrote to its logs meanwhile, and whether the start
     page still lists the same connections.
--smoke runs every scenario tiny (a few seconds in all): it checks that the
benchmark runs, not the figures.
"""
import argparse
import http.client
import json
import math
import os
import re
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "webapp"))
os.environ.setdefault("ZEB_WORK_DIR", tempfile.gettempdir())

from webapp_fixture import App, SIM_ID, SIME_ID, form_fields  # noqa: E402

BROWSER_LIMIT = 63  # browser sessions a run opens at most when the binary has no MaxSessions


def log(text):
    print(text, flush=True)


def knows_settings(zebsrv):
    """Whether the binary reads MaxConnections and MaxSessions (their names are in it)."""
    with open(zebsrv, "rb") as f:
        data = f.read()
    return b"MaxConnections" in data and b"MaxSessions" in data


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def open_files(pid):
    try:
        return len(os.listdir("/proc/%d/fd" % pid))
    except OSError:
        return -1


class Host:
    """bench_scale_host in its own process."""

    def __init__(self, bench_dir, screen="small", tn3270e=False):
        self.proc = subprocess.Popen([os.path.join(bench_dir, "bench_scale_host"), "--screen", screen]
                                     + (["--tn3270e"] if tn3270e else []),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
        self.port = int(self.proc.stdout.readline())

    def close(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        err = self.proc.stderr.read()
        self.proc.stdout.close()
        self.proc.stderr.close()
        return err.strip()


class Zebsrv:
    """zebsrv (through App: private folders, the SIM profiles, logged in)."""

    def __init__(self, args, host_port, term="IBM-3278-2-E", sessions=1000, connections=1000,
                 prefix=()):
        self.knows = knows_settings(args.zebsrv)
        ini = "HtmlEmuWaitTimeoutMs=60000\n"
        if args.server_threads:
            ini += "Threads=%d\n" % args.server_threads
        if self.knows:
            ini += "MaxConnections=%d\nMaxSessions=%d\n" % (connections, sessions)
        if prefix:  # a wrapper (prlimit) execs zebsrv in the same process
            os.environ["ZEBSRV"] = prefix[0]
            extra = (*prefix[1:], args.zebsrv)
        else:
            os.environ["ZEBSRV"] = args.zebsrv
            extra = ()
        self.app = App(host_port, ini_extra=ini, term=term, args=extra)
        self.pid = self.app.server.proc.pid
        self.port = self.app.server.port
        # The login cookie only (a login also hands out a browser session):
        # each simulated browser gets its own zeb_sid.
        self.auth = "; ".join(c for c in self.app.cookie().split("; ") if not c.startswith("zeb_sid="))

    def limits_note(self):
        if self.knows:
            return "MaxConnections/MaxSessions written to zebsrv.ini"
        return "binary has no MaxConnections/MaxSessions: its built-in limits (256 HTTP connections, 64 browser sessions) hold"

    def log_lines(self):
        """Lines of zebsrv.log and the engine's .SYS logs so far."""
        folder = self.app.server.log_dir
        lines = []
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            if name == "zebsrv.log" or name.endswith(".SYS"):
                with open(os.path.join(folder, name), errors="replace") as f:
                    lines += [name + ": " + line.rstrip("\n") for line in f]
        return lines

    def close(self):
        try:
            self.app.close()
        except AssertionError as e:
            log("  note: %s" % e)


class Browser:
    """One browser session on one keep-alive connection."""

    def __init__(self, port, auth, timeout=70):
        self.port = port
        self.cookie = auth
        self.timeout = timeout
        self.conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
        self.next_id = 1

    def request(self, method, path, fields=None):
        headers = {"Cookie": self.cookie}
        body = None
        if fields is not None:
            body = urllib.parse.urlencode(fields)
            headers["Content-Type"] = "application/x-www-form-urlencoded"
            headers["Origin"] = "http://127.0.0.1:%d" % self.port
        try:
            self.conn.request(method, path, body, headers)
            resp = self.conn.getresponse()
            data = resp.read()
        except (OSError, http.client.HTTPException) as e:
            self.conn.close()
            self.conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=self.timeout)
            return 0, "%s: %s" % (type(e).__name__, e), b""
        for value in resp.headers.get_all("Set-Cookie") or []:
            pair = value.split(";", 1)[0]
            if pair.startswith("zeb_sid="):
                self.cookie = "; ".join([c for c in self.cookie.split("; ") if not c.startswith("zeb_sid=")] + [pair])
        return resp.status, resp.reason, data

    def open_session(self, profile=SIM_ID):
        """Opens one HTML session of the profile (SIM: TN3270, SIM-E: TN3270E);
        returns (page status, page) of its first page."""
        status, reason, data = self.request("POST", "/startcnxs",
                                            {"CnxId": profile, "Op": "New", "ConType": "Screen"})
        if status not in (200, 303):
            return status, reason.encode() + b" " + data
        opened = data
        cnx = self.next_id
        self.next_id += 1
        status, reason, data = self.request("GET", "/emulator.cgi?CnxId=%d" % cnx)
        if status != 200:  # what startcnxs answered tells more
            self.next_id -= 1
            return status, (data if status else reason.encode()) + b" <- startcnxs: " + opened
        return status, data


def plan_line(cookie, page):
    """The client's plan line for a session whose page this is (None when it is not a screen)."""
    fields = form_fields(page)
    if "hSID" not in fields or b"SCREEN 0" not in page:
        return None
    sid = fields.pop("hSID")
    typed = False
    for name in fields:
        if name.startswith("hR") and not typed:
            fields[name] = "X"
            typed = True
    return "%s\t%s\t%s&hSID=" % (cookie, sid, urllib.parse.urlencode(fields))


def open_sessions(srv, count, per_browser, keep=False, profile=SIM_ID):
    """Opens count sessions, per_browser to a browser session, browser sessions in
    parallel. Returns (plan lines, refused [(status, page)], browsers)."""
    if not srv.knows:
        per_browser = max(per_browser, math.ceil(count / BROWSER_LIMIT))
    browsers = [Browser(srv.port, srv.auth) for _ in range(math.ceil(count / per_browser))]
    results = [None] * count

    def work(b, first):
        for i in range(first, min(first + per_browser, count)):
            status, page = browsers[b].open_session(profile)
            line = plan_line(browsers[b].cookie, page) if status == 200 else None
            results[i] = (line, status, page)

    threads = [threading.Thread(target=work, args=(b, b * per_browser)) for b in range(len(browsers))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    plan = [r[0] for r in results if r[0]]
    refused = [(r[1], r[2]) for r in results if not r[0]]
    if not keep:  # their connections would hold HTTP slots through the load
        for b in browsers:
            b.conn.close()
    return plan, refused, browsers


def client(args, srv, mode, plan, *opts):
    path = os.path.join(srv.app.server.home, "plan.txt")
    with open(path, "w") as f:
        f.write("\n".join(plan) + "\n")
    cmd = [os.path.join(args.bench_dir, "bench_scale_client"), mode, "--port", str(srv.port),
           "--plan", path, *map(str, opts)]
    out = subprocess.run(cmd, capture_output=True, text=True, timeout=600)
    if out.returncode != 0:
        raise SystemExit("bench_scale_client failed: %s" % out.stderr)
    return json.loads(out.stdout.strip().splitlines()[-1])


def s3270(args, port, n, model=2, typed=False):
    cmd = [os.path.join(args.bench_dir, "bench_scale_client"), "s3270", "--port", str(port),
           "--n", str(n), "--model", str(model)] + (["--type"] if typed else [])
    out = subprocess.run(cmd, capture_output=True, text=True, timeout=600)
    if out.returncode != 0:
        raise SystemExit("s3270 run failed: %s" % out.stderr)
    return json.loads(out.stdout.strip().splitlines()[-1])


def figures(name, r):
    log("  %-26s p50 %7.3f ms  p90 %7.3f ms  p99 %7.3f ms  max %8.3f ms  %9.1f/s  "
        "(%d answered of %d sent; errors %d, stale %d, unanswered or never sent %d, connect failures %d)" %
        (name, r["p50_ms"], r["p90_ms"], r["p99_ms"], r["max_ms"], r["per_second"], r["ok"], r["sent"],
         r["errors"], r["stale"], r["unanswered"], r["connect_failures"]))


def verdict(ok):
    return "PASS" if ok else "FAIL"


def failures(r):
    return r["errors"] + r["stale"] + r["unanswered"] + r["connect_failures"]


# ---------------------------------------------------------------------------


def scenario_a(args):
    log("a. one session, Enter to screen, beside s3270 on the same host")
    host = Host(args.bench_dir)
    srv = Zebsrv(args, host.port)
    try:
        plan, refused, _ = open_sessions(srv, 1, 1)
        if not plan:
            raise SystemExit("a: the session did not open: %r" % (refused[:1],))
        ours = client(args, srv, "closed", plan, "--conns", 1, "--threads", 1,
                      "--seconds", args.seconds, "--warmup", min(1.0, args.seconds / 5))
    finally:
        srv.close()
    peer = s3270(args, host.port, max(50, ours["ok"]))
    host.close()
    figures("zebsrv POST emulator.cgi", ours)
    figures("s3270 Enter+Wait(Output)", peer)
    r50, r99 = ours["p50_ms"] / peer["p50_ms"], ours["p99_ms"] / peer["p99_ms"]
    log("  ratio p50 %.2f (target <= 1.5: %s), ratio p99 %.2f (target <= 2: %s)" %
        (r50, verdict(r50 <= 1.5), r99, verdict(r99 <= 2)))


def scenario_b(args):
    n = args.sessions
    log("b. %d sessions, one keep-alive connection each, one Enter a second each (open loop, %g s)" %
        (n, args.seconds))
    host = Host(args.bench_dir)
    srv = Zebsrv(args, host.port, sessions=n + 64, connections=n + 64)
    log("  " + srv.limits_note())
    try:
        plan, refused, _ = open_sessions(srv, n, args.per_browser)
        log("  sessions opened: %d of %d%s" % (len(plan), n, "; the first refused: " +
                                                refusal_text(*refused[0])[:200] if refused else ""))
        r = client(args, srv, "open", plan, "--rate", 1, "--seconds", args.seconds,
                   "--warmup", min(2.0, args.seconds / 5), "--threads", 2, "--grace", 5)
        figures("zebsrv open loop", r)
        lost = failures(r) + len(refused)
        log("  p99 %.3f ms (target <= 5: %s); unanswered or failed posts %d, sessions not opened %d "
            "(target 0: %s)" % (r["p99_ms"], verdict(r["p99_ms"] <= 5), failures(r), len(refused),
                                 verdict(lost == 0)))
    finally:
        srv.close()
        host.close()


def scenario_c(args):
    n = args.sessions
    conns = max(1, n // 5)
    log("c. %d sessions, closed loop over %d connections, %s (%g s)" %
        (n, conns, "each serving sessions of several browser sessions" if args.mixed_connections
         else "each serving one browser session's", args.seconds))
    host = Host(args.bench_dir)
    srv = Zebsrv(args, host.port, sessions=n + 64, connections=conns + 64)
    log("  " + srv.limits_note())
    try:
        plan, refused, _ = open_sessions(srv, n, args.per_browser)
        log("  sessions opened: %d of %d%s" % (len(plan), n, "; the first refused: " +
                                                refusal_text(*refused[0])[:200] if refused else ""))
        cpu0 = cpu_seconds(srv.pid)
        r = client(args, srv, "closed", plan, "--conns", conns, "--seconds", args.seconds,
                   "--warmup", min(2.0, args.seconds / 5), "--threads", 2, "--grace", 10,
                   *(["--mixed"] if args.mixed_connections else []))
        cpu = cpu_seconds(srv.pid) - cpu0
        figures("zebsrv closed loop", r)
        log("  p99 %.3f ms (target <= 10: %s); throughput %.0f/s (target >= 2x today's ~9,000/s: %s); "
            "zebsrv CPU %.1f s over the run (%.0f%% of one core); failures %d" %
            (r["p99_ms"], verdict(r["p99_ms"] <= 10), r["per_second"], verdict(r["per_second"] >= 18000),
             cpu, 100 * cpu / (args.seconds + min(2.0, args.seconds / 5)), failures(r)))
    finally:
        srv.close()
        host.close()


def scenario_d(args):
    log("d. 27x132 with 400 fields: CPU per request, zebsrv against s3270 on the same host and screen")
    host = Host(args.bench_dir, "wide")
    srv = Zebsrv(args, host.port, term="IBM-3278-5-E")
    try:
        plan, refused, _ = open_sessions(srv, 1, 1)
        if not plan:
            raise SystemExit("d: the session did not open: %r" % (refused[:1],))
        inputs = plan[0].count("&hR")
        cpu0 = cpu_seconds(srv.pid)
        ours = client(args, srv, "closed", plan, "--conns", 1, "--threads", 1, "--seconds", args.seconds)
        ours_cpu = cpu_seconds(srv.pid) - cpu0
    finally:
        srv.close()
    peer = s3270(args, host.port, max(50, ours["ok"]), model=5, typed=True)
    host.close()
    figures("zebsrv POST (%d inputs)" % inputs, ours)
    figures("s3270 String+Enter+Wait", peer)
    a = 1000 * ours_cpu / max(1, ours["ok"])
    b = 1000 * peer["cpu_seconds"] / max(1, peer["ok"])
    log("  CPU per request: zebsrv %.3f ms (%d requests), s3270 %.3f ms (%d); ratio %.2f "
        "(target <= 1: %s)" % (a, ours["ok"], b, peer["ok"], a / b if b else float("inf"),
                              verdict(a <= b)))
    log("  (CPU is counted in clock ticks of %.0f ms: short runs are coarse)" %
        (1000 / os.sysconf("SC_CLK_TCK")))


def scenario_e(args):
    n = args.sessions
    log("e. resident memory per idle connected session, %d sessions each" % n)
    for term, screen, profile, what, target in (
            ("IBM-3278-2", "small", SIM_ID, "24x80, plain TN3270, 15 fields", 64),
            ("IBM-3278-4", "small", SIM_ID, "43x80, plain TN3270, 24 fields", 96),
            ("IBM-3278-2-E", "fields", SIME_ID, "24x80, TN3270E, 60 fields with colours", 64)):
        host = Host(args.bench_dir, screen, tn3270e=profile == SIME_ID)
        srv = Zebsrv(args, host.port, term=term, sessions=n + 64, connections=n + 64)
        try:
            plan, refused, _ = open_sessions(srv, 1, 1, profile=profile)  # one-time costs
            time.sleep(0.5)
            before = rss_kib(srv.pid)
            plan, refused, _ = open_sessions(srv, n, args.per_browser, profile=profile)
            time.sleep(1.0)
            after = rss_kib(srv.pid)
            per = (after - before) / max(1, len(plan))
            log("  %s (%s): %d sessions opened (%d not), VmRSS %d -> %d KiB: %.1f KiB a session "
                "(target <= %d: %s)" % (what, term, len(plan), len(refused), before, after, per, target,
                                        verdict(per <= target)))
        finally:
            srv.close()
            host.close()


STARTPAGE_NAMES = re.compile(r"\b(SIM(?:-E)?)\b")


def start_page(browser):
    status, reason, page = browser.request("GET", "/startcnxs")
    if not status:
        return status, [reason], False
    text = page.decode("utf-8", "replace")
    return status, sorted(set(STARTPAGE_NAMES.findall(text))), "No connection is set up yet." in text


def refusal_text(status, page):
    """What the user sees of a refused session: the page's message fields or its text."""
    text = page.decode("utf-8", "replace")
    fields = form_fields(page) if status == 200 else {}
    shown = [fields.get(k, "") for k in ("hMSG", "hCNXSTATUS", "hINPUTSTATUS") if fields.get(k)]
    if not shown:
        body = re.sub(r"<[^>]+>", " ", text)
        shown = [" ".join(body.split())[:200]]
    return "%s: %s" % (status, " | ".join(shown))


def scenario_f(args):
    limit, n = (1024, 1200) if not args.smoke else (160, 200)
    log("f. zebsrv under prlimit --nofile=%d, opening %d sessions" % (limit, n))
    host = Host(args.bench_dir)
    srv = Zebsrv(args, host.port, sessions=n + 64, connections=n + 64,
                 prefix=("prlimit", "--nofile=%d" % limit, "--"))
    try:
        first = Browser(srv.port, srv.auth, timeout=10)
        status0, names0, empty0 = start_page(first)
        lines0 = len(srv.log_lines())
        plan, refused, browsers = open_sessions(srv, n, args.per_browser, keep=True)
        lines = srv.log_lines()[lines0:]
        t = time.monotonic()
        status1, names1, empty1 = start_page(first)
        if not status1:
            log("  the start page did not come within %.0f s" % (time.monotonic() - t))
        log("  open files of zebsrv now: %d" % open_files(srv.pid))
        log("  sessions opened %d, refused %d" % (len(plan), len(refused)))
        kinds = {}
        for status, page in refused:
            kinds.setdefault(refusal_text(status, page), 0)
            kinds[refusal_text(status, page)] += 1
        for text, count in sorted(kinds.items(), key=lambda kv: -kv[1])[:8]:
            log("    %5d x %s" % (count, text[:200]))
        unclear = sum(c for t, c in kinds.items() if not re.search(r"open files|too many|refused|limit",
                                                                     t, re.I))
        log("  refused without a clear message: %d (target 0: %s)" % (unclear, verdict(unclear == 0)))
        log("  log lines written meanwhile: %d (target >= %d, one a refusal: %s)" %
            (len(lines), len(refused), verdict(len(lines) >= len(refused))))
        for line in lines[:5]:
            log("    " + line[:200])
        same = (status1, names1, empty1) == (status0, names0, empty0)
        log("  start page before: %s %s%s; after: %s %s%s (unchanged: %s)" %
            (status0, names0, " 'No connection is set up yet.'" if empty0 else "",
             status1, names1, " 'No connection is set up yet.'" if empty1 else "", verdict(same)))
    finally:
        srv.close()
        host.close()


SCENARIOS = {"a": scenario_a, "b": scenario_b, "c": scenario_c, "d": scenario_d, "e": scenario_e,
             "f": scenario_f}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("zebsrv")
    ap.add_argument("--scenario", default="a,b,c,d,e,f")
    ap.add_argument("--smoke", action="store_true")
    ap.add_argument("--sessions", type=int, default=1000)
    ap.add_argument("--seconds", type=float, default=None)
    ap.add_argument("--per-browser", type=int, default=16)
    ap.add_argument("--mixed-connections", action="store_true")
    ap.add_argument("--server-threads", type=int, default=0,
                    help="zebsrv's worker threads (Threads= of zebsrv.ini); 0: one per core")
    ap.add_argument("--bench-dir", default=os.environ.get("ZEB_BENCH_DIR",
                                                          os.path.join(ROOT, "build", "bench")))
    args = ap.parse_args()
    args.zebsrv = os.path.abspath(args.zebsrv)
    if args.smoke:
        args.sessions = min(args.sessions, 10)
        args.seconds = args.seconds or 1.0
        args.per_browser = min(args.per_browser, 4)
    args.seconds = args.seconds or 10.0
    log("zebsrv %s; load average %s; %d cores" %
        (args.zebsrv, " ".join(open("/proc/loadavg").read().split()[:3]), os.cpu_count()))
    for name in args.scenario.split(","):
        t = time.monotonic()
        SCENARIOS[name.strip()](args)
        log("  (%.1f s)" % (time.monotonic() - t))


if __name__ == "__main__":
    main()
