#!/usr/bin/env python3
"""Checks of the configuration model made from outside the program.

usage: config_scripts_test.py CONFIG_XMLTOOL SOURCE_DIR

xmllint, xsltproc and strace (where present) and Python's own XML and uuid
modules look at what config_xmltool makes the configuration model write.
"""
import hashlib
import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import uuid
import xml.etree.ElementTree as ET

TOOL = sys.argv[1] if len(sys.argv) > 1 else ""
SOURCE = sys.argv[2] if len(sys.argv) > 2 else ""
WEB = os.path.join(SOURCE, "web")
DATA = os.path.join(SOURCE, "tests", "config", "data")


def have(program):
    return shutil.which(program) is not None


def run(*args, **kw):
    return subprocess.run(list(args), capture_output=True, check=False, **kw)


def traced_env():
    """The environment for a run under strace: LeakSanitizer cannot work under
    ptrace, so a sanitizer build checks leaks in the untraced runs only."""
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS", ""), "detect_leaks=0"]))
    return env


def tool(*args, **kw):
    return run(TOOL, *args, **kw)


def xpath(expr, path):
    out = run("xmllint", "--xpath", expr, path)
    text = out.stdout.decode("utf-8")
    return text[:-1] if text.endswith("\n") else text


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def tree(element):
    """An element as (tag, attributes, children) with blank text ignored."""
    text = (element.text or "").strip()
    return (element.tag, dict(element.attrib), text,
            [tree(child) for child in element])


class TempDir(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="zebcfg-")
        os.chmod(self.dir, 0o755)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)


class BaseDocuments(TempDir):
    FILES = ["baseconn.xml", "basescrn.xml", "basekbmap.xml", "baseprinter.xml",
             "globals.default.xml"]

    @unittest.skipUnless(have("xmllint"), "xmllint is not installed")
    def test_well_formed(self):
        for name in self.FILES:
            result = run("xmllint", "--noout", os.path.join(WEB, name))
            self.assertEqual(result.returncode, 0, name + result.stderr.decode())

    def test_contents(self):
        scrn = ET.parse(os.path.join(WEB, "basescrn.xml")).getroot()
        layouts = scrn.findall("ScreenLayout")
        self.assertEqual([l.get("Id") for l in layouts],
                         ["{CC3A666D-F63D-451E-86C1-1256E0F5FEA8}",
                          "{94D5753E-758E-44C6-920B-74B9AE098634}"])
        self.assertEqual([len(l.findall("FieldMapping/FieldMap")) for l in layouts], [13, 13])

        kb = ET.parse(os.path.join(WEB, "basekbmap.xml")).getroot()
        counts = [(len(m.findall("KeyMap")), len(m.findall("KeyMap/MappedKeys")))
                  for m in kb.findall("KeyboardMap")]
        self.assertEqual(counts, [(54, 75), (66, 89)])
        for keys in kb.iter("MappedKeys"):
            self.assertEqual(list(keys.attrib), ["LShift", "RShift", "LControl", "RControl",
                                                 "LMenu", "RMenu", "NumLock", "ScanCode"])
            self.assertEqual(keys.get("NumLock"), "False")

        prn = ET.parse(os.path.join(WEB, "baseprinter.xml")).getroot()
        layouts = prn.findall("PrinterLayout")
        self.assertEqual(len(layouts), 1)
        self.assertEqual(prn.find("Response/Data/EditConnection").get("ConnName"),
                         layouts[0].get("Id"))

        conn = ET.parse(os.path.join(WEB, "baseconn.xml")).getroot()
        self.assertEqual(conn.find("Response/Data/EditConnection").get("ConnName"),
                         conn.find("Connection").get("Id"))

        glob = ET.parse(os.path.join(WEB, "globals.default.xml")).getroot()
        self.assertEqual([(f.get("FileType"), f.get("Url"), f.get("Owner"))
                          for f in glob.findall("ConfigFile")],
                         [("Connections", "connections.xml", "User"),
                          ("ScreenLayouts", "screens.xml", "User"),
                          ("PrinterLayouts", "printers.xml", "User"),
                          ("KeyboardMaps", "keyboards.xml", "User"),
                          ("Macros", "macros.xml", "User")])
        self.assertIsNone(glob.find("ConnPrefs"))

    def test_round_trip_through_the_binding(self):
        for name in self.FILES:
            out = os.path.join(self.dir, name)
            result = tool("roundtrip", os.path.join(WEB, name), out)
            self.assertEqual(result.returncode, 0, result.stderr.decode())
            self.assertEqual(tree(ET.parse(os.path.join(WEB, name)).getroot()),
                             tree(ET.parse(out).getroot()), name)


