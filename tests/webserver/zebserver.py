"""Starts a zebsrv (or the test-module server) on a free loopback port with
private XDG folders, for the curl, load and browser tests."""
import os
import shutil
import signal
import subprocess
import tempfile
import time

WORK = os.environ.get("ZEB_WORK_DIR", os.getcwd())


class Server:
    def __init__(self, program=None, args=(), ini=None, token=None, name="srv"):
        self.program = program or os.environ["ZEBSRV_TESTMODULE"]
        # Beneath the build tree: the override root checks refuse /tmp parents.
        self.home = tempfile.mkdtemp(prefix=f"{name}-", dir=WORK)
        os.chmod(self.home, 0o700)
        self.env = dict(os.environ)
        for var in ("XDG_RUNTIME_DIR", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"):
            path = os.path.join(self.home, var.lower())
            os.makedirs(path, mode=0o700)
            self.env[var] = path
        self.env.pop("ZEBSRV_TOKEN", None)
        if token:
            self.env["ZEBSRV_TOKEN"] = token
        self.config = os.path.join(self.env["XDG_CONFIG_HOME"], "zebsrv", "zebsrv.ini")
        os.makedirs(os.path.dirname(self.config), mode=0o700)
        with open(self.config, "w") as f:
            f.write(ini or "[Server]\nListen=127.0.0.1:0\n")
        self.args = list(args)
        self.proc = None

    @property
    def launch_dir(self):
        return os.path.join(self.env["XDG_RUNTIME_DIR"], "zebsrv")

    @property
    def log_dir(self):
        return os.path.join(self.env["XDG_STATE_HOME"], "zebsrv", "log")

    def start(self):
        self.proc = subprocess.Popen([self.program, *self.args], env=self.env,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        first = self.proc.stdout.readline().strip()
        second = self.proc.stdout.readline().strip()
        if not first.startswith("zebsrv listening on http://"):
            self.proc.kill()
            raise RuntimeError(f"zebsrv did not start: {first!r} {self.proc.stderr.read()}")
        self.base = first.split(" on ", 1)[1].rstrip("/")
        self.port = int(self.base.rsplit(":", 1)[1])
        self.login_url = second
        self.token = second.split("token=", 1)[1]
        return self

    def access_log(self):
        with open(os.path.join(self.log_dir, "access.log")) as f:
            return f.read()

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.proc:
            self.proc.stdout.close()
            self.proc.stderr.close()

    def cleanup(self):
        self.stop()
        shutil.rmtree(self.home, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.cleanup()


def curl(*args, timeout=30):
    """Runs curl; returns (status line code, headers dict of lists, body bytes)."""
    out = subprocess.run(["curl", "-s", "-D", "-", "--max-time", "20", *args],
                         capture_output=True, timeout=timeout)
    data = out.stdout
    # Skip interim 100 Continue blocks.
    while data.startswith(b"HTTP/1.1 100"):
        data = data.split(b"\r\n\r\n", 1)[1]
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1]) if lines and lines[0] else 0
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers.setdefault(name.strip().lower(), []).append(value.strip())
    return status, headers, body


def login(server):
    """Logs in with the current token; returns the zeb_auth cookie pair."""
    status, headers, _ = curl(server.login_url)
    assert status == 303, status
    cookie = headers["set-cookie"][0].split(";", 1)[0]
    assert cookie.startswith("zeb_auth=")
    return cookie
