#!/usr/bin/env python3
"""Peak memory of zebsrv while a TN3270E printer host sends one endless SCS
job (no PRINT-EOJ): zebsrv is started with a printer connection, the host
sends --gib GiB (or until zebsrv ends the session), and zebsrv's peak
resident size (VmHWM) is printed with what the page says.

    ZEBSRV=build/app/zebsrv python3 bench/print_flood.py [--gib 1] [--ini TEXT]

--ini adds lines to [Printing] (e.g. "MaxHeldBytes=4294967296" to let the
whole GiB through to the spool). Speed and memory are for reading, not for
a test: nothing here asserts."""
import argparse
import os
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "webapp"))

from test_printer import remove_work_dir, start_in_work_dir  # noqa: E402
from test_printer import P3270_ID, FloodHost, PrinterApp, state_of  # noqa: E402


def status_kib(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--gib", type=float, default=1.0)
    ap.add_argument("--ini", default="")
    args = ap.parse_args()
    os.environ.setdefault("ZEB_WORK_DIR", tempfile.gettempdir())
    host = FloodHost(False, limit=int(args.gib * (1 << 30)))
    ini = "[Printing]\n" + args.ini.replace("\\n", "\n") + "\n"
    work, cups = start_in_work_dir("flood-")
    os.chdir(work)  # zebsrv's home folder is made in the current one
    app = PrinterApp(cups, host.port, ini=ini)
    pid = app.server.proc.pid
    try:
        app.get("/")
        app.open_printer(P3270_ID)
        app.page()  # the page build dials the printer
        start = time.monotonic()
        last = 0
        while host.thread.is_alive():
            host.thread.join(0.5)
            if host.sent - last >= 128 << 20:
                last = host.sent
                print(f"  {host.sent >> 20} MiB sent, zebsrv VmRSS "
                      f"{status_kib(pid, 'VmRSS') >> 10} MiB", flush=True)
        page = app.page()
        print(f"sent {host.sent / (1 << 20):.0f} MiB in {time.monotonic() - start:.1f} s; "
              f"session ended by zebsrv: {host.ended.is_set()}")
        print(f"zebsrv peak VmHWM {status_kib(pid, 'VmHWM') / 1024:.0f} MiB, "
              f"now VmRSS {status_kib(pid, 'VmRSS') / 1024:.0f} MiB")
        print("printer state:", state_of(page, 1))
        print("documents held:", page.count('id="mpr_1_'))
    finally:
        app.close()
        host.close()
        remove_work_dir(work, cups)


if __name__ == "__main__":
    main()
