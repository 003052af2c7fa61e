#!/usr/bin/env python3
"""Sweep: every recorded trace replayed to zebscreen and to s3270, compared
at every checkpoint, with the clients' answers to host reads compared field
by field.

Usage: sweep.py ZEBSCREEN [--table [--verbose]] [--seed] [TRACE-NAME ...]

The host plays the trace's host steps. Wherever the recorded host waited for
the client (before each recorded client step) it moves on once the client
has answered: in 3270 mode it sends IAC DO TIMING-MARK after its data and
waits for the answer (a client answers it only after it has processed what
came before, so every answer to a read is in by then); during the first
negotiation it waits for the recorded kinds of answer or about a second of
silence. No one types, so recorded user AID records are simply not sent.

Comparisons, each with a stable id:
  cpN       the screen before the N-th recorded client step (counted only
            once the host has sent a 3270 record; before that there is no
            screen), text row by row and the size
  final     the screen after the trace's last step
  first     the first screen: the checkpoint before the first user AID
            record, or the final screen when there is none
  cpN.rJ.F  field F of the J-th record the client sent while the host
            waited at checkpoint N (header, response, AID, cursor, data,
            QR xx for each query reply, SF xx for other structured fields)
  ID.cursor the cursor (row, column) with the screen of checkpoint ID
  probe.M.F when the trace ends in 3270 mode, the host reads the final
            screen back in each reply mode M (field, extended field,
            character with every attribute type): field F of the answer
            to its Read Buffer

s3270 is driven interactively (one run, Ascii() at each checkpoint).
zebscreen prints its screen only when its steps are done, so it runs once
per checkpoint: the host stops at that checkpoint and zebscreen's waits end
on the quiet that follows; a screen that differs is taken again with longer
waits before it counts.

--table prints one row per trace (--verbose: and every difference). Without it the result is checked against
sweep_expected.json: a difference not listed there fails; a listed one
that has gone is reported so that the file can be tightened. --seed writes
the file from today's result, keeping the reasons already written.
"""

import concurrent.futures
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import differential  # noqa: E402
import screens  # noqa: E402
import zebhost  # noqa: E402
from zebhost import IAC, DO, OPT_TN3270E, WONT, DONT  # noqa: E402

TRACES = differential.TRACES
EXPECTED = os.path.join(HERE, "sweep_expected.json")
OPT_TM = 6

SILENCE = 1.0  # seconds of silence that end a wait for negotiation answers
SYNC_TIMEOUT = 10.0  # bound for a TIMING-MARK answer (a fallback: both clients answer)
SCREEN_TIMEOUT = 5.0  # bound for s3270's answer to Ascii() (it takes milliseconds)
WAIT_TIMEOUT = 1.5  # zebscreen's bound for each wait (and for connecting)

# Traces that are not replayed at all.
NOT_COMPARED = {
    "pr3287_Test_smoke.trc": "a TN3270E printer session (SCS data to a printer LU): neither s3270 nor a "
                             "zebscreen display session is a printer, so there is no screen and no reply "
                             "to compare",
}

# Reply fields that name the product: when both clients send one, they may differ.
ALLOWED_FIELDS = {"QR a1": "RPQ Names carries the emulator's own name"}

QUERY_REPLY_NAMES = {
    0x80: "Summary", 0x81: "Usable Area", 0x84: "Alphanumeric Partitions", 0x85: "Character Sets",
    0x86: "Color", 0x87: "Highlighting", 0x88: "Reply Modes", 0x95: "DDM", 0xA1: "RPQ Names",
    0xA6: "Implicit Partition",
}


# --------------------------------------------------------------------------
# The trace's model


def trace_model(trace):
    """The trace's model; for scripted traces, the device type the host names."""
    if trace.model:
        return trace.model
    for direction, blocks in trace.steps:
        if direction != "<":
            continue
        for block in blocks:
            units, _ = zebhost.split_units(block)
            for u in units:
                if u[0] == "sb" and u[1][:3] == b"\x28\x02\x04":
                    name = u[1][3:].split(b"\x01")[0].decode("ascii", "replace")
                    m = re.match(r"^IBM-(\d{4}-\d(-E)?)$", name)
                    if m:
                        return m.group(1)
    return None


# --------------------------------------------------------------------------
# The checkpoint host


