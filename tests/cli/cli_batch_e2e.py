#!/usr/bin/env python3
"""qvodgrab-cli on 200 pages of the local server (127.0.0.1), end to end.

Usage: cli_batch_e2e.py --cli PATH --server PATH [--wine-run PATH --build-dir DIR]

The pages are made from a fixed seed: each is held back by 0-100 ms and
carries a few links in the forms channel 1 reads (bars and colon plain or
%-encoded), some with GBK names; a few carry only channel 2's form, two carry
no link at all, and some share links with other pages. The expected output is
computed from the links put into the pages. Then:
  - -j 8 and -j 1, as text and raw, the list from a file and once from
    standard input: standard output is the expected bytes, in input order; the
    exit status is 1 (two pages give no link) and standard error names those
    two pages and ends with the summary; while the -j 8 run is alone on the
    server, it never answers more than 2 requests at once (--per-host's
    default); the --save file holds the printed lines (GBK, CR LF);
  - --format jsonl: one object per link with its fields, and one with the
    error for each page without links;
  - --unique over the pages with links: each link once, where it first
    appears, exit status 0;
  - Ctrl+C (SIGINT) once the first 20 pages' lines have arrived, in a run of
    200 pages 100 ms each: exit status 130, and the summary's count k of
    pages printed (20 <= k < 200) matches standard output, which is exactly
    the first k pages' lines, and the --save file, which holds exactly those
    lines.

With --wine-run the program is the Windows build, run through scripts/wine-run
in the build folder's prefix; Wine turns the SIGINT it gets into the console's
Ctrl+C for the program. The "bench:" line gives the time; only correctness is
checked.
"""

import argparse
import concurrent.futures
import json
import os
import random
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "server"))
from server_client import LocalServer  # noqa: E402

SEED = 20261213
PAGES = 200
NO_LINK_PAGES = (17, 133)
CHANNEL_2_EVERY = 25  # pages 5, 30, 55, ... carry channel 2's form only
RUN_LIMIT = 300  # seconds; a run still going then has hung
NO_LINKS_REASON = "no links of any channel's form"
PAGES_BEFORE_STOP = 20  # the Ctrl+C comes once these pages' lines are out

# GBK names and filler; none of their GBK bytes is a "|", which the channels
# would read as a bar.
GBK_WORDS = ("影音先锋", "第一集", "高清", "国语中字", "电影", "连续剧", "动画片", "纪录片",
             "大结局", "粤语", "双语字幕", "蓝光")
FILLER = "<p>剧情简介：这是一部好看的电影，欢迎观看。</p>\r\n"


class Link:
    def __init__(self, size, hash_, name):
        self.size, self.hash, self.name = size, hash_, name

    def key(self):
        return (self.size, self.hash, self.name)

    def line(self):
        """The link's output line, UTF-8 without its line end."""
        return "qvod://%s|%s|%s|" % (self.size, self.hash, self.name)


def random_link(rng):
    size = str(rng.randint(10 ** 5, 4 * 10 ** 9))
    hash_ = "".join(rng.choice("0123456789ABCDEF") for _ in range(40))
    stem = rng.choice(GBK_WORDS) + "%02d" % rng.randint(1, 40) if rng.random() < 0.5 \
        else "movie_%04d" % rng.randint(0, 9999)
    return Link(size, hash_, stem + rng.choice((".rmvb", ".mkv", ".avi")))


def channel_1_form(rng, link):
    colon = rng.choice((":", "%3A"))
    bar = rng.choice(("|", "%7C"))
    return "qvod%s//%s%s%s%s%s%s" % (colon, link.size, bar, link.hash, bar, link.name, bar)


def channel_2_form(link):
    return "qvod%%3A%%2F%%2F%s%%7C%s%%7C%s%%7C" % (link.size, link.hash, link.name)


class Page:
    def __init__(self, number, body, links, channel, delay_ms):
        self.number = number
        self.body = body  # GBK bytes
        self.links = links  # in the order the page lists them
        self.channel = channel  # the channel auto keeps; 0 for none
        self.delay_ms = delay_ms

    def path(self, prefix):
        return "%s/movie/%03d.html?id=%d" % (prefix, self.number, self.number)

    def text(self):
        return "".join(link.line() + "\n" for link in self.links).encode("utf-8")

    def raw(self):
        return b"".join(link.line().encode("gbk") + b"\r\n" for link in self.links)


