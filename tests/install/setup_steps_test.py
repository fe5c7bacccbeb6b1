#!/usr/bin/env python3
"""What scripts/setup asks for in its two steps.

The first step (scripts/run) must ask only for what building and running the
Linux window needs: no cross compiler, no Wine, no installer tools, nothing
only the tests use. The second (--all, for scripts/test and scripts/run
--windows) asks for everything the first does, and the rest.
"""

import subprocess
import sys

SETUP = sys.argv[1]

# Packages, or parts of their names, that only the tests and the Windows build need.
NOT_FOR_THE_WINDOW = ("mingw", "wine", "nsis", "locales", "zip", "gtest", "gmock", "googletest",
                      "benchmark", "clang", "lintian", "appstream", "xdotool", "imagemagick",
                      "unicode-data")
# What the window cannot be built or shown without.
FOR_THE_WINDOW = ("cmake", "ninja-build", "qt6-base-dev", "libcurl4-openssl-dev", "libre2-dev",
                  "fonts-wqy-microhei", "xvfb")


def packages(*args):
    done = subprocess.run(["bash", SETUP, "--list", *args], capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, check=True)
    return done.stdout.split()


first = packages()
everything = packages("--all")
failures = []
for name in first:
    if any(part in name for part in NOT_FOR_THE_WINDOW):
        failures.append("the first step asks for %s" % name)
for name in FOR_THE_WINDOW:
    if name not in first:
        failures.append("the first step misses %s" % name)
for name in first:
    if name not in everything:
        failures.append("--all misses %s of the first step" % name)
for name in ("g++-mingw-w64-i686-posix", "wine32:i386", "nsis", "libgtest-dev"):
    if name not in everything:
        failures.append("--all misses %s" % name)

for failure in failures:
    print("FAILED:", failure)
print("first step: %d packages; --all: %d" % (len(first), len(everything)))
sys.exit(1 if failures else 0)
