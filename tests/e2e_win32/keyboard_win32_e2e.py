#!/usr/bin/env python3
"""The keyboard of the real qvodgrab.exe under Xvfb and Wine, driven with xdotool.

Usage: keyboard_win32_e2e.py --wine-run SCRIPT --wine-dir DIR --server SERVER_PY
                             --probe PROBE_EXE QVODGRAB_EXE

Starts Xvfb, the local HTTP server (SERVER_PY, 127.0.0.1), QVODGRAB_EXE and
PROBE_EXE (tests/e2e_win32/window_probe.cc) in one Wine session in the prefix
under DIR. The probe sees the window as another process of the desktop does:
which control has the focus, the controls and their texts, the message boxes.
Then, as a user with the keyboard:
- the focus starts in the address box with its text selected, and a typed
  address replaces it;
- Tab goes round the edit boxes and buttons in the table's order, out of the
  result box too, and Shift+Tab back;
- Enter and Space press each button: the channels list their pages' lines,
  清除 empties the address box, 保存地址 writes the list, 一键转种 asks, 批量改名
  refuses an empty find text and rewrites the list;
- after each message box the focus is back on the button that opened it, and
  after another program's window had the activation, in the control that had it;
- Esc in every control changes nothing: every control is still there and the
  list is kept;
- Ctrl+A selects all in each edit box; Enter in the result box makes a new line;
- a double click on 通道1 against a page the server holds back is two runs, and
  the box holds the second run's lines once;
- WM_APP + 1 from the probe, with any lParam, does nothing;
- a request to maximise leaves the window as it is; a message box's buttons
  have the silver frame (RGB 198,197,215) on the screen;
- Enter on 强制结束 ends the program with code 0; started again as a shortcut
  set to "maximised" starts it, it opens at its normal size, centred, the focus
  in the address box, and Space on 强制结束 ends it with code 0.

Exit status: 0 passed, 1 failed, 77 skipped (Xvfb, xdotool, import missing).
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from window_e2e import (CENTRE_SLACK, SCREEN_H, SCREEN_W, check, close_and_wait,  # noqa: E402
                        failures, run)
from channels_e2e import (CONFIRM_CAPTION, LIST_NAME, NO_MATCH, RUN_TIMEOUT, gbk,  # noqa: E402
                          lines, read_bytes, wait_for)
from window_win32_e2e import INFO_CAPTION, find_main_window, program_under_wine  # noqa: E402

# Every control of the window, its rectangle in the client area as the Win32
# window places it (a group box's controls by the box's place).
CONTROLS = [
    ("分组框1", (8, 8, 472, 248)), ("编辑框1", (16, 24, 384, 24)), ("按钮2", (408, 24, 64, 24)),
    ("编辑框2", (16, 64, 456, 176)), ("分组框2", (8, 264, 224, 64)), ("查询1", (32, 288, 48, 24)),
    ("查询2", (96, 288, 48, 24)), ("查询3", (168, 288, 48, 24)), ("分组框3", (240, 264, 240, 64)),
    ("保存地址", (256, 288, 64, 24)), ("一键转种", (336, 288, 64, 24)), ("按钮1", (416, 288, 56, 24)),
    ("分组框4", (8, 336, 472, 48)), ("编辑框3", (72, 352, 112, 24)), ("标签1", (224, 352, 16, 24)),
    ("编辑框4", (272, 352, 112, 24)), ("批量改名", (416, 352, 56, 24)), ("标签2", (8, 384, 416, 16)),
    ("超级链接框1", (424, 384, 56, 16)),
]
RECTS = {name: list(rect) for name, rect in CONTROLS}
NAMES = {tuple(rect): name for name, rect in CONTROLS}
TAB_STOPS = ["编辑框1", "按钮2", "编辑框2", "查询1", "查询2", "查询3", "保存地址", "一键转种", "按钮1",
             "编辑框3", "编辑框4", "批量改名"]
SILVER_FRAME = (198, 197, 215)
SW_SHOWMAXIMIZED = 3
# lParams that another process may send: none names a pending operation.
FORGED = [0, 1, -1, 0x41414141, 0x00401000, 0x7FFE0000]
HELD_MS = 1500  # the double-clicked page is held back this long


class Probe:
    """The probe in the program's Wine session: one command, one JSON answer."""

    def __init__(self, wine_run, folder, env, program):
        self.process = subprocess.Popen([wine_run, "--build-dir", folder, program], env=env,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                        encoding="utf-8")

    def ask(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        line = self.process.stdout.readline()
        if not line:
            raise RuntimeError("the probe ended")
        return json.loads(line)

    def close(self):
        close_and_wait(self.process, 30)


class Keyboard:
    """The program's window as the probe sees it and xdotool drives it."""

    def __init__(self, env, probe, desktop):
        self.env = env
        self.probe = probe
        self.desktop = desktop
        self.normal_size = None  # [width, height] of the outer window as it opened

    def state(self):
        return self.probe.ask("state")

    def focused(self, state=None):
        focus = (state or self.state()).get("focus")
        return NAMES.get(tuple(focus), "<%r>" % (focus,)) if focus else None

    def texts(self, state=None):
        return {NAMES.get(tuple(c["rect"]), str(c["rect"])): c["text"]
                for c in (state or self.state()).get("controls", [])}

    def text(self, name):
        return self.texts().get(name)

    def keys(self, *keys):
        run(self.env, "xdotool", "key", "--clearmodifiers", *keys)

    def type(self, text):
        run(self.env, "xdotool", "type", "--clearmodifiers", "--delay", "10", text)

    def wait_focus(self, name):
        return wait_for(lambda: self.focused() == name, RUN_TIMEOUT)

    def focus_on(self, name):
        """Moves the focus to name with Tab, one control at a time."""
        for _ in range(len(TAB_STOPS)):
            if self.focused() == name:
                return True
            now = TAB_STOPS.index(self.focused()) if self.focused() in TAB_STOPS else -1
            self.keys("Tab")
            wait_for(lambda: self.focused() == TAB_STOPS[(now + 1) % len(TAB_STOPS)], RUN_TIMEOUT)
        return check(self.focused() == name, "Tab never reached %s" % name)

    def set_address(self, address):
        self.focus_on("编辑框1")
        self.keys("ctrl+a")
        self.type(address)
        return wait_for(lambda: self.text("编辑框1") == address, RUN_TIMEOUT)

    def result_box(self):
        """The result box's text in the GBK bytes and CR LF that the program holds."""
        text = self.text("编辑框2")
        return gbk(text) if text is not None else None

    def boxes(self):
        return self.state().get("boxes", [])

    def wait_box(self, caption):
        found = wait_for(lambda: any(b["caption"] == caption for b in self.boxes()), RUN_TIMEOUT)
        return check(found, "no message box %r" % caption)

    def answer_box(self, key):
        """Presses key in the message box that has the focus; waits until it is gone."""
        self.keys(key)
        return check(wait_for(lambda: not self.boxes(), RUN_TIMEOUT),
                     "the message box stayed after %s" % key)

    def pixel(self, x, y):
        shot = subprocess.run(["import", "-window", "root", "-crop", "1x1+%d+%d" % (x, y),
                               "+repage", "-depth", "8", "rgb:-"], env=self.env,
                              capture_output=True, timeout=60)
        return tuple(shot.stdout[:3]) if shot.returncode == 0 and len(shot.stdout) >= 3 else None


def check_start(kb, address):
    state = kb.state()
    check(state.get("active") and kb.focused(state) == "编辑框1",
          "at start the focus is in %s, not the address box" % kb.focused(state))
    whole = len(kb.texts(state).get("编辑框1", ""))
    check(state.get("selection") == [0, whole],
          "the address box's text is not selected at start: %r" % state.get("selection"))
    # Typing (or pasting) replaces the selected text.
    kb.type(address)
    check(wait_for(lambda: kb.text("编辑框1") == address, RUN_TIMEOUT),
          "the typed address did not replace the old one: %r" % kb.text("编辑框1"))


def check_tab_order(kb):
    kb.focus_on("编辑框1")
    for i in range(1, len(TAB_STOPS) + 1):
        kb.keys("Tab")
        expected = TAB_STOPS[i % len(TAB_STOPS)]
        check(kb.wait_focus(expected), "Tab %d: the focus is in %s, not %s"
              % (i, kb.focused(), expected))
    for i in range(len(TAB_STOPS), 0, -1):
        kb.keys("shift+Tab")
        expected = TAB_STOPS[i - 1]
        check(kb.wait_focus(expected), "Shift+Tab: the focus is in %s, not %s"
              % (kb.focused(), expected))


def press(kb, button, key):
    kb.focus_on(button)
    kb.keys(key)


def check_buttons(kb, server, runs):
    """Enter and Space on every button but 强制结束, and the focus after message boxes."""
    finding = [(channel, address, expected) for _, channel, address, expected in runs
               if expected != NO_MATCH]
    for key in ("Return", "space"):
        for channel, address, expected in finding:
            kb.set_address(address)
            press(kb, "查询%d" % channel, key)
            check(wait_for(lambda: kb.result_box() == expected, RUN_TIMEOUT),
                  "%s on 查询%d: the result box holds %r" % (key, channel, kb.result_box()))

        press(kb, "按钮2", key)
        check(wait_for(lambda: kb.text("编辑框1") == "", RUN_TIMEOUT),
              "%s on 清除 left %r" % (key, kb.text("编辑框1")))

        listed = kb.result_box()
        path = os.path.join(kb.desktop, LIST_NAME)
        if os.path.exists(path):
            os.remove(path)
        press(kb, "保存地址", key)
        check(wait_for(lambda: read_bytes(path) == listed, RUN_TIMEOUT),
              "%s on 保存地址 wrote %r" % (key, read_bytes(path)))

        # 一键转种 asks first; No (Esc in the box) writes nothing.
        press(kb, "一键转种", key)
        if kb.wait_box(CONFIRM_CAPTION):
            kb.answer_box("Escape")
            check(kb.wait_focus("一键转种"), "after the confirmation the focus is in %s"
                  % kb.focused())

        # 批量改名 with an empty find text is refused with a message box.
        press(kb, "批量改名", key)
        if kb.wait_box(INFO_CAPTION):
            kb.answer_box("Return")
            check(kb.wait_focus("批量改名"), "after the refusal the focus is in %s"
                  % kb.focused())
    # A rename that takes: every "rmvb" of the list becomes "mkv", both boxes empty.
    before = kb.result_box()
    kb.focus_on("编辑框3")
    kb.type("rmvb")
    kb.focus_on("编辑框4")
    kb.type("mkv")
    press(kb, "批量改名", "space")
    renamed = before.replace(b"rmvb", b"mkv")
    check(wait_for(lambda: kb.result_box() == renamed, RUN_TIMEOUT),
          "Space on 批量改名 gave %r, not %r" % (kb.result_box(), renamed))
    check(kb.text("编辑框3") == "" and kb.text("编辑框4") == "", "the rename boxes were not emptied")


def check_escape(kb):
    """Esc in every control changes nothing; Tab after it shows it was taken."""
    kb.focus_on("编辑框1")
    before = kb.texts()
    check(len(before) == len(CONTROLS), "%d controls, not %d" % (len(before), len(CONTROLS)))
    check(before.get("编辑框2"), "no lines in the result box to lose")
    for i, name in enumerate(TAB_STOPS):
        kb.keys("Escape", "Tab")
        following = TAB_STOPS[(i + 1) % len(TAB_STOPS)]
        check(kb.wait_focus(following), "after Esc in %s and Tab the focus is in %s"
              % (name, kb.focused()))
    state = kb.state()
    check(state.get("window") and state.get("answers"), "the window is gone after Esc")
    check(kb.texts(state) == before, "Esc changed the window: %r" % kb.texts(state))
    check(not state.get("boxes"), "Esc opened a message box")


def check_editing_keys(kb):
    for name in ("编辑框1", "编辑框2", "编辑框3", "编辑框4"):
        kb.focus_on(name)
        kb.type("abc")
        kb.keys("ctrl+a")
        kb.type("z")
        check(wait_for(lambda: kb.text(name) == "z", RUN_TIMEOUT),
              "Ctrl+A in %s did not select all: %r" % (name, kb.text(name)))
    kb.focus_on("编辑框2")
    kb.keys("End", "Return")
    kb.type("y")
    check(wait_for(lambda: kb.text("编辑框2") == "z\r\ny", RUN_TIMEOUT),
          "Enter in the result box gave %r" % kb.text("编辑框2"))


def check_reactivation(kb):
    kb.focus_on("编辑框4")
    answer = kb.probe.ask("away-and-back")
    check(answer.get("left") and answer.get("back"), "the activation did not go and come back: %r"
          % answer)
    check(kb.wait_focus("编辑框4"), "after reactivation the focus is in %s" % kb.focused())


def check_double_click(kb, server, window):
    """Two quick clicks on 通道1 against a page held back: two runs, lines once."""
    path = "/held.asp?id=4983"
    server.put(path, gbk('<a href="qvod://{n}01|HELD|held{n}.rmvb|">1</a>\r\n'
                         '<a href="qvod://{n}02|HELD|second{n}.rmvb|">2</a>\r\n'),
               delay_ms=HELD_MS, numbered=True)
    kb.set_address(server.url(path))
    x, y, width, height = RECTS["查询1"]
    run(kb.env, "xdotool", "mousemove", "--window", window, str(x + width // 2),
        str(y + height // 2), "click", "--repeat", "2", "--delay", "80", "1")
    second = lines("qvod://201|HELD|held2.rmvb|", "qvod://202|HELD|second2.rmvb|")
    check(wait_for(lambda: server.requests(path) == 2, RUN_TIMEOUT),
          "the double click made %d runs, not 2" % server.requests(path))
    check(wait_for(lambda: kb.result_box() == second, RUN_TIMEOUT),
          "after the double click the result box holds %r" % kb.result_box())
    check(server.requests(path) == 2, "a third run: %d requests" % server.requests(path))


def check_forged_messages(kb):
    before = kb.texts()
    for lparam in FORGED:
        answer = kb.probe.ask("forge 0 %d" % lparam)
        check(answer.get("sent") and answer.get("answers"),
              "WM_APP + 1 with lParam %#x: %r" % (lparam & 0xFFFFFFFF, answer))
    state = kb.state()
    check(state.get("window") and kb.texts(state) == before,
          "the forged messages changed the window: %r" % kb.texts(state))


def is_normal_size(kb, state):
    return not state.get("zoomed") and state.get("outer", [0, 0, 0, 0])[2:] == kb.normal_size


def check_normal_size(kb, what):
    """The window at its normal size, centred. A maximised window puts itself
    back with a message it posts to itself once the call that maximised it
    has returned, so the normal size is awaited, not read at once."""
    wait_for(lambda: is_normal_size(kb, kb.state()), RUN_TIMEOUT)
    state = kb.state()
    x, y, width, height = state.get("outer", [0, 0, 0, 0])
    check(not state.get("zoomed") and [width, height] == kb.normal_size,
          "%s: the window is %dx%d (zoomed %s), not %dx%d"
          % (what, width, height, state.get("zoomed"), *kb.normal_size))
    check(abs(x + width // 2 - SCREEN_W // 2) <= CENTRE_SLACK and
          abs(y + height // 2 - SCREEN_H // 2) <= CENTRE_SLACK,
          "%s: the window at %d,%d is not centred on the screen" % (what, x, y))


def check_message_box_look(kb):
    # An empty find text: 批量改名 refuses it with a message box.
    kb.focus_on("编辑框3")
    kb.keys("ctrl+a", "BackSpace")
    check(wait_for(lambda: kb.text("编辑框3") == "", RUN_TIMEOUT), "the find box stays filled")
    press(kb, "批量改名", "Return")
    if not kb.wait_box(INFO_CAPTION):
        return
    button = kb.boxes()[0]["buttons"][0]["rect"]
    x, y, _, height = button
    # The box is drawn once it shows; its button's left edge, halfway down.
    check(wait_for(lambda: kb.pixel(x, y + height // 2) == SILVER_FRAME, RUN_TIMEOUT),
          "the message box's button frame is %r, not %r" % (kb.pixel(x, y + height // 2),
                                                            SILVER_FRAME))
    kb.answer_box("Return")
    check(kb.wait_focus("批量改名"), "after the message box the focus is in %s" % kb.focused())


def drive(env, wine, server, runs, probe, program):
    window = find_main_window(env)
    if not check(window is not None, "the window did not appear"):
        return
    kb = Keyboard(env, probe, wine.desktop)
    check(wait_for(lambda: kb.state().get("active"), RUN_TIMEOUT), "the window is not active")
    kb.normal_size = kb.state()["outer"][2:]
    check_start(kb, runs[0][2])
    check_tab_order(kb)
    check_buttons(kb, server, runs)
    check_escape(kb)
    check_editing_keys(kb)
    check_reactivation(kb)
    check_double_click(kb, server, window)
    check_forged_messages(kb)
    kb.probe.ask("maximise")
    check_normal_size(kb, "asked to maximise")
    check_message_box_look(kb)

    press(kb, "按钮1", "Return")
    try:
        code = wine.process.wait(timeout=RUN_TIMEOUT)
        check(code == 0, "exit code %d after Enter on 强制结束" % code)
    except subprocess.TimeoutExpired:
        check(False, "Enter on 强制结束 did not end the program")
        return

    # Started as a shortcut set to run maximised starts it.
    started = probe.ask("launch %d Z:%s" % (SW_SHOWMAXIMIZED, program.replace("/", "\\")))
    if not check(started.get("shown"), "the program did not start again: %r" % started):
        return
    check(wait_for(lambda: kb.state().get("active"), RUN_TIMEOUT), "the window is not active")
    check_normal_size(kb, "started maximised")
    state = kb.state()
    check(kb.focused(state) == "编辑框1", "started maximised, the focus is in %s"
          % kb.focused(state))
    press(kb, "按钮1", "space")
    ended = probe.ask("wait-exit")
    check(ended.get("ended") and ended.get("code") == 0, "Space on 强制结束: %r" % ended)


def test_keyboard(args):
    with program_under_wine(args, "keyboard_win32_e2e.log") as (env, for_x, wine, server, runs):
        probe = Probe(args.wine_run, args.wine_dir, env, args.probe)
        try:
            drive(for_x, wine, server, runs, probe, args.program)
        finally:
            probe.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--wine-dir", required=True)
    parser.add_argument("--server", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("program")
    args = parser.parse_args()
    missing = [tool for tool in ("Xvfb", "xdotool", "import", "wineserver")
               if shutil.which(tool) is None]
    if missing:
        print("skipped: missing " + ", ".join(missing), file=sys.stderr)
        return 77
    for name in ("wine_run", "wine_dir", "server", "program", "probe"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    started = time.monotonic()
    test_keyboard(args)
    print("%.1f s" % (time.monotonic() - started))
    if failures:
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
