#!/usr/bin/env python3
"""Checks that no subsystem includes a header of a higher one.

    check_layers.py --root DIR SUBSYSTEM...   (the subsystems lowest first)
    check_layers.py --self-test

Every C and C++ file under a subsystem folder may include headers of its own
folder and of the subsystems before it in the list, nothing else of the source
tree (not app/, tests/, fuzz/, bench/). An include is looked up as the
compiler does for a subsystem: a quoted name beside the including file first,
then from the source root (the only include folder of ours a subsystem has).
Headers outside the tree (system, Boost, libxml2...) are not ours to judge.
Prints one line per wrong include and exits 1 if there is any.
"""

import argparse
import os
import re
import sys
import tempfile
import unittest
from pathlib import Path

SOURCE_SUFFIXES = {".h", ".hh", ".hpp", ".hxx", ".c", ".cc", ".cpp", ".cxx", ".inc", ".ipp", ".tcc"}
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^">]+)[">]', re.MULTILINE)
RAW_STRING = re.compile(r'R"([^()\\ \t\n]{0,16})\(')


def raw_string_starts(text, i):
    """Whether the R at i opens a raw string literal: alone or after one of
    the encoding prefixes u8, u, U, L, not inside a longer name."""
    start = i
    for prefix in ("u8", "u", "U", "L"):
        if i >= len(prefix) and text.startswith(prefix, i - len(prefix)):
            start = i - len(prefix)
            break
    return start == 0 or not (text[start - 1].isalnum() or text[start - 1] == "_")


def without_comments(text):
    """The text with comments and the insides of string and character
    literals blanked, line numbers kept; preprocessor lines stay as they are
    (an include's name is no string literal), bar a comment that starts on
    one and goes on."""
    out = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if c == "\n":
            out.append(c)
            i += 1
            line_start = True
            continue
        if c in " \t":
            out.append(c)
            i += 1
            continue
        if line_start and c == "#":
            end = text.find("\n", i)
            end = n if end < 0 else end
            directive = text[i:end]
            opened = directive.rfind("/*")
            if opened >= 0 and directive.find("*/", opened) < 0:
                out.append(directive[:opened])
                i += opened
                line_start = False
                continue
            out.append(directive)
            i = end
            continue
        line_start = False
        if text.startswith("//", i):
            end = text.find("\n", i)
            i = n if end < 0 else end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append("\n" * text.count("\n", i, end))
            i = end
        elif (raw := RAW_STRING.match(text, i)) and raw_string_starts(text, i):
            close = text.find(")" + raw.group(1) + '"', raw.end())
            end = n if close < 0 else close + len(raw.group(1)) + 2
            out.append('""' + "\n" * text.count("\n", i, end))
            i = end
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1 if j < n and text[j] == c else j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def includes(text):
    """(line number, quoted?, name) of every #include in a file's text."""
    text = without_comments(text)
    for m in INCLUDE.finditer(text):
        yield text.count("\n", 0, m.start()) + 1, m.group(1) == '"', m.group(2)


def top_folder(root, path):
    """The first folder of path below root, or None when path lies outside
    the tree or directly in the root."""
    try:
        parts = path.resolve().relative_to(root).parts
    except ValueError:
        return None
    return parts[0] if len(parts) > 1 else None


def resolve(root, including, quoted, name):
    """The folder of the tree an include reaches, or None for a header from
    outside the tree."""
    candidates = ([including.parent / name] if quoted else []) + [root / name]
    for candidate in candidates:
        if candidate.is_file():
            return top_folder(root, candidate)
    # Not there (yet): a name spelled from the root still says where it points.
    first = Path(name).parts[0] if len(Path(name).parts) > 1 else None
    if first not in (None, ".", "..") and (root / first).is_dir():
        return first
    return None


