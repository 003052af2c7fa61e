#!/usr/bin/env python3
"""Instruction counts of a benchmark's fixed operations (BENCH --fixed OP N)
under callgrind, checked against the accepted baseline in NAME_callgrind.json:
each must stay at or below 1.1 times its baseline. The baseline is kept per
compiler and build type; a configuration without one passes with a note.
The benchmark marks what is measured with the function zeb_NAME_measure.

Usage: callgrind_gate.py NAME BENCH CONFIG [--update]
NAME is one of the suites below (tn5250, config_pages, emulator, editors).
"""

import json
import os
import re
import subprocess
import sys
import tempfile

# Each suite's operations and how often one run repeats each.
SUITES = {
    "tn5250": {"signon": 200, "wide": 20, "sendinput": 100, "save": 40},
    "config_pages": {"list": 3, "modify": 10, "refused": 1000, "refusedpost": 20, "rollback": 10,
                     "import": 1},
    "emulator": {"refresh24": 40, "refresh27": 10, "echo": 500, "fitfont": 2000},
    "engine_fields": {"same": 50, "moved": 50, "enter": 200},
    "editors": {"scrpreview": 200, "fontcatalog_warm": 10000, "kbdstate": 50, "kbdsave": 10,
                "prnmetrics": 200, "editget_scrs": 20, "editget_keyb": 10},
}
TOLERANCE = 1.1
HERE = os.path.dirname(os.path.abspath(__file__))


def count(name, bench, op, n):
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "cg.out")
        subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, "--collect-atstart=no",
                        "--toggle-collect=zeb_%s_measure" % name, bench, "--fixed", op, str(n)],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)
        with open(out) as f:
            m = re.search(r"^(?:summary|totals): (\d+)", f.read(), re.M)
    return int(m.group(1)) // n


def main(argv):
    name, bench, config = argv[1], argv[2], argv[3]
    update = "--update" in argv
    path = os.path.join(HERE, name + "_callgrind.json")
    baseline = {}
    if os.path.exists(path):
        with open(path) as f:
            baseline = json.load(f)
    measured = {op: count(name, bench, op, n) for op, n in SUITES[name].items()}
    accepted = baseline.get(config)
    failed = False
    for op, ir in measured.items():
        base = accepted.get(op) if accepted else None
        note = "" if base is None else " (baseline %d, %.2fx)" % (base, ir / base)
        if base is not None and ir > base * TOLERANCE:
            note += " over %.1fx" % TOLERANCE
            failed = True
        print("%-12s %12d instructions%s" % (op, ir, note))
    if update:
        baseline[config] = measured
        with open(path, "w") as f:
            json.dump(baseline, f, indent=2, sort_keys=True)
            f.write("\n")
        print("baseline for %s written" % config)
    elif accepted is None:
        print("no accepted baseline for %s; nothing to compare" % config)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
