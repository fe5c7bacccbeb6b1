"""A small forward HTTP proxy for the tests, on 127.0.0.1.

It takes requests in absolute form ("GET http://host:port/path HTTP/1.1") and
CONNECT requests ("CONNECT host:port"), records each, and carries it to
127.0.0.1 at the port that the request names, whatever host it names: the
tests reach the local server under names that resolve nowhere (a page fetched
through the proxy could not be fetched without it), and the proxy never
connects anywhere but this machine. A request without a port, or whose port
does not answer, gets 502.
"""

import select
import socket
import socketserver
import threading
import urllib.parse

# Hop-by-hop headers, which a proxy does not pass on.
HOP_HEADERS = ("connection", "proxy-connection", "keep-alive", "proxy-authorization", "te",
               "trailer", "upgrade")


class ProxyHandler(socketserver.StreamRequestHandler):
    def handle(self):
        try:
            self.carry_one()
        except (OSError, ValueError):
            pass

    def carry_one(self):
        request_line = self.rfile.readline(65537).decode("latin-1").rstrip("\r\n")
        parts = request_line.split(" ")
        if len(parts) != 3:
            return
        method, target, _ = parts
        headers = []
        while True:
            line = self.rfile.readline(65537).decode("latin-1").rstrip("\r\n")
            if not line:
                break
            name, _, value = line.partition(":")
            headers.append((name.strip(), value.strip()))
        self.server.record(method, target)

        if method == "CONNECT":
            _, _, port = target.rpartition(":")
            upstream = self.connect(port)
            if upstream is None:
                return
            self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
            self.wfile.flush()
            self.relay(upstream)
            return

        url = urllib.parse.urlsplit(target)
        upstream = self.connect(url.port)
        if upstream is None:
            return
        path = (url.path or "/") + ("?" + url.query if url.query else "")
        head = ["%s %s HTTP/1.1" % (method, path)]
        head += ["%s: %s" % item for item in headers if item[0].lower() not in HOP_HEADERS]
        head.append("Connection: close")
        length = int(dict((k.lower(), v) for k, v in headers).get("content-length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        upstream.sendall(("\r\n".join(head) + "\r\n\r\n").encode("latin-1") + body)
        self.relay(upstream)

    def connect(self, port):
        """Returns a connection to 127.0.0.1:port, or None after answering 502."""
        try:
            return socket.create_connection(("127.0.0.1", int(port)), timeout=30)
        except (OSError, TypeError, ValueError):
            self.wfile.write(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n"
                             b"Connection: close\r\n\r\n")
            return None

    def relay(self, upstream):
        """Passes bytes both ways until one side closes."""
        client = self.connection
        upstream.settimeout(None)
        try:
            while True:
                readable, _, _ = select.select([client, upstream], [], [])
                for source in readable:
                    data = source.recv(65536)
                    if not data:
                        return
                    (upstream if source is client else client).sendall(data)
        finally:
            upstream.close()


class ForwardProxy(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self):
        super().__init__(("127.0.0.1", 0), ProxyHandler)
        self.lock = threading.Lock()
        self.requests = []  # (method, target)

    def record(self, method, target):
        with self.lock:
            self.requests.append((method, target))

    def recorded(self):
        with self.lock:
            return list(self.requests)

    def clear(self):
        with self.lock:
            self.requests.clear()

    def handle_error(self, request, client_address):
        pass


def stalled_listener():
    """Returns a listening socket on 127.0.0.1 that never takes a connection:
    its queue is filled at once, so the system drops every later attempt to
    connect, which then waits until the client gives up. Keep the sockets of
    the second return value alive as long as the listener."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(0)
    fillers = []
    for _ in range(8):
        filler = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        filler.setblocking(False)
        try:
            filler.connect(listener.getsockname())
        except BlockingIOError:
            pass
        fillers.append(filler)
    return listener, fillers
