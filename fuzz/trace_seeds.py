#!/usr/bin/env python3
"""Writes the seed corpus of the tn3270session fuzz target from peer traces.

Each seed is what the host sent on one recorded connection (the trace lines
"< 0xOFFSET hex"; offset 0 starts a new received block), in the target's
input form: a flag byte, then blocks of at most 255 bytes, each after its
length byte. The flag byte gives the trace's model and the extra a seed
turns on (typing, the session log, a structured-field handler, basic TN3270
only); a seed may replay its trace twice, a new connection (length byte 0)
between the two.

Usage: fuzz/trace_seeds.py [TRACE_DIR [OUT_DIR]]
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TRACES = os.path.join(HERE, "..", "tests", "peer-data", "x3270-traces")
OUT = os.path.join(HERE, "corpus", "tn3270session")

BASIC_ONLY, LOG, TYPING, SF_HANDLER, ALL_FUNCTIONS = 0x04, 0x10, 0x20, 0x40, 0x80

# seed name -> (trace stem, extra flags, times replayed)
SEEDS = {
    "lu": ("s3270_Test_lu", LOG | ALL_FUNCTIONS, 1),  # TN3270E with CONNECT, BIND
    "tn3270e-renegotiate": ("s3270_Test_tn3270e-renegotiate", 0, 1),  # ended, asked again
    "wont-tn3270e": ("s3270_Test_wont-tn3270e", 0, 1),  # the host refuses TN3270E
    "nvt-data": ("s3270_Test_nvt-data", 0, 1),  # NVT text inside TN3270E
    "sscp-lu-data": ("s3270_Test_sscp-lu-data", TYPING, 1),  # SSCP-LU data, UNBIND
    "sruvm-attn": ("s3270_Test_sruvm-attn", TYPING, 1),  # basic TN3270, a z/VM logon
    "ft_cut": ("s3270_Test_ft_cut", SF_HANDLER, 1),  # structured fields of a file transfer
    "all_chars": ("s3270_Test_all_chars", 0, 1),
    "short_sf": ("b3270_Test_short_sf", 0, 1),  # malformed host data
    "invalid_sba": ("b3270_Test_invalid_sba", 0, 1),
    "lu-basic-only": ("s3270_Test_lu", BASIC_ONLY, 1),  # TN3270E offered, refused by us
    "lu-reconnect": ("s3270_Test_lu", 0, 2),  # the same session on a second connection
}

HOST_LINE = re.compile(r"^< 0x([0-9a-fA-F]+)\s+([0-9a-fA-F]+)\s*$")
MODEL = re.compile(r"Model 327[89]-([2-5])")


def host_blocks(path):
    blocks = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = HOST_LINE.match(line)
            if not m:
                continue
            data = bytes.fromhex(m.group(2))
            if int(m.group(1), 16) == 0 or not blocks:
                blocks.append(bytearray())
            blocks[-1] += data
    return blocks


def model_flags(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        m = MODEL.search(f.read())
    return int(m.group(1)) - 2 if m else 0


def seed(path, extra, times):
    out = bytearray([model_flags(path) | extra])
    for n in range(times):
        if n > 0:
            out.append(0)  # a new connection
        for block in host_blocks(path):
            for i in range(0, len(block), 255):
                piece = block[i:i + 255]
                out.append(len(piece))
                out += piece
    return bytes(out)


def main():
    traces = sys.argv[1] if len(sys.argv) > 1 else TRACES
    out = sys.argv[2] if len(sys.argv) > 2 else OUT
    os.makedirs(out, exist_ok=True)
    for name, (stem, extra, times) in SEEDS.items():
        data = seed(os.path.join(traces, stem + ".trc"), extra, times)
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
        print(f"{name}: {len(data)} bytes")


if __name__ == "__main__":
    main()