def check(root, subsystems):
    """The wrong includes under the subsystem folders, as printable lines."""
    root = Path(root).resolve()
    level = {name: i for i, name in enumerate(subsystems)}
    problems = []
    for subsystem in subsystems:
        folder = root / subsystem
        if not folder.is_dir():
            problems.append(f"{subsystem}/: no such subsystem folder")
            continue
        allowed = subsystems[: level[subsystem] + 1]
        for path in sorted(folder.rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            text = path.read_text(encoding="utf-8", errors="replace")
            for line, quoted, name in includes(text):
                target = resolve(root, path, quoted, name)
                if target is None or target in allowed:
                    continue
                where = path.relative_to(root)
                if target in level:
                    why = f"{target} is above {subsystem}"
                else:
                    why = f"{target}/ is no subsystem"
                problems.append(
                    f"{where}:{line}: includes {name} ({why}); "
                    f"{subsystem} may include only {', '.join(allowed)}")
    return problems


class SelfTest(unittest.TestCase):
    """The check on a small tree: each case is one include in one file."""

    SUBSYSTEMS = ["platform", "engine", "view", "webserver"]
    HEADERS = ["platform/uP.h", "engine/uE.h", "engine/uE.inc", "webserver/uW.h",
               "tests/Helper.h", "app/uApp.h"]
    CASES = [
        # (file, include line, wrong?)
        ("engine/a.cpp", '#include "uE.h"', False),
        ("engine/a.cpp", '#include "uE.inc"', False),
        ("engine/a.cpp", '#include "engine/uE.h"', False),
        ("engine/a.cpp", '#include "platform/uP.h"', False),
        ("engine/a.cpp", "#include <vector>", False),
        ("engine/a.cpp", "#include <boost/asio.hpp>", False),
        ("engine/a.cpp", '#include "gsf/gsf.h"', False),
        ("engine/a.cpp", '#include "../elsewhere/uNone.h"', False),
        ("engine/sub/a.cpp", '#include "../uE.h"', False),
        ("webserver/a.h", '#include "engine/uE.h"', False),
        ("webserver/a.h", "  #  include <platform/uP.h>", False),
        ("engine/a.cpp", '// #include "webserver/uW.h"', False),
        ("engine/a.cpp", '/* #include "webserver/uW.h" */', False),
        ("engine/a.cpp", '#include "webserver/uW.h"', True),
        ("engine/a.h", "#include <webserver/uW.h>", True),
        ("engine/a.cpp", '#include "../webserver/uW.h"', True),
        ("engine/sub/a.cpp", '#include "../../webserver/uW.h"', True),
        ("engine/a.cpp", '#include "webserver/uNotYet.h"', True),
        ("platform/a.cpp", '#include "engine/uE.h"', True),
        ("view/a.inc", '# include "webserver/uW.h"', True),
        ("engine/a.cpp", '#include "tests/Helper.h"', True),
        ("engine/a.cpp", '#include "app/uApp.h"', True),
    ]

    def make_tree(self, root, file, line):
        for name in self.HEADERS:
            path = root / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text("#pragma once\n")
        for subsystem in self.SUBSYSTEMS:
            (root / subsystem).mkdir(exist_ok=True)
        path = root / file
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(f"// {file}\n\n{line}\nint x;\n")

    def test_cases(self):
        for file, line, wrong in self.CASES:
            with self.subTest(file=file, line=line), tempfile.TemporaryDirectory() as tmp:
                root = Path(tmp)
                self.make_tree(root, file, line)
                problems = check(root, self.SUBSYSTEMS)
                if wrong:
                    self.assertEqual(len(problems), 1, problems)
                    self.assertTrue(problems[0].startswith(f"{file}:3: "), problems)
                else:
                    self.assertEqual(problems, [])

    def test_literals_and_comments(self):
        cases = [
            # (text, the includes found)
            ('/* one\n two */\n#include "a.h"\n', [(3, True, "a.h")]),
            ('const char* m = "text/*";\nchar q = \'"\';\nauto r = R"x(/* ")x";\n'
             'int d = 1\'000;\n#include "a.h"\n', [(5, True, "a.h")]),
            ('auto s = R"(\n#include "a.h"\n)";\n#include <b.h>\n', [(4, False, "b.h")]),
            ('auto s = u8R"-(\n#include "a.h"\n)-";\n#include "b.h"\n', [(4, True, "b.h")]),
            ('#include "a.h" /* a comment\n#include "b.h"\n*/\n#include "c.h"\n',
             [(1, True, "a.h"), (4, True, "c.h")]),
            ('#include "a.h" // "b.h"\n  #  include "c.h"\n', [(1, True, "a.h"), (2, True, "c.h")]),
            ('int R = 0; // R"(\n#include "a.h"\n', [(2, True, "a.h")]),
        ]
        for text, found in cases:
            with self.subTest(text=text):
                self.assertEqual(list(includes(text)), found)

    def test_missing_subsystem_folder(self):
        with tempfile.TemporaryDirectory() as tmp:
            (Path(tmp) / "platform").mkdir()
            self.assertEqual(check(tmp, ["platform", "engine"]), ["engine/: no such subsystem folder"])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(__file__), ".."))
    parser.add_argument("--self-test", action="store_true")
    parser.add_argument("subsystems", nargs="*")
    args = parser.parse_args()
    if args.self_test:
        suite = unittest.defaultTestLoader.loadTestsFromTestCase(SelfTest)
        return 0 if unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful() else 1
    if not args.subsystems:
        parser.error("name the subsystems, lowest first")
    problems = check(args.root, args.subsystems)
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print(f"{len(args.subsystems)} subsystems, no include against their order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
