#!/usr/bin/env python3
"""The real qvodgrab.exe under Xvfb and Wine, driven with xdotool.

Usage: window_win32_e2e.py --wine-run SCRIPT --wine-dir DIR --server SERVER_PY
                           [--screenshot PNG] QVODGRAB_EXE

Starts Xvfb on a free display, the local HTTP server (SERVER_PY, 127.0.0.1)
and QVODGRAB_EXE through SCRIPT (scripts/wine-run) in the Wine prefix under
DIR, made on first use; DIR/wine-home/Desktop is the program's desktop folder,
emptied of the program's files before the run. The locale, and with it the
ANSI code page that Wine gives the program, is QVOD_WINE_LOCALE's (default
zh_CN.UTF-8, code page 936; C.UTF-8 gives 1252, where Chinese must show all
the same). Then, as a user would:
- the window: centred, 489 x 400 inside its frame, size hints that pin that
  size, no resizing or maximise offered, Chinese captions drawn as glyphs;
- 清除 empties the address box, an ASCII address is typed in, and 通道1, 通道2
  and 通道3 run against the local pages; the result box is read back through
  保存地址 as 种子地址.txt on the desktop, byte for byte (GBK, CR LF);
- a channel pressed with the address box emptied by 清除 leaves the box alone;
- 一键转种: No (Escape) writes nothing; Yes (Return) writes 种子文件 with its
  .qsed files, byte for byte, and opens the folder in a window of its own;
- 批量改名 with an empty find box, then with a lone ".", is refused with a
  message box and changes nothing; a real rename rewrites the list and empties
  both boxes;
- 强制结束 ends the program with exit code 0.
With --screenshot, the window is saved as a PNG once the banner is complete and
channel 3's links are listed.

Exit status: 0 passed, 1 failed, 77 skipped (Xvfb, xdotool, xprop or import
missing).
"""

import argparse
import contextlib
import os
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from window_e2e import (BANNER_TIME, CENTRE_SLACK, CLIENT_H, CLIENT_W, FORCE_QUIT,  # noqa: E402
                        SCREEN_H, SCREEN_W, check, failures, run, start_xvfb,
                        window_geometry)
from channels_e2e import (ADDRESS_BOX, CHANNEL_BUTTONS, CONFIRM_CAPTION, LIST_NAME,  # noqa: E402
                          RUN_TIMEOUT, SAVE_ADDRESSES, SEED_FOLDER, SEED_HEADER,
                          SEED_TRAILER, WRITE_SEEDS, Server, gbk, lines, put_pages,
                          read_bytes, saved_result_box, wait_for)

