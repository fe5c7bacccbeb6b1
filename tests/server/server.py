#!/usr/bin/env python3
"""The local HTTP server of the tests, on 127.0.0.1 only.

Usage: server.py [--port N] [--address 127.0.0.K]   (N = 0 picks a free port)

The first line on stdout is "PORT <n>"; nothing else is written there. The
server ends when its standard input reaches end of file, so it goes with the
test program that started it (which holds the other end of a pipe).

Pages put by the tests are served first (exact match of path and query):
  POST /__put      headers X-Path, X-Status, X-Content-Type, X-Delay-Ms,
                   optional X-Encoding (gzip or deflate); the body is the page.
                   With X-Numbered: 1, every "{n}" in the body is replaced by
                   the number of times the page has been served, this time
                   included (1, 2, ...), so that a test can tell runs apart
  GET  /__requests the requests recorded since the last clear, one field per
                   line, every value hex-encoded:
                     R <method> <path> <body>
                     H <name> <value>      (headers of the request above, in order)
  POST /__clear    forgets the recorded requests, the forward proxy's too, and
                   the peak of /__running
  GET  /__running  "PEAK <n>": the most requests that were being answered at
                   once since the last clear (from the end of a request's
                   reading to the start of its answer: no client can have its
                   answer before then, so the count never exceeds the requests
                   a client has open at once)
  GET  /__tls      starts the TLS listeners (first time only) and returns, one a
                   line: "<name> <port>" for good, other-name, expired and
                   untrusted (certificates.py), "authority <hex PEM>" and
                   "authority-file <hex path>" of the tests' own authority
  GET  /__proxy    starts the forward proxy (forward_proxy.py; first time only)
                   and returns "PORT <n>", then the requests it has carried
                   since the last clear, one a line: P <method> <target>
  GET  /__stalled  "PORT <n>" of a port on 127.0.0.1 that never takes a connection
The control requests are not recorded.

The TLS listeners serve the same pages and behaviours as the plain one, over
certificates made at first use with Debian's openssl command into a temporary
folder, which goes when the server ends.

Built-in behaviours:
  /echo                 200, text: the request line's method, the headers in
                        order ("Name: value"), an empty line, the body
  /status/<n>           status n, HTML body "error <n>"
  /gzip?body=TEXT       TEXT, gzip-encoded (Content-Encoding: gzip)
  /deflate?body=TEXT    TEXT, deflate-encoded
  /redirect?to=URL      302 to URL
  /redirect-loop        302 to itself
  /redirect-file        302 to file:///etc/passwd
  /silent               reads the request and never answers (at most 120 s)
  /drip                 announces 1,000,000 bytes, then sends one per second
  /endless              a body that never ends
  /gzip-bomb            a gzip stream of zeros that decodes to 8 GiB
  /reset                part of a body, then a connection reset
  /bad-chunked          a chunked body with a broken chunk size
  /huge-header          a response with a 1 MB header line
  /counted?bytes=N[&gzip=1][&chunked=1]
                        N bytes of numbered lines ("0000000\n0000001\n..."), cut
                        at N; gzip=1 gzip-encodes them (Content-Length then
                        announces the encoded size), chunked=1 sends them
                        chunked, 64 KiB a chunk, without a Content-Length
"""

import argparse
import os
import select
import shutil
import signal
import socket
import ssl
import struct
import sys
import tempfile
import threading
import time
import urllib.parse
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import certificates
import forward_proxy

CONTROL_PATHS = ("/__put", "/__requests", "/__clear", "/__tls", "/__proxy", "/__stalled",
                 "/__running")
TLS_NAMES = ("good", "other-name", "expired", "untrusted")


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.pages = {}  # path -> (status, content_type, delay_ms, encoding, body, numbered)
        self.served = {}  # path -> times served
        self.requests = []  # (method, path, [(name, value)], body bytes)
        self.folder = None  # the certificates, made at the first /__tls
        self.tls_ports = {}  # name -> port
        self.proxy = None
        self.stalled = None  # (listener, fillers)
        self.running = 0  # requests being answered now
        self.peak = 0  # the most at once since the last clear


STATE = State()


def hexed(value):
    if isinstance(value, str):
        value = value.encode("latin-1", "replace")
    return value.hex() if value else "-"