class Run:
    """What one client did: screens by checkpoint id, records by checkpoint."""

    def __init__(self):
        self.screens = {}  # "cpN" / "final" -> list of rows, or None
        self.records = {}  # checkpoint number -> [(record bytes, tn3270e)]
        self.cursors = {}  # "cpN" / "final" -> (row, column), 1-based, or None
        self.probes = []  # [(record bytes, tn3270e)] answering the reads of the final screen
        self.first = None  # id of the first screen's checkpoint
        self.reached = None  # last checkpoint the host got to with the client synchronized
        self.locked = False  # zebscreen's keyboard was locked when it took the screen
        self.errors = []


def _expected_units(blocks, tn3270e, dropped_seq):
    expected = []
    for block in blocks:
        units, _ = zebhost.split_units(block)
        for u in units:
            if u[0] == "rec" and tn3270e and len(u[1]) >= 5:
                if u[1][0] == zebhost.DT_NVT:
                    continue
                if u[1][0] == zebhost.DT_RESPONSE and u[1][3:5] in dropped_seq:
                    continue
            expected.append(u)
    return expected


# The reads that follow a trace that ends in 3270 mode: Set Reply Mode
# (Write Structured Field), then Read Buffer, in each mode.
PROBES = [
    ("field", ["f30005090000", "f2"]),
    ("extended", ["f30005090001", "f2"]),
    ("character", ["f3000909000241424345", "f2"]),
]
WRITE_COMMANDS = {0x01, 0x05, 0x0D, 0x0F, 0x11, 0xF1, 0xF5, 0x7E, 0x6F, 0xF3}


def _ends_in_3270(block, tn3270e):
    """Whether the host block leaves the client in 3270 mode (None: says nothing)."""
    units, rest = zebhost.split_units(block)
    recs = [u[1] for u in units if u[0] == "rec"]
    if not recs:
        return False if rest else None  # NVT text, or telnet negotiation only
    rec = recs[-1]
    if tn3270e:
        return len(rec) > 5 and rec[0] in (zebhost.DT_3270, zebhost.DT_BIND) and (
            rec[0] == zebhost.DT_BIND or rec[5] in WRITE_COMMANDS)
    return len(rec) > 0 and rec[0] in WRITE_COMMANDS


def checkpoint_host(trace, peer, run, on_checkpoint=None, stop_at=None):
    """Plays the trace, calling on_checkpoint(id) at each checkpoint.

    Stops after checkpoint stop_at (an id) when given. Client records land in
    run.records by checkpoint number (0: before the first checkpoint); after
    the whole trace, when it ends in 3270 mode, the host reads the screen
    back in every reply mode (run.probes).
    """
    tn3270e = False
    data_sent = False
    dropped_seq = set()
    number = 0
    first = None
    probing = False
    in_3270 = False

    def collect(u):
        if u[0] == "rec":
            if probing:
                run.probes.append((u[1], tn3270e))
                return
            run.records.setdefault(number + 1 if data_sent else 0, []).append((u[1], tn3270e))

    def sync():
        peer.send(bytes([IAC, DO, OPT_TM]))
        while True:
            u = peer.next_unit(SYNC_TIMEOUT)
            if u is None:
                return False
            if u[0] == "neg" and u[2] == OPT_TM:
                return True
            collect(u)

    def settle(expected):
        if data_sent:
            return sync()
        keys = [zebhost.unit_key(u, tn3270e) for u in expected]
        while keys:
            u = peer.next_unit(SILENCE)
            if u is None:
                return False
            collect(u)
            k = zebhost.unit_key(u, tn3270e)
            if k in keys:
                keys.remove(k)
        return True

    for direction, blocks in trace.steps:
        if peer.closed:
            break
        if direction == "<":
            for block in blocks:
                units, _ = zebhost.split_units(block)
                for u in units:
                    if u[0] == "sb" and u[1][:1] == b"\x28":
                        tn3270e = True
                    elif u[0] == "neg" and u[2] == OPT_TN3270E and u[1] in (WONT, DONT):
                        tn3270e = False
                if zebhost._host_record_type(block, tn3270e) == zebhost.DT_BID:
                    dropped_seq.add(block[3:5])
                    continue
                peer.send(zebhost._adapt_negotiation(block, peer))
                if any(u[0] == "rec" for u in units) or block.endswith(b"\xff\xef"):
                    data_sent = True
                mode = _ends_in_3270(block, tn3270e)
                if mode is not None:
                    in_3270 = mode
            continue
        expected = _expected_units(blocks, tn3270e, dropped_seq)
        user = any(zebhost.is_user_aid(u, tn3270e) for u in expected)
        synced = settle([u for u in expected if not zebhost.is_user_aid(u, tn3270e)])
        if not data_sent:
            continue
        number += 1
        cid = "cp%d" % number
        if user and first is None:
            first = cid
        if synced:
            run.reached = cid
        if on_checkpoint:
            on_checkpoint(cid)
        if stop_at == cid:
            run.first = first
            return
    if not peer.closed and data_sent:
        if sync():
            run.reached = "final"
    run.first = first or "final"
    if on_checkpoint:
        on_checkpoint("final")
    if in_3270 and run.reached == "final" and not peer.closed:
        probing = True
        for _, records in PROBES:
            for record in records:
                data = bytes.fromhex(record)
                if tn3270e:
                    data = bytes(5) + data
                peer.send(data.replace(b"\xff", b"\xff\xff") + bytes([IAC, zebhost.EOR]))
        sync()


