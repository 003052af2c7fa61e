#!/usr/bin/env python3
"""Checks that every text colour the web files' style sheets can put on a
background is readable: a WCAG 2 contrast ratio of at least 3:1.

It reads every .css file under the web folder, and the style="..." attributes
(and the old bgcolor/color/text attributes) of every .htm, .html and .xsl
file, and fails listing every pair below the bound.

The model of which colour meets which background is kept simple, and errs
towards checking more pairs rather than fewer:

* Each selector of a rule is taken on its own (a selector list is several
  selectors); the declarations of the same selector in one file merge, the
  later winning. Pseudo-classes and pseudo-elements (:hover, ::before) are
  kept in the selector's text but ignored when looking for its context.
* A selector that sets both a text colour and a background gives that pair.
* A selector that sets a text colour only is read over the background of its
  context: the longest leading part of its selector (its ancestors: "a b c"
  has the contexts "a b" and "a") that a selector of the same file sets a
  background for; else the page it belongs to, when its first part names a
  page's body class (".x" or "body.x" with a rule "body.x" setting a
  background); else every page background of the file (rules whose subject is
  html or body); else the browser's white.
* A selector that sets a background only is read with the text colour of its
  context, found the same way (a leading part that sets a colour, the page's
  body colour, every body colour of the file), else the browser's black.
* A selector whose subject is an element that holds no text (img, iframe,
  frame, hr, br, canvas, video, object, embed) makes no pair.
* A style attribute is a rule of its own; a colour without a background
  there is read over white and a background without a colour under black.
* Colours: #rgb, #rrggbb, #rrggbbaa (alpha ignored), rgb()/rgba(), and the
  CSS colour names in the table below. "transparent", "inherit", "initial",
  "unset", "currentColor" and "none" set nothing. An unknown colour fails the
  check, so that nothing escapes it unread.
* Only the first colour of a background shorthand counts; pictures, gradients
  and images under the text are not looked at.

Usage: check_contrast.py [WEB_DIR] (default: the repository's web folder).
"""
import os
import re
import sys

MINIMUM = 3.0

NAMES = {
    "black": "000000", "silver": "c0c0c0", "gray": "808080", "grey": "808080",
    "white": "ffffff", "maroon": "800000", "red": "ff0000", "purple": "800080",
    "fuchsia": "ff00ff", "magenta": "ff00ff", "green": "008000", "lime": "00ff00",
    "olive": "808000", "yellow": "ffff00", "navy": "000080", "blue": "0000ff",
    "teal": "008080", "aqua": "00ffff", "cyan": "00ffff", "orange": "ffa500",
    "darkgray": "a9a9a9", "darkgrey": "a9a9a9", "lightgray": "d3d3d3", "lightgrey": "d3d3d3",
    "dimgray": "696969", "dimgrey": "696969", "gainsboro": "dcdcdc", "whitesmoke": "f5f5f5",
    "darkred": "8b0000", "darkblue": "00008b", "darkgreen": "006400", "turquoise": "40e0d0",
    "pink": "ffc0cb", "gold": "ffd700", "brown": "a52a2a", "steelblue": "4682b4",
    "lightyellow": "ffffe0", "lightblue": "add8e6", "lightgreen": "90ee90", "ivory": "fffff0",
    "beige": "f5f5dc", "linen": "faf0e6", "snow": "fffafa", "azure": "f0ffff",
    "aliceblue": "f0f8ff", "ghostwhite": "f8f8ff", "lavender": "e6e6fa", "midnightblue": "191970",
    "darkslategray": "2f4f4f", "darkslategrey": "2f4f4f", "slategray": "708090",
    "slategrey": "708090", "lightslategray": "778899", "lightslategrey": "778899",
    "royalblue": "4169e1", "cornflowerblue": "6495ed", "darkorange": "ff8c00",
    "orangered": "ff4500", "crimson": "dc143c", "firebrick": "b22222", "indigo": "4b0082",
    "darkcyan": "008b8b", "seagreen": "2e8b57", "forestgreen": "228b22",
}
NOTHING = {"transparent", "inherit", "initial", "unset", "currentcolor", "none", "revert"}
DEFAULT_BACKGROUND = "ffffff"
DEFAULT_TEXT = "000000"