# Centres of the controls in the client area: group box, plus place, plus half the size.
CLEAR = (8 + 400 + 64 // 2, 8 + 16 + 24 // 2)
FIND_BOX = (8 + 64 + 112 // 2, 336 + 16 + 24 // 2)
REPLACE_BOX = (8 + 264 + 112 // 2, 336 + 16 + 24 // 2)
RENAME = (8 + 408 + 56 // 2, 336 + 16 + 24 // 2)
# Pairs of buttons of one size whose captions are four different Chinese
# characters each: drawn as glyphs they differ, drawn as boxes for missing
# glyphs they would be the same picture. (x, y, width, height) in the client.
CAPTION_PAIRS = [
    ((240 + 16, 264 + 24, 64, 24), (240 + 96, 264 + 24, 64, 24)),  # 保存地址, 一键转种
    ((240 + 176, 264 + 24, 56, 24), (8 + 408, 336 + 16, 56, 24)),  # 强制结束, 批量改名
]
INFO_CAPTION = "信息："
# Motif hints: field 1 holds the functions, field 2 the decorations.
MWM_FUNC_RESIZE, MWM_FUNC_MAXIMIZE = 0x02, 0x10
MWM_DECOR_RESIZEH, MWM_DECOR_MAXIMIZE = 0x04, 0x40
WINE_START = 60  # seconds: a new prefix takes ~15 s, a warm start ~1 s


class WineProgram:
    """The program under Wine in the test's own prefix, on the test's display."""

    def __init__(self, wine_run, folder, env):
        self.wine_run = wine_run
        self.folder = folder
        self.env = env
        self.prefix = os.path.join(folder, "wineprefix")
        self.desktop = os.path.join(folder, "wine-home", "Desktop")
        self.process = None

    def prepare(self):
        """Makes the prefix if needed and clears the desktop of our files."""
        subprocess.run([self.wine_run, "--build-dir", self.folder, "--prepare"], env=self.env,
                       check=True, timeout=300, stdout=subprocess.DEVNULL)
        # A wineserver left from an earlier run belongs to a display that is gone.
        self.stop_wine()
        for name in (LIST_NAME, SEED_FOLDER):
            path = os.path.join(self.desktop, name)
            if os.path.isdir(path):
                shutil.rmtree(path)
            elif os.path.lexists(path):
                os.remove(path)

    def start(self, program, log):
        self.process = subprocess.Popen([self.wine_run, "--build-dir", self.folder, program],
                                        env=self.env, stdin=subprocess.DEVNULL, stdout=log,
                                        stderr=log)

    def stop_wine(self):
        """Ends the prefix's wineserver and every Wine process of it."""
        if os.path.isdir(self.prefix):
            subprocess.run(["wineserver", "-k"], env=dict(self.env, WINEPREFIX=self.prefix),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
            subprocess.run(["wineserver", "-w"], env=dict(self.env, WINEPREFIX=self.prefix),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)


class Window:
    """The program's main window, driven through xdotool."""

    def __init__(self, env, window):
        self.env = env
        self.window = window

    def click(self, point):
        run(self.env, "xdotool", "mousemove", "--window", self.window, str(point[0]),
            str(point[1]), "click", "1")

    def set_text(self, box, text):
        """Replaces the text of a one-line edit box as a user would (ASCII only)."""
        self.click(box)
        run(self.env, "xdotool", "key", "--clearmodifiers", "End", "shift+Home", "Delete")
        if text:
            run(self.env, "xdotool", "type", "--clearmodifiers", "--delay", "10", text)

    def type_address(self, address):
        # 清除 empties the box; a wrong clear would leave the old address in front.
        self.click(CLEAR)
        self.click(ADDRESS_BOX)
        run(self.env, "xdotool", "type", "--clearmodifiers", "--delay", "10", address)

    def pixels(self, rect):
        """Returns the raw RGB bytes of a rectangle of the client area."""
        x, y, _, _ = window_geometry(self.env, self.window)
        left, top, width, height = rect
        shot = subprocess.run(["import", "-window", "root", "-crop",
                               "%dx%d+%d+%d" % (width, height, x + left, y + top), "+repage",
                               "-depth", "8", "rgb:-"], env=self.env, capture_output=True,
                              timeout=60)
        return shot.stdout if shot.returncode == 0 else None


def visible_windows(env, *search):
    return run(env, "xdotool", "search", "--onlyvisible", *search).stdout.split()


def answer_message(env, caption, key):
    """Waits for the message box with the caption, presses key in it and waits
    until it is gone. Returns whether both happened."""
    pattern = "^%s$" % caption
    if not check(wait_for(lambda: visible_windows(env, "--name", pattern), RUN_TIMEOUT),
                 "no message box %r appeared" % caption):
        return False
    box = visible_windows(env, "--name", pattern)[-1]
    run(env, "xdotool", "windowfocus", "--sync", box)
    run(env, "xdotool", "key", "--clearmodifiers", key)
    gone = wait_for(lambda: not visible_windows(env, "--name", pattern), RUN_TIMEOUT)
    return check(gone, "the message box %r stayed after %s" % (caption, key))


def find_main_window(env):
    """Returns the id of the program's main window, or None."""
    def found():
        for window in visible_windows(env, "--class", r"^qvodgrab\.exe$"):
            if window_geometry(env, window)[2:] == (CLIENT_W, CLIENT_H):
                return window
        return None
    wait_for(found, WINE_START)
    return found()


def check_frame(env, window):
    x, y, width, height = window_geometry(env, window)
    check((width, height) == (CLIENT_W, CLIENT_H),
          "client size %dx%d, not %dx%d" % (width, height, CLIENT_W, CLIENT_H))
    # Without a window manager there is no frame: the client stands where the
    # system placed it inside the centred outer window.
    centre_x, centre_y = x + width // 2, y + height // 2
    check(abs(centre_x - SCREEN_W // 2) <= CENTRE_SLACK and
          abs(centre_y - SCREEN_H // 2) <= CENTRE_SLACK,
          "window at %d,%d is not centred" % (x, y))

    # The fixed frame reaches X as size hints for the window manager, which is
    # what keeps the size there: without one, X grants any client's request
    # to resize (xdotool windowsize) and Wine follows it, whatever the program
    # answers.
    hints = run(env, "xprop", "-id", window, "WM_NORMAL_HINTS").stdout
    check(("minimum size: %d by %d" % (CLIENT_W, CLIENT_H)) in hints and
          ("maximum size: %d by %d" % (CLIENT_W, CLIENT_H)) in hints,
          "the window manager may change the size:\n" + hints)
    motif = run(env, "xprop", "-id", window, "_MOTIF_WM_HINTS").stdout
    fields = [int(v, 16) for v in motif.split("=", 1)[-1].replace(",", " ").split()
              if v.startswith("0x")]
    check(len(fields) >= 3 and not fields[1] & (MWM_FUNC_RESIZE | MWM_FUNC_MAXIMIZE) and
          not fields[2] & (MWM_DECOR_RESIZEH | MWM_DECOR_MAXIMIZE),
          "the window offers resizing or maximise: " + motif.strip())



def check_captions_drawn(window):
    """The Chinese captions are drawn with glyphs, not as boxes of a missing font."""
    for first, second in CAPTION_PAIRS:
        a, b = window.pixels(first), window.pixels(second)
        check(a is not None and b is not None and a != b,
              "the buttons at %r and %r look the same: Chinese drawn as boxes?" % (first, second))


def run_channels(window, desktop, runs):
    for name, channel, address, expected in runs:
        window.type_address(address)
        window.click(CHANNEL_BUTTONS[channel])
        saved = saved_result_box(window, desktop, expected)
        check(saved == expected, "%s: the result box holds %r, not %r" % (name, saved, expected))


def check_clear(window, desktop, listed):
    """With the address box emptied by 清除, a channel button does nothing."""
    window.click(CLEAR)
    window.click(CHANNEL_BUTTONS[1])
    time.sleep(1.0)
    saved = saved_result_box(window, desktop, listed)
    check(saved == listed, "通道1 after 清除 changed the result box to %r" % saved)


def check_seed_files(env, window, desktop, listed):
    """一键转种 over the result box that holds channel 3's two lines."""
    seed_folder = os.path.join(desktop, SEED_FOLDER)
    window.click(WRITE_SEEDS)
    if not answer_message(env, CONFIRM_CAPTION, "Escape"):
        return
    # The action runs on the window's thread right after the box closes; a
    # round trip through 保存地址 shows that it has finished.
    saved_result_box(window, desktop, listed)
    check(not os.path.exists(seed_folder), "answering No created the seed folder")

    before = set(visible_windows(env, "--name", "."))
    window.click(WRITE_SEEDS)
    if not answer_message(env, CONFIRM_CAPTION, "Return"):
        return
    expected = {"影.qsed": SEED_HEADER + gbk("qvod://123|ABC|影.rmvb|") + SEED_TRAILER,
                "一二.qsed": SEED_HEADER + gbk("qvod://456|DEF|一二.rmvb|") + SEED_TRAILER}
    wait_for(lambda: os.path.isdir(seed_folder) and
             sorted(os.listdir(seed_folder)) == sorted(expected), RUN_TIMEOUT)
    found = sorted(os.listdir(seed_folder)) if os.path.isdir(seed_folder) else []
    check(found == sorted(expected), "seed files %r, not %r" % (found, sorted(expected)))
    for name, content in expected.items():
        written = read_bytes(os.path.join(seed_folder, name))
        check(written == content, "%s holds %r, not %r" % (name, written, content))

    # The shell shows the folder in a window of its own: Wine's file browser,
    # titled with the folder's name. It is left open; the prefix's wineserver
    # ends it with the test.
    opened = wait_for(lambda: any(
        SEED_FOLDER in run(env, "xdotool", "getwindowname", w).stdout
        for w in set(visible_windows(env, "--name", ".")) - before), RUN_TIMEOUT)
    check(opened, "the seed folder was not opened in a window")


def check_rename(env, window, desktop, listed):
    """批量改名: the two refusals, then a rename that rewrites every line."""
    for find in ("", "."):
        window.set_text(FIND_BOX, find)
        window.set_text(REPLACE_BOX, "x")
        window.click(RENAME)
        answer_message(env, INFO_CAPTION, "Return")
        saved = saved_result_box(window, desktop, listed)
        check(saved == listed, "the refused rename of %r changed the list to %r" % (find, saved))

    # The find box still holds the refused ".": a real rename replaces it.
    window.set_text(FIND_BOX, "RMVB")
    window.set_text(REPLACE_BOX, "mkv")
    window.click(RENAME)
    renamed = lines("qvod://123|ABC|影.mkv|", "qvod://456|DEF|一二.mkv|")
    saved = saved_result_box(window, desktop, renamed)
    check(saved == renamed, "the rename of RMVB by mkv gave %r, not %r" % (saved, renamed))
    # Both boxes were emptied: the next click meets an empty find box.
    window.click(RENAME)
    answer_message(env, INFO_CAPTION, "Return")
    saved = saved_result_box(window, desktop, renamed)
    check(saved == renamed, "a rename after the emptying changed the list to %r" % saved)


def take_screenshot(env, window, started, path):
    time.sleep(max(0.0, started + BANNER_TIME - time.monotonic()))
    x, y, width, height = window_geometry(env, window.window)
    shot = run(env, "import", "-window", "root", "-crop", "%dx%d+%d+%d" % (width, height, x, y),
               "+repage", path, timeout=60)
    check(shot.returncode == 0, "no screenshot: " + shot.stderr)


def drive(env, wine, runs, screenshot):
    started = time.monotonic()
    window_id = find_main_window(env)
    if not check(window_id is not None, "the window did not appear"):
        return
    window = Window(env, window_id)
    caption = run(env, "xdotool", "getwindowname", window_id).stdout.strip()
    check(caption != "", "the caption is not set when the window appears")
    check_frame(env, window_id)
    check_captions_drawn(window)

    run_channels(window, wine.desktop, runs)
    listed = runs[-1][3]
    if screenshot:
        take_screenshot(env, window, started, screenshot)
    check_clear(window, wine.desktop, listed)
    check_seed_files(env, window, wine.desktop, listed)
    check_rename(env, window, wine.desktop, listed)

    window.click(FORCE_QUIT)
    try:
        code = wine.process.wait(timeout=RUN_TIMEOUT)
        check(code == 0, "exit code %d after 强制结束" % code)
    except subprocess.TimeoutExpired:
        check(False, "the program did not end after 强制结束")


@contextlib.contextmanager
def program_under_wine(args, log_name):
    """Starts Xvfb, the local server with the channels' pages, and args.program
    under Wine in args.wine_dir, its output in log_name there. Yields (env,
    for_x, wine, server, runs): the Wine environment, the same for the X tools,
    the WineProgram, the Server and put_pages' runs. Ends them all; when a check
    has failed, prints the program's output."""
    xvfb, display = start_xvfb()
    server = None
    wine = None
    try:
        server = Server(args.server)
        runs = put_pages(server)
        # No proxy between the program and the local server; the program's
        # own Wine session, which ends with the test.
        env = {k: v for k, v in os.environ.items() if not k.lower().endswith("_proxy")}
        env.update(DISPLAY=display, QVOD_WINE_PERSIST="0")
        for_x = dict(env, LC_ALL="C.UTF-8")  # xdotool and xprop read Chinese names
        wine = WineProgram(args.wine_run, args.wine_dir, env)
        wine.prepare()
        log_path = os.path.join(args.wine_dir, log_name)
        with open(log_path, "wb") as log:
            wine.start(args.program, log)
            try:
                yield env, for_x, wine, server, runs
            finally:
                if wine.process.poll() is None:
                    wine.process.kill()
                    wine.process.wait()
        if failures:
            output = (read_bytes(log_path) or b"").decode("utf-8", "replace")
            print("qvodgrab.exe's output:\n" + output, file=sys.stderr)
    finally:
        if wine is not None:
            wine.stop_wine()
        if server is not None:
            server.close()
        xvfb.terminate()
        xvfb.wait()


def test_window(args):
    with program_under_wine(args, "window_win32_e2e.log") as (_, for_x, wine, _, runs):
        drive(for_x, wine, runs, args.screenshot)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--wine-dir", required=True)
    parser.add_argument("--server", required=True)
    parser.add_argument("--screenshot")
    parser.add_argument("program")
    args = parser.parse_args()
    missing = [tool for tool in ("Xvfb", "xdotool", "xprop", "import", "wineserver")
               if shutil.which(tool) is None]
    if missing:
        print("skipped: missing " + ", ".join(missing), file=sys.stderr)
        return 77
    for name in ("wine_run", "wine_dir", "server", "program", "screenshot"):
        if getattr(args, name):
            setattr(args, name, os.path.abspath(getattr(args, name)))
    started = time.monotonic()
    test_window(args)
    print("locale %s, %.1f s" % (os.environ.get("QVOD_WINE_LOCALE", "zh_CN.UTF-8"),
                                 time.monotonic() - started))
    if failures:
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
