#!/usr/bin/env python3
"""Writes the pictures of the web files.

Two kinds of pictures:

- The status pictures images/sidN.gif carry a number in their width: sid0 is
  1 x 64 pixels, sidN (N = 1..10, 16, 32, 64, 128, 256) is N x 1. They are
  kept in web/images; this script writes them byte for byte.
- Every other picture is drawn from an SVG source in tools/images at build
  time: rsvg-convert renders the source to PNG at the picture's size, and
  Pillow turns that into the GIF, JPEG, PNG or ICO file the pages name.
  A GIF has one transparent colour: pixels at least half covered are laid
  over the colour of the page the picture stands on, the rest are
  transparent. The three states of a tool button are one source drawn
  plain (1), on the pointed-at frame (2) and on the pressed frame (3).

  make_web_images.py --out DIR [--rsvg PATH]   draw the pictures into DIR
  make_web_images.py --status                  write the status pictures
  make_web_images.py --check DIR               check web/ and DIR

The check: the status pictures are as written here, no drawn picture also
lies in web/, every picture a page names is in web/ or drawn, and every drawn
picture in DIR has its format and size and shows something (more than one
colour), the tool buttons different from each other and in their states.
"""

import io
import os
import re
import shutil
import struct
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
WEB = ROOT / "web"
SOURCES = Path(__file__).resolve().parent / "images"

STATUS = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 16, 32, 64, 128, 256]

# The colours of the pages the pictures stand on (the style sheets use the
# same ones).
TOOLBAR = (0xE3, 0xE8, 0xEF)
WHITE = (0xFF, 0xFF, 0xFF)
MENU = (0xEE, 0xF2, 0xF8)
STATUS_LINE = (0xF0, 0xF0, 0xF0)
POPUP = (0xF4, 0xF4, 0xF4)

# The frames of the pointed-at (2) and pressed (3) tool button pictures.
FRAMES = {
    2: '<rect x="0.5" y="0.5" width="21" height="21" rx="3" fill="#ffffff" stroke="#6d7f99"/>',
    3: '<rect x="0.5" y="0.5" width="21" height="21" rx="3" fill="#c3d1e5" stroke="#3d5678"/>',
}

TOOL_BUTTONS = ("conn", "dup", "keypad", "help", "home", "copy", "paste", "record", "stop", "play",
                "chev", "fileup", "filedo", "scrn", "keyb", "prnscr", "cnxset", "refresh")


