#!/usr/bin/env python3
"""Checks the web files against the rules that keep request and host text
from becoming markup or script, and the help pages self-contained:

* web/scripts/*.js: no innerHTML, outerHTML, insertAdjacentHTML,
  document.write or document.writeln (build nodes and set textContent).
* web/*.xsl: disable-output-escaping only on an xsl:text whose whole
  constant text is one producer tag "<#Tag>", which the server replaces with
  markup it escaped itself.
* web/*.htm, web/**/*.html and web/*.xsl: no event handler attributes
  (on...=) and no script element with a body (the Content-Security-Policy
  forbids inline script). A script element of type application/json whose
  body is one producer tag is data, not script, and is allowed.
* web/help/: no "http" anywhere (the help pages link nothing outside).

Usage: check_web_rules.py [WEB_DIR] (default: the repository's web folder),
       check_web_rules.py --self-test (the checks on made-up files).
Prints every breach as FILE:LINE: text and exits 1 when there is one.
"""
import os
import re
import sys
import xml.parsers.expat

XSL_NS = "http://www.w3.org/1999/XSL/Transform"
TAG_RE = re.compile(r"<#[A-Za-z_][A-Za-z0-9_]*>")
FORBIDDEN_JS = re.compile(
    r"\b(innerHTML|outerHTML|insertAdjacentHTML)\b|\bdocument\s*\.\s*write(ln)?\b")
EVENT_ATTR = re.compile(r"^on[a-z]+$", re.IGNORECASE)


def is_producer_tag(text):
    return TAG_RE.fullmatch(text.strip()) is not None


# ---------------------------------------------------------------- scripts

def strip_js_comments(text):
    """Blanks out comments (keeping line breaks) so that a comment naming a
    forbidden call does not count; strings stay as they are, so that
    el['innerHTML'] counts too."""
    out = []
    i, n = 0, len(text)
    quote = None
    while i < n:
        c = text[i]
        if quote:
            out.append(c)
            if c == "\\" and i + 1 < n:
                out.append(text[i + 1])
                i += 2
                continue
            if c == quote:
                quote = None
            i += 1
        elif c in "'\"`":
            quote = c
            out.append(c)
            i += 1
        elif text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append("".join("\n" if ch == "\n" else " " for ch in text[i:end]))
            i = end
        else:
            out.append(c)
            i += 1
    return "".join(out)


def check_script(path, text, problems):
    code = strip_js_comments(text)
    for number, line in enumerate(code.split("\n"), 1):
        for m in FORBIDDEN_JS.finditer(line):
            problems.append((path, number, "writes markup with " + m.group(0)))


# ---------------------------------------------------------------- XSL

class Element:
    def __init__(self, name, attrs, line):
        self.name = name  # "namespace local" or "local"
        self.attrs = attrs
        self.line = line
        self.children = []  # Element or str

    @property
    def is_xsl(self):
        return self.name.startswith(XSL_NS + " ")

    @property
    def local(self):
        return self.name.split(" ")[-1]

    def text(self):
        return "".join(c for c in self.children if isinstance(c, str))

    def elements(self):
        return [c for c in self.children if isinstance(c, Element)]


def parse_xml(data):
    parser = xml.parsers.expat.ParserCreate(namespace_separator=" ")
    root = Element("", {}, 0)
    stack = [root]

    def start(name, attrs):
        e = Element(name, attrs, parser.CurrentLineNumber)
        stack[-1].children.append(e)
        stack.append(e)

    def end(name):
        stack.pop()

    def chars(data):
        stack[-1].children.append(data)

    parser.StartElementHandler = start
    parser.EndElementHandler = end
    parser.CharacterDataHandler = chars
    parser.Parse(data, True)
    return root


def attr_value(e, name):
    for key, value in e.attrs.items():
        if key.split(" ")[-1] == name:
            return value
    return None


def producer_tag_only(e):
    """Whether e's content is one xsl:text writing a producer tag unescaped."""
    parts = [c for c in e.children if not (isinstance(c, str) and not c.strip())]
    if len(parts) != 1 or not isinstance(parts[0], Element):
        return False
    t = parts[0]
    return (t.is_xsl and t.local == "text" and attr_value(t, "disable-output-escaping") == "yes"
            and not t.elements() and is_producer_tag(t.text()))


