"""The local HTTP test server (server.py) seen from a Python test: started on
127.0.0.1 and a free port, pages put into it, ended with the test."""

import socket
import subprocess
import sys
import urllib.request


class LocalServer:
    """server.py on 127.0.0.1; it ends with our end of its standard input."""

    def __init__(self, script, address="127.0.0.1"):
        self.address = address
        self.process = subprocess.Popen([sys.executable, script, "--port", "0",
                                         "--address", address],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        first = self.process.stdout.readline().decode().split()
        if len(first) != 2 or first[0] != "PORT":
            self.close()
            raise RuntimeError("the test server did not start")
        self.port = int(first[1])
        # Never through a proxy that the environment may name.
        self.opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))

    def url(self, path):
        return "http://%s:%d%s" % (self.address, self.port, path)

    def put(self, path, body, status=200, content_type="text/html", delay_ms=0, numbered=False):
        """Serves body (bytes) at path (with its query) from now on, after delay_ms;
        with numbered, "{n}" in it becomes the number of times it has been served."""
        headers = {"X-Path": path, "X-Status": str(status), "X-Content-Type": content_type,
                   "X-Delay-Ms": str(delay_ms)}
        if numbered:
            headers["X-Numbered"] = "1"
        request = urllib.request.Request(self.url("/__put"), data=body, method="POST",
                                         headers=headers)
        with self.opener.open(request, timeout=30) as answer:
            answer.read()

    def requests(self, path):
        """Returns how many requests for path the server has had."""
        with self.opener.open(self.url("/__requests"), timeout=30) as answer:
            lines = answer.read().decode("ascii").splitlines()
        wanted = path.encode("latin-1").hex()
        return sum(1 for line in lines if line.startswith("R ") and line.split()[2] == wanted)

    def clear(self):
        """Forgets the recorded requests and the peak of requests at once."""
        request = urllib.request.Request(self.url("/__clear"), data=b"", method="POST")
        with self.opener.open(request, timeout=30) as answer:
            answer.read()

    def peak_running(self):
        """The most requests answered at once since the last clear."""
        with self.opener.open(self.url("/__running"), timeout=30) as answer:
            return int(answer.read().decode("ascii").split()[1])

    def close(self):
        self.process.stdin.close()
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def closed_port():
    """Returns a port on 127.0.0.1 that nothing listens on."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]