def make_pages():
    rng = random.Random(SEED)
    shared = [random_link(rng) for _ in range(6)]  # links that several pages carry
    pages = []
    for number in range(PAGES):
        delay_ms = rng.randint(0, 100)
        parts = ["<html><head><title>第%d集</title></head><body>\r\n" % number]
        parts += [FILLER] * rng.randint(0, 20)
        links = []
        channel = 0
        if number not in NO_LINK_PAGES:
            links = [random_link(rng) for _ in range(rng.randint(1, 5))]
            for _ in range(rng.choice((0, 0, 1, 2))):
                links.insert(rng.randint(0, len(links)), rng.choice(shared))
            channel = 2 if number % CHANNEL_2_EVERY == 5 else 1
            for link in links:
                form = channel_2_form(link) if channel == 2 else channel_1_form(rng, link)
                if rng.random() < 0.5:
                    parts.append('<li><a href="%s">%s</a></li>\r\n' % (form, link.name))
                else:
                    parts.append('<script>var u = "%s";</script>\r\n' % form)
                parts += [FILLER] * rng.randint(0, 3)
        else:
            parts.append("<p>qvod://no-link-here</p>\r\n")
        parts.append("</body></html>\r\n")
        pages.append(Page(number, "".join(parts).encode("gbk"), links, channel, delay_ms))
    return pages


def windows_path(path):
    """A path of this machine as the Windows program names it (drive Z:)."""
    return "Z:" + path.replace("/", "\\")


class Runner:
    def __init__(self, args, folder):
        self.args = args
        self.folder = folder
        self.failures = 0

    def path(self, path):
        """path as the program under test names it."""
        return windows_path(path) if self.args.wine_run else path

    def command(self, argv):
        if self.args.wine_run:
            return [self.args.wine_run, "--build-dir", self.args.build_dir, self.args.cli] + argv
        return [self.args.cli] + argv

    def run(self, argv, stdin=b""):
        done = subprocess.run(self.command(argv), input=stdin, capture_output=True,
                              timeout=RUN_LIMIT)
        return done.returncode, done.stdout, done.stderr.decode("utf-8", "replace")

    def check(self, what, condition, detail=""):
        if not condition:
            self.failures += 1
            print("FAILED: %s %s" % (what, detail))
        return condition


def first_difference(got, expected):
    """Where two outputs part, for a report."""
    at = next((i for i, (a, b) in enumerate(zip(got, expected)) if a != b),
              min(len(got), len(expected)))
    return "(%d and %d bytes, first difference at %d: %r against %r)" % (
        len(got), len(expected), at, got[max(0, at - 40):at + 40],
        expected[max(0, at - 40):at + 40])


SUMMARY = re.compile(r"^qvodgrab-cli: (?:(\d+) of )?(\d+) pages, (\d+) links, (\d+) without links"
                     r"(?: \(([^)]*)\))?, [0-9.]+ s(, stopped)?$")


def check_stderr(runner, what, err, failed_urls, total, links):
    """Standard error: the reason for each page without links, in input order,
    then the summary line."""
    lines = err.splitlines()
    reasons = ["qvodgrab-cli: %s: %s" % (url, NO_LINKS_REASON) for url in failed_urls]
    runner.check(what + ": reasons on standard error", lines[:-1] == reasons, repr(lines[:-1]))
    summary = SUMMARY.match(lines[-1]) if lines else None
    runner.check(what + ": summary", summary is not None, repr(err[-300:]))
    if summary:
        words = "no-links %d" % len(failed_urls) if failed_urls else None
        runner.check(what + ": summary's figures",
                     summary.group(1) is None and summary.group(6) is None
                     and int(summary.group(2)) == total and int(summary.group(3)) == links
                     and int(summary.group(4)) == len(failed_urls) and summary.group(5) == words,
                     lines[-1])


