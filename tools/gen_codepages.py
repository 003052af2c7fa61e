#!/usr/bin/env python3
"""Generates engine/uZebCodePages.inc, the built-in EBCDIC code page tables.

Every table maps an EBCDIC code to a byte of the table's display charset
("ANSI"). The tables are derived from ICU (uconv, ICU 72) and, for CP423 which
ICU lacks, from glibc iconv:

* Latin tables: ICU ibm-NNN -> ISO-8859-1 (the code point is the byte), with a
  few cells set by hand; euro variants are their base table with the euro code
  on 0x80 (the euro sign of Windows-1252) and EBCDIC 0x20 on 0xA4.
* Other tables: EBCDIC -> Unicode -> display charset. A character the display
  charset lacks takes a compatibility-equivalent byte when there is a free one;
  remaining C1 control codes fill the free upper-half bytes in ascending order;
  anything else (undefined codes, letters with no place) goes to a byte the
  display charset leaves undefined.

Usage:
  gen_codepages.py                 write engine/uZebCodePages.inc
  gen_codepages.py --output FILE   write FILE
  gen_codepages.py --check FILE    regenerate and compare with FILE
                                   (exit 0 equal, 1 different, 77 tools missing)
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import unicodedata

SKIP = 77
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class ToolMissing(Exception):
    pass


def decode(charset, tool="uconv", ebcdic=True):
    """Unicode code point of each byte 0..255 of a single-byte charset, or
    None where the charset defines no character."""
    # Each byte is followed by a separator the charset maps to U+0020, and
    # undefined bytes are skipped, so the output says which bytes are defined.
    sep = 0x40 if ebcdic else 0x20
    data = bytearray()
    for b in range(256):
        data += bytes([b, sep])
    if tool == "uconv":
        cmd = ["uconv", "--from-callback", "skip", "-f", charset, "-t", "UTF-32BE"]
    else:
        cmd = ["iconv", "-c", "-f", charset, "-t", "UTF-32BE"]
    run = subprocess.run(cmd, input=bytes(data), capture_output=True)
    out = run.stdout
    cps = [int.from_bytes(out[i:i + 4], "big") for i in range(0, len(out), 4)]
    assert cps and cps[-1] == 0x20, (charset, run.stderr)
    table, p = [], 0
    for b in range(256):
        if b == sep:
            assert cps[p] == 0x20 and cps[p + 1] == 0x20, charset
            table.append(0x20)
            p += 2
        elif cps[p] == 0x20:
            table.append(None)
            p += 1
        else:
            assert cps[p + 1] == 0x20, (charset, b)
            table.append(cps[p])
            p += 2
    assert p == len(cps), charset
    return table


def check_tools():
    for tool in ("uconv", "iconv"):
        if shutil.which(tool) is None:
            raise ToolMissing(f"{tool} not found")
    version = subprocess.run(["uconv", "--version"], capture_output=True, text=True).stdout
    m = re.search(r"ICU (\d+)", version)
    if not m or m.group(1) != "72":
        raise ToolMissing(f"the tables are made with ICU 72, found: {version.strip()}")


# --- Latin tables -----------------------------------------------------------

LATIN = ["037", "273", "277", "278", "280", "284", "285", "297", "500", "871", "1047"]

# Cells set by hand; each is asserted after patching.
PATCHES = {
    "CP037/2": ("037", {0xAD: 0x5B, 0xBA: 0xDD, 0xBB: 0xA8, 0xBD: 0x5D}),
    "CP273": ("273", {0xBC: 0xAF}),
    "CP278": ("278", {0x71: 0x5C, 0xE0: 0xC9}),
    "CP285": ("285", {0xA1: 0xAF}),
    "CP871": ("871", {0x4A: 0xDE, 0xC0: 0xFE}),
}

EURO = {  # euro variant: (base table, euro code)
    "CP1140": ("CP037", 0x9F), "CP1141": ("CP273", 0x9F), "CP1142": ("CP277", 0x5A),
    "CP1143": ("CP278", 0x5A), "CP1144": ("CP280", 0x9F), "CP1145": ("CP284", 0x9F),
    "CP1146": ("CP285", 0x9F), "CP1147": ("CP297", 0x9F), "CP1148": ("CP500", 0x9F),
    "CP1149": ("CP871", 0x9F),
}


def icu_latin(number):
    cps = decode(f"ibm-{int(number)}_P100-1995")
    assert all(cp is not None and cp < 256 for cp in cps), number
    return cps


def latin_tables():
    tables = {}
    for n in LATIN:
        tables["CP" + n] = icu_latin(n)
    for name, (base, cells) in PATCHES.items():
        t = list(icu_latin(base))
        for code, ansi in cells.items():
            t[code] = ansi
        tables[name] = t
    for name, (base, euro) in EURO.items():
        t = list(tables[base])
        icu = decode(f"ibm-{name[2:]}_P100-1997")
        assert icu[euro] == 0x20AC and t[euro] == 0xA4 and t[0x20] == 0x80, name
        t[euro] = 0x80
        t[0x20] = 0xA4
        tables[name] = t
    # CP1047 differs from CP037 in exactly these cells.
    diff = {i: tables["CP1047"][i] for i in range(256) if tables["CP1047"][i] != tables["CP037"][i]}
    assert diff == {0x5F: 0x5E, 0xAD: 0x5B, 0xB0: 0xAC, 0xBA: 0xDD, 0xBB: 0xA8, 0xBD: 0x5D}, diff
    for name, (base, cells) in PATCHES.items():
        for code, ansi in cells.items():
            assert tables[name][code] == ansi, (name, code)
    return tables


# --- Tables of other display charsets ---------------------------------------

def nfkd(cp):
    return unicodedata.normalize("NFKD", chr(cp))


def through_unicode(src, dst, swaps=(), permutation=True):
    """EBCDIC -> display charset through Unicode. Returns the table."""
    ansi_of = {}
    for b, cp in enumerate(dst):
        if cp is not None:
            assert cp not in ansi_of, hex(cp)
            ansi_of[cp] = b
    table = [None] * 256
    for code, cp in enumerate(src):
        if cp is not None and cp in ansi_of:
            table[code] = ansi_of[cp]
    taken = {a for a in table if a is not None}
    # Compatibility equivalents (for example a tonos for an acute accent).
    for code, cp in enumerate(src):
        if table[code] is None and cp is not None:
            fits = [b for b, d in enumerate(dst)
                    if d is not None and b not in taken and nfkd(d) == nfkd(cp)]
            if len(fits) == 1:
                table[code] = fits[0]
                taken.add(fits[0])
    # C1 control codes fill the free bytes of the upper half in ascending
    # order. Free ASCII bytes stay free: a typed '#' must never become a
    # control code.
    free = [b for b in range(0x80, 256) if dst[b] is not None and b not in taken]
    c1 = sorted((cp, code) for code, cp in enumerate(src)
                if table[code] is None and cp is not None and 0x80 <= cp <= 0x9F)
    assert len(c1) <= len(free), (len(c1), len(free))
    for (cp, code), b in zip(c1, free):
        table[code] = b
    rest = [code for code in range(256) if table[code] is None]
    if permutation:
        assert not rest, [hex(c) for c in rest]
    else:
        undefined = [b for b in range(256) if dst[b] is None]
        for code in rest:
            table[code] = undefined[-1]
    for a, b in swaps:
        table[a], table[b] = table[b], table[a]
    return table


def generated_second_half(table):
    """ANSI -> EBCDIC: '?' (0x6F) where no code gives the character, the
    inverse elsewhere (the highest code wins when two give the same byte)."""
    half = [0x6F] * 256
    for code in range(256):
        half[table[code]] = code
    return half


def other_tables():
    cp037 = decode("ibm-37_P100-1995")
    cp870 = decode("ibm-870_P100-1995")
    cp1025 = decode("ibm-1025_P100-1995")
    w1250, w1251, w1253 = (decode(f"windows-125{n}", ebcdic=False) for n in (0, 1, 3))
    tables = {
        "CP850": through_unicode(cp037, decode("ibm-850_P100-1995", ebcdic=False)),
        "CP2975": through_unicode(cp870, w1250, swaps=[(0x44, 0xCD)]),
        "CP2978": through_unicode(cp870, w1250),
        "CP2979": through_unicode(cp1025, w1251, swaps=[(0x42, 0x55)]),
        "CP2979/2": through_unicode(cp1025, w1251),
        "CP423": through_unicode(decode("IBM423", "iconv"), w1253, permutation=False),
        "CP875": through_unicode(decode("ibm-875_P100-1995"), w1253, permutation=False),
    }
    # Rows that show each table is the one meant.
    assert tables["CP850"][0x42:0x4A] == [0x83, 0x84, 0x85, 0xA0, 0xC6, 0x86, 0x87, 0xA4]
    assert [w1250[tables["CP2975"][c]] for c in (0x42, 0x44, 0x45)] == [0xE2, 0x155, 0xE1]
    assert w1251[tables["CP2979"][0x42]] == 0x45E and w1251[tables["CP2979"][0x8A]] == 0x434
    assert tables["CP875"][0x41:0x4A] == list(range(0xC1, 0xCA))
    assert tables["CP875"][0x8A:0x90] == list(range(0xE1, 0xE7))
    return tables


# --- Output -----------------------------------------------------------------

ORDER = ["CP037", "CP037/2", "CP1047", "CP273", "CP277", "CP278", "CP280", "CP284", "CP285",
         "CP297", "CP500", "CP871"] + sorted(EURO) + [
         "CP850", "CP2975", "CP2978", "CP2979", "CP2979/2", "CP423", "CP875"]

CHARSET = {"CP850": "IBM850", "CP2975": "windows-1250", "CP2978": "windows-1250",
           "CP2979": "windows-1251", "CP2979/2": "windows-1251", "CP423": "windows-1253",
           "CP875": "windows-1253"}

SECOND_HALF = ("CP423", "CP875")


def check_common(tables):
    assert sorted(tables) == sorted(ORDER) and len(ORDER) == 29
    for name, t in tables.items():
        assert len(t) == 256 and all(0 <= b < 256 for b in t), name
        assert t[0x40] == 0x20, name
        assert t[0x81:0x8A] == list(b"abcdefghi"), name
        assert t[0xC1:0xCA] == list(b"ABCDEFGHI"), name
        assert t[0xF0:0xFA] == list(b"0123456789"), name
        if name not in ("CP2978", "CP423", "CP875"):
            assert sorted(t) == list(range(256)), name
    assert tables["CP500"][0x4A] == ord("[")


def ident(name):
    return "k" + name.replace("/", "_")


def rows(data):
    lines = []
    for i in range(0, 256, 16):
        lines.append("    " + ", ".join(f"0x{b:02X}" for b in data[i:i + 16]) + ",")
    return "\n".join(lines)


def render(tables):
    out = [
        "// Built-in EBCDIC code page tables. Generated by tools/gen_codepages.py",
        "// from ICU 72 (uconv) and glibc iconv; do not edit by hand.",
        "// clang-format off",
        "",
    ]
    for name in ORDER:
        out.append(f"// {name}: EBCDIC code -> {CHARSET.get(name, 'windows-1252')} byte")
        out.append(f"constexpr TCodeTable {ident(name)} = {{{{")
        out.append(rows(tables[name]))
        out.append("}};")
        if name in SECOND_HALF:
            out.append(f"// {name}: {CHARSET[name]} byte -> EBCDIC code")
            out.append(f"constexpr TCodeTable {ident(name)}Ansi = {{{{")
            out.append(rows(generated_second_half(tables[name])))
            out.append("}};")
        out.append("")
    out.append("constexpr TBuiltinCodePage kBuiltinCodePages[] = {")
    for name in ORDER:
        second = f"&{ident(name)}Ansi" if name in SECOND_HALF else "nullptr"
        out.append(f'    {{"{name}", "{CHARSET.get(name, "windows-1252")}", '
                   f"&{ident(name)}, {second}}},")
    out.append("};")
    out.append("// clang-format on")
    return "\n".join(out) + "\n"


def generate():
    check_tools()
    tables = latin_tables()
    tables.update(other_tables())
    check_common(tables)
    return render(tables)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", default=os.path.join(ROOT, "engine", "uZebCodePages.inc"))
    parser.add_argument("--check", metavar="FILE")
    args = parser.parse_args()
    try:
        text = generate()
    except ToolMissing as e:
        print(f"skipped: {e}")
        return SKIP if args.check else 1
    if args.check:
        with open(args.check, encoding="ascii") as f:
            committed = f.read()
        if committed != text:
            print(f"{args.check} differs from the regenerated tables")
            return 1
        print("all 29 tables regenerate byte-identical")
        return 0
    with open(args.output, "w", encoding="ascii") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
