#!/usr/bin/env python3
"""An outside probe of zebsrv as another local account would run it: one line
per check, PASS or FAIL with the figure behind it.

usage: probe.py ZEBSRV [--smoke] [--check slots,cookieless,import,keys,save,lf]

  slots       another process holds idle sockets (half send nothing, half a
              partial request head) on zebsrv's port, more than its HTTP
              connection limit; meanwhile the logged-in owner asks for the
              start page on a fresh connection once a second: is every one
              of the owner's requests served (within 3 s)?
  cookieless  100 logged-in requests that carry no browser-session cookie;
              then a fresh login with the link zebsrv wrote to its launch
              file: does the new browser get its start page (and is the
              owner's old browser session still served)?
  import      a connections document with 100,000 attributes on one element
              (0.8 MB, under the 1 MiB upload limit), posted to importitem.cgi:
              refused in under 100 ms?
  keys        a key string of 2,000,000 characters of Erase EOF mnemonics
              (@F) posted on an open HTML session: refused in under 100 ms?
  save        the user saves the global settings again and again while another
              process rewrites the file: is each save the store refuses
              reported to the user, and logged?
  lf          a field posted as "ab" + LF: does the host get "ab"?
--smoke shortens the waits (for the ctest smoke entry); the figures then
mean little.
"""
import argparse
import http.client
import os
import re
import socket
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

from webapp_fixture import App, ScriptedHost, SIM_ID, addr, ebcdic, form_fields  # noqa: E402

HOLD_SOCKETS = 600  # above the 256 HTTP connections zebsrv allows by default
FAST_MS = 100
KEYS_ID = "{33333333-3333-3333-3333-333333333333}"

results = []


def report(ok, name, figure):
    results.append(ok)
    print("%s %-10s %s" % ("PASS" if ok else "FAIL", name, figure), flush=True)


def screen(n):
    return ("F5C3" + "11" + addr(0) + "1D60" + ebcdic("SCREEN %06d" % n) +
            "11" + addr(166) + "1D40" + "13" + "11" + addr(175) + "1D60")


class Client:
    """One browser: its cookies, one keep-alive connection (remade when lost)."""

    def __init__(self, port, cookies, timeout=60):
        self.port, self.cookies, self.timeout = port, dict(cookies), timeout
        self.conn = None

    def cookie(self):
        return "; ".join("%s=%s" % kv for kv in self.cookies.items())

    def request(self, method, path, fields=None, fresh=False, timeout=None):
        """(status, body, milliseconds); status 0 when no answer came."""
        if fresh or self.conn is None:
            if self.conn:
                self.conn.close()
            self.conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout or self.timeout)
        headers = {"Cookie": self.cookie()} if self.cookies else {}
        body = None
        if fields is not None:
            body = fields if isinstance(fields, (bytes, str)) else urllib.parse.urlencode(fields)
            headers["Content-Type"] = "application/x-www-form-urlencoded"
            headers["Origin"] = "http://127.0.0.1:%d" % self.port
        t = time.perf_counter()
        try:
            self.conn.request(method, path, body, headers)
            resp = self.conn.getresponse()
            data = resp.read()
        except (OSError, http.client.HTTPException) as e:
            self.conn.close()
            self.conn = None
            return 0, str(e).encode(), (time.perf_counter() - t) * 1000
        ms = (time.perf_counter() - t) * 1000
        for value in resp.headers.get_all("Set-Cookie") or []:
            name, _, rest = value.split(";", 1)[0].partition("=")
            self.cookies[name] = rest
        return resp.status, data, ms


def frame_message(body):
    m = re.search(rb'data-message="([^"]*)"', body)
    return m.group(1).decode("utf-8", "replace") if m else None


def log_text(app):
    folder = app.server.log_dir
    text = ""
    for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
        if name == "zebsrv.log" or name.endswith(".SYS"):
            with open(os.path.join(folder, name), errors="replace") as f:
                text += f.read()
    return text


def auth_only(app):
    return {k: v for k, v in app.cookies.items() if k == "zeb_auth"}


# ---------------------------------------------------------------------------


