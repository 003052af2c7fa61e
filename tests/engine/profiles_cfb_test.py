"""Profile files as other readers see them: olefile and libgsf's `gsf list`.

Run as: python3 profiles_cfb_test.py PROFILES_TOOL
"""
import hashlib
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import olefile

TOOL = None


class ProfileFiles(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="zebcfb.")
        self.env = dict(os.environ, XDG_DATA_HOME=self.home,
                        XDG_RUNTIME_DIR=os.path.join(self.home, "run"))
        self.path = os.path.join(self.home, "zebsrv", "profiles", "t.zpf")

    def tearDown(self):
        shutil.rmtree(self.home)

    def tool(self, *args, check=True):
        return subprocess.run([TOOL, *args], env=self.env, capture_output=True, check=check)

    def save(self, section, name, data, check=True):
        src = os.path.join(self.home, "data.bin")
        with open(src, "wb") as f:
            f.write(data)
        return self.tool("save", "t.zpf", section, name, src, check=check)

    def sha256(self):
        with open(self.path, "rb") as f:
            return hashlib.sha256(f.read()).hexdigest()

    def test_olefile_and_gsf_read_what_the_store_writes(self):
        data = b"HOST=mvs1;PORT=23;LU=\x00\xff" + bytes(range(256)) * 20  # over 4 KiB
        self.save("Zeb3270E", "Prod", data)
        self.tool("current", "t.zpf", "Zeb3270E", "Prod")

        ole = olefile.OleFileIO(self.path)
        self.assertEqual(sorted(ole.listdir(True, True)), [
            ["Default"], ["Default", "Zeb3270E"], ["Default", "Zeb3270E", "Current"],
            ["Default", "Zeb3270E", "Prod"], ["Default", "Zeb3270E", "Prod", "Data"]])
        self.assertEqual(ole.openstream("Default/Zeb3270E/Current").read(), b"Prod")
        self.assertEqual(ole.openstream("Default/Zeb3270E/Prod/Data").read(), data)
        self.assertEqual(ole.get_type("Default/Zeb3270E/Prod"), olefile.STGTY_STORAGE)
        ole.close()

        listing = subprocess.run(["gsf", "list", self.path], capture_output=True, check=True,
                                 text=True).stdout.splitlines()[1:]
        rows = {line.split()[-1]: (line.split()[0], int(line.split()[1])) for line in listing}
        self.assertEqual(rows, {
            "*root*": ("d", 0), "Default": ("d", 0), "Default/Zeb3270E": ("d", 0),
            "Default/Zeb3270E/Prod": ("d", 0), "Default/Zeb3270E/Prod/Data": ("f", len(data)),
            "Default/Zeb3270E/Current": ("f", 4)})
        self.assertEqual(os.stat(self.path).st_mode & 0o777, 0o600)

    def test_kill_during_saves_leaves_old_or_new_file(self):
        size = 6000  # a stream in big blocks, so each save moves the whole file around
        self.save("S", "P", b"00000000" * (size // 8))
        deadline = time.monotonic() + 4.0
        rounds, previous = 0, 0
        while time.monotonic() < deadline:
            proc = subprocess.Popen([TOOL, "saveloop", "t.zpf", "S", "P", str(size)],
                                    env=self.env, stdout=subprocess.PIPE)
            time.sleep(random.uniform(0.005, 0.06))
            proc.send_signal(signal.SIGKILL)
            out, _ = proc.communicate()
            done = [int(n) for n in out.split()]
            last = done[-1] if done else 0
            ole = olefile.OleFileIO(self.path)
            data = ole.openstream("Default/S/P/Data").read()
            ole.close()
            self.assertEqual(len(data), size)
            number = int(data[:8])
            self.assertEqual(data, data[:8] * (size // 8), "mixed data")
            # The last round reported finished or the one being written; before
            # its first round a process leaves the previous file (rounds count
            # from 1 in every process).
            self.assertIn(number, (last, last + 1) if last else (previous, 1))
            previous = number
            rounds += 1
        self.assertGreater(rounds, 5)
        # The next save clears the copies that killed writers left behind.
        self.save("S", "P", b"done")
        self.assertEqual(sorted(os.listdir(os.path.dirname(self.path))), [".t.zpf.lock", "t.zpf"])

    def test_non_compound_file_is_left_byte_for_byte(self):
        os.makedirs(os.path.dirname(self.path))
        with open(self.path, "wb") as f:
            f.write(b"[Zeb3270E]\r\nProd=HOST=mvs1\r\n" * 50)
        before = self.sha256()
        result = self.save("Zeb3270E", "Prod", b"HOST=x", check=False)
        self.assertEqual(result.returncode, 1)
        self.assertTrue(result.stderr.startswith(b"root storage open failed: "), result.stderr)
        self.assertEqual(self.sha256(), before)


if __name__ == "__main__":
    TOOL = sys.argv.pop(1)
    unittest.main()
