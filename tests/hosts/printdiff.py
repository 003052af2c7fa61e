#!/usr/bin/env python3
"""Serves the same TN3270E printer jobs to pr3287 and to zebprint and
compares what they print.

Each case is a script of zebhost.py (script mode): TN3270E negotiation, an
LU1 BIND, SCS-DATA records that ask for ALWAYS-RESPONSE (the answer
``02 00 00 <seq> 00`` is checked for each), PRINT-EOJ. One job per
connection. pr3287 runs as ``pr3287 -codepage cp037 -command 'cat >
DIR/job.$$'`` (one file per job), zebprint writes doc-<n>.txt; zebprint's
text is compared with CR LF as LF and windows-1252 as UTF-8. Both must give
the same number of documents, byte for byte equal.

The LU3 session of pr3287_Test_smoke.trc is replayed to both (zebhost.py
replay): two documents each, equal, and the replay accepts both clients'
answers. The negotiation cases check the exact DEVICE-TYPE REQUEST both
clients send (CONNECT and ASSOCIATE) and their answer to a host's FUNCTIONS
REQUEST.

    printdiff.py ZEBPRINT [--pr3287 PATH] [--keep DIR] [-k NAME]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ZEBHOST = os.path.join(HERE, "zebhost.py")
TRACES = os.environ.get("ZEB_TRACES", os.path.join(HERE, "..", "peer-data", "x3270-traces"))
LU3_TRACE = os.path.join(TRACES, "pr3287_Test_smoke.trc")

# A BIND image of an LU1 (SCS) session; byte 14 is the LU type.
LU1_BIND = "31010303b1b03080008785c78700010000000000185018507f0000"
IBM_3287 = "IBM-3287-1".encode().hex()


def scs(text):
    """Characters in CP037, <hex> raw bytes (as the C++ tests write SCS)."""
    out = bytearray()
    i = 0
    while i < len(text):
        if text[i] == "<":
            end = text.index(">", i)
            out += bytes.fromhex(text[i + 1:end])
            i = end + 1
        else:
            out += text[i].encode("cp037")
            i += 1
    return bytes(out)


SHF_40_TABS_10_20 = "<2B C1 06 28 01 28 0A 14>"

# (name, records in scs() notation). Each record is one SCS-DATA record.
# The characters are encoded as CCSID 37 (Python's cp037, pr3287's cp037):
# zebprint reads them with code page CP1140, which maps every character here
# as CCSID 37 does. (This system's CP037 table is the "bracket" variant that
# puts [ and ] at 0xAD and 0xBD, as many 3270 emulators do.)
SCS_CASES = [
    ("plain lines, a blank line, trailing blanks", ["LINE1<15><15>LINE3   <15>  X  <15>"]),
    ("140 characters wrap at 132", ["A" * 70, "B" * 70 + "<15>END<15>"]),
    ("SHF line length 40 and tabs", [SHF_40_TABS_10_20 + "ABCDEFGHI<05>X<15>AB<05>C<05>D<15>" + "L" * 50 + "<15>"]),
    ("CR overprints, LF keeps the column", ["ABC<0D>XY<15>A<25>B<15>"]),
    ("TRN", ["A<35 03 C1 C2 C3>B<15>"]),
    ("national characters", ["Grüße [x] {y} ¬ ¢<15>"]),
    ("NL FF without SVF", ["P1<15 0C>P2<15>"]),
    ("SVF page length 6, FF after content and after NL", ["<2B C2 02 06>P1L1<0C>P2L1<15 0C>P3L1<15>"]),
    ("a line split across records, the last without NL", ["FIRST ", "HALF<15>", "LAST"]),
]


def scs_script(records, first_seq=1):
    lines = ["bind " + LU1_BIND]
    seq = first_seq
    for r in records:
        lines.append("sendh 010002%04x %s" % (seq, scs(r).hex()))
        lines.append("expecth 020000%04x00" % seq)
        seq += 1
    lines.append("sendh 0800000000")
    lines.append("sleep 0.3")
    return lines


def free_dir(base, name):
    d = os.path.join(base, name)
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    return d


class Host:
    """zebhost.py in script or replay mode on a free port."""

    def __init__(self, work, mode, source, extra=()):
        self.port_file = os.path.join(work, "port")
        self.capture = os.path.join(work, "capture")
        self.proc = subprocess.Popen(
            [sys.executable, ZEBHOST, mode, source, "--port-file", self.port_file, "--capture", self.capture,
             "--linger", "1", "--accept-timeout", "20",
             # A printer answers a job once it has printed it, which takes a
             # loaded machine more than the host's default wait.
             "--timeout", "30"] + list(extra),
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        deadline = time.monotonic() + 20
        while not os.path.exists(self.port_file):
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise RuntimeError("zebhost did not start")
            time.sleep(0.02)
        with open(self.port_file) as f:
            self.port = int(f.read())

    def wait(self, timeout=60):
        out, err = self.proc.communicate(timeout=timeout)
        return self.proc.returncode, err

    def sent(self):
        """The client's units as the host logged them (hex)."""
        if not os.path.exists(self.capture):
            return []
        with open(self.capture) as f:
            return [line[2:].strip() for line in f if line.startswith("> ")]