class BadColour(ValueError):
    pass


def parse_colour(text):
    """The colour of a CSS value as rrggbb, or None when it sets none."""
    v = text.strip().lower().replace("!important", "").strip()
    if not v or v in NOTHING:
        return None
    m = re.fullmatch(r"#([0-9a-f]{3,8})", v)
    if m:
        h = m.group(1)
        if len(h) in (3, 4):
            return "".join(c * 2 for c in h[:3])
        if len(h) in (6, 8):
            return h[:6]
        raise BadColour(text)
    m = re.fullmatch(r"rgba?\(\s*(\d+)\s*[, ]\s*(\d+)\s*[, ]\s*(\d+)\s*(?:[,/]\s*[\d.%]+\s*)?\)", v)
    if m:
        return "".join("%02x" % min(255, int(x)) for x in m.groups())
    if v in NAMES:
        return NAMES[v]
    raise BadColour(text)


def background_colour(value):
    """The colour of a background shorthand: its first colour word."""
    for token in re.findall(r"rgba?\([^)]*\)|#[0-9a-fA-F]+|[A-Za-z-]+", value):
        t = token.lower()
        if t.startswith("#") or t.startswith("rgb") or t in NAMES or t in NOTHING:
            return parse_colour(token)
    return None


def luminance(rrggbb):
    def channel(c):
        c = c / 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (int(rrggbb[i:i + 2], 16) for i in (0, 2, 4))
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b)


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


def declarations(body):
    """color and background of a declaration block: a dict with the keys
    'color' and 'background' where set (None: set to nothing)."""
    out = {}
    for decl in body.split(";"):
        if ":" not in decl:
            continue
        prop, value = decl.split(":", 1)
        prop = prop.strip().lower()
        if prop == "color":
            out["color"] = parse_colour(value)
        elif prop == "background-color":
            out["background"] = parse_colour(value)
        elif prop == "background":
            out["background"] = background_colour(value)
    return out


def css_rules(text):
    """(selector, declarations) of each selector of each rule, in order;
    at-rule blocks (@media) are read as their inner rules."""
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    text = re.sub(r"@[a-z-]+[^{;]*;", "", text)
    rules = []
    for m in re.finditer(r"([^{}]+)\{([^{}]*)\}", text):
        head = m.group(1).strip()
        head = re.sub(r"^@[^{]*\{", "", head).strip()
        if head.startswith("@"):
            continue
        decls = declarations(m.group(2))
        if not decls:
            continue
        for selector in head.split(","):
            selector = " ".join(selector.split())
            if selector:
                rules.append((selector, decls))
    return rules


def parts(selector):
    """The compound selectors of a selector, pseudo-classes dropped, the
    combinators > + ~ read as descendant."""
    return [re.sub(r"::?[\w-]+(\([^)]*\))?", "", p) for p in re.sub(r"[>+~]", " ", selector).split()]


TEXTLESS = {"img", "iframe", "frame", "hr", "br", "canvas", "video", "object", "embed"}


def textless(selector):
    subject = parts(selector)[-1]
    return re.match(r"[\w-]*", subject).group(0).lower() in TEXTLESS


def is_page(selector):
    ps = parts(selector)
    return len(ps) == 1 and re.fullmatch(r"(html|body)([.#][\w-]+)*", ps[0] or "") is not None


def page_classes(selector):
    return set(re.findall(r"\.([\w-]+)", parts(selector)[0]))