def pictures():
    """Served name -> (source, width, height, matte colour or None, state)."""
    out = {}
    for name in TOOL_BUTTONS:
        for state in (1, 2, 3):
            source = f"tb3/{name}.svg"
            if name == "conn":
                # The connect button shows the connection: pressed (3) is
                # connected, the plug in its socket.
                source = "tb3/conn-on.svg" if state == 3 else "tb3/conn-off.svg"
            out[f"images/tb3/tb{name}{state}.gif"] = (source, 22, 22, TOOLBAR, state)
    out.update({
        "images/ilconscr.gif": ("list/screen.svg", 16, 16, WHITE, 1),
        "images/ilconprn.gif": ("list/printer.svg", 16, 16, WHITE, 1),
        "images/ildelete.gif": ("list/delete.svg", 16, 16, WHITE, 1),
        "images/ildeleteg.gif": ("list/delete-off.svg", 16, 16, WHITE, 1),
        "images/ilview.gif": ("list/view.svg", 16, 16, WHITE, 1),
        "images/ilprint.gif": ("list/print.svg", 16, 16, WHITE, 1),
        "images/ilprnprev.gif": ("list/printpreview.svg", 16, 16, WHITE, 1),
        "images/iledit.gif": ("list/edit.svg", 16, 16, WHITE, 1),
        "images/ileditg.gif": ("list/edit-off.svg", 16, 16, WHITE, 1),
        "images/ilduplicate.gif": ("list/duplicate.svg", 16, 16, WHITE, 1),
        "images/ilexport.gif": ("list/export.svg", 16, 16, WHITE, 1),
        "images/closetab.gif": ("list/closetab.svg", 12, 12, WHITE, 1),
        "images/menuforward.gif": ("list/menuforward.svg", 8, 8, POPUP, 1),
        "images/home/connectTo.gif": ("home/connectTo.svg", 300, 50, WHITE, 1),
        "images/home/iConnectTo.gif": ("home/iConnectTo.svg", 60, 50, WHITE, 1),
        "images/home/oops.gif": ("home/oops.svg", 200, 50, WHITE, 1),
        "images/home/connectionsSettings.gif": ("home/connectionsSettings.svg", 300, 50, WHITE, 1),
        "images/home/iConnectionsSettings.gif": ("home/iConnectionsSettings.svg", 60, 50, WHITE, 1),
        "images/home/keyboardMappings.gif": ("home/keyboardMappings.svg", 300, 50, WHITE, 1),
        "images/home/iKeyboardMappings.gif": ("home/iKeyboardMappings.svg", 60, 50, WHITE, 1),
        "images/home/myEnvironmentOptions.gif": ("home/myEnvironmentOptions.svg", 300, 50, WHITE, 1),
        "images/home/iMyEnvironmentOptions.gif": ("home/iMyEnvironmentOptions.svg", 60, 50, WHITE, 1),
        "images/home/printingPreferences.gif": ("home/printingPreferences.svg", 300, 50, WHITE, 1),
        "images/home/iPrintingPreferences.gif": ("home/iPrintingPreferences.svg", 60, 50, WHITE, 1),
        "images/home/screenStyles.gif": ("home/screenStyles.svg", 300, 50, WHITE, 1),
        "images/home/iScreenStyles.gif": ("home/iScreenStyles.svg", 60, 50, WHITE, 1),
        "images/home/iOops.gif": ("home/iOops.svg", 60, 50, WHITE, 1),
        "images/home/sessionTraces.gif": ("home/sessionTraces.svg", 300, 50, WHITE, 1),
        "images/home/iSessionTraces.gif": ("home/iSessionTraces.svg", 60, 50, WHITE, 1),
        "images/home/mconnect.gif": ("menu/connect.svg", 16, 16, MENU, 1),
        "images/home/msettings.gif": ("menu/settings.svg", 16, 16, MENU, 1),
        "images/home/mstyles.gif": ("menu/styles.svg", 16, 16, MENU, 1),
        "images/home/mprinters.gif": ("list/printer.svg", 16, 16, MENU, 1),
        "images/home/mkeyboard.gif": ("menu/keyboard.svg", 16, 16, MENU, 1),
        "images/home/moptions.gif": ("menu/options.svg", 16, 16, MENU, 1),
        "images/home/mtraces.gif": ("menu/traces.svg", 16, 16, MENU, 1),
        "images/home/mhelp.gif": ("menu/help.svg", 16, 16, MENU, 1),
        "images/home/mabout.gif": ("menu/about.svg", 16, 16, MENU, 1),
        "images/padlock.gif": ("status/padlock.svg", 18, 18, STATUS_LINE, 1),
        "images/splash/splash2plano_4x1c.jpg": ("splash/close.svg", 120, 40, WHITE, 1),
        "images/zebsrv.png": ("logo/logo.svg", 64, 64, None, 1),
        "images/home/logo32.png": ("logo/logo.svg", 32, 32, None, 1),
        "favicon.ico": ("logo/favicon.svg", 32, 32, None, 1),
    })
    return out


# --- status pictures -------------------------------------------------------

