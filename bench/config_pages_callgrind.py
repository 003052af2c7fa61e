#!/usr/bin/env python3
"""Instruction counts of the configuration pages' server work
(bench_config_pages --fixed) under callgrind, checked against the accepted
baseline in config_pages_callgrind.json: each must stay at or below 1.1
times its baseline. The baseline is kept per compiler and build type; a
configuration without one passes with a note.

Usage: config_pages_callgrind.py BENCH_CONFIG_PAGES CONFIG [--update]
"""

import json
import os
import re
import subprocess
import sys
import tempfile

OPERATIONS = {"list": 3, "modify": 10, "refused": 1000, "refusedpost": 20, "rollback": 10, "import": 1}
TOLERANCE = 1.1
BASELINE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "config_pages_callgrind.json")


def count(bench, op, n):
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "cg.out")
        subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, "--collect-atstart=no",
                        "--toggle-collect=zeb_config_pages_measure", bench, "--fixed", op, str(n)],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)
        with open(out) as f:
            m = re.search(r"^(?:summary|totals): (\d+)", f.read(), re.M)
    return int(m.group(1)) // n


def main(argv):
    bench, config = argv[1], argv[2]
    update = "--update" in argv
    baseline = {}
    if os.path.exists(BASELINE):
        with open(BASELINE) as f:
            baseline = json.load(f)
    measured = {op: count(bench, op, n) for op, n in OPERATIONS.items()}
    accepted = baseline.get(config)
    failed = False
    for op, ir in measured.items():
        base = accepted.get(op) if accepted else None
        note = "" if base is None else " (baseline %d, %.2fx)" % (base, ir / base)
        if base is not None and ir > base * TOLERANCE:
            note += " over %.1fx" % TOLERANCE
            failed = True
        print("%-10s %12d instructions%s" % (op, ir, note))
    if update:
        baseline[config] = measured
        with open(BASELINE, "w") as f:
            json.dump(baseline, f, indent=2, sort_keys=True)
            f.write("\n")
        print("baseline for %s written" % config)
    elif accepted is None:
        print("no accepted baseline for %s; nothing to compare" % config)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
