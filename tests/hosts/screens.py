#!/usr/bin/env python3
"""Screens of a 3270 host as two clients show them: s3270 and zebscreen.

Both clients are driven by the same steps (zebscreen's step language):
``wait``, ``type:TEXT``, ``cursor:ROW,COL`` (1-based), ``aid:NAME``.
Each function returns the screen as a list of text rows (Unicode).
"""

import json
import os
import re
import subprocess
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zebhost  # noqa: E402

# Trace model names are x3270's (3279-4-E); both clients take 3278 types.
_MODEL_RE = re.compile(r"^(\d{4})-(\d)(-E)?$")


def s3270_model(model):
    m = _MODEL_RE.match(model or "")
    if not m:
        return "3278-2-E"
    return "3278-%s-E" % m.group(2)


def terminal_type(model):
    """The TRM= value for zebscreen that matches a trace's model."""
    return "IBM-" + s3270_model(model)


def _s3270_quote(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def _s3270_aid(name):
    name = name.upper()
    m = re.match(r"^PF0?(\d+)$", name)
    if m:
        return "PF(%d)" % int(m.group(1))
    m = re.match(r"^PA0?(\d)$", name)
    if m:
        return "PA(%d)" % int(m.group(1))
    return {"ENTER": "Enter()", "CLEAR": "Clear()", "ATTN": "Attn()", "SYSREQ": "SysReq()"}[name]


def s3270_script(port, steps, timeout, quiet=0.3, no_tn3270e=False):
    host = ("N:" if no_tn3270e else "") + "127.0.0.1:%d" % port
    lines = ["Connect(%s)" % host]
    steps = list(steps) or ["wait"]
    for step in steps:
        if step == "wait":
            lines.append("Wait(%g,Unlock)" % timeout)
            lines.append("Wait(%g,Seconds)" % quiet)
        elif step.startswith("type:"):
            lines.append("String(%s)" % _s3270_quote(step[5:]))
        elif step.startswith("cursor:"):
            r, c = step[7:].split(",")
            lines.append("MoveCursor(%d,%d)" % (int(r) - 1, int(c) - 1))
        elif step.startswith("aid:"):
            lines.append(_s3270_aid(step[4:]))
        else:
            raise ValueError("unknown step %r" % step)
    lines += ["Ascii()", "Quit()"]
    return "\n".join(lines) + "\n"


def s3270_screen(port, model, codepage, steps=(), timeout=5.0, no_tn3270e=False):
    """Runs s3270 against 127.0.0.1:port and returns its screen rows."""
    args = ["s3270", "-model", s3270_model(model)]
    if codepage:
        args += ["-codepage", codepage]
    env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
    script = s3270_script(port, steps, timeout, no_tn3270e=no_tn3270e)
    p = subprocess.run(args, input=script.encode(), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       env=env, timeout=timeout * (2 + len(steps)) + 20)
    rows = []
    out = p.stdout.decode("utf-8", "replace").splitlines()
    # Ascii() is the last command with "data:" lines; keep only its block.
    block = []
    for line in out:
        if line.startswith("data: "):
            block.append(line[6:])
        elif line in ("ok", "error"):
            if block:
                rows = block
            block = []
    return rows


def zebscreen_screen(zebscreen, port, trm, steps=(), timeout=5.0, extra=""):
    """Runs zebscreen against 127.0.0.1:port and returns (rows, stderr)."""
    conn = "127.0.0.1;PORT=%d" % port
    if trm:
        conn += ";TRM=" + trm
    conn += extra
    args = [zebscreen, "--timeout", str(timeout), conn] + list(steps)
    p = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       timeout=timeout * (2 + len(steps)) + 20)
    return p.stdout.decode("utf-8", "replace").splitlines(), p.stderr.decode("utf-8", "replace"), p.returncode


class ReplayServer:
    """A replay host on an ephemeral loopback port, serving one client in a thread."""

    def __init__(self, trace, stop_at_aid=False, timeout=3.0, aid_timeout=20.0, capture=None, wirelog=None):
        self.trace = trace
        self.wirelog = wirelog
        self.sock = zebhost.listen(0)
        self.port = self.sock.getsockname()[1]
        self.errors = []
        self.capture = capture
        self.stop_at_aid = stop_at_aid
        self.timeout = timeout
        self.aid_timeout = aid_timeout
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        self.sock.settimeout(30)
        try:
            conn, _ = self.sock.accept()
        except OSError:
            self.errors.append("no client")
            return
        conn.setsockopt(zebhost.socket.IPPROTO_TCP, zebhost.socket.TCP_NODELAY, 1)
        peer = zebhost.Peer(conn, self.capture, wirelog=self.wirelog)
        try:
            zebhost.replay(self.trace, peer, self.timeout, self.aid_timeout, self.stop_at_aid, self.errors)
            peer.wait_closed(60)
        finally:
            conn.close()
            self.sock.close()

    def join(self):
        self.thread.join(90)


def main():
    import argparse
    ap = argparse.ArgumentParser(description="Replays a trace to s3270 or zebscreen and prints the screen")
    ap.add_argument("trace")
    ap.add_argument("--client", default="s3270", help="s3270 or the path of zebscreen")
    ap.add_argument("--stop-at-aid", action="store_true")
    ap.add_argument("--timeout", type=float, default=5.0)
    ap.add_argument("--json", action="store_true")
    ap.add_argument("steps", nargs="*")
    args = ap.parse_args()
    trace = zebhost.Trace(args.trace)
    srv = ReplayServer(trace, args.stop_at_aid)
    if args.client == "s3270":
        rows = s3270_screen(srv.port, trace.model, trace.codepage, args.steps, args.timeout)
    else:
        rows, err, _ = zebscreen_screen(args.client, srv.port, terminal_type(trace.model), args.steps, args.timeout)
        sys.stderr.write(err)
    srv.join()
    for e in srv.errors:
        print("replay: " + e, file=sys.stderr)
    if args.json:
        print(json.dumps(rows))
    else:
        print("\n".join(rows))


if __name__ == "__main__":
    main()
