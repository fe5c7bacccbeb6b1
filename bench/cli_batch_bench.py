#!/usr/bin/env python3
"""qvodgrab-cli on 200 pages spread over eight hosts: -j 8 against -j 1.

Usage: bench/cli_batch_bench.py [--cli PATH] [--rounds N] [--latency-ms MS]
                                [--wine-run PATH --build-dir DIR]

Eight local test servers (tests/server/server.py), one on each of 127.0.0.1
to 127.0.0.8, serve 200 pages between them, in turn, each held back by the
latency (default 50 ms). The pages are 20-200 KB of GBK text with 3-8 links
each; one is 4 MB, so that a bound on memory means something. With eight
hosts and two requests at once to each (--per-host's default), -j 8 is never
held back by the per-host bound.

Each round runs "qvodgrab-cli -q -j 1 -i LIST" and "-j 8" in turn; both
outputs are checked against the pages' links. It prints each run's wall time
and peak resident memory (the process's ru_maxrss, from wait4), the medians
of the rounds, the ratio of the medians and the goals beside them: -j 8 at
least 6 times faster, and a peak under 8 times the largest page plus 50 MB.
It also times "--version", the process's start and end, which both runs pay
once (under Wine a good part of a second), and gives the ratio without it.
Nothing is asserted on the figures; the exit status is 1 only when an
output was wrong.

With --wine-run the program is the Windows build, run through scripts/wine-run
in the build folder's prefix (its peak is then the Wine process's).
"""

import argparse
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(REPO, "tests", "server"))
from server_client import LocalServer  # noqa: E402

SEED = 4242
PAGES = 200
HOSTS = 8
LARGE_PAGE = 100  # the page of 4 MB
LARGE_SIZE = 4 << 20
FILLER = "<p>剧情简介：这是一部好看的电影，欢迎观看。第%d段。</p>\r\n"
NAMES = ("影音先锋", "第一集", "高清", "国语中字", "电影", "大结局")


def make_page(rng, size):
    """Returns (GBK page of about size bytes, its output lines in UTF-8)."""
    links = []
    for _ in range(rng.randint(3, 8)):
        name = "%s%02d.rmvb" % (rng.choice(NAMES), rng.randint(1, 99))
        hash_ = "".join(rng.choice("0123456789ABCDEF") for _ in range(40))
        links.append("qvod://%d|%s|%s|" % (rng.randint(10 ** 6, 4 * 10 ** 9), hash_, name))
    filler = [(FILLER % n).encode("gbk") for n in range(64)]
    parts = [b"<html><body>\r\n"]
    length = 0
    # The links are spread through the page, each after a share of the filler.
    share = size // (len(links) + 1)
    for link in links + [None]:
        while length < share:
            piece = filler[rng.randrange(len(filler))]
            parts.append(piece)
            length += len(piece)
        length = 0
        if link:
            parts.append(('<li><a href="%s">下载</a></li>\r\n' % link).encode("gbk"))
    parts.append(b"</body></html>\r\n")
    return b"".join(parts), "".join(line + "\n" for line in links).encode("utf-8")


def run(command, out_path):
    """Runs command with its output in out_path; returns (seconds, peak KB, exit status)."""
    started = time.monotonic()
    with open(out_path, "wb") as out:
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out,
                                   stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(process.pid, 0)
    took = time.monotonic() - started
    process.returncode = os.waitstatus_to_exitcode(status)
    return took, usage.ru_maxrss, process.returncode


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", default=os.path.join(REPO, "build", "bin", "qvodgrab-cli"))
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--latency-ms", type=int, default=50)
    parser.add_argument("--wine-run")
    parser.add_argument("--build-dir")
    args = parser.parse_args()

    rng = random.Random(SEED)
    servers = [LocalServer(os.path.join(REPO, "tests", "server", "server.py"),
                           address="127.0.0.%d" % (h + 1)) for h in range(HOSTS)]
    folder = tempfile.mkdtemp(prefix="cli_batch_bench.")
    failures = 0
    try:
        urls = []
        expected = b""
        largest = 0
        for number in range(PAGES):
            size = LARGE_SIZE if number == LARGE_PAGE else rng.randint(20 << 10, 200 << 10)
            body, lines = make_page(rng, size)
            server = servers[number % HOSTS]
            path = "/movie/%03d.html" % number
            server.put(path, body, delay_ms=args.latency_ms)
            urls.append(server.url(path))
            expected += lines
            largest = max(largest, len(body))
        list_path = os.path.join(folder, "pages.txt")
        with open(list_path, "w") as f:
            f.write("".join(url + "\n" for url in urls))
        out_path = os.path.join(folder, "out.txt")

        def command(argv):
            if args.wine_run:
                return [args.wine_run, "--build-dir", args.build_dir, args.cli] + argv
            return [args.cli] + argv

        listed = "Z:" + list_path.replace("/", "\\") if args.wine_run else list_path

        figures = {1: [], 8: []}
        start_ups = []
        for round_number in range(1, args.rounds + 1):
            # The process's start and end alone, which both runs pay once.
            start_ups.append(run(command(["--version"]), out_path)[0])
            for jobs in (1, 8):
                seconds, peak_kb, code = run(command(["-q", "-j", str(jobs), "-i", listed]),
                                             out_path)
                with open(out_path, "rb") as f:
                    same = f.read() == expected
                if code != 0 or not same:
                    failures += 1
                    print("FAILED: round %d, -j %d: exit %d, the output %s the pages' links" % (
                        round_number, jobs, code, "is" if same else "is not"))
                figures[jobs].append((seconds, peak_kb))
                print("round %d  -j %d  %6.2f s  peak %6.1f MiB" % (
                    round_number, jobs, seconds, peak_kb / 1024))
    finally:
        for server in servers:
            server.close()
        for name in os.listdir(folder):
            os.remove(os.path.join(folder, name))
        os.rmdir(folder)

    time_1 = statistics.median(s for s, _ in figures[1])
    time_8 = statistics.median(s for s, _ in figures[8])
    peak_1 = max(kb for _, kb in figures[1]) / 1024
    peak_8 = max(kb for _, kb in figures[8]) / 1024
    bound = 8 * largest / (1 << 20) + 50
    ratio = time_1 / time_8
    start_up = statistics.median(start_ups)
    print()
    print("%d pages on %d hosts, %d ms each, largest page %.1f MiB, %d rounds" % (
        PAGES, HOSTS, args.latency_ms, largest / (1 << 20), args.rounds))
    print("-j 1: median %.2f s, peak %.1f MiB" % (time_1, peak_1))
    print("-j 8: median %.2f s, peak %.1f MiB" % (time_8, peak_8))
    print("-j 8 is %.1fx faster (goal: at least 6x: %s)" % (
        ratio, "met" if ratio >= 6 else "NOT met"))
    print("start and end of the process (--version): median %.2f s; without it -j 8 is %.1fx"
          " faster" % (start_up, (time_1 - start_up) / (time_8 - start_up)))
    print("peak of -j 8 %.1f MiB against 8 x largest page + 50 MiB = %.1f MiB"
          " (goal: under: %s)" % (peak_8, bound, "met" if peak_8 < bound else "NOT met"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