def checkpoint_ids(trace):
    """The checkpoint ids of a trace, in order (the host's own count, no client needed)."""

    class Dummy:
        closed = False
        func_request = None
        device_type = None

        def send(self, data):
            pass

        def next_unit(self, timeout):
            return None

    ids = []
    run = Run()
    checkpoint_host(trace, Dummy(), run, ids.append)
    return ids, run.first


# --------------------------------------------------------------------------
# Clients


class S3270:
    """s3270 connecting to the host, with commands sent to its script port.

    (Commands on standard input wait while s3270 connects, which lasts until
    the host's first unlocking write; a script port connection does not.)
    """

    def __init__(self, model, codepage, port):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            script_port = s.getsockname()[1]
        # s3270 is the recorded terminal: a 3279 (colour) where the trace was
        # recorded on one, so that its query reply offers the colours a
        # colour display has, as zebscreen's does.
        s3270_model = screens.s3270_model(model)
        if (model or "").startswith("3279"):
            s3270_model = "3279" + s3270_model[4:]
        args = ["s3270", "-model", s3270_model, "-scriptport", "127.0.0.1:%d" % script_port]
        if codepage:
            args += ["-codepage", codepage]
        args.append("127.0.0.1:%d" % port)
        env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        self.p = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, env=env)
        self.script_port = script_port
        self.f = None

    def _open(self, timeout):
        deadline = time.monotonic() + timeout
        while self.f is None:
            try:
                conn = socket.create_connection(("127.0.0.1", self.script_port), timeout=timeout)
                self.f = conn.makefile("rw", encoding="utf-8", errors="replace")
            except OSError:
                if time.monotonic() > deadline or self.p.poll() is not None:
                    return False
                time.sleep(0.05)
        return True

    def command(self, command, timeout):
        """Runs a command; returns its data lines, or None (error or no answer in time)."""
        try:
            if not self._open(timeout):
                return None
            self.f.write(command + "\n")
            self.f.flush()
            block = []
            while True:
                line = self.f.readline()
                if not line:
                    return None
                line = line.rstrip("\n")
                if line.startswith("data: "):
                    block.append(line[6:])
                elif line in ("ok", "error"):
                    return block if line == "ok" else None
        except OSError:
            return None

    def close(self):
        self.command("Quit()", 5)
        try:
            self.p.wait(10)
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.p.wait()


def _serve_one(trace, start_client, run, on_checkpoint=None, stop_at=None, linger=0.0):
    sock = zebhost.listen(0)
    port = sock.getsockname()[1]
    sock.settimeout(30)
    client = start_client(port)
    try:
        conn, _ = sock.accept()
    except OSError:
        run.errors.append("no client")
        sock.close()
        return client
    conn.setsockopt(zebhost.socket.IPPROTO_TCP, zebhost.socket.TCP_NODELAY, 1)
    peer = zebhost.Peer(conn)
    try:
        checkpoint_host(trace, peer, run, on_checkpoint, stop_at)
        if linger:
            peer.wait_closed(linger)
    finally:
        conn.close()
        sock.close()
    return client


