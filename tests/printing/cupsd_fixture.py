#!/usr/bin/env python3
"""A private cupsd for printing tests.

    python3 cupsd_fixture.py --dir D

starts cupsd with its own configuration, spool, cache, state and logs under
D/cups, listening on a free 127.0.0.1 port and on a socket, with two raw
queues that hand every job to the "capture" backend:

    ZebCap     media-default iso_a4_210x297mm
    ZebLetter  media-default na_letter_8.5x11in

and, with --setup-queue, a third one whose driver (zebsetup.ppd) offers
choices to each job: A4 (default), A5 and Letter, three paper sources and
two-sided printing:

    ZebSetup

The backend writes each job's data to D/capture/job-<id>.pdf (renamed into
place once complete), its title to D/capture/job-<id>.title and the options
cupsd gave it ("copies=<n> " and the job's options) to
D/capture/job-<id>.options.

When the queues are ready it prints one JSON line on stdout,
{"CUPS_SERVER": "<socket>", "capture": "D/capture"}, and stops cupsd on
SIGTERM, SIGINT or the end of stdin.

From Python:

    with CupsdFixture(tmpdir) as cups:
        env = dict(os.environ, CUPS_SERVER=cups.server)
        ...
        cups.wait_job(1)  # the path of job-1.pdf once it is complete

Works as root and as a normal user: the backend's mode is 0700, so cupsd
started by root runs it as root (not as its User, lp, who may not reach
D), and cupsd started by a user runs it as that user.
"""

import argparse
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

QUEUES = (("ZebCap", "iso_a4_210x297mm"), ("ZebLetter", "na_letter_8.5x11in"))
SETUP_QUEUE = "ZebSetup"
SETUP_PPD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "zebsetup.ppd")

CAPTURE_BACKEND = r"""#!/bin/sh
# Stores each job: DIR/job-<id>.pdf and DIR/job-<id>.title (DIR from the URI).
[ $# -eq 0 ] && { echo 'direct capture "Unknown" "Test capture"'; exit 0; }
dir=${DEVICE_URI#capture:}
tmp="$dir/.job-$1.part"
if [ -n "$6" ]; then cat "$6" > "$tmp"; else cat > "$tmp"; fi || exit 1
printf '%s' "$3" > "$dir/job-$1.title" || exit 1
printf 'copies=%s %s' "$4" "$5" > "$dir/job-$1.options" || exit 1
chmod 0644 "$tmp" "$dir/job-$1.title" "$dir/job-$1.options"
mv "$tmp" "$dir/job-$1.pdf" || exit 1
exit 0
"""