class AbsentAttributes(TempDir):
    @unittest.skipUnless(have("xmllint"), "xmllint is not installed")
    def test_reading_creates_no_empty_attribute(self):
        src = os.path.join(self.dir, "in.xml")
        with open(src, "w", encoding="utf-8") as f:
            f.write('<?xml version="1.0"?><Connections>'
                    '<Connection Name="" Kind="TN3270"><Host Address="h" Port=""/>'
                    '<Socks Version="svNoSocks"/><ConnPrefs EmulationKind=""/></Connection>'
                    '<Connection Id="{1}"><Host SSL="yes"/></Connection></Connections>')
        out = os.path.join(self.dir, "out.xml")
        result = tool("readabsent", src, out)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        count = 'count(//@*[.=""])'
        self.assertEqual(xpath(count, src), "3")
        self.assertEqual(xpath(count, out), xpath(count, src))
        self.assertEqual(xpath("count(//@*)", out), xpath("count(//@*)", src))


class Identifiers(unittest.TestCase):
    def test_guids_are_version_4_and_unique(self):
        result = tool("guids", "100000")
        self.assertEqual(result.returncode, 0)
        guids = result.stdout.decode().split()
        self.assertEqual(len(guids), 100000)
        self.assertEqual(len(set(guids)), 100000)
        for g in guids:
            self.assertEqual(len(g), 38)
            self.assertEqual(uuid.UUID(g[1:-1]).version, 4, g)
            self.assertEqual(g, g.upper())


class Unicode(TempDir):
    @unittest.skipUnless(have("xmllint"), "xmllint is not installed")
    def test_values_are_kept_exactly_and_secrets_are_not(self):
        root = os.path.join(self.dir, "config")
        result = tool("unicode", root)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        text = result.stdout
        text.decode("utf-8")  # the text for the browser is UTF-8
        if have("iconv"):
            self.assertEqual(run("iconv", "-f", "UTF-8", "-t", "UTF-8", input=text).returncode, 0)
        self.assertIn("jürgen".encode(), text)
        self.assertNotIn(b"S3cr3t-Pw", text)
        user = os.path.join(root, "unicode")
        cnx = os.path.join(user, "connections.xml")
        self.assertEqual(xpath("string(//Socks/@UserId)", cnx), "jürgen")
        self.assertTrue(xpath("string(//Socks/@Password)", cnx).startswith("enc:v1:"))
        self.assertEqual(xpath("string(//ScreenLayout/General/Font/@Name)",
                               os.path.join(user, "screens.xml")), "IPAゴシック")
        for folder, _, files in os.walk(self.dir):
            for name in files:
                with open(os.path.join(folder, name), "rb") as f:
                    self.assertNotIn(b"S3cr3t-Pw", f.read(), name)
        modes = {os.path.join(self.dir, "secret.key"): 0o600, cnx: 0o600, root: 0o700,
                 user: 0o700}
        for path, mode in modes.items():
            self.assertEqual(os.stat(path).st_mode & 0o777, mode, path)


def as_nobody():
    """strace options that run the traced program as nobody, when we are root."""
    return ["-u", pwd.getpwuid(65534).pw_name] if os.geteuid() == 0 else []


def usable_by_nobody(path):
    if os.geteuid() != 0:
        return True
    if not have("setpriv"):
        return False
    return run("setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "test", "-x",
               path).returncode == 0


OPEN = re.compile(r'^(?:\[pid\s+\d+\] |\d+\s+)?(openat2?|mkdirat|renameat2?|linkat|unlinkat)\('
                  r'(?:AT_FDCWD|\d+)(?:<([^>]*)>)?, "([^"]*)"')


def opened_paths(log):
    """Absolute paths of the files the traced program opened or changed after
    config_xmltool's marker."""
    paths = []
    lines = log.splitlines()
    marks = [i for i, line in enumerate(lines) if "/zeb-trace-marker" in line]
    if not marks:
        raise AssertionError("no trace marker in the strace log")
    for line in lines[marks[0] + 1:]:
        m = OPEN.match(line)
        if not m:
            continue
        base, name = m.group(2) or "", m.group(3)
        paths.append(os.path.normpath(name if name.startswith("/") else os.path.join(base, name)))
    return paths


SYSTEM = ("/etc/ld.so", "/lib", "/usr/lib", "/usr/share/locale", "/usr/lib/locale",
          "/etc/localtime", "/proc/", "/sys/", "/dev/", "/usr/share/zoneinfo",
          "/etc/nsswitch.conf", "/etc/group", "/usr/lib64", "/lib64",
          "/etc/gconv", "/usr/share/fonts", "/etc/fonts", "/var/cache/fontconfig", "/etc/ssl",
          "/usr/lib/ssl", "/root/.pyenv")


