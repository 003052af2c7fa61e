"""zebpack: the golden start of a blob, a full round trip through an
independent reader, reproducible output and the build-breaking checks."""
import hashlib
import os
import shutil
import subprocess
import tempfile
import unittest

from webdata import read_blob

ZEBPACK = os.environ["ZEBPACK"]
EXTS = "xml xsl htm html js css gif jpg png ico"
WORK = os.environ.get("ZEB_WORK_DIR", os.getcwd())


def pack(source, output, epoch=None, more=()):
    env = dict(os.environ)
    env.pop("SOURCE_DATE_EPOCH", None)
    if epoch is not None:
        env["SOURCE_DATE_EPOCH"] = str(epoch)
    return subprocess.run([ZEBPACK, "--ext", EXTS, source, *more, output], env=env,
                          capture_output=True, text=True)


class Packer(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="pack-", dir=WORK)
        self.src = os.path.join(self.dir, "web")
        os.makedirs(self.src)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def write(self, relative, data):
        path = os.path.join(self.src, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def fixture(self):
        """246 files, the first (in byte order) baseconn.xml of 646 bytes."""
        base = self.write("baseconn.xml", b"<Connections>" + b"x" * (646 - 27) + b"</Connections>")
        subprocess.run(["touch", "-d", "2002-12-06 20:41:16 UTC", base], check=True)
        for i in range(120):
            self.write(f"page{i:03}.htm", f"<p>page {i}</p>".encode())
        for i in range(100):
            self.write(f"images/img{i:03}.gif", bytes([71, 73, 70, i]) * (i + 1))
        for i in range(25):
            self.write(f"script/s{i:02}.js", f"var s{i} = {i};".encode() * 50)
        self.write("notes.txt", b"not packed")  # extension not listed
        files = [os.path.relpath(os.path.join(d, f), self.src)
                 for d, _, fs in os.walk(self.src) for f in fs if not f.endswith(".txt")]
        self.assertEqual(len(files), 246)
        return files

    def test_golden_start_round_trip_and_reproducible(self):
        files = self.fixture()
        out1 = os.path.join(self.dir, "web.data")
        out2 = os.path.join(self.dir, "web2.data")
        self.assertEqual(pack(self.src, out1, epoch=1500000000).returncode, 0)
        head = subprocess.run(["xxd", "-l", "42", "-p", out1], capture_output=True, text=True).stdout
        self.assertEqual(head.replace("\n", "").upper(),
                         "020103F6000601010428A5862D06187B6D6F64756C65706174687D62617365636F6E6E"
                         "2E786D6C038602")
        with open(out1, "rb") as f:
            version, entries = read_blob(f.read())
        self.assertEqual(version, 1)
        self.assertEqual(len(entries), 246)
        names = [name for name, _, _ in entries]
        self.assertEqual(names, sorted(names, key=lambda n: n.replace("\\", "/").encode()))
        by_name = {name: data for name, _, data in entries}
        for relative in files:
            name = "{modulepath}" + relative.replace("/", "\\")
            with open(os.path.join(self.src, relative), "rb") as f:
                self.assertEqual(hashlib.sha256(by_name[name]).hexdigest(),
                                 hashlib.sha256(f.read()).hexdigest(), relative)
        # A later build of the same tree with the same SOURCE_DATE_EPOCH.
        for relative in files:
            if relative != "baseconn.xml":
                os.utime(os.path.join(self.src, relative))
        self.assertEqual(pack(self.src, out2, epoch=1500000000).returncode, 0)
        self.assertEqual(subprocess.run(["cmp", out1, out2]).returncode, 0)
        # The epoch caps newer files: all but baseconn.xml get its time.
        with open(out2, "rb") as f:
            ages = {age for name, age, _ in read_blob(f.read())[1] if "baseconn" not in name}
        self.assertEqual(len(ages), 1)

    def test_refused_trees(self):
        cases = {
            "non-ASCII": lambda: self.write("caf\u00e9.htm", b"x"),
            "letter case": lambda: (self.write("Index.htm", b"a"), self.write("index.htm", b"b")),
            "zeb://": lambda: self.write("old.js", b"location = 'zeb://localhost/x.cgi';"),
            "255": lambda: self.write("d" * 120 + "/" + "f" * 125 + ".htm", b"x"),
        }
        for label, make in cases.items():
            shutil.rmtree(self.src)
            os.makedirs(self.src)
            make()
            result = pack(self.src, os.path.join(self.dir, "bad.data"))
            self.assertNotEqual(result.returncode, 0, label)
            self.assertTrue(result.stderr.startswith("zebpack: "), label)
        shutil.rmtree(self.src)
        os.makedirs(self.src)
        secret = self.write("secret.htm", b"x")
        os.chmod(secret, 0)
        if os.geteuid() != 0:  # root reads anything
            self.assertNotEqual(pack(self.src, os.path.join(self.dir, "bad.data")).returncode, 0)

    def test_a_second_folder_adds_its_files_and_may_not_repeat_one(self):
        # The build packs web/ and the folder of the pictures it drew.
        self.write("index.htm", b"<p>home</p>")
        drawn = os.path.join(self.dir, "drawn")
        os.makedirs(os.path.join(drawn, "images"))
        with open(os.path.join(drawn, "images", "a.gif"), "wb") as f:
            f.write(b"GIF89a")
        out = os.path.join(self.dir, "two.data")
        self.assertEqual(pack(self.src, out, more=[drawn]).returncode, 0)
        with open(out, "rb") as f:
            names = [name for name, _, _ in read_blob(f.read())[1]]
        self.assertEqual(names, ["{modulepath}images\\a.gif", "{modulepath}index.htm"])
        self.write("images/a.gif", b"GIF89a")
        result = pack(self.src, out, more=[drawn])
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("images/a.gif", result.stderr)

    def test_the_product_blob_reads_back(self):
        blob = os.path.join(WORK, "..", "..", "app", "web.data")
        with open(blob, "rb") as f:
            version, entries = read_blob(f.read())
        names = {name.lower() for name, _, _ in entries}
        # Pages of web/ and pictures the build drew.
        for wanted in ("index.htm", "default.htm", "error.htm", "images\\tb3\\tbconn1.gif"):
            self.assertIn("{modulepath}" + wanted, names)


if __name__ == "__main__":
    unittest.main()