def check_xsl_element(path, e, problems):
    doe = attr_value(e, "disable-output-escaping")
    if doe is not None and doe.strip() == "yes":
        if not (e.is_xsl and e.local == "text" and not e.elements() and is_producer_tag(e.text())):
            problems.append((path, e.line, "disable-output-escaping on <%s> that is not one "
                             "constant <#Tag>" % e.local))
    if e.is_xsl:
        if e.local == "attribute" and EVENT_ATTR.match(attr_value(e, "name") or ""):
            problems.append((path, e.line, "event handler attribute " + attr_value(e, "name")))
        if e.local == "element" and (attr_value(e, "name") or "").lower() == "script":
            problems.append((path, e.line, "script element made by xsl:element"))
    elif e.name:
        for key in e.attrs:
            if EVENT_ATTR.match(key.split(" ")[-1]):
                problems.append((path, e.line, "event handler attribute " + key))
        if e.local.lower() == "script":
            has_body = bool(e.text().strip()) or bool(e.elements())
            json = (attr_value(e, "type") or "").strip().lower() == "application/json"
            if has_body and not (json and producer_tag_only(e)):
                problems.append((path, e.line, "inline script"))
    for child in e.elements():
        check_xsl_element(path, child, problems)


def check_xsl(path, data, problems):
    try:
        root = parse_xml(data)
    except xml.parsers.expat.ExpatError as err:
        problems.append((path, err.lineno, "not well-formed: %s" % err))
        return
    for child in root.elements():
        check_xsl_element(path, child, problems)


# ---------------------------------------------------------------- HTML

START_TAG = re.compile(r"<([A-Za-z][A-Za-z0-9-]*)((?:[^>\"']|\"[^\"]*\"|'[^']*')*)>")
ATTR = re.compile(r"(?:^|\s)([^\s=/\"'<>]+)\s*(?:=|(?=\s|$|/))")
SCRIPT = re.compile(r"<script\b((?:[^>\"']|\"[^\"]*\"|'[^']*')*)>(.*?)</script\s*>",
                    re.IGNORECASE | re.DOTALL)


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


def check_html(path, text, problems):
    # Producer tags (<#Tag>) are no markup of the page.
    masked = TAG_RE.sub(lambda m: " " * len(m.group(0)), text)
    for m in START_TAG.finditer(masked):
        for a in ATTR.finditer(m.group(2)):
            if EVENT_ATTR.match(a.group(1)):
                problems.append((path, line_of(text, m.start()),
                                 "event handler attribute " + a.group(1)))
    for m in SCRIPT.finditer(text):
        body = m.group(2)
        if not body.strip():
            continue
        json = re.search(r"""\btype\s*=\s*["']?application/json""", m.group(1), re.IGNORECASE)
        if json and is_producer_tag(body):
            continue
        problems.append((path, line_of(text, m.start()), "inline script"))


# ---------------------------------------------------------------- help

def check_help(path, text, problems):
    for number, line in enumerate(text.split("\n"), 1):
        if "http" in line:
            problems.append((path, number, 'mentions "http" (help pages link nothing outside)'))


def check_tree(web):
    problems = []

    def read(p):
        with open(p, "rb") as f:
            return f.read()

    scripts = os.path.join(web, "scripts")
    if os.path.isdir(scripts):
        for name in sorted(os.listdir(scripts)):
            if name.endswith(".js"):
                p = os.path.join(scripts, name)
                check_script(p, read(p).decode("utf-8", "replace"), problems)
    for name in sorted(os.listdir(web)):
        p = os.path.join(web, name)
        if name.endswith(".xsl"):
            check_xsl(p, read(p), problems)
    for folder, _, files in sorted(os.walk(web)):
        for name in sorted(files):
            if name.endswith((".htm", ".html")):
                p = os.path.join(folder, name)
                check_html(p, read(p).decode("utf-8", "replace"), problems)
    help_dir = os.path.join(web, "help")
    for folder, _, files in sorted(os.walk(help_dir)):
        for name in sorted(files):
            p = os.path.join(folder, name)
            check_help(p, read(p).decode("utf-8", "replace"), problems)
    return problems


