#!/usr/bin/env python3
"""qvodgrab-cli.exe under Wine against qvodgrab-cli on Linux, byte for byte.

Usage: cli_twins_test.py --linux-cli PATH --windows-cli PATH.exe
                         --wine-run PATH --build-dir DIR --server PATH

Both programs run on the same pages of one local server (127.0.0.1): the three
channels and auto, with and without --raw, pages without links, an HTTP error,
a refused connection, a proxy that refuses, --save and --seeds. Their exit
codes, standard output and saved files must be equal bytes, and their
standard error equal apart from the transfer library's own words in
parentheses and the run's time in the summary of many pages. Then the Windows
program alone meets each hostile server (it must end within the bound with
exit 1 and the reason), and a 20 MB line of link starts that never end
followed by a normal page (it must list all of the page's links). The "bench:"
lines give the times; only correctness is checked.

Exits 77 (skipped) when the Linux program has not been built.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "server"))
from server_client import LocalServer, closed_port  # noqa: E402

SKIPPED = 77


def gbk(text):
    return text.encode("gbk")


def windows_path(path):
    """A path of this machine as the Windows program names it (drive Z:)."""
    return "Z:" + path.replace("/", "\\")


def comparable_error(err):
    """Standard error without what the transfer library says in parentheses,
    and with the time that the summary of many pages gives ("…, 0.1 s")
    left out: the two programs take their own time."""
    err = re.sub(rb" \([^)\n]*\)", b"", err)
    return re.sub(rb", [0-9]+\.[0-9] s(?=[,\n])", b", - s", err)


class Twins:
    def __init__(self, args):
        self.args = args
        self.failures = 0

    def linux(self, argv, timeout=120):
        return self._run([self.args.linux_cli] + argv, timeout)

    def windows(self, argv, timeout=120):
        command = [self.args.wine_run, "--build-dir", self.args.build_dir,
                   self.args.windows_cli] + argv
        return self._run(command, timeout)

    @staticmethod
    def _run(command, timeout):
        started = time.monotonic()
        done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=timeout)
        return done.returncode, done.stdout, done.stderr, time.monotonic() - started

    def check(self, what, condition, detail=""):
        if not condition:
            self.failures += 1
            print("FAILED: %s %s" % (what, detail))

    def compare(self, what, argv, windows_argv=None):
        code_l, out_l, err_l, _ = self.linux(argv)
        code_w, out_w, err_w, _ = self.windows(windows_argv or argv)
        self.check(what + ": exit code", code_l == code_w, "(%d, %d)" % (code_l, code_w))
        self.check(what + ": standard output", out_l == out_w, "\n  %r\n  %r" % (out_l, out_w))
        self.check(what + ": standard error",
                   comparable_error(err_l) == comparable_error(err_w),
                   "\n  %r\n  %r" % (err_l, err_w))
        return code_l, out_l


def main():
    parser = argparse.ArgumentParser()
    for name in ("--linux-cli", "--windows-cli", "--wine-run", "--build-dir", "--server"):
        parser.add_argument(name, required=True)
    args = parser.parse_args()
    if not os.access(args.linux_cli, os.X_OK):
        print("skipped: no Linux build of qvodgrab-cli at %s" % args.linux_cli)
        return SKIPPED

    server = LocalServer(args.server)
    twins = Twins(args)
    try:
        server.put("/one.asp", b"qvod://1|A|x.rmvb|\r\nqvod://2|B|" + gbk("影音") + b".rmvb|")
        server.put("/two.asp", b"qvod%3A%2F%2F7%7CC%7C" + gbk("超级战舰") + b".rmvb%7C")
        server.put("/playdata/31.js?", b"var a='%24qvod://123%7CABC%7C%u5F71.rmvb%7C%24qvod';",
                   content_type="application/javascript")
        server.put("/three.asp", b"<script src=\"/playdata/31.js?v=1\"></script>")
        server.put("/none.asp", b"no links")
        server.put("/missing.asp", b"<h1>gone</h1>", status=404)
        refused = "http://127.0.0.1:%d/" % closed_port()

        for url in ("/one.asp", "/two.asp", "/three.asp", "/none.asp", "/missing.asp"):
            for channel in ("1", "2", "3", "auto"):
                for raw in ([], ["--raw"]):
                    twins.compare("%s -c %s %s" % (url, channel, " ".join(raw)),
                                  raw + ["-c", channel, server.url(url)])
        twins.compare("two addresses", [server.url("/two.asp"), server.url("/one.asp")])
        twins.compare("refused", ["-c", "1", refused])
        twins.compare("refusing proxy",
                      ["--proxy", "127.0.0.1:%d" % closed_port(), "-c", "1", server.url("/one.asp")])
        twins.compare("usage error", ["--channel", "4", server.url("/one.asp")])
        twins.compare("no address", [])

        folder = tempfile.mkdtemp(prefix="qvod-twins-")
        try:
            outputs = {}
            for side in ("linux", "windows"):
                os.makedirs(os.path.join(folder, side))
                base = os.path.join(folder, side)
                convert = windows_path if side == "windows" else (lambda p: p)
                argv = ["-c", "auto", "--save", convert(base + "/" + "种子地址.txt"),
                        "--seeds", convert(base + "/种子文件"),
                        server.url("/one.asp"), server.url("/two.asp")]
                code, _, err, _ = getattr(twins, side)(argv)
                twins.check(side + " --save --seeds: exit code", code == 0, err)
                files = {}
                for root, _, names in os.walk(base):
                    for name in names:
                        path = os.path.join(root, name)
                        with open(path, "rb") as f:
                            files[os.path.relpath(path, base)] = f.read()
                outputs[side] = files
            twins.check("--save --seeds: the same files", outputs["linux"] == outputs["windows"],
                        "\n  %r\n  %r" % (sorted(outputs["linux"]), sorted(outputs["windows"])))
            twins.check("--save --seeds: three seed files and the list",
                        len(outputs["linux"]) == 4, repr(sorted(outputs["linux"])))
        finally:
            shutil.rmtree(folder, ignore_errors=True)

        # A stalled transfer is given up after 30 s of fewer than 1024 bytes.
        hostile = [
            ("/silent", 40), ("/drip", 40), ("/endless", 60), ("/gzip-bomb", 60),
            ("/redirect-loop", 15), ("/redirect-file", 15), ("/reset", 15),
            ("/bad-chunked", 15), ("/huge-header", 15),
        ]
        for path, bound in hostile:
            code, out, err, took = twins.windows(["-c", "1", server.url(path)], timeout=bound + 30)
            print("bench: windows %-15s exit %d in %5.2f s: %s"
                  % (path, code, took, err.decode("utf-8", "replace").strip()))
            twins.check(path + ": exit 1", code == 1, "(%d)" % code)
            twins.check(path + ": no output", out == b"")
            twins.check(path + ": the reason", b"fetch failed" in err, repr(err))
            twins.check(path + ": within %d s" % bound, took < bound, "%.1f s" % took)

        links = b"".join(b"qvod://%d|H%d|" % (i, i) + gbk("影") + b"%d.rmvb|\r\n" % i
                         for i in range(200))
        server.put("/long-line.asp", b"qvod://" * (20 * 1024 * 1024 // 7) + b"\r\n" + links)
        for side in ("linux", "windows"):
            code, out, err, took = getattr(twins, side)(
                ["--raw", "-c", "1", server.url("/long-line.asp")], timeout=300)
            print("bench: %-7s 20 MB line of link starts, then 200 links: %.2f s" % (side, took))
            twins.check(side + " long line: exit 0", code == 0, err)
            twins.check(side + " long line: all 200 links", out == links,
                        "%d bytes of %d" % (len(out), len(links)))
    finally:
        server.close()
    print("%d failures" % twins.failures)
    return 1 if twins.failures else 0


if __name__ == "__main__":
    sys.exit(main())