def encode_body(body, encoding):
    if encoding == "gzip":
        compressor = zlib.compressobj(wbits=31)
        return compressor.compress(body) + compressor.flush()
    if encoding == "deflate":
        return zlib.compress(body)
    return body


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "QvodTestServer/1.0"

    def setup(self):
        super().setup()
        # Headers and body go out in separate writes; without this, Nagle's
        # algorithm and the client's delayed ACK hold the body back 40 ms.
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def version_string(self):
        return self.server_version

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass

    def read_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            data = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    self.rfile.readline()
                    return data
                data += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def answer(self, status, body, content_type="text/html", extra=()):
        self.stop_counting()
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        for name, value in extra:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def handle_any(self):
        try:
            self.dispatch()
        except (BrokenPipeError, ConnectionResetError, socket.timeout, TimeoutError):
            self.close_connection = True

    do_GET = do_POST = do_PUT = do_HEAD = do_DELETE = do_OPTIONS = do_PATCH = handle_any

    def dispatch(self):
        body = self.read_body()
        path = self.path
        route = urllib.parse.urlsplit(path).path
        if route in CONTROL_PATHS:
            self.control(route, body)
            return
        with STATE.lock:
            STATE.running += 1
            STATE.peak = max(STATE.peak, STATE.running)
        self.counting = True
        try:
            self.serve(path, route, body)
        finally:
            self.stop_counting()

    counting = False  # the request counts in STATE.running

    def stop_counting(self):
        """Ends the request's count, once. Called as the answer starts: the
        client may take its next turn as soon as it has the answer, and a count
        that ended only after the answer's last write could meet that next
        request, a peak the client never had."""
        if self.counting:
            self.counting = False
            with STATE.lock:
                STATE.running -= 1

    def serve(self, path, route, body):
        with STATE.lock:
            STATE.requests.append((self.command, path, list(self.headers.items()), body))
            page = STATE.pages.get(path)
            if page is not None:
                STATE.served[path] = STATE.served.get(path, 0) + 1
                served = STATE.served[path]
        if page is not None:
            status, content_type, delay_ms, encoding, page_body, numbered = page
            if numbered:
                page_body = page_body.replace(b"{n}", str(served).encode("ascii"))
            if delay_ms > 0:
                time.sleep(delay_ms / 1000.0)
            extra = [("Content-Encoding", encoding)] if encoding else []
            self.answer(status, encode_body(page_body, encoding), content_type, extra)
            return
        self.builtin(route, path, body)

    def control(self, route, body):
        if route == "/__put":
            page = (
                int(self.headers.get("X-Status") or 200),
                self.headers.get("X-Content-Type") or "text/html",
                int(self.headers.get("X-Delay-Ms") or 0),
                self.headers.get("X-Encoding") or "",
                body,
                self.headers.get("X-Numbered") == "1",
            )
            with STATE.lock:
                STATE.pages[self.headers.get("X-Path", "/")] = page
                STATE.served.pop(self.headers.get("X-Path", "/"), None)
            self.answer(200, b"ok", "text/plain")
        elif route == "/__tls":
            self.answer(200, start_tls().encode("ascii"), "text/plain")
        elif route == "/__proxy":
            self.answer(200, proxy_report().encode("ascii"), "text/plain")
        elif route == "/__stalled":
            with STATE.lock:
                if STATE.stalled is None:
                    STATE.stalled = forward_proxy.stalled_listener()
                port = STATE.stalled[0].getsockname()[1]
            self.answer(200, b"PORT %d\n" % port, "text/plain")
        elif route == "/__running":
            with STATE.lock:
                peak = STATE.peak
            self.answer(200, b"PEAK %d\n" % peak, "text/plain")
        elif route == "/__requests":
            lines = []
            with STATE.lock:
                for method, path, headers, request_body in STATE.requests:
                    lines.append("R %s %s %s" % (hexed(method), hexed(path), hexed(request_body)))
                    for name, value in headers:
                        lines.append("H %s %s" % (hexed(name), hexed(value)))
            self.answer(200, ("\n".join(lines) + "\n").encode("ascii"), "text/plain")
        else:
            with STATE.lock:
                STATE.requests.clear()
                STATE.peak = STATE.running
                if STATE.proxy is not None:
                    STATE.proxy.clear()
            self.answer(200, b"ok", "text/plain")

    def builtin(self, route, path, body):
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(path).query, keep_blank_values=True)
        if route == "/echo":
            lines = [self.command] + ["%s: %s" % item for item in self.headers.items()]
            text = ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1", "replace") + body
            self.answer(200, text, "text/plain")
        elif route.startswith("/status/") and route[len("/status/"):].isdigit():
            status = int(route[len("/status/"):])
            self.answer(status, b"error %d" % status)
        elif route in ("/gzip", "/deflate"):
            text = query.get("body", [""])[0].encode("utf-8")
            encoding = route[1:]
            self.answer(200, encode_body(text, encoding), extra=[("Content-Encoding", encoding)])
        elif route == "/redirect":
            target = query.get("to", ["/"])[0]
            self.answer(302, b"moved", extra=[("Location", target)])
        elif route == "/redirect-loop":
            self.answer(302, b"moved", extra=[("Location", "/redirect-loop")])
        elif route == "/redirect-file":
            self.answer(302, b"moved", extra=[("Location", "file:///etc/passwd")])
        elif route == "/silent":
            self.silent()
        elif route == "/drip":
            self.drip()
        elif route == "/endless":
            self.endless()
        elif route == "/gzip-bomb":
            self.gzip_bomb()
        elif route == "/reset":
            self.reset()
        elif route == "/bad-chunked":
            self.bad_chunked()
        elif route == "/huge-header":
            self.huge_header()
        elif route == "/counted":
            self.counted(query)
        else:
            self.answer(404, b"not found")

    def wait_for_close(self, seconds):
        """Returns True when the client closed within seconds."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            readable, _, _ = select.select([self.connection], [], [], min(1.0, end - time.monotonic()))
            if readable and not self.connection.recv(4096):
                return True
        return False

    def silent(self):
        self.close_connection = True
        self.wait_for_close(120)

    def drip(self):
        self.close_connection = True
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", "1000000")
        self.end_headers()
        self.wfile.flush()
        for _ in range(1000000):
            self.wfile.write(b"x")
            self.wfile.flush()
            if self.wait_for_close(1.0):
                return

    def endless(self):
        self.close_connection = True
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Connection", "close")
        self.end_headers()
        block = b"y" * 65536
        while True:
            self.wfile.write(block)

    def gzip_bomb(self):
        self.close_connection = True
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Encoding", "gzip")
        self.send_header("Connection", "close")
        self.end_headers()
        compressor = zlib.compressobj(9, zlib.DEFLATED, 31)
        zeros = bytes(1 << 20)
        for _ in range(8192):
            chunk = compressor.compress(zeros)
            if chunk:
                self.wfile.write(chunk)
        self.wfile.write(compressor.flush())

    def reset(self):
        self.close_connection = True
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", "100000")
        self.end_headers()
        self.wfile.write(b"z" * 1000)
        self.wfile.flush()
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.connection.close()

    def bad_chunked(self):
        self.close_connection = True
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        self.wfile.write(b"5\r\nhello\r\nzz\r\nbroken\r\n0\r\n\r\n")
        self.wfile.flush()

    def huge_header(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("X-Huge", "h" * (1 << 20))
        self.send_header("Content-Length", "2")
        self.end_headers()
        self.wfile.write(b"ok")

    def counted(self, query):
        size = int(query.get("bytes", ["0"])[0])
        body = b"".join(b"%07d\n" % i for i in range(size // 8 + 1))[:size]
        extra = []
        if query.get("gzip", [""])[0] == "1":
            body = encode_body(body, "gzip")
            extra.append(("Content-Encoding", "gzip"))
        if query.get("chunked", [""])[0] != "1":
            self.answer(200, body, extra=extra)
            return
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        for name, value in extra:
            self.send_header(name, value)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        for at in range(0, len(body), 65536):
            piece = body[at:at + 65536]
            self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
        self.wfile.write(b"0\r\n\r\n")


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass


class TlsServer(Server):
    """The same pages over TLS with the certificate NAME. The handshake runs in
    the connection's own thread, so a client that never completes it holds up
    no other; one that refuses the certificate just ends its connection."""

    def __init__(self, name):
        super().__init__(("127.0.0.1", 0), Handler)
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(os.path.join(STATE.folder, name + ".pem"),
                                     os.path.join(STATE.folder, name + ".key"))

    def finish_request(self, request, client_address):
        try:
            request = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        super().finish_request(request, client_address)


def serve_in_background(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()


def start_tls():
    """Starts the TLS listeners once; returns the /__tls report."""
    with STATE.lock:
        if not STATE.tls_ports:
            STATE.folder = tempfile.mkdtemp(prefix="qvod-tls-")
            certificates.make(STATE.folder)
            for name in TLS_NAMES:
                server = TlsServer(name)
                STATE.tls_ports[name] = server.server_address[1]
                serve_in_background(server)
        authority = os.path.join(STATE.folder, "authority.pem")
        with open(authority, "rb") as f:
            pem = f.read()
        lines = ["%s %d" % (name, STATE.tls_ports[name]) for name in TLS_NAMES]
        lines += ["authority %s" % pem.hex(), "authority-file %s" % hexed(authority)]
        return "\n".join(lines) + "\n"


def proxy_report():
    """Starts the forward proxy once; returns the /__proxy report."""
    with STATE.lock:
        if STATE.proxy is None:
            STATE.proxy = forward_proxy.ForwardProxy()
            serve_in_background(STATE.proxy)
        lines = ["PORT %d" % STATE.proxy.server_address[1]]
        lines += ["P %s %s" % (hexed(method), hexed(target))
                  for method, target in STATE.proxy.recorded()]
        return "\n".join(lines) + "\n"


def finish(*_):
    """Ends the server at once, without the certificates' folder."""
    if STATE.folder is not None:
        shutil.rmtree(STATE.folder, ignore_errors=True)
    os._exit(0)


def exit_when_parent_goes():
    while sys.stdin.buffer.read(4096):
        pass
    finish()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    # The benchmarks serve from several loopback addresses (127.0.0.1 to
    # 127.0.0.8); no address outside 127.0.0.0/8 is taken.
    parser.add_argument("--address", default="127.0.0.1")
    args = parser.parse_args()
    if not args.address.startswith("127."):
        parser.error("--address takes a loopback address (127.x.x.x)")
    server = Server((args.address, args.port), Handler)
    signal.signal(signal.SIGTERM, finish)
    threading.Thread(target=exit_when_parent_goes, daemon=True).start()
    sys.stdout.write("PORT %d\n" % server.server_address[1])
    sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