def run_s3270(trace, model):
    run = Run()
    holder = {}

    def start(port):
        c = S3270(model, trace.codepage, port)
        holder["c"] = c
        return c

    def take(cid):
        run.screens[cid] = holder["c"].command("Ascii()", SCREEN_TIMEOUT)
        where = holder["c"].command("Query(Cursor1)", SCREEN_TIMEOUT)
        m = re.match(r"row (\d+) column (\d+)", where[0]) if where else None
        run.cursors[cid] = (int(m.group(1)), int(m.group(2))) if m else None

    client = _serve_one(trace, start, run, take)
    client.close()
    return run


def run_zebscreen(zebscreen, trace, model, stop_at=None, waits=2):
    """One zebscreen run up to checkpoint stop_at (None: the whole trace).

    Each of zebscreen's waits ends after a quarter second of quiet with the
    keyboard unlocked, or after WAIT_TIMEOUT; run.locked tells which.
    """
    run = Run()
    conn = "127.0.0.1;PORT=%d;TRM=" + screens.terminal_type(model) + differential.codepage_item(trace.codepage)
    procs = {}

    def start(port):
        args = [zebscreen, "--json", "--timeout", str(WAIT_TIMEOUT), conn % port] + ["wait"] * waits
        procs["p"] = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        return procs["p"]

    p = _serve_one(trace, start, run, stop_at=stop_at, linger=60)
    try:
        out, err = p.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        p.kill()
        out, err = p.communicate()
    try:
        shown = json.loads(out.decode("utf-8", "replace"))
    except ValueError:
        shown = {}
    run.locked = shown.get("locked", False)
    run.screens[stop_at or "final"] = shown.get("rows") if p.returncode == 0 else None
    cursor = shown.get("cursor") if p.returncode == 0 else None
    run.cursors[stop_at or "final"] = (cursor["row"], cursor["col"]) if cursor else None
    if p.returncode != 0:
        run.errors.append("zebscreen exit %d: %s" % (p.returncode, err.decode("utf-8", "replace").strip()))
    return run


# --------------------------------------------------------------------------
# Comparisons


def screen_difference(ref, got):
    """None when equal, else a short text of the first difference."""
    if ref is None and got is None:
        return None
    if ref is None:
        return "s3270 shows no screen"
    if got is None:
        return "zebscreen shows no screen"
    size_ref = (len(ref), max((len(r) for r in ref), default=0))
    size_got = (len(got), max((len(r) for r in got), default=0))
    text = None
    for i, (a, b) in enumerate(zip(ref, got), 1):
        if a.rstrip() != b.rstrip():
            text = "row %d: s3270 %r, zebscreen %r" % (i, a.rstrip()[:60], b.rstrip()[:60])
            break
    if size_ref != size_got:
        size = "size s3270 %dx%d, zebscreen %dx%d" % (size_ref + size_got)
        return size + ("; " + text if text else "")
    return text


def cursor_difference(ref, got):
    """None when equal, else a short text."""
    if ref == got:
        return None
    show = lambda c: "%d,%d" % c if c else "none"  # noqa: E731
    return "cursor: s3270 %s, zebscreen %s" % (show(ref), show(got))


def compare_probes(ref, got):
    """{id: difference text or None} for the answers to the reads of the final screen."""
    out = {}
    for j, (mode, _) in enumerate(PROBES):
        a = ref[j] if j < len(ref) else None
        b = got[j] if j < len(got) else None
        if a is None and b is None:
            continue
        if a is None or b is None:
            out["probe.%s" % mode] = "only %s answered" % ("zebscreen" if a is None else "s3270")
            continue
        fa, fb = dict(record_fields(*a)), dict(record_fields(*b))
        for name in list(fa) + [n for n in fb if n not in fa]:
            x, y = fa.get(name), fb.get(name)
            fid = "probe.%s.%s" % (mode, name)
            if x == y:
                out[fid] = None
            else:
                at = next((i for i in range(min(len(x or b""), len(y or b""))) if x[i] != y[i]),
                          min(len(x or b""), len(y or b"")))
                out[fid] = "%s: from byte %d s3270 %s, zebscreen %s" % (
                    name, at, (x or b"")[at:at + 16].hex(), (y or b"")[at:at + 16].hex())
    return out


