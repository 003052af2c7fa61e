#!/usr/bin/env python3
"""Differential test: every peer trace that carries a 3270 screen is replayed
to zebscreen and to s3270, and both must show the same screen text.

Usage: differential.py ZEBSCREEN [TRACE-NAME ...]

Each trace is replayed up to the first record of a user's AID key (its first
screen); the traces listed in FLOWS are driven further with the same typed
steps on both sides, and the last screen is compared.
"""

import concurrent.futures
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import screens  # noqa: E402
import zebhost  # noqa: E402

TRACES = os.environ.get("ZEB_TRACES", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                                   "peer-data", "x3270-traces"))

# Traces that cannot be compared, and why.
NOT_COMPARED = {
    "pr3287_Test_smoke.trc": "a TN3270E printer session: no screen",
    "s3270_Test_nvt-data.trc": "s3270 fault: it drops every other byte of the NVT-DATA records (ours shows "
                               "the host's text, checked by test_modes.py and the engine's Modes3270 tests)",
}

# Traces where s3270 shows no screen because the host never writes one
# (s3270 waits in its connect for the first write): zebscreen must show a
# blank screen.
BLANK = {
    "b3270_Test_invalid_command.trc": "the only 3270 record holds an unknown command (7f), rejected",
    "b3270_Test_ignore_eor.trc": "the host never answers the client's FUNCTIONS REQUEST: its records come "
                                 "before the functions are settled and are discarded",
}

# Known, intended differences: trace -> (rows that may differ (1-based), reason).
ALLOWED = {
    "s3270_Test_all_chars.trc": ({13}, "EBCDIC 0xFF is shown as a blank (EO), s3270 draws a bullet"),
    "b3270_Test_short_ra_addr.trc": (set(range(1, 44)), "s3270 takes the bytes after the record's end as "
                                     "the RA operands and fills the screen; the cut order ends the write"),
    "b3270_Test_short_ra_char.trc": (set(range(1, 44)), "s3270 takes the byte after the record's end as "
                                     "the RA character and fills the screen; the cut order ends the write"),
}

# Traces where the screen sizes differ and the extra rows must be blank.
SIZE_DIFFERS = {}

# Traces driven past their first screen: the steps both clients run.
FLOWS = {
    "s3270_Test_sscp-lu.trc": ["wait", "type:l tso", "aid:ENTER", "wait", "type:ibmuser", "aid:ENTER",
                               "wait"],
}

# Traces whose reference screen comes from s3270 connecting without TN3270E:
# s3270 stays in TN3270E mode after the host's WONT TN3270E and drops every
# basic record that follows, so it shows nothing at all.
S3270_WITHOUT_TN3270E = {"s3270_Test_wont-tn3270e.trc"}


def compare(zebscreen, name, timeout=3.0):
    path = os.path.join(TRACES, name)
    trace = zebhost.Trace(path)
    steps = FLOWS.get(name, ["wait"])
    stop = name not in FLOWS
    srv = screens.ReplayServer(trace, stop_at_aid=stop, timeout=1.0, aid_timeout=timeout + 2)
    if name in BLANK:
        ref = [" " * trace.rows_cols()[1]] * trace.rows_cols()[0]
        srv.sock.close()
    else:
        ref = screens.s3270_screen(srv.port, trace.model, trace.codepage, steps, timeout,
                                   no_tn3270e=name in S3270_WITHOUT_TN3270E)
    srv.join()
    srv = screens.ReplayServer(trace, stop_at_aid=stop, timeout=1.0, aid_timeout=timeout + 2)
    got, err, rc = screens.zebscreen_screen(zebscreen, srv.port, screens.terminal_type(trace.model), steps,
                                            timeout, extra=codepage_item(trace.codepage))
    srv.join()
    problems = []
    if rc != 0:
        problems.append("zebscreen exit %d: %s" % (rc, err.strip()))
    if name in BLANK:
        if any(r.strip() for r in got):
            problems.append("screen not blank: %r" % [r for r in got if r.strip()][:3])
        return problems
    allowed_rows, _ = ALLOWED.get(name, (set(), ""))
    if len(ref) != len(got):
        longer = ref if len(ref) > len(got) else got
        extra = [r for r in longer[min(len(ref), len(got)):] if r.strip()]
        if name not in SIZE_DIFFERS or extra:
            problems.append("row count s3270 %d, zebscreen %d" % (len(ref), len(got)))
    for i, (a, b) in enumerate(zip(ref, got), 1):
        if a.rstrip() != b.rstrip() and i not in allowed_rows:
            problems.append("row %d\n  s3270:     %r\n  zebscreen: %r" % (i, a.rstrip(), b.rstrip()))
    return problems


# s3270 code page names and the code page list entries they match.
_CODEPAGES = {
    "bracket": "CP037/2",
    "cp037": "CP037",
    "37": "CP037/2",
}


def codepage_item(codepage):
    cp = _CODEPAGES.get((codepage or "bracket").lower())
    return ";CP=" + cp if cp else ""


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 64
    zebscreen = sys.argv[1]
    if shutil.which("s3270") is None:
        print("s3270 is not installed; skipped")
        return 0
    names = sys.argv[2:] or sorted(n for n in os.listdir(TRACES) if n.endswith(".trc"))
    names = [n for n in names if n not in NOT_COMPARED]
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        results = {n: pool.submit(compare, zebscreen, n) for n in names}
        for n in names:
            try:
                problems = results[n].result()
            except Exception as e:  # a client that hangs or dies
                problems = ["%s: %s" % (type(e).__name__, e)]
            if problems:
                failed += 1
                print("FAIL %s" % n)
                for p in problems[:6]:
                    print("  " + p)
            else:
                print("ok   %s" % n)
    print("%d passed, %d failed" % (len(names) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