def run_pr3287(pr3287, host, out, name_args):
    env = dict(os.environ, LANG="C.UTF-8")
    cmd = [pr3287, "-codepage", "cp037", "-command", "cat > %s/job.$$" % out] + name_args(host.port)
    proc = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    rc, err = host.wait()
    # Without -reconnect pr3287 ends when the host has closed, once the
    # command of its last job has ended: then every job file is whole.
    try:
        proc.wait(timeout=60)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        raise RuntimeError("pr3287 did not end after the host closed")
    jobs = sorted((os.path.join(out, f) for f in os.listdir(out) if f.startswith("job.")),
                  key=lambda p: os.stat(p).st_mtime_ns)
    texts = []
    for p in jobs:
        with open(p, "rb") as f:
            texts.append(f.read())
    return rc, err, texts


def run_zebprint(zebprint, host, out, connection, count, extra=(), raw=False):
    cmd = [zebprint, "--out", out, "--count", str(count), "--timeout", "30"] + list(extra) + [
        "127.0.0.1;PORT=%d;%s" % (host.port, connection)]
    proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=60)
    rc, err = host.wait()
    docs = sorted((f for f in os.listdir(out) if f.startswith("doc-") and f.endswith(".txt")),
                  key=lambda f: int(f[4:-4]))
    texts = []
    for f in docs:
        with open(os.path.join(out, f), "rb") as fh:
            text = fh.read().replace(b"\r\n", b"\n")
            # Transparent (TRN) data are bytes for the printer: pr3287 writes
            # them as they are, and so are they compared.
            texts.append(text if raw else text.decode("cp1252", errors="replace").encode())
    return rc, err + proc.stderr, texts


def compare(name, ours, theirs):
    """Mismatch texts of two lists of documents."""
    problems = []
    if len(ours) != len(theirs):
        problems.append("%s: zebprint %d documents, pr3287 %d" % (name, len(ours), len(theirs)))
    for i, (a, b) in enumerate(zip(ours, theirs)):
        if a != b:
            problems.append("%s: document %d differs\n  zebprint %r\n  pr3287   %r" % (name, i + 1, a, b))
    return problems


def scs_cases(zebprint, pr3287, work, only=None):
    problems = []
    for i, (name, records) in enumerate(SCS_CASES):
        if only and only not in name:
            continue
        # The second case numbers its records from 00FF: FF goes out doubled
        # in the answer.
        script_lines = scs_script(records, first_seq=0xFF if i == 1 else 1)
        case_dir = free_dir(work, "case%d" % i)
        script = os.path.join(case_dir, "script")
        with open(script, "w") as f:
            f.write("\n".join(script_lines) + "\n")
        results = {}
        for client in ("pr3287", "zebprint"):
            out = free_dir(case_dir, client)
            host = Host(out, "script", script)
            if client == "pr3287":
                rc, err, texts = run_pr3287(pr3287, host, out, lambda port: ["PRT00001@127.0.0.1:%d" % port])
            else:
                rc, err, texts = run_zebprint(zebprint, host, out, "DEV=PRT00001;CP=1140", 1,
                                              raw=name == "TRN")
            if rc != 0:
                problems.append("%s: the host refused %s's answers: %s" % (name, client, err.strip()))
            results[client] = texts
        problems += compare(name, results["zebprint"], results["pr3287"])
    return problems


def lu3_replay(zebprint, pr3287, work):
    """Both clients print the two jobs of the recorded LU3 session."""
    problems = []
    results = {}
    for client in ("pr3287", "zebprint"):
        out = free_dir(work, "lu3-" + client)
        host = Host(out, "replay", LU3_TRACE, ["--strict"])
        if client == "pr3287":
            rc, err, texts = run_pr3287(pr3287, host, out,
                                        lambda port: ["-assoc", "TDC01702", "127.0.0.1:%d" % port])
        else:
            # No count: the recording ends with an empty job after the
            # second document, which zebprint must answer too; it stops
            # when the host closes.
            rc, err, texts = run_zebprint(zebprint, host, out, "DEV=TDC01702;EXT=Y;CP=037", 0)
        if rc != 0:
            problems.append("LU3 replay: the host refused %s's answers: %s" % (client, err.strip()))
        for n, t in enumerate(texts):
            if t.count(b"\n") != 118 or t.count(b"\f") != 2:
                problems.append("LU3 replay: %s document %d has %d lines and %d FF, not 118 and 2"
                                % (client, n + 1, t.count(b"\n"), t.count(b"\f")))
        results[client] = texts
    if len(results["pr3287"]) != 2:
        problems.append("LU3 replay: pr3287 printed %d documents, not 2" % len(results["pr3287"]))
    problems += compare("LU3 replay", results["zebprint"], results["pr3287"])
    if results["pr3287"]:
        problems += plain_tn3270(zebprint, work, results["pr3287"][0])
    return problems