def hold(port, count, seconds):
    """The stranger: holds count sockets on the port for seconds."""
    socks = []
    for i in range(count):
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=2)
            if i % 2:
                s.send(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n")
            socks.append(s)
        except OSError:
            pass
    print(len(socks), flush=True)
    time.sleep(seconds)


def check_slots(app, args):
    probes = 3 if args.smoke else 10
    held = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--hold", str(app.server.port),
                             str(HOLD_SOCKETS), str(probes + 5)], stdout=subprocess.PIPE, text=True)
    count = int(held.stdout.readline() or 0)
    owner = Client(app.server.port, app.cookies)
    served, worst = 0, 0.0
    for _ in range(probes):
        status, _, ms = owner.request("GET", "/startcnxs", fresh=True, timeout=3)
        served += status == 200
        worst = max(worst, ms)
        time.sleep(0.2 if args.smoke else 1.0)
    held.kill()
    held.wait()
    report(served == probes, "slots", "owner served %d of %d while another process held %d sockets "
           "(slowest %.0f ms)" % (served, probes, count, worst))


def check_cookieless(app, args):
    owner = Client(app.server.port, app.cookies, timeout=10)
    owner.request("GET", "/startcnxs")  # the owner's browser session exists before the flood
    statuses = {}
    for _ in range(100):
        status, _, _ = Client(app.server.port, auth_only(app), timeout=10).request("GET", "/startcnxs")
        statuses[status] = statuses.get(status, 0) + 1
    with open(os.path.join(app.server.launch_dir, "launch")) as f:
        link = re.search(r"http://\S+token=\S+", f.read()).group(0)
    fresh = Client(app.server.port, {}, timeout=10)
    status, _, _ = fresh.request("GET", link.split(str(app.server.port), 1)[1])
    got_auth = "zeb_auth" in fresh.cookies
    status2, _, _ = fresh.request("GET", "/startcnxs")
    status3, _, _ = owner.request("GET", "/startcnxs")
    flood = ", ".join("%s x%d" % kv for kv in sorted(statuses.items()))
    report(got_auth and status2 == 200, "cookieless",
           "100 cookie-less requests answered %s; fresh login %s (cookie %s), its start page %s; "
           "the owner's old session %s" % (flood, status, "set" if got_auth else "not set", status2,
                                           status3))


def check_import(app, args):
    def name(i):  # a0 ... a255r: short names keep the document under the 1 MiB upload limit
        digits = ""
        while True:
            i, d = divmod(i, 36)
            digits = "0123456789abcdefghijklmnopqrstuvwxyz"[d] + digits
            if not i:
                return "a" + digits
    attrs = " ".join('%s="v"' % name(i) for i in range(100000))
    doc = ('<?xml version="1.0" encoding="UTF-8"?>\n<Connections>\n <Connection Name="BIG" Kind="TN3270" '
           + attrs + "/>\n</Connections>\n")
    c = Client(app.server.port, app.cookies, timeout=120)
    status, body, ms = c.request("POST", "/importitem.cgi",
                                 {"Type": "Connections", "FileName": "big.xml", "XML": doc})
    message = frame_message(body) or body[:120].decode("utf-8", "replace")
    refused = status != 200 or bool(frame_message(body))
    report(refused and ms < FAST_MS, "import",
           "%.1f KB document with 100,000 attributes: %s in %.0f ms (%s)" %
           (len(doc) / 1000, status, ms, " ".join(message.split())[:120]))


def check_keys(app, args, host):
    c = Client(app.server.port, auth_only(app), timeout=120)  # a browser session of its own
    c.request("POST", "/startcnxs", {"CnxId": KEYS_ID, "Op": "New", "ConType": "Screen"})
    cnx = 1
    status, page, _ = c.request("GET", "/emulator.cgi?CnxId=%d" % cnx)
    fields = form_fields(page) if status == 200 else {}
    if "hSID" not in fields:
        report(False, "keys", "the session did not open: %s" % status)
        return
    keys = "@F" * 1000000
    post = {"hCNXID": str(cnx), "hSID": fields["hSID"], "hAID": "", "hKEYS": keys}
    status, body, ms = c.request("POST", "/emulator.cgi", post)
    text = " ".join(re.sub(rb"<[^>]+>", b" ", body).decode("utf-8", "replace").split())
    msg = form_fields(body).get("hMSG", "") if status == 200 else text[:120]
    refused = status != 200 or bool(msg)
    report(refused and ms < FAST_MS, "keys", "2,000,000-character key string of @F: %s in %.0f ms (%s)" %
           (status, ms, msg[:120] or "no message"))


