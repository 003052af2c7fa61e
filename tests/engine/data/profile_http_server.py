"""A small web server for the profile-fetch tests.

Usage: profile_http_server.py FOLDER
Listens on 127.0.0.1 at a free port, prints the port on the first line of
stdout, and serves the files of FOLDER plus these fixed answers:
  /moved        302 to /good.zpf
  /to-file      302 to file:///etc/passwd
  /to-ftp       302 to ftp://127.0.0.1/good.zpf
  /missing      404 with a 3 KiB body holding control characters
  /empty404     404 without a body
  /huge         200 with a Content-Length of 17 MiB
  /huge-stream  200 without a length, 17 MiB until the connection closes
"""
import http.server
import os
import sys

FOLDER = sys.argv[1]
HUGE = 17 << 20


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for key, value in headers:
            self.send_header(key, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def redirect(self, where):
        self.answer(302, headers=[("Location", where)])

    def stream(self, length):
        self.send_response(200)
        if length:
            self.send_header("Content-Length", str(HUGE))
        self.send_header("Connection", "close")
        self.end_headers()
        chunk = b"\0" * 65536
        try:
            for _ in range(HUGE // len(chunk)):
                self.wfile.write(chunk)
        except OSError:
            pass
        self.close_connection = True

    def do_GET(self):
        path = self.path
        if path == "/moved":
            self.redirect("/good.zpf")
        elif path == "/to-file":
            self.redirect("file:///etc/passwd")
        elif path == "/to-ftp":
            self.redirect("ftp://127.0.0.1/good.zpf")
        elif path == "/missing":
            self.answer(404, b"Not found:\r\n\x1b[31m<b>" + b"\x01\x7f" + b"x" * 3000)
        elif path == "/empty404":
            self.answer(404)
        elif path == "/huge":
            self.stream(True)
        elif path == "/huge-stream":
            self.stream(False)
        else:
            name = os.path.basename(path)
            full = os.path.join(FOLDER, name)
            if name and os.path.isfile(full):
                with open(full, "rb") as f:
                    self.answer(200, f.read())
            else:
                self.answer(404, b"no such file")


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