def record_fields(rec, tn3270e):
    """[(name, bytes)] of one client record."""
    fields = []
    body = rec
    if tn3270e and len(rec) >= 5:
        fields.append(("header", rec[:3]))
        body = rec[5:]
        if rec[0] == zebhost.DT_RESPONSE:
            fields.append(("response", body))
            return fields
    if not body:
        return fields
    if body[0] == 0x88:
        i = 1
        seen = {}
        while i + 2 < len(body):
            length = int.from_bytes(body[i:i + 2], "big") or len(body) - i
            sf = body[i:i + length]
            if sf[2:3] == b"\x81" and len(sf) > 3:
                name = "QR %02x" % sf[3]
                if sf[3] in QUERY_REPLY_NAMES:
                    name += " (%s)" % QUERY_REPLY_NAMES[sf[3]]
            else:
                name = "SF %02x" % sf[2] if len(sf) > 2 else "SF"
            seen[name] = seen.get(name, 0) + 1
            if seen[name] > 1:
                name += " #%d" % seen[name]
            fields.append((name, sf))
            i += length
        if i < len(body):
            fields.append(("tail", body[i:]))
        return fields
    fields += [("AID", body[:1]), ("cursor", body[1:3]), ("data", body[3:])]
    return fields


def compare_records(label, ref, got):
    """{id: difference text or None} for the records sent at one checkpoint."""
    out = {}
    for j in range(max(len(ref), len(got))):
        base = "%s.r%d" % (label, j + 1)
        if j >= len(ref) or j >= len(got):
            which, rec = ("zebscreen", got[j]) if j >= len(ref) else ("s3270", ref[j])
            out[base] = "only %s sent %s" % (which, rec[0][:24].hex())
            continue
        fr = dict(record_fields(*ref[j]))
        fg = dict(record_fields(*got[j]))
        for name in list(fr) + [n for n in fg if n not in fr]:
            a, b = fr.get(name), fg.get(name)
            fid = "%s.%s" % (base, name)
            if a == b or (a is not None and b is not None and name[:5] in ALLOWED_FIELDS):
                out[fid] = None
            elif a is None or b is None:
                out[fid] = "%s only in %s" % (name, "zebscreen" if a is None else "s3270")
            else:
                out[fid] = "%s: s3270 %s, zebscreen %s" % (name, a[:24].hex(), b[:24].hex())
    return out


def sweep_trace(zebscreen, name, pool):
    """Compares one trace; returns {'screens': {id: diff}, 'replies': {id: diff}, 'first': id, ...}."""
    trace = zebhost.Trace(os.path.join(TRACES, name))
    model = trace_model(trace)
    ids, _ = checkpoint_ids(trace)
    ref_f = pool.submit(run_s3270, trace, model)
    full_f = pool.submit(run_zebscreen, zebscreen, trace, model)
    cp_f = {cid: pool.submit(run_zebscreen, zebscreen, trace, model, cid) for cid in ids if cid != "final"}
    ref = ref_f.result()
    full = full_f.result()
    errors = ref.errors + full.errors
    result = {"screens": {}, "replies": {}, "cursors": {}, "first": ref.first or "final"}
    for cid in [c for c in ids if c != "final"] + ["final"]:
        run = full if cid == "final" else cp_f[cid].result()
        diff = screen_difference(ref.screens.get(cid), run.screens.get(cid))
        if (diff is not None or cursor_difference(ref.cursors.get(cid), run.cursors.get(cid))) and (
                not run.locked or run.reached != cid):
            # zebscreen may have taken the screen in a pause before the host
            # got there: taken again with longer waits before it counts
            run = run_zebscreen(zebscreen, trace, model, None if cid == "final" else cid, waits=8)
            diff = screen_difference(ref.screens.get(cid), run.screens.get(cid))
        result["screens"][cid] = diff
        if ref.screens.get(cid) is not None and diff is None:
            result["cursors"][cid] = cursor_difference(ref.cursors.get(cid), run.cursors.get(cid))
    count = len([c for c in ids if c != "final"])
    for number in sorted(set(ref.records) | set(full.records)):
        label = "neg" if number == 0 else "cp%d" % number if number <= count else "final"
        result["replies"].update(compare_records(label, ref.records.get(number, []),
                                                 full.records.get(number, [])))
    result["replies"].update(compare_probes(ref.probes, full.probes))
    result["errors"] = errors
    return result


def sweep(zebscreen, names, workers=6):
    results = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as runs, \
            concurrent.futures.ThreadPoolExecutor(max_workers=3) as traces:
        futures = {n: traces.submit(sweep_trace, zebscreen, n, runs) for n in names}
        for n in names:
            try:
                results[n] = futures[n].result()
            except Exception as e:  # a client that hangs or dies
                results[n] = {"screens": {}, "replies": {}, "cursors": {}, "first": "final",
                              "errors": ["%s: %s" % (type(e).__name__, e)]}
    return results