def check_jsonl(runner, out, pages, urls):
    what = "--format jsonl"
    expected = []
    for page, url in zip(pages, urls):
        if not page.links:
            expected.append({"page": url, "error": "no-links", "message": NO_LINKS_REASON})
        for index, link in enumerate(page.links, 1):
            expected.append({"page": url, "channel": page.channel, "index": index,
                             "size": int(link.size), "hash": link.hash, "name": link.name,
                             "name_stray_bytes": False, "line": link.line()})
    if not runner.check(what + ": lines end in LF", out.endswith(b"\n"), repr(out[-80:])):
        return
    try:
        objects = [json.loads(line) for line in out.decode("utf-8").split("\n")[:-1]]
    except ValueError as error:
        runner.check(what + ": JSON lines", False, str(error))
        return
    runner.check(what + ": object count", len(objects) == len(expected),
                 "(%d, %d)" % (len(objects), len(expected)))
    for number, (got, wanted) in enumerate(zip(objects, expected), 1):
        if not runner.check(what + ": object %d" % number, got == wanted,
                            "\n  %r\n  %r" % (got, wanted)):
            break
        runner.check(what + ": field order of object %d" % number,
                     list(got) == list(wanted), repr(list(got)))


def unique_output(pages):
    seen = set()
    out = b""
    for page in pages:
        for link in page.links:
            if link.key() not in seen:
                seen.add(link.key())
                out += link.line().encode("utf-8") + b"\n"
    return out


def write_list(path, urls):
    """The address list, with a comment and a blank line, which -i skips."""
    with open(path, "w", encoding="utf-8") as f:
        f.write("# the pages of cli_batch_e2e\n")
        for number, url in enumerate(urls):
            f.write(url + "\n")
            if number == PAGES // 2:
                f.write("\n")


def batch_runs(runner, server, pages):
    """The runs of the whole list, each checked; returns their count."""
    folder = runner.folder
    urls = [server.url(page.path("")) for page in pages]
    list_file = os.path.join(folder, "pages.txt")
    write_list(list_file, urls)
    linked = [page for page in pages if page.links]
    linked_list = os.path.join(folder, "linked.txt")
    write_list(linked_list, [server.url(page.path("")) for page in linked])
    stdin_list = open(list_file, "rb").read()
    failed_urls = [url for page, url in zip(pages, urls) if not page.links]
    text = b"".join(page.text() for page in pages)
    raw = b"".join(page.raw() for page in pages)
    links = sum(len(page.links) for page in pages)
    save_file = os.path.join(folder, "saved.txt")

    # (name, arguments, standard input, expected output, expected exit status)
    runs = [
        ("-j 1 text", ["-j", "1", "-i", runner.path(list_file)], b"", text, 1),
        ("-j 8 raw from standard input, --save",
         ["-j", "8", "--format", "raw", "--save", runner.path(save_file), "-i", "-"],
         stdin_list, raw, 1),
        ("-j 1 raw", ["-j", "1", "--format", "raw", "-i", runner.path(list_file)], b"", raw, 1),
        ("-j 8 jsonl", ["-j", "8", "--format", "jsonl", "-i", runner.path(list_file)], b"",
         None, 1),
        ("-j 8 --unique", ["-j", "8", "--unique", "-i", runner.path(linked_list)], b"",
         unique_output(linked), 0),
    ]

    # The -j 8 run alone on the server first, so that its peak is its own.
    server.clear()
    code, out, err = runner.run(["-j", "8", "-i", runner.path(list_file)])
    peak = server.peak_running()
    runner.check("-j 8 text: exit status", code == 1, str(code))
    runner.check("-j 8 text: standard output", out == text, first_difference(out, text))
    check_stderr(runner, "-j 8 text", err, failed_urls, PAGES, links)
    runner.check("-j 8 text: at most 2 requests at once", 1 <= peak <= 2, "(peak %d)" % peak)

    # The others at once: each has its own output, and the server serves them all.
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(runs)) as pool:
        results = list(pool.map(lambda run: runner.run(run[1], run[2]), runs))
    for (name, _, _, expected, status), (code, out, err) in zip(runs, results):
        runner.check(name + ": exit status", code == status, str(code))
        if expected is not None:
            runner.check(name + ": standard output", out == expected,
                         first_difference(out, expected))
        else:
            check_jsonl(runner, out, pages, urls)
        if name == "-j 8 --unique":
            unique_links = len(expected.splitlines())
            check_stderr(runner, name, err, [], len(linked), unique_links)
        else:
            check_stderr(runner, name, err, failed_urls, PAGES, links)
    saved = open(save_file, "rb").read() if os.path.exists(save_file) else None
    runner.check("--save: the printed lines", saved == raw,
                 first_difference(saved or b"", raw))
    return 1 + len(runs)