def status_gif(width, height, rgb):
    """A one-colour GIF89a of width x height."""
    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", width, height, 0x80, 0, 0)  # global table of 2 colours
    out += bytes(rgb) + b"\x00\x00\x00"
    out += b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0)
    out += b"\x02"  # LZW minimum code size
    # 3-bit codes: CLEAR (4) before every second pixel keeps the code size fixed.
    codes = []
    for i in range(width * height):
        if i % 2 == 0:
            codes.append(4)
        codes.append(0)
    codes.append(5)  # END
    bits, nbits, data = 0, 0, bytearray()
    for code in codes:
        bits |= code << nbits
        nbits += 3
        while nbits >= 8:
            data.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    if nbits:
        data.append(bits & 0xFF)
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out.append(len(chunk))
        out += chunk
    out += b"\x00\x3b"
    return bytes(out)


def status_pictures():
    files = {}
    for n in STATUS:
        w, h = (1, 64) if n == 0 else (n, 1)
        files[f"images/sid{n}.gif"] = status_gif(w, h, (0, 0, 0))
    return files


# --- drawn pictures --------------------------------------------------------

def svg_text(source, state):
    text = (SOURCES / source).read_text(encoding="utf-8")
    if state in FRAMES:
        # The frame goes first, under the picture.
        opening = re.search(r"<svg\b[^>]*>", text)
        text = text[:opening.end()] + FRAMES[state] + text[opening.end():]
    return text


def render(rsvg, source, width, height, state):
    """The source drawn at width x height, as an RGBA Pillow image."""
    from PIL import Image
    png = subprocess.run([rsvg, "--width", str(width), "--height", str(height), "--format", "png"],
                         input=svg_text(source, state).encode("utf-8"), capture_output=True, check=True)
    image = Image.open(io.BytesIO(png.stdout)).convert("RGBA")
    if image.size != (width, height):
        raise RuntimeError(f"{source}: drawn {image.size}, wanted {(width, height)}")
    return image


def flatten(image, matte):
    from PIL import Image
    ground = Image.new("RGBA", image.size, matte + (255,))
    return Image.alpha_composite(ground, image).convert("RGB")


def gif_bytes(image, matte):
    """A GIF of the picture laid over matte; pixels less than half covered
    take the palette entry after the picture's colours, the transparent one."""
    from PIL import Image
    flat = flatten(image, matte)
    colours = flat.getcolors(255)
    if colours is None:
        flat = flat.quantize(255, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
        base = flat.getpalette()[:765]
        indices = list(flat.getdata())
    else:
        ordered = [rgb for _, rgb in sorted(colours, key=lambda c: (-c[0], c[1]))]
        index = {rgb: i for i, rgb in enumerate(ordered)}
        base = [v for rgb in ordered for v in rgb]
        indices = [index[rgb] for rgb in flat.getdata()]
    clear = len(base) // 3
    indices = [clear if a < 128 else i for i, a in zip(indices, image.getchannel("A").getdata())]
    size = 2
    while size < clear + 1:
        size *= 2
    paletted = Image.new("P", image.size)
    paletted.putpalette(base + list(matte) + [0, 0, 0] * (size - clear - 1))
    paletted.putdata(indices)
    out = io.BytesIO()
    if clear in indices:
        paletted.save(out, "GIF", transparency=clear, optimize=False)
    else:
        paletted.save(out, "GIF", optimize=False)
    return out.getvalue()


def draw(rsvg, name, picture):
    source, width, height, matte, state = picture
    image = render(rsvg, source, width, height, state)
    out = io.BytesIO()
    ext = Path(name).suffix.lower()
    if ext == ".gif":
        return gif_bytes(image, matte)
    if ext == ".jpg":
        flatten(image, matte).save(out, "JPEG", quality=92, subsampling=0, optimize=True)
    elif ext == ".png":
        image.save(out, "PNG", optimize=True)
    elif ext == ".ico":
        small = render(rsvg, source, 16, 16, state)
        image.save(out, "ICO", sizes=[(16, 16), (width, height)], append_images=[small])
    else:
        raise RuntimeError(f"{name}: no writer for {ext}")
    return out.getvalue()


def draw_all(out_dir, rsvg):
    wanted = pictures()
    with ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 2)) as pool:
        drawn = dict(zip(wanted, pool.map(lambda n: draw(rsvg, n, wanted[n]), wanted)))
    out_dir = Path(out_dir)
    for name, data in drawn.items():
        path = out_dir / name
        if path.exists() and path.read_bytes() == data:
            continue  # unchanged: the pack keeps its time
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    # A picture no longer drawn leaves the folder, so the pack loses it too.
    for path in sorted(out_dir.rglob("*"), reverse=True):
        relative = path.relative_to(out_dir).as_posix()
        if path.is_file() and relative not in drawn:
            path.unlink()
        elif path.is_dir() and not any(path.iterdir()):
            path.rmdir()