def first_job_records():
    """The 3270 data of the recorded session's first non-empty job."""
    sys.path.insert(0, HERE)
    import zebhost
    jobs, job = [], []
    for direction, blocks in zebhost.Trace(LU3_TRACE).steps:
        if direction != "<":
            continue
        for block in blocks:
            units, _ = zebhost.split_units(block)
            for u in units:
                if u[0] != "rec" or len(u[1]) < 5:
                    continue
                if u[1][0] == 0 and len(u[1]) > 7:
                    job.append(u[1][5:])
                elif u[1][0] == 8 and job:
                    jobs.append(job)
                    job = []
    return jobs[0]


def plain_tn3270(zebprint, work, expected):
    """Without TN3270E the same records, sent without headers, end their
    document by the idle timer; the client sends no record."""
    out = free_dir(work, "plain")
    script = os.path.join(out, "script")
    with open(script, "w") as f:
        f.write("mode tn3270\n")
        for r in first_job_records():
            f.write("send %s\n" % r.hex())
        f.write("quiet 3\n")
    host = Host(out, "script", script)
    rc, err, texts = run_zebprint(zebprint, host, out, "DEV=TDC01902;CP=037", 1,
                                  ["--tn3270", "--eoj-ms", "1000"])
    problems = []
    if rc != 0:
        problems.append("plain TN3270: %s" % err.strip())
    problems += compare("plain TN3270", texts, [expected])
    return problems


# (name, script lines, pr3287 arguments (port) or None, zebprint connection
# items)
NEGOTIATION_CASES = [
    ("CONNECT a printer LU",
     ["devicetype fffa280207%s01%sfff0" % (IBM_3287, b"PRT00001".hex()), "sleep 0.3"],
     lambda port: ["PRT00001@127.0.0.1:%d" % port], "DEV=PRT00001"),
    ("ASSOCIATE with a display LU",
     ["devicetype fffa280207%s00%sfff0" % (IBM_3287, b"TERM0001".hex()), "assign PRT00009", "sleep 0.3"],
     lambda port: ["-assoc", "TERM0001", "127.0.0.1:%d" % port], "DEV=TERM0001;EXT=Y"),
    # pr3287 4.1 answers FUNCTIONS IS 02 04 05 here, agreeing to a function
    # (05) a printer does not have; zebprint asks back for the two it has.
    ("the host's FUNCTIONS REQUEST 02 04 05",
     ["raw fffa2803070204 05fff0", "expectraw fffa2803070204fff0", "sleep 0.3"], None, "DEV=PRT00001"),
]


def negotiation_cases(zebprint, pr3287, work):
    problems = []
    for i, (name, lines, pr_args, connection) in enumerate(NEGOTIATION_CASES):
        case_dir = free_dir(work, "neg%d" % i)
        script = os.path.join(case_dir, "script")
        with open(script, "w") as f:
            f.write("\n".join(lines) + "\n")
        for client in ("pr3287", "zebprint") if pr_args else ("zebprint",):
            out = free_dir(case_dir, client)
            host = Host(out, "script", script)
            if client == "pr3287":
                rc, err, _ = run_pr3287(pr3287, host, out, pr_args)
            else:
                rc, err, _ = run_zebprint(zebprint, host, out, connection, 1, ["--timeout", "3"])
            if rc != 0:
                problems.append("%s: %s: %s" % (name, client, err.strip()))
    return problems


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("zebprint")
    ap.add_argument("--pr3287", default=shutil.which("pr3287") or "/usr/bin/pr3287")
    ap.add_argument("--keep", help="work folder to keep (default: a temporary one)")
    ap.add_argument("-k", dest="only", help="only the SCS cases whose name holds this text")
    args = ap.parse_args(argv)
    work = args.keep or tempfile.mkdtemp(prefix="printdiff-")
    os.makedirs(work, exist_ok=True)
    try:
        problems = scs_cases(args.zebprint, args.pr3287, work, args.only)
        if not args.only:
            problems += lu3_replay(args.zebprint, args.pr3287, work)
            problems += negotiation_cases(args.zebprint, args.pr3287, work)
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    for p in problems:
        print(p)
    print("printdiff: %s" % ("%d problems" % len(problems) if problems else "all equal"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
