"""A real HTTPS (or plain HTTP) server on 127.0.0.1 for the network tests.

It serves the files of a folder with range answers (206, and 416 beyond the
end), and a few routes that misbehave on purpose:

  /norange/<file>    the whole file with 200, whatever Range asks
  /status/<code>     that status and an empty body
  /empty416          416 with "Content-Range: bytes */0"
  /cut/<file>        announces the whole file, sends half of it and hangs up
  /slow              three bytes, then nothing for a minute
  /redirect?to=<url> 302 to that address
  /loop              302 to itself

The certificate is made for each server by openssl (a self-signed one for
127.0.0.1); `ca_file` is the file the client must trust. Every request is
recorded in `requests` as (path, headers).
"""

import http.server
import pathlib
import shutil
import ssl
import subprocess
import tempfile
import threading
import time
import urllib.parse


def make_certificate(folder):
    key, cert = folder / "key.pem", folder / "cert.pem"
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-keyout", str(key), "-out", str(cert), "-days", "2", "-subj", "/CN=127.0.0.1",
         "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"],
        check=True, capture_output=True)
    return key, cert


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        server = self.server
        server.requests.append((self.path, dict(self.headers.items())))
        parsed = urllib.parse.urlsplit(self.path)
        path = urllib.parse.unquote(parsed.path)
        if path.startswith("/status/"):
            return self.answer(int(path[len("/status/"):]), b"")
        if path == "/empty416":
            return self.answer(416, b"", {"Content-Range": "bytes */0"})
        if path == "/redirect":
            target = urllib.parse.parse_qs(parsed.query)["to"][0]
            return self.answer(302, b"", {"Location": target})
        if path == "/loop":
            return self.answer(302, b"", {"Location": "/loop"})
        if path == "/slow":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b"abc")
            self.wfile.flush()
            server.stopped.wait(60)
            return
        if path.startswith("/norange/"):
            return self.answer(200, self.file_bytes(path[len("/norange"):]))
        if path.startswith("/cut/"):
            data = self.file_bytes(path[len("/cut"):])
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        data = self.file_bytes(path)
        if data is None:
            return self.answer(404, b"not here")
        wanted = self.headers.get("Range")
        if wanted and wanted.startswith("bytes=") and wanted.endswith("-"):
            start = int(wanted[len("bytes="):-1])
            if start >= len(data):
                return self.answer(416, b"", {"Content-Range": f"bytes */{len(data)}"})
            return self.answer(206, data[start:], {"Content-Range": f"bytes {start}-{len(data) - 1}/{len(data)}"})
        return self.answer(200, data)

    def file_bytes(self, path):
        target = (self.server.root / path.lstrip("/")).resolve()
        if self.server.root.resolve() not in target.parents or not target.is_file():
            return None
        return target.read_bytes()

    def answer(self, status, body, headers=None):
        self.send_response(status)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body or b"")))
        self.end_headers()
        if body:
            self.wfile.write(body)


class TestServer:
    """Serves `root`; use as a context manager or call close()."""

    def __init__(self, root, tls=True):
        self.work = pathlib.Path(tempfile.mkdtemp(prefix="qm-srv-"))
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.httpd.root = pathlib.Path(root)
        self.httpd.requests = []
        self.httpd.stopped = threading.Event()
        self.ca_file = None
        if tls:
            key, cert = make_certificate(self.work)
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(cert, key)
            self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
            self.ca_file = str(cert)
        port = self.httpd.server_address[1]
        self.url = f"{'https' if tls else 'http'}://127.0.0.1:{port}"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    @property
    def requests(self):
        return self.httpd.requests

    def paths(self):
        return [p for p, _ in self.httpd.requests]

    def close(self):
        self.httpd.stopped.set()
        self.httpd.shutdown()
        self.httpd.server_close()
        shutil.rmtree(self.work, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


if __name__ == "__main__":
    # Serves a folder until interrupted: python3 https_server.py FOLDER
    import sys
    with TestServer(sys.argv[1]) as s:
        print(s.url, s.ca_file, flush=True)
        while True:
            time.sleep(3600)