def check_save(app, args):
    """The store refuses a save when the file changed after the session read it;
    zebsrv re-reads a changed file at the start of each request, so the change
    must land inside the request: another process rewrites the file without
    pause while the user saves again and again."""
    from test_globals import folder_key
    user = os.path.join(app.server.env["XDG_DATA_HOME"], "zebsrv", "config", folder_key())
    os.makedirs(user, mode=0o700, exist_ok=True)
    path = os.path.join(user, "globals.xml")
    text = ('<?xml version="1.0" encoding="UTF-8"?>\n<Globals>\n <ConnPrefs ShowSplash="false" '
            'SessionTimeout="%d"/>\n</Globals>\n')
    with open(path, "w") as f:
        f.write(text % 10)
    user_client = Client(app.server.port, auth_only(app), timeout=30)
    user_client.request("GET", "/cfgglobals")
    post = dict(rqType="Save", ScreenLayout="", PrinterLayout="", KeyboardLayout3270="",
                KeyboardLayout5250="", EmulationKind="HTML")
    stop = threading.Event()

    def rewrite():
        n = 0
        while not stop.is_set():
            n += 1
            with open(path + ".new", "w") as f:
                f.write(text % (40 + n % 50))
            os.replace(path + ".new", path)

    log0 = len(log_text(app))
    writer = threading.Thread(target=rewrite)
    writer.start()
    tries = 20 if args.smoke else 200
    answers = {}
    try:
        for _ in range(tries):
            status, body, _ = user_client.request("POST", "/cfgglobals", dict(post, SessionTimeOut="30"))
            key = "%s %s" % (status, frame_message(body) or "(no message)")
            answers[key] = answers.get(key, 0) + 1
    finally:
        stop.set()
        writer.join()
    logged = [l for l in log_text(app)[log0:].splitlines() if l.strip()]
    refused = sum(c for k, c in answers.items() if "(no message)" not in k)
    shown = "; ".join("%d x %s" % (c, k[:90]) for k, c in sorted(answers.items(), key=lambda kv: -kv[1]))
    report(refused > 0 and len(logged) >= refused, "save",
           "%d saves while another process rewrote the file: %s; log lines %d" %
           (tries, shown, len(logged)))


def check_lf(app, args, host):
    c = Client(app.server.port, app.cookies, timeout=30)
    c.request("POST", "/startcnxs", {"CnxId": SIM_ID, "Op": "New", "ConType": "Screen"})
    status, page, _ = c.request("GET", "/emulator.cgi?CnxId=1")
    fields = form_fields(page) if status == 200 else {}
    if "hSID" not in fields:
        report(False, "lf", "the session did not open: %s" % status)
        return
    c.request("POST", "/emulator.cgi", {"hCNXID": "1", "hSID": fields["hSID"], "hAID": "ENTER",
                                        "hR3C8": "ab\n"})
    deadline = time.monotonic() + 10
    while not host.records and time.monotonic() < deadline:
        time.sleep(0.05)
    rec = host.records[0] if host.records else b""
    data = rec.split(bytes.fromhex("11" + addr(167)), 1)[1] if bytes.fromhex("11" + addr(167)) in rec else b""
    got = data.decode("cp037", "replace")
    report(got == "ab", "lf", "posted 'ab'+LF, the host got %r (record %s)" % (got, rec.hex()))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("zebsrv", nargs="?")
    ap.add_argument("--smoke", action="store_true")
    ap.add_argument("--check", default="slots,cookieless,import,keys,save,lf")
    ap.add_argument("--hold", nargs=3, type=float, help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.hold:
        hold(int(args.hold[0]), int(args.hold[1]), args.hold[2])
        return 0
    os.environ["ZEBSRV"] = os.path.abspath(args.zebsrv)
    checks = [c.strip() for c in args.check.split(",")]
    print("zebsrv %s; load average %s" % (args.zebsrv, " ".join(open("/proc/loadavg").read().split()[:3])))
    # Each check gets a zebsrv of its own, so one check's damage never decides another's.
    for name in checks:
        lf_host = ScriptedHost("mode tn3270\nsend %s\nexpect 7D\nsend %s\nquiet 30\n" % (screen(0), screen(1)))
        keys_host = ScriptedHost("mode tn3270\nsend %s\nquiet 60\n" % screen(0))
        app = App(lf_host.port, ini_extra="HtmlEmuWaitTimeoutMs=2000\n",
                  extra_profiles=[dict(name="KEYS", kind="TN3270", id=KEYS_ID, port=keys_host.port,
                                       ext="false")])
        try:
            if name == "slots":
                check_slots(app, args)
            elif name == "cookieless":
                check_cookieless(app, args)
            elif name == "import":
                check_import(app, args)
            elif name == "keys":
                check_keys(app, args, keys_host)
            elif name == "save":
                check_save(app, args)
            elif name == "lf":
                check_lf(app, args, lf_host)
            else:
                raise SystemExit("unknown check %s" % name)
        finally:
            try:
                app.close()
            except AssertionError as e:
                print("  note: %s" % e)
    print("%d of %d checks passed" % (sum(results), len(results)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