CUPSD_BINARIES = ("/usr/sbin/cupsd",)
CUPS_LIB = "/usr/lib/cups"


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class CupsdFixture:
    """Starts the private cupsd on enter, stops it on exit."""

    def __init__(self, directory, start_timeout=30, setup_queue=False):
        self.dir = os.path.abspath(directory)
        self.setup_queue = setup_queue
        self.capture = os.path.join(self.dir, "capture")
        self.start_timeout = start_timeout
        self.proc = None
        self.server = None
        self.port = None
        self._sockdir = None
        self._stderr = None

    # -- lifecycle -------------------------------------------------------
    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def env(self):
        env = dict(os.environ, CUPS_SERVER=self.server)
        env.pop("PRINTER", None)
        env.pop("LPDEST", None)
        return env

    def start(self):
        root = os.path.join(self.dir, "cups")
        for sub in ("", "spool", "spool/tmp", "cache", "state", "log", "bin", "bin/backend"):
            os.makedirs(os.path.join(root, sub), exist_ok=True)
        os.makedirs(self.capture, exist_ok=True)
        # Socket paths are short (108 bytes): keep it in a folder of its own
        # in the temporary folder, not under the deep test folder.
        self._sockdir = tempfile.mkdtemp(prefix="zcups")
        os.chmod(self._sockdir, 0o755)
        sock = os.path.join(self._sockdir, "cups.sock")
        self.port = _free_port()

        bindir = os.path.join(root, "bin")
        for name in os.listdir(CUPS_LIB):
            if name == "backend":
                continue
            link = os.path.join(bindir, name)
            if not os.path.lexists(link):
                os.symlink(os.path.join(CUPS_LIB, name), link)
        backend = os.path.join(bindir, "backend", "capture")
        with open(backend, "w") as f:
            f.write(CAPTURE_BACKEND)
        # 0700: cupsd started by root runs a backend that others may not
        # execute as root (one that they may, as its User "lp", which could
        # not reach a capture folder under a private temporary folder);
        # started by anyone else, it runs it as that user.
        os.chmod(backend, 0o700)

        user_is_root = os.geteuid() == 0
        files_conf = os.path.join(root, "cups-files.conf")
        with open(files_conf, "w") as f:
            f.write(
                f"ServerRoot {root}\n"
                f"RequestRoot {root}/spool\n"
                f"TempDir {root}/spool/tmp\n"
                f"CacheDir {root}/cache\n"
                f"StateDir {root}/state\n"
                f"ServerBin {bindir}\n"
                f"Printcap {root}/printcap\n"
                f"ErrorLog {root}/log/error_log\n"
                f"AccessLog {root}/log/access_log\n"
                f"PageLog {root}/log/page_log\n"
                "FileDevice No\n"
            )
            if user_is_root:
                f.write("User lp\nGroup lp\nSystemGroup root\n")
            else:
                import grp

                f.write(f"SystemGroup {grp.getgrgid(os.getegid()).gr_name}\n")
        conf = os.path.join(root, "cupsd.conf")
        with open(conf, "w") as f:
            f.write(
                f"Listen 127.0.0.1:{self.port}\n"
                f"Listen {sock}\n"
                "LogLevel warn\n"
                "Browsing No\n"
                "WebInterface No\n"
                "DefaultAuthType None\n"
                "MaxJobs 0\n"
                "PreserveJobFiles No\n"
                "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n"
            )
        self.server = sock
        self._stderr = open(os.path.join(root, "log", "cupsd.stderr"), "w")
        self.proc = subprocess.Popen(
            [CUPSD_BINARIES[0], "-f", "-c", conf, "-s", files_conf],
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=self._stderr,
        )
        try:
            self._wait_ready()
            for name, media in QUEUES:
                self._run(["lpadmin", "-p", name, "-E", "-v", f"capture:{self.capture}",
                           "-m", "raw", "-o", f"media-default={media}"])
            names = [name for name, _ in QUEUES]
            if self.setup_queue:
                self._run(["lpadmin", "-p", SETUP_QUEUE, "-E", "-v", f"capture:{self.capture}",
                           "-P", SETUP_PPD])
                names.append(SETUP_QUEUE)
            self._run(["cupsenable", *names])
            self._run(["cupsaccept", *names])
        except Exception:
            self.stop()
            raise

    def _run(self, argv):
        r = subprocess.run(argv, env=self.env(), capture_output=True, text=True, timeout=30)
        if r.returncode != 0:
            raise RuntimeError(f"{' '.join(argv)}: {r.stderr.strip() or r.stdout.strip()}")
        return r.stdout

    def _wait_ready(self):
        deadline = time.monotonic() + self.start_timeout
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError("cupsd ended at start: " + self.log_tail())
            r = subprocess.run(["lpstat", "-r"], env=self.env(), capture_output=True, text=True)
            if r.returncode == 0 and "not running" not in r.stdout:
                return
            time.sleep(0.1)
        raise RuntimeError("cupsd did not start: " + self.log_tail())

    def log_tail(self):
        out = []
        for name in ("cupsd.stderr", "error_log"):
            p = os.path.join(self.dir, "cups", "log", name)
            if os.path.exists(p):
                with open(p, errors="replace") as f:
                    out.append(f.read()[-2000:])
        return "\n".join(out)

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc = None
        if self._stderr:
            self._stderr.close()
            self._stderr = None
        if self._sockdir:
            shutil.rmtree(self._sockdir, ignore_errors=True)
            self._sockdir = None

    # -- helpers for tests ----------------------------------------------
    def lp(self, *args):
        """Runs a CUPS client command (cupsreject, lpstat ...) on this server."""
        return self._run(list(args))

    def jobs(self):
        """The captured job ids, in order."""
        ids = []
        for name in os.listdir(self.capture):
            if name.startswith("job-") and name.endswith(".pdf"):
                ids.append(int(name[4:-4]))
        return sorted(ids)

    def new_jobs(self, before, timeout=20):
        """The job ids captured beyond the set before, in order, once there
        is one at least (none after timeout)."""
        deadline = time.monotonic() + timeout
        while set(self.jobs()) == set(before) and time.monotonic() < deadline:
            time.sleep(0.1)
        return sorted(set(self.jobs()) - set(before))

    def wait_job(self, job_id, timeout=30):
        """The path of job-<id>.pdf once the backend has stored it."""
        path = os.path.join(self.capture, f"job-{job_id}.pdf")
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if os.path.exists(path):
                return path
            time.sleep(0.05)
        raise TimeoutError(f"job {job_id} not captured: " + self.log_tail())

    def title(self, job_id):
        with open(os.path.join(self.capture, f"job-{job_id}.title"), encoding="utf-8") as f:
            return f.read()


def start_in_work_dir(prefix):
    """A started fixture in a new folder of ZEB_WORK_DIR (else the current
    folder) named prefix and a random tail: (folder, fixture). The folder is
    0755: cupsd may run its backend as another user, which must reach the
    capture folder. remove_work_dir undoes it."""
    folder = tempfile.mkdtemp(prefix=prefix, dir=os.environ.get("ZEB_WORK_DIR", os.getcwd()))
    os.chmod(folder, 0o755)
    cups = CupsdFixture(os.path.join(folder, "cups"))
    cups.start()
    return folder, cups


def remove_work_dir(folder, cups):
    """Stops the fixture of start_in_work_dir and removes its folder."""
    cups.stop()
    shutil.rmtree(folder, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description="private cupsd with capture queues")
    ap.add_argument("--dir", required=True)
    ap.add_argument("--setup-queue", action="store_true", help="add the queue ZebSetup")
    args = ap.parse_args()
    os.makedirs(args.dir, exist_ok=True)
    fixture = CupsdFixture(args.dir, setup_queue=args.setup_queue)

    def hold_signals():
        # Once stopping, a further signal must not cut the stop short.
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        signal.signal(signal.SIGINT, signal.SIG_IGN)

    def on_signal(signum, frame):
        hold_signals()
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    try:
        fixture.start()
        print(json.dumps({"CUPS_SERVER": fixture.server, "capture": fixture.capture}), flush=True)
        while sys.stdin.read(4096):
            pass
    except KeyboardInterrupt:
        pass
    finally:
        hold_signals()
        fixture.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
