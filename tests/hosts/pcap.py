#!/usr/bin/env python3
"""Writes a telnet conversation (host and client bytes in order) as a pcap
file of one TCP connection on loopback, for tshark to dissect."""

import struct

CLIENT, SERVER = (b"\x7f\x00\x00\x01", 40000), (b"\x7f\x00\x00\x01", 23)


def _packet(src, dst, seq, ack, flags, payload):
    tcp = struct.pack("!HHIIBBHHH", src[1], dst[1], seq, ack, 5 << 4, flags, 65535, 0, 0)
    total = 20 + len(tcp) + len(payload)
    ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, total, 0, 0x4000, 64, 6, 0, src[0], dst[0])
    csum = sum(struct.unpack("!10H", ip))
    csum = (csum & 0xFFFF) + (csum >> 16)
    ip = ip[:10] + struct.pack("!H", ~csum & 0xFFFF) + ip[12:]
    return b"\x00" * 12 + b"\x08\x00" + ip + tcp + payload


def write(path, events, server_port=23):
    """events: list of ('<' host-to-client | '>' client-to-host, bytes)."""
    server = (SERVER[0], server_port)
    seq = {"<": 1000, ">": 5000}
    frames = [_packet(CLIENT, server, 4999, 0, 0x02, b""), _packet(server, CLIENT, 999, 5000, 0x12, b""),
              _packet(CLIENT, server, 5000, 1000, 0x10, b"")]
    for direction, data in events:
        for off in range(0, len(data), 1400):
            chunk = data[off:off + 1400]
            src, dst = (server, CLIENT) if direction == "<" else (CLIENT, server)
            other = ">" if direction == "<" else "<"
            frames.append(_packet(src, dst, seq[direction], seq[other], 0x18, chunk))
            seq[direction] += len(chunk)
    with open(path, "wb") as f:
        f.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))
        for n, frame in enumerate(frames):
            f.write(struct.pack("<IIII", n, 0, len(frame), len(frame)) + frame)