# --------------------------------------------------------------------------
# Output


def differences(result):
    """{id: text} of every comparison that differs."""
    out = {}
    for cid, d in result["screens"].items():
        if d is not None:
            out[cid] = d
    for cid, d in result.get("cursors", {}).items():
        if d is not None:
            out[cid + ".cursor"] = d
    if result["first"] in out:
        out["first"] = out[result["first"]]
    for rid, d in result["replies"].items():
        if d is not None:
            out[rid] = d
    for e in result.get("errors", []):
        out.setdefault("error", e)
    return out


def table(results, notes):
    lines = ["%-36s %-5s %-7s %-5s %-7s %s" % ("trace", "first", "cps", "final", "replies", "first difference")]
    for n, r in results.items():
        sc = r["screens"]
        cps = [c for c in sc if c != "final"]
        eq = sum(1 for c in cps if sc[c] is None)
        rep = r["replies"]
        req = sum(1 for d in rep.values() if d is None)
        first_ok = sc.get(r["first"]) is None and bool(sc)
        final_ok = "final" in sc and sc["final"] is None
        diffs = differences(r)
        text = ""
        if diffs:
            order = cps + ["final"] + list(rep) + ["error"]
            k = next(k for k in order if k in diffs)
            text = "%s: %s" % (k, diffs[k])
        lines.append("%-36s %-5s %-7s %-5s %-7s %s" % (n[:36], "yes" if first_ok else "NO", "%d/%d" % (eq, len(cps)),
                                                     "yes" if final_ok else "NO", "%d/%d" % (req, len(rep)),
                                                     text[:110]))
    for n, why in notes.items():
        lines.append("%-36s not compared: %s" % (n[:36], why))
    return "\n".join(lines)


def load_expected():
    try:
        with open(EXPECTED, encoding="utf-8") as f:
            return json.load(f)
    except FileNotFoundError:
        return {}


def check(results, expected):
    """Prints new and vanished differences; returns the number of new ones."""
    new = 0
    for n, r in results.items():
        known = expected.get(n, {}).get("known", {})
        diffs = differences(r)
        for k, d in diffs.items():
            if k not in known:
                new += 1
                print("NEW  %s %s: %s" % (n, k, d))
        for k in known:
            if k not in diffs and "error" not in diffs:
                print("GONE %s %s (known difference no longer seen; tighten %s)"
                      % (n, k, os.path.basename(EXPECTED)))
    return new


def seed(results, expected):
    out = {}
    for n in sorted(set(results) | set(NOT_COMPARED)):
        entry = dict(expected.get(n, {}))
        if n in NOT_COMPARED:
            entry = {"not_compared": NOT_COMPARED[n]}
        else:
            old = entry.get("known", {})
            entry["known"] = {k: old.get(k, "TODO: " + d[:100]) for k, d in sorted(differences(results[n]).items())}
        out[n] = entry
    with open(EXPECTED, "w", encoding="utf-8") as f:
        json.dump(out, f, indent=1, sort_keys=True, ensure_ascii=False)
        f.write("\n")


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    opts = {a for a in sys.argv[1:] if a.startswith("--")}
    if not args:
        print(__doc__)
        return 64
    zebscreen = args[0]
    if shutil.which("s3270") is None:
        print("s3270 is not installed; skipped")
        return 0
    names = args[1:] or sorted(n for n in os.listdir(TRACES) if n.endswith(".trc"))
    notes = {n: NOT_COMPARED[n] for n in names if n in NOT_COMPARED}
    names = [n for n in names if n not in NOT_COMPARED]
    start = time.monotonic()
    results = sweep(zebscreen, names)
    took = time.monotonic() - start
    expected = load_expected()
    if "--seed" in opts:
        seed(results, expected)
    if "--table" in opts or "--seed" in opts:
        print(table(results, notes))
        if "--verbose" in opts:
            for n, r in results.items():
                for k, d in differences(r).items():
                    print("%s %s: %s" % (n, k, d))
        print("sweep took %.0f s" % took)
        return 0
    print(table(results, notes))
    new = check(results, expected)
    print("sweep took %.0f s; %d new difference(s)" % (took, new))
    return 1 if new else 0


if __name__ == "__main__":
    sys.exit(main())