SELF_TEST_FILES = {
    # name: (content, breaches expected)
    "scripts/good.js": ("// el.innerHTML = x; is what we never do\n"
                        "/* nor document.write(y) */ el.textContent = 'a // b';\n", 0),
    "scripts/bad.js": ("a.innerHTML = x;\nb.outerHTML=y; c.insertAdjacentHTML('a', z);\n"
                       "document.write(q); document .writeln(r);\n", 5),
    "good.xsl": ('<xsl:stylesheet version="1.0" xmlns:xsl="%s"><xsl:template match="/">'
                 '<html><head><script src="scripts/a.js"></script>'
                 '<script type="application/json" id="k">'
                 '<xsl:text disable-output-escaping="yes">&lt;#Kbd&gt;</xsl:text></script></head>'
                 '<body class="x"><xsl:text disable-output-escaping="yes">&lt;#Tag&gt;</xsl:text>'
                 '<a href="{@Url}" data-on="1"><xsl:value-of select="@Name"/></a></body></html>'
                 '</xsl:template></xsl:stylesheet>' % XSL_NS, 0),
    "bad.xsl": ('<xsl:stylesheet version="1.0" xmlns:xsl="%s"><xsl:template match="/">'
                '<html><head><script>alert(1)</script>'
                '<script type="application/json"><xsl:value-of select="@Name"/></script></head>'
                '<body onload="x()"><xsl:value-of disable-output-escaping="yes" select="@Name"/>'
                '<xsl:text disable-output-escaping="yes">&lt;b&gt;</xsl:text>'
                '<xsl:text disable-output-escaping="yes">&lt;#A&gt;&lt;#B&gt;</xsl:text>'
                '<a><xsl:attribute name="onclick">y()</xsl:attribute></a>'
                '<xsl:element name="script">z()</xsl:element></body></html>'
                '</xsl:template></xsl:stylesheet>' % XSL_NS, 8),
    "good.htm": ('<!DOCTYPE html><html><head><script src="scripts/a.js"></script>'
                 '<script type="application/json" id="j"><#Data></script></head>'
                 '<body<#ANSWER> class="one"><p>online</p></body></html>', 0),
    "bad.htm": ('<html><head><script>go()</script>'
                '<script type="application/json">{"a":1}</script></head>'
                '<body ONLOAD="x()"><img src="a.gif" onerror=y()></body></html>', 4),
    "help/good.html": ("<html><body><a href=\"index.html\">Index</a> HTTPS</body></html>", 0),
    "help/bad.html": ("<html><body><a href=\"https://example.org/\">x</a></body></html>", 1),
}


def self_test():
    import tempfile
    failures = 0
    with tempfile.TemporaryDirectory() as web:
        for name, (content, _) in SELF_TEST_FILES.items():
            p = os.path.join(web, name)
            os.makedirs(os.path.dirname(p), exist_ok=True)
            with open(p, "w", encoding="utf-8") as f:
                f.write(content)
        problems = check_tree(web)
        for name, (_, expected) in SELF_TEST_FILES.items():
            found = [x for x in problems if x[0] == os.path.join(web, name)]
            if len(found) != expected:
                failures += 1
                print("%s: %d breach(es) found, %d expected" % (name, len(found), expected))
                for _, line, text in found:
                    print("  %d: %s" % (line, text))
    print("self-test %s" % ("failed" if failures else "passed"))
    return 1 if failures else 0


def main(argv):
    if len(argv) > 1 and argv[1] == "--self-test":
        return self_test()
    web = argv[1] if len(argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "web")
    problems = check_tree(os.path.normpath(web))
    for path, line, text in problems:
        print("%s:%d: %s" % (path, line, text))
    if problems:
        print("%d breach(es) of the web rules" % len(problems))
        return 1
    print("the web files follow the rules")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