def pairs_of_sheet(name, rules):
    """(where, text colour, background) of every pair the sheet can make."""
    merged = {}
    for selector, decls in rules:
        merged.setdefault(selector, {}).update(decls)
    by_parts = {}
    for selector, decls in merged.items():
        by_parts.setdefault(tuple(parts(selector)), {}).update(decls)
    pages = {s: d for s, d in merged.items() if is_page(s)}

    def context(selector, key, default):
        ps = parts(selector)
        for k in range(len(ps) - 1, 0, -1):
            value = by_parts.get(tuple(ps[:k]), {}).get(key)
            if value:
                return [value]
        first = ps[0]
        wanted = set(re.findall(r"\.([\w-]+)", first))
        if wanted and re.fullmatch(r"(body)?(\.[\w-]+)+", first):
            found = [d[key] for s, d in pages.items() if d.get(key) and page_classes(s) == wanted]
            if found:
                return found
        found = sorted({d[key] for s, d in pages.items() if d.get(key)})
        return found or [default]

    pairs = []
    for selector, decls in merged.items():
        fg, bg = decls.get("color"), decls.get("background")
        where = f"{name}: {selector}"
        if textless(selector):
            continue
        if fg and bg:
            pairs.append((where, fg, bg))
        elif fg and not is_page(selector):
            pairs += [(where, fg, b) for b in context(selector, "background", DEFAULT_BACKGROUND)]
        elif fg:
            pairs.append((where, fg, DEFAULT_BACKGROUND))
        elif bg and not is_page(selector):
            pairs += [(where, f, bg) for f in context(selector, "color", DEFAULT_TEXT)]
        elif bg:
            pairs.append((where, DEFAULT_TEXT, bg))
    return pairs


def pairs_of_markup(name, text):
    pairs = []
    for m in re.finditer(r"<[A-Za-z][^>]*>", text):
        tag = m.group(0)
        if re.match(r"<(%s)\b" % "|".join(TEXTLESS), tag, re.I):
            continue
        line = text.count("\n", 0, m.start()) + 1
        where = f"{name}:{line}"
        style = re.search(r"""\sstyle\s*=\s*(["'])(.*?)\1""", tag, re.S | re.I)
        decls = declarations(style.group(2)) if style else {}
        for attr, key in (("bgcolor", "background"), ("color", "color"), ("text", "color")):
            a = re.search(r"\s%s\s*=\s*[\"']?([#\w]+)" % attr, tag, re.I)
            if a and key not in decls:
                decls[key] = parse_colour(a.group(1))
        fg, bg = decls.get("color"), decls.get("background")
        if fg or bg:
            pairs.append((where, fg or DEFAULT_TEXT, bg or DEFAULT_BACKGROUND))
    return pairs


def check(web):
    pairs, errors = [], []
    for root, dirs, files in os.walk(web):
        dirs.sort()
        for f in sorted(files):
            path = os.path.join(root, f)
            name = os.path.relpath(path, web)
            try:
                with open(path, encoding="utf-8") as fh:
                    if f.endswith(".css"):
                        pairs += pairs_of_sheet(name, css_rules(fh.read()))
                    elif f.endswith((".htm", ".html", ".xsl")):
                        pairs += pairs_of_markup(name, fh.read())
            except BadColour as e:
                errors.append(f"{name}: a colour this check cannot read: {e}")
    low = [(w, fg, bg, contrast(fg, bg)) for w, fg, bg in pairs if contrast(fg, bg) < MINIMUM]
    return pairs, low, errors


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    web = argv[1] if len(argv) > 1 else os.path.join(here, "..", "web")
    pairs, low, errors = check(web)
    for e in errors:
        print(e)
    for where, fg, bg, ratio in low:
        print(f"{where}: #{fg} on #{bg} has contrast {ratio:.2f}:1, below {MINIMUM:g}:1")
    if errors or low:
        print(f"{len(low)} of {len(pairs)} colour pairs are below {MINIMUM:g}:1")
        return 1
    print(f"all {len(pairs)} colour pairs have a contrast of at least {MINIMUM:g}:1")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