def read_some(fd, deadline):
    """Waits for output on fd and returns what is there; b"" at its end."""
    left = deadline - time.monotonic()
    readable, _, _ = select.select([fd], [], [], max(0.0, left))
    if not readable:
        raise TimeoutError("no output and no end within %d s" % RUN_LIMIT)
    return os.read(fd, 65536)


def interrupt_run(runner, server, pages):
    """Ctrl+C in a run of 200 slow pages, once the first pages' lines are out."""
    what = "Ctrl+C"
    for page in pages:
        server.put(page.path("/slow"), page.body, delay_ms=100)
    list_file = os.path.join(runner.folder, "slow.txt")
    write_list(list_file, [server.url(page.path("/slow")) for page in pages])
    save_file = os.path.join(runner.folder, "stopped.txt")
    err_file = os.path.join(runner.folder, "stopped.err")
    argv = ["-j", "4", "--save", runner.path(save_file), "-i", runner.path(list_file)]
    deadline = time.monotonic() + RUN_LIMIT
    with open(err_file, "wb") as err_out, \
            subprocess.Popen(runner.command(argv), stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=err_out) as process:
        fd = process.stdout.fileno()
        before = len(b"".join(page.text() for page in pages[:PAGES_BEFORE_STOP]))
        out = b""
        try:
            while len(out) < before:
                more = read_some(fd, deadline)
                if not more:
                    break
                out += more
            process.send_signal(signal.SIGINT)
            while True:
                more = read_some(fd, deadline)
                if not more:
                    break
                out += more
            code = process.wait(max(0.0, deadline - time.monotonic()))
        except (TimeoutError, subprocess.TimeoutExpired) as error:
            process.kill()
            runner.check(what + ": the run ends", False, str(error))
            return
    err = open(err_file, "rb").read().decode("utf-8", "replace")
    runner.check(what + ": exit status 130", code == 130, str(code))
    lines = err.splitlines()
    summary = SUMMARY.match(lines[-1]) if lines else None
    if not runner.check(what + ": summary says stopped",
                        summary is not None and summary.group(1) is not None
                        and summary.group(6) is not None, repr(err[-300:])):
        return
    printed = int(summary.group(1))
    runner.check(what + ": of 200 pages", int(summary.group(2)) == PAGES, lines[-1])
    runner.check(what + ": stopped within the run", PAGES_BEFORE_STOP <= printed < PAGES,
                 lines[-1])
    text = b"".join(page.text() for page in pages[:printed])
    raw = b"".join(page.raw() for page in pages[:printed])
    runner.check(what + ": standard output is the first %d pages" % printed, out == text,
                 first_difference(out, text))
    saved = open(save_file, "rb").read() if os.path.exists(save_file) else None
    runner.check(what + ": --save holds the first %d pages" % printed, saved == raw,
                 first_difference(saved or b"", raw))
    print("bench: stopped after %d of %d pages" % (printed, PAGES))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--server", required=True)
    parser.add_argument("--wine-run")
    parser.add_argument("--build-dir")
    args = parser.parse_args()
    # The program must get SIGINT's default action to catch it: a shell that
    # started this test in the background may have left SIGINT ignored, and
    # an ignored signal stays ignored across exec.
    if signal.getsignal(signal.SIGINT) == signal.SIG_IGN:
        signal.signal(signal.SIGINT, signal.default_int_handler)

    pages = make_pages()
    folder = tempfile.mkdtemp(prefix="cli_batch_e2e.")
    server = LocalServer(args.server)
    runner = Runner(args, folder)
    started = time.monotonic()
    try:
        for page in pages:
            server.put(page.path(""), page.body, delay_ms=page.delay_ms)
        runs = batch_runs(runner, server, pages)
        interrupt_run(runner, server, pages)
    finally:
        server.close()
        shutil.rmtree(folder, ignore_errors=True)
    print("bench: %d runs of %d pages and one stopped, %.1f s" % (
        runs, PAGES, time.monotonic() - started))
    return 1 if runner.failures else 0


if __name__ == "__main__":
    sys.exit(main())
