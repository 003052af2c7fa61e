#!/usr/bin/env python3
"""Checks that the help says what the product does and that its links hold:

* web/help/*.html and the help frames' items (web/helpedt*.xml): no sentence
  tells the reader that something is missing ("not available", "not yet",
  "not there yet", "in this version", ...) unless it names one of the things
  the product truly lacks (LACKING below, the list README's "What it does
  not do yet" keeps), or is a text the pages themselves show (KEPT_TEXTS).
* web/help/*.html: every href and src names an existing file, and every
  "#anchor" an element id of the page it points into.

Usage: check_help.py [WEB_DIR] (default: the repository's web folder),
       check_help.py --self-test (the checks on made-up files).
Prints every breach as FILE: text and exits 1 when there is one.
"""
import html.parser
import os
import re
import sys
import tempfile
import xml.etree.ElementTree as ET

# Words that say a thing is missing.
MISSING = re.compile(
    r"not (yet )?available|is not available yet|not (there )?yet|in this version|"
    r"not (yet )?(implemented|supported)|coming soon|will come later",
    re.IGNORECASE)

# What the product does not do yet: a sentence with a missing-word passes when
# it names one of these (lower case).
LACKING = (
    "printer driver", "background colour a 3270 host sets", "html emulation has no print",
)

# Texts of the pages themselves that a help item quotes (a font the browser
# cannot draw is marked so in the font list).
KEPT_TEXTS = ("(not available in this browser)",)


def sentences(text):
    text = re.sub(r"\s+", " ", text)
    return [s.strip() for s in re.split(r"(?<=[.!?:;])\s+", text) if s.strip()]


def missing_claims(text):
    """The sentences of text that say something is missing and name nothing
    the product lacks."""
    out = []
    for sentence in sentences(text):
        plain = sentence
        for kept in KEPT_TEXTS:
            plain = plain.replace(kept, "")
        if not MISSING.search(plain):
            continue
        lower = plain.lower()
        if any(name in lower for name in LACKING):
            continue
        out.append(sentence)
    return out


class Page(html.parser.HTMLParser):
    """A help page's text, element ids and the addresses it names."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.text = []
        self.ids = set()
        self.links = []
        self.skip = 0

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if a.get("id"):
            self.ids.add(a["id"])
        if tag in ("a", "link") and a.get("href"):
            self.links.append(a["href"])
        if tag in ("img", "script", "iframe") and a.get("src"):
            self.links.append(a["src"])
        if tag in ("script", "style", "title"):
            self.skip += 1
        if tag in ("p", "li", "h1", "h2", "h3", "br", "td", "th", "dd", "dt"):
            self.text.append(" ")

    def handle_endtag(self, tag):
        if tag in ("script", "style", "title") and self.skip:
            self.skip -= 1
        if tag in ("p", "li", "h1", "h2", "h3", "td", "th", "dd", "dt"):
            # A block ends a sentence even without a full stop.
            self.text.append(". ")

    def handle_data(self, data):
        if not self.skip:
            self.text.append(data)


def parse_page(path):
    page = Page()
    with open(path, encoding="utf-8") as f:
        page.feed(f.read())
    page.close()
    return page


def check(web):
    problems = []
    help_dir = os.path.join(web, "help")
    pages = {}
    for name in sorted(os.listdir(help_dir)):
        if name.endswith(".html"):
            pages[name] = parse_page(os.path.join(help_dir, name))
    for name, page in pages.items():
        rel = "help/" + name
        for sentence in missing_claims("".join(page.text)):
            problems.append((rel, 'says something is missing: "%s"' % sentence))
        for link in page.links:
            if link.startswith("mailto:") or re.match(r"^[a-z]+:", link):
                problems.append((rel, "links outside: %s" % link))
                continue
            target, _, anchor = link.partition("#")
            if target:
                path = os.path.normpath(os.path.join(help_dir, target))
                if not os.path.isfile(path):
                    problems.append((rel, "links to a missing file: %s" % link))
                    continue
            else:
                path = os.path.join(help_dir, name)
            if anchor:
                other = pages.get(os.path.basename(path)) if os.path.dirname(path) == os.path.normpath(help_dir) \
                    else None
                if other is None and path.endswith(".html"):
                    other = parse_page(path)
                if other is None or anchor not in other.ids:
                    problems.append((rel, "links to a missing anchor: %s" % link))
    for name in sorted(os.listdir(web)):
        if name.startswith("helpedt") and name.endswith(".xml"):
            root = ET.parse(os.path.join(web, name)).getroot()
            for item in root.iter("HelpItem"):
                text = " ".join((e.text or "") for e in item.iter("Explanation"))
                for sentence in missing_claims(text):
                    problems.append((name, 'item %s says something is missing: "%s"'
                                     % (item.get("Key"), sentence)))
    return problems


# ---------------------------------------------------------------- self-test

def self_test():
    cases = [
        # (files, number of problems)
        ({"help/a.html": '<p>The editor is not available yet.</p>'}, 1),
        ({"help/a.html": '<p>Printer sessions are not available in this version yet; kept.</p>'}, 1),
        ({"help/a.html": '<p>It shows "Control emulation is not available yet"</p>'}, 1),
        ({"help/a.html": '<p>Macros are not there yet.</p>'}, 1),
        ({"help/a.html": '<p>The settings a printer driver sends are not there yet.</p>'}, 0),
        ({"help/a.html": '<p>Print screen is not there yet. Shared profiles are not available yet.</p>'}, 2),
        ({"help/a.html": '<p>Type it: the key is <b>not</b> lost.</p>'}, 0),
        ({"help/a.html": '<p id="x"><a href="a.html#x">x</a> <a href="#x">y</a> <a href="b.html#z">z</a></p>',
          "help/b.html": '<h2 id="z">z</h2><a href="../style/h.css">s</a>', "style/h.css": ""}, 0),
        ({"help/a.html": '<a href="gone.html">x</a>'}, 1),
        ({"help/a.html": '<a href="#nowhere">x</a>'}, 1),
        ({"help/a.html": '<a href="b.html#nowhere">x</a>', "help/b.html": '<p id="here">b</p>'}, 1),
        ({"help/a.html": '<p>ok</p>',
          "helpedtx.xml": '<HelpItems><HelpItem Key="K" Title="T"><Explanation>Active is the emulator widget, '
                          'which is not available yet.</Explanation></HelpItem></HelpItems>'}, 1),
        ({"help/a.html": '<p>ok</p>',
          "helpedtx.xml": '<HelpItems><HelpItem Key="F" Title="Font"><Explanation>Faces marked "(not available '
                          'in this browser)" cannot be drawn.</Explanation></HelpItem></HelpItems>'}, 0),
    ]
    failed = 0
    for files, wanted in cases:
        with tempfile.TemporaryDirectory() as web:
            os.mkdir(os.path.join(web, "help"))
            for rel, text in files.items():
                path = os.path.join(web, rel)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
            got = check(web)
        if len(got) != wanted:
            failed += 1
            print("self-test: %s: %d problems, wanted %d: %s" % (sorted(files), len(got), wanted, got))
    if failed:
        return 1
    print("self-test: %d cases pass" % len(cases))
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    web = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web")
    problems = check(web)
    for path, text in problems:
        print("%s: %s" % (path, text))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