# --- the check -------------------------------------------------------------

def named_by_pages():
    """Every picture that a page, script or style sheet of web/ names."""
    names = set()
    pattern = re.compile(r"(?:images/[A-Za-z0-9_./]+\.(?:gif|jpg|png)|favicon\.ico)")
    for path in WEB.rglob("*"):
        if path.suffix in (".htm", ".html", ".xsl", ".js", ".css"):
            names.update(pattern.findall(path.read_text(encoding="utf-8")))
    return names


def check(out_dir):
    from PIL import Image
    bad = []
    for name, data in status_pictures().items():
        path = WEB / name
        if not path.exists() or path.read_bytes() != data:
            bad.append(f"{name}: not the status picture this script writes")
    wanted = pictures()
    for name in sorted(wanted):
        if (WEB / name).exists():
            bad.append(f"{name}: drawn at build time, yet also in web/")
    for name in sorted(named_by_pages()):
        if name not in wanted and not (WEB / name).exists():
            bad.append(f"{name}: named by a page, neither in web/ nor drawn")
    formats = {".gif": "GIF", ".jpg": "JPEG", ".png": "PNG", ".ico": "ICO"}
    pixels = {}
    for name, (_, width, height, _, _) in sorted(wanted.items()):
        path = Path(out_dir) / name
        if not path.exists():
            bad.append(f"{name}: not drawn into {out_dir}")
            continue
        with Image.open(path) as image:
            if image.format != formats[path.suffix] or image.size != (width, height):
                bad.append(f"{name}: {image.format} {image.size}, wanted "
                           f"{formats[path.suffix]} {(width, height)}")
                continue
            rgba = image.convert("RGBA")
        seen = list(rgba.getdata())
        colours = {p if p[3] else (0, 0, 0, 0) for p in seen}
        if len(colours) < 2:
            bad.append(f"{name}: one colour, a flat block")
        pixels[name] = seen
    # The tool buttons differ from each other, and each in its three states.
    for state in (1, 2, 3):
        shown = [pixels.get(f"images/tb3/tb{b}{state}.gif") for b in TOOL_BUTTONS]
        for i, a in enumerate(shown):
            for j in range(i + 1, len(shown)):
                if a is not None and a == shown[j]:
                    bad.append(f"tool buttons {TOOL_BUTTONS[i]} and {TOOL_BUTTONS[j]} look the same")
    for b in TOOL_BUTTONS:
        states = [pixels.get(f"images/tb3/tb{b}{s}.gif") for s in (1, 2, 3)]
        if None not in states and len({tuple(s) for s in states}) != 3:
            bad.append(f"tool button {b}: its states look the same")
    for line in bad:
        print(line)
    return 1 if bad else 0


def main(argv):
    if "--check" in argv:
        return check(argv[argv.index("--check") + 1])
    if "--status" in argv:
        for name, data in status_pictures().items():
            (WEB / name).write_bytes(data)
        return 0
    if "--out" in argv:
        rsvg = argv[argv.index("--rsvg") + 1] if "--rsvg" in argv else shutil.which("rsvg-convert")
        if not rsvg:
            print("make_web_images.py: rsvg-convert is missing (Debian package librsvg2-bin)")
            return 1
        draw_all(argv[argv.index("--out") + 1], rsvg)
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
