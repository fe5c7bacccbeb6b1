#!/usr/bin/env python3
"""qvodgrab-cli run as a process many times over, two at a time.

Usage: cli_runs_test.py --cli PATH --server PATH [--runs N] [--batches B]
                        [--wine-run PATH --build-dir DIR]

Every run fetches the same small page from the local server (127.0.0.1) and
must exit 0 within 60 s with exactly the page's lines on standard output and
nothing on standard error; every other run fetches it as two pages (-q), on
two workers whose threads end as the program ends. A crash at the program's
end, or an end that never comes, shows here even after the right lines were
printed.

With --wine-run the program is the Windows build, run through scripts/wine-run
in the build folder's prefix. The runs are then split into batches, and each
batch starts in a fresh Wine session (a new wineserver, started as wine-run
starts one), so that the first runs of a new session are among those checked.
Nothing else may use the prefix meanwhile (the test ends its wineserver).
"""

import argparse
import concurrent.futures
import os
import select
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "server"))
from server_client import LocalServer  # noqa: E402

PAGE = ("<html><body>\r\n"
        "<a href=\"qvod://1040|AB12CD34|影音先锋01.rmvb|\">第一集</a>\r\n"
        "<a href=\"qvod://2080|EF56AB78|影音先锋02.rmvb|\">第二集</a>\r\n"
        "</body></html>\r\n").encode("gbk")
LINES = ("qvod://1040|AB12CD34|影音先锋01.rmvb|\n"
         "qvod://2080|EF56AB78|影音先锋02.rmvb|\n").encode()
RUN_LIMIT = 60


def server_processes(prefix):
    """Returns pidfds of the wineservers whose WINEPREFIX is prefix."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/comm" % entry) as comm:
                if not comm.read().startswith("wineserver"):
                    continue
            with open("/proc/%s/environ" % entry, "rb") as environ:
                names = environ.read().split(b"\0")
            if b"WINEPREFIX=" + prefix.encode() in names:
                found.append(os.pidfd_open(int(entry)))
        except OSError:
            continue  # gone meanwhile
    return found


def new_session(wine_run, build_dir):
    """Ends the prefix's Wine session and starts a fresh one.

    The old server's process is waited for until it has gone: while it is
    ending it would still count as a running server, and a program started
    then would begin the next session itself, with Wine's services holding
    its output open for as long as that session lasts.
    """
    prefix = os.path.join(os.path.abspath(build_dir), "wineprefix")
    servers = server_processes(prefix)
    subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=prefix),
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for pidfd in servers:
        watch = select.poll()
        watch.register(pidfd, select.POLLIN)
        if not watch.poll(60000):
            raise SystemExit("the wineserver of %s did not end" % prefix)
        os.close(pidfd)
    subprocess.run([wine_run, "--build-dir", build_dir, "--session"], check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, timeout=300)


def wine_processes():
    """Returns the ps lines of Wine's and the program's processes, for a report."""
    listing = subprocess.run(["ps", "-eo", "pid,ppid,etimes,stat,args"], capture_output=True,
                             text=True).stdout.splitlines()
    return "\n".join(line for line in listing[1:]
                     if "wine" in line or "C:\\" in line or "qvodgrab" in line)


def run_once(command, lines):
    """Returns None when the run was right, else what went wrong."""
    started = time.monotonic()
    with subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE) as process:
        try:
            out, err = process.communicate(timeout=RUN_LIMIT)
        except subprocess.TimeoutExpired:
            # Whether the program itself still runs, or only its output is
            # held open, shows in the listing taken before it is killed.
            listing = wine_processes()
            process.kill()
            out, err = process.communicate()
            return "no end within %d s (exit %s, stdout %r); processes:\n%s" % (
                RUN_LIMIT, process.returncode, out, listing)
    took = time.monotonic() - started
    if process.returncode != 0 or out != lines or err:
        return "exit %d after %.1f s, stdout %r, stderr %r" % (
            process.returncode, took, out, err[-2000:])
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--server", required=True)
    parser.add_argument("--runs", type=int, default=1000)
    parser.add_argument("--batches", type=int, default=4)
    parser.add_argument("--wine-run")
    parser.add_argument("--build-dir")
    args = parser.parse_args()

    server = LocalServer(args.server)
    server.put("/episode.asp", PAGE)
    url = server.url("/episode.asp")
    runner = [args.wine_run, "--build-dir", args.build_dir] if args.wine_run else []
    one_page = (runner + [args.cli, "-c", "1", url], LINES)
    two_pages = (runner + [args.cli, "-q", "-c", "1", url, url], LINES * 2)
    batches = args.batches if args.wine_run else 1

    failures = []
    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        for batch in range(batches):
            if args.wine_run:
                new_session(args.wine_run, args.build_dir)
            count = args.runs // batches + (1 if batch < args.runs % batches else 0)
            runs = [two_pages if k % 2 else one_page for k in range(count)]
            for number, problem in enumerate(pool.map(lambda run: run_once(*run), runs)):
                if problem:
                    failures.append("batch %d, run %d: %s" % (batch + 1, number + 1, problem))
    took = time.monotonic() - started
    server.close()

    for failure in failures:
        print("FAILED:", failure)
    print("bench: %d runs in %.1f s, %d failed" % (args.runs, took, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
