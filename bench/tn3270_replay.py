#!/usr/bin/env python3
"""CPU time of a 3270 client taking a long TN3270E stream: 20,000 Erase/Write
records (24 x 80, 40 fields with colour, about 2 KB each) sent back to back
over loopback, to zebscreen and to s3270 in the same run; process CPU time
(user + system, from wait4) of each, and the ratio.

Usage: tn3270_replay.py ZEBSCREEN [RECORDS] [--tls]
With --tls the same replay also goes to zebscreen through stunnel4.
"""

import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "hosts"))
import zebhost  # noqa: E402

CODES = [0x40, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
         0x50, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
         0x60, 0x61, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
         0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F]


def screen_record(n, wcc):
    r = bytearray([0xF5, wcc])
    step = 1920 // 40
    for f in range(40):
        at = f * step
        r += bytes([0x11, CODES[(at >> 6) & 0x3F], CODES[at & 0x3F], 0x29, 0x02, 0xC0, 0x60 if f % 2 else 0x40,
                    0x42, 0xF1 + (f + n) % 7])
        r += bytes(0xC1 + (k + n) % 9 for k in range(step - 2))
    r += b"\x13"
    return bytes(r)


def stream(records):
    out = bytearray()
    for n in range(records):
        rec = bytes([0, 0, 0, n >> 8 & 0xFF, n & 0xFF]) + screen_record(n, 0xC1)
        out += rec.replace(b"\xff", b"\xff\xff") + b"\xff\xef"
    last = bytes([0, 0, 0, 0, 0]) + bytes([0xF5, 0xC3, 0x11, 0x40, 0x40]) + "DONE".encode("cp037")
    out += last + b"\xff\xef"
    return bytes(out)


def serve(sock, data, done):
    conn, _ = sock.accept()
    peer = zebhost.Peer(conn)
    zebhost.negotiate(peer, "tn3270e", None, bytes([0, 2, 4]), 10)
    bind = b""
    if 0 in peer.agreed:  # sent with the records, so the keyboard never unlocks in between
        bind = bytes([3, 0, 0, 0, 0]) + bytes.fromhex(zebhost.DEFAULT_BIND) + b"\xff\xef"
    try:
        conn.sendall(bind + data)
        time.sleep(0.3)
    except OSError:
        pass
    conn.close()  # both clients end when the host closes
    done.set()


def run(cmd, data, port_holder, stdin=None):
    sock = zebhost.listen(0)
    port_holder.append(sock.getsockname()[1])
    done = threading.Event()
    threading.Thread(target=serve, args=(sock, data, done), daemon=True).start()
    start = time.monotonic()
    p = subprocess.Popen(cmd(sock.getsockname()[1]), stdin=subprocess.PIPE if stdin else subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    if stdin:
        p.stdin.write(stdin(sock.getsockname()[1]).encode())
        p.stdin.close()
    out = p.stdout.read().decode("utf-8", "replace")
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.monotonic() - start
    done.wait(10)
    sock.close()
    return usage.ru_utime + usage.ru_stime, wall, out


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 64
    zebscreen = sys.argv[1]
    records = int(sys.argv[2]) if len(sys.argv) > 2 and sys.argv[2].isdigit() else 20000
    data = stream(records)
    print("stream: %d records, %.1f MB" % (records, len(data) / 1e6))
    ports = []
    zcpu, zwall, zok = run(lambda port: [zebscreen, "--timeout", "120", "127.0.0.1;PORT=%d;TRM=IBM-3278-2-E" % port],
                           data, ports)
    scpu, swall, sok = run(lambda port: ["s3270", "-model", "3278-2-E"], data, ports,
                           stdin=lambda port: "Connect(127.0.0.1:%d)\nWait(120,Disconnect)\nQuit()\n" % port)
    print("zebscreen: cpu %.3f s, wall %.3f s" % (zcpu, zwall))
    print("s3270:     cpu %.3f s, wall %.3f s %s" % (scpu, swall, "" if "ok" in sok else sok[-200:]))
    print("ratio zebscreen/s3270 cpu: %.2f" % (zcpu / scpu if scpu else float("nan")))
    if "--tls" in sys.argv:
        import shutil
        if not shutil.which("stunnel4"):
            print("stunnel4 missing")
            return 0
        d = tempfile.mkdtemp()
        cert, key = os.path.join(d, "c.pem"), os.path.join(d, "k.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                        "/CN=localhost", "-keyout", key, "-out", cert], check=True, capture_output=True)
        tls_port = zebhost.listen(0)
        front = tls_port.getsockname()[1]
        tls_port.close()
        sock = zebhost.listen(0)
        back = sock.getsockname()[1]
        conf = os.path.join(d, "s.conf")
        with open(conf, "w") as f:
            f.write("foreground = yes\npid =\n[t]\naccept = 127.0.0.1:%d\nconnect = 127.0.0.1:%d\ncert = %s\n"
                    "key = %s\n" % (front, back, cert, key))
        st = subprocess.Popen(["stunnel4", conf], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1)
        done = threading.Event()
        threading.Thread(target=serve, args=(sock, data, done), daemon=True).start()
        p = subprocess.Popen([zebscreen, "--timeout", "120",
                              "127.0.0.1;PORT=%d;TRM=IBM-3278-2-E;SSL=1;SSLVERIFY=N" % front],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        out = p.stdout.read().decode()
        _, _, usage = os.wait4(p.pid, 0)
        tcpu = usage.ru_utime + usage.ru_stime
        st.terminate()
        print("zebscreen over TLS: cpu %.3f s, ratio to plain %.2f" % (tcpu, tcpu / zcpu))
    return 0


if __name__ == "__main__":
    sys.exit(main())