@unittest.skipUnless(have("strace"), "strace is not installed")
class PathSafety(TempDir):
    USERS = ["../x", "a/b", ".hidden", "All Users", "ü", "alice"]
    URLS = ["connections.xml", "../../x.xml", "C:\\x.xml", "a\\..\\b.xml", "http://h/x.xml"]

    def trace(self, user, *args):
        log = os.path.join(self.dir, "strace.log")
        cmd = ["strace", "-f", "-y", "-o", log, "-e",
               "trace=openat,openat2,mkdirat,renameat,renameat2,linkat,unlinkat"] + user + \
              [TOOL] + list(args)
        result = run(*cmd, env=traced_env())
        with open(log, encoding="utf-8", errors="replace") as f:
            return result, f.read()

    def test_no_open_outside_the_configuration_root(self):
        if not usable_by_nobody(TOOL):
            self.skipTest("cannot run the tool as another user here")
        user_option = as_nobody()
        root = os.path.join(self.dir, "config")
        os.makedirs(root, mode=0o700)
        victim = os.path.join(self.dir, "victim")
        with open(victim, "w") as f:
            f.write("victim\n")
        outside = os.path.join(self.dir, "x.xml")
        with open(outside, "w") as f:
            f.write("<Connections><Connection Name='outside'/></Connections>")
        # alice's connections.xml is a link to the victim.
        os.makedirs(os.path.join(root, "alice"), mode=0o700)
        os.symlink(victim, os.path.join(root, "alice", "connections.xml"))
        if user_option:
            for folder, dirs, files in os.walk(self.dir):
                for name in dirs + files + [""]:
                    os.lchown(os.path.join(folder, name), 65534, 65534)
        before = sha256(victim)
        key = os.path.normpath(os.path.join(root, "..", "secret.key"))
        shared = os.path.normpath(os.path.join(root, "..", "shared"))
        for user in self.USERS:
            with self.subTest(user=user):
                result, log = self.trace(user_option, "store", root, user, *self.URLS)
                out = result.stdout.decode()
                self.assertEqual(result.returncode, 0, out + result.stderr.decode())
                paths = opened_paths(log)
                self.assertTrue(any(p.startswith(root + "/") for p in paths), "nothing traced")
                for path in paths:
                    inside = path == root or path.startswith(root + "/") or \
                        path.startswith(key) or path == shared or path.startswith(shared + "/")
                    self.assertTrue(inside or path.startswith(SYSTEM) or path in ("/", "."),
                                    "%s opened %s" % (user, path))
                    self.assertNotEqual(path, victim)
                    self.assertNotEqual(path, outside)
                self.assertNotIn("item: outside", out)
                if user == "alice":
                    self.assertIn("Too many levels of symbolic links", out)
                    self.assertIn("save: not saved: connections.xml could not be read", out)
                if user == "All Users":
                    self.assertIn("folder: All%20Users", out)
        self.assertEqual(sha256(victim), before)
        for folder, dirs, _ in os.walk(root):
            for name in dirs:
                self.assertNotIn("/", name)
        self.assertEqual(sorted(n for n in os.listdir(root) if not n.startswith(".")),
                         sorted(["%2E.%2Fx", "a%2Fb", "%2Ehidden", "All%20Users", "%C3%BC",
                                 "alice", "globals.xml"]))


@unittest.skipUnless(have("xsltproc"), "xsltproc is not installed")
class Transformations(TempDir):
    CASES = [("listcnx.xsl", "cnx.xml"), ("listscrn.xsl", "screens.xml")]

    def test_pages_equal_xsltproc_on_the_same_copy(self):
        sheets = os.path.join(DATA, "xsl")
        for sheet, doc in self.CASES:
            with self.subTest(sheet=sheet):
                clone = os.path.join(self.dir, "clone.xml")
                ours = os.path.join(self.dir, "ours.html")
                result = tool("prepare", sheets, sheet, os.path.join(sheets, doc), clone, ours)
                self.assertEqual(result.returncode, 0, result.stderr.decode())
                peer = run("xsltproc", "--nonet", os.path.join(sheets, sheet), clone)
                self.assertEqual(peer.returncode, 0, peer.stderr.decode())
                with open(ours, "rb") as f:
                    self.assertEqual(f.read(), peer.stdout)

    def test_attacks_end_in_errors(self):
        bad = os.path.join(self.dir, "bad")
        shutil.copytree(os.path.join(DATA, "xsl-bad"), bad)
        shutil.copy(os.path.join(DATA, "xsl", "cnx.xml"), bad)
        target = os.path.join(self.dir, "written")
        for name in os.listdir(bad):
            path = os.path.join(bad, name)
            with open(path, encoding="utf-8") as f:
                text = f.read().replace("@TARGET@", target)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        cases = [("read_file.xsl", "cnx.xml"), ("xsl_document.xsl", "cnx.xml"),
                 ("exsl_document.xsl", "cnx.xml"), ("syntax.xsl", "cnx.xml"),
                 ("import_outside.xsl", "cnx.xml"), ("read_file.xsl", "entity.xml"),
                 ("read_file.xsl", "laughs.xml")]
        for sheet, doc in cases:
            with self.subTest(sheet=sheet, doc=doc):
                args = ["transform", bad, sheet, os.path.join(bad, doc)]
                if have("strace"):
                    log = os.path.join(self.dir, "strace.log")
                    result = run("strace", "-f", "-y", "-o", log, "-e", "trace=openat,openat2",
                                 TOOL, *args, env=traced_env())
                    with open(log, encoding="utf-8", errors="replace") as f:
                        self.assertNotIn("/etc/passwd", "\n".join(opened_paths(f.read())))
                else:
                    result = tool(*args)
                self.assertEqual(result.returncode, 3, result.stdout.decode())
                self.assertTrue(result.stdout.startswith(b"error: "))
                self.assertFalse(os.path.exists(target))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
