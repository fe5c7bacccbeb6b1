#!/usr/bin/env python3
"""Checks the Windows packages under Wine, in a Wine prefix made afresh for
this test: the portable zip's contents, its README.txt for a Windows user, and
that its qvodgrab-cli.exe runs from wherever it is unpacked; then the
installer, run silently, for all users into the default folder and into a
folder of the user's that already holds a file of theirs, and for the current
user only (/CurrentUser) into the default folder: the installed files, the
Start-menu folder, the uninstall key under HKLM or HKCU, the installed
qvodgrab-cli.exe; then the registered uninstaller, run silently, and what it
leaves behind. The install for the current user must leave HKLM as it was:
HKLM\Software value for value, and no mention of qvodgrab anywhere in HKLM.

Waiting under Wine: `wine setup.exe /S` returns when the installer's process
ends, which is when it has finished. An NSIS uninstaller started as it is
registered copies itself elsewhere, starts the copy and returns at once; with
`_?=FOLDER` as its last argument it works in place and ends when done. The
argument must reach it unquoted even though FOLDER has spaces, and wine quotes
every argument with a space, so the uninstaller runs through `cmd /c`, which
hands it the rest of its own command line as it is and waits for it. It runs
from a copy outside the folder, as NSIS does itself, so that it can delete its
own file and the folder.

The prefix is removed again when every check passed.

Usage: install_win32_test.py --wine-run SCRIPT --prefix-dir DIR --zip ZIP
                             --setup SETUP.exe --version X.Y.Z --window 0|1
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import unittest
import zipfile

ARGS = None
WINE = None
UNINSTALL_PATH = r"Software\Microsoft\Windows\CurrentVersion\Uninstall"
# The installer speaks the system's language: code page 936 here, so Chinese.
UNINSTALL_LINK = "卸载 qvodgrab.lnk"
README_LINK = "qvodgrab 使用说明.lnk"
REG_VALUE = re.compile(r"^ {4}(\S.*?) {4}(REG_\w+) {4}(.*)$")
# A key's header line in a Wine registry file, and its time lines.
REG_FILE_KEY = re.compile(r"^\[(.*)\](?: \d+)?$")


class Mode:
    """One way to install: where the files, the Start menu and the uninstall key go."""

    def __init__(self, switch, hive, folder, start_menu):
        self.switch = switch  # the installer's switch; None for its default
        self.hive = hive
        self.folder = folder
        self.start_menu = start_menu  # Windows path of the Start-menu folder

    @property
    def uninstall_root(self):
        return self.hive + "\\" + UNINSTALL_PATH

    @property
    def uninstall_key(self):
        return self.uninstall_root + r"\qvodgrab"


def all_users():
    return Mode(None, "HKLM", r"C:\Program Files\qvodgrab",
                r"C:\ProgramData\Microsoft\Windows\Start Menu\Programs\qvodgrab")


def current_user():
    local, roaming = WINE.expand("%LOCALAPPDATA%"), WINE.expand("%APPDATA%")
    return Mode("/CurrentUser", "HKCU", local + r"\Programs\qvodgrab",
                roaming + r"\Microsoft\Windows\Start Menu\Programs\qvodgrab")


def programs():
    """Returns the names of the programs that the packages carry."""
    return (["qvodgrab.exe"] if ARGS.window else []) + ["qvodgrab-cli.exe"]


def payload():
    """Returns the names of the files in the zip's folder and in an install."""
    return programs() + ["README.txt", "LICENSE.txt"]


class Wine:
    """The Wine prefix of this test, under --prefix-dir, through scripts/wine-run."""

    def __init__(self, folder):
        self.folder = folder
        self.env = dict(os.environ, QVOD_WINE_LOCALE="zh_CN.UTF-8")
        self.drive_c = os.path.join(folder, "wineprefix", "drive_c")

    def make_fresh(self):
        self.stop()
        shutil.rmtree(self.folder, ignore_errors=True)
        self.run("--prepare", timeout=300)

    def stop(self):
        """Ends the prefix's wineserver, which scripts/wine-run keeps alive."""
        prefix = os.path.join(self.folder, "wineprefix")
        if os.path.isdir(prefix):
            # -w: the server writes the registry as it ends; let it finish first.
            for option in ("-k", "-w"):
                subprocess.run(["wineserver", option], env=dict(self.env, WINEPREFIX=prefix),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               timeout=60, check=False)

    def run(self, *args, timeout=120):
        """Returns the finished process of args under Wine; output as bytes."""
        return subprocess.run([ARGS.wine_run, "--build-dir", self.folder, *args], env=self.env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)

    def expand(self, text):
        """Returns text with its %VARIABLES% as the prefix's cmd expands them."""
        run = self.run("cmd", "/c", "echo", text)
        return run.stdout.decode("gbk", "replace").strip()

    def hklm(self):
        """Returns HKLM as the prefix's system.reg holds it once the wineserver
        has written it: {key: [value lines]} for the keys under Software, and
        the whole text. Key times are left out: Wine stamps some keys at every
        start of a session."""
        self.stop()
        with open(os.path.join(self.folder, "wineprefix", "system.reg"), encoding="ascii",
                  errors="replace") as f:
            text = f.read()
        software, key = {}, None
        for line in text.splitlines():
            match = REG_FILE_KEY.match(line)
            if match:
                key = match.group(1) if match.group(1).lower().startswith("software\\\\") else None
                if key is not None:
                    software[key] = []
            elif key is not None and line and not line.startswith("#time="):
                software[key].append(line)
        return software, text

    def host_path(self, windows_path):
        """Returns the Linux path of a path on the prefix's drive C:."""
        drive, _, rest = windows_path.partition("\\")
        if drive.upper() != "C:":
            raise AssertionError(f"{windows_path} is not on drive C:")
        return os.path.join(self.drive_c, *[p for p in rest.split("\\") if p])

    def reg_query(self, key):
        """Returns (values, subkeys) of a registry key, or None if it is missing.
        values maps a name to (type, data) as reg.exe prints them."""
        run = self.run("reg", "query", key)
        if run.returncode != 0:
            return None
        values, subkeys = {}, []
        for line in run.stdout.decode("gbk", "replace").splitlines():
            match = REG_VALUE.match(line)
            if match:
                values[match.group(1)] = (match.group(2), match.group(3))
            elif line.startswith("HKEY_") and line.lower() != expand_hive(key).lower():
                subkeys.append(line.rsplit("\\", 1)[1])
        return values, subkeys


def expand_hive(key):
    return key.replace("HKLM\\", "HKEY_LOCAL_MACHINE\\", 1).replace("HKCU\\",
                                                                     "HKEY_CURRENT_USER\\", 1)


def stdout_text(run):
    return run.stdout.decode("utf-8", "replace").strip()


def setUpModule():
    WINE.make_fresh()


def tearDownModule():
    WINE.stop()


class PortableZipTest(unittest.TestCase):
    def setUp(self):
        self.folder = f"qvodgrab-{ARGS.version}-win32"
        self.zip = zipfile.ZipFile(ARGS.zip)
        self.addCleanup(self.zip.close)

    def test_holds_the_programs_and_the_texts_in_one_folder(self):
        self.assertIsNone(self.zip.testzip())
        names = [n for n in self.zip.namelist() if not n.endswith("/")]
        self.assertCountEqual(names, [f"{self.folder}/{name}" for name in payload()])
        for name in programs():
            self.assertEqual(self.zip.read(f"{self.folder}/{name}")[:2], b"MZ", name)

    def test_texts_read_in_notepad(self):
        # UTF-8 with a byte order mark and CR LF throughout.
        for name in ("README.txt", "LICENSE.txt"):
            data = self.zip.read(f"{self.folder}/{name}")
            with self.subTest(name=name):
                self.assertTrue(data.startswith(b"\xef\xbb\xbf"))
                data.decode("utf-8")
                self.assertNotIn(b"\n", data.replace(b"\r\n", b""))
                self.assertGreater(data.count(b"\r\n"), 5)

    def test_readme_speaks_to_a_windows_user_in_chinese_then_english(self):
        text = self.zip.read(f"{self.folder}/README.txt").decode("utf-8-sig")
        first_line = text.split("\r\n", 1)[0]
        self.assertRegex(first_line, r"[\u4e00-\u9fff]", "the first line is not Chinese")
        english = text.find("qvodgrab: read me")
        self.assertGreater(english, text.find("卸载"), "English does not follow Chinese")
        for word in ("qvodgrab.exe", "qvodgrab-cli", "--proxy", "桌面", "种子地址.txt", "卸载",
                     "LICENSE.txt", "MIT"):
            self.assertIn(word, text[:english], word)
        for word in ("qvodgrab-cli", "--proxy", "Desktop", "种子地址.txt", "Uninstall",
                     "LICENSE.txt", "MIT"):
            self.assertIn(word, text[english:], word)
        # The developers' document stays out: no Linux commands, no Markdown.
        for word in ("sudo", "apt-get", "cmake", "scripts/", "```"):
            self.assertNotIn(word, text, word)

    def test_cli_runs_where_unpacked(self):
        self.zip.extractall(WINE.host_path(r"C:\portable"))
        run = WINE.run(rf"C:\portable\{self.folder}\qvodgrab-cli.exe", "--version")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(stdout_text(run), f"qvodgrab-cli {ARGS.version}")


class InstallerTest(unittest.TestCase):
    # (case, the way, install folder or None for the way's default, files of the user's already there)
    CASES = (
        ("all users, default folder", all_users, None, ()),
        ("all users, user's folder with a file of theirs", all_users, r"C:\qvod-own",
         ("notes.txt",)),
        ("current user only, default folder", current_user, None, ()),
    )

    def test_silent_install_and_uninstall(self):
        for case, mode, folder, own_files in self.CASES:
            with self.subTest(case=case):
                self.install_and_uninstall(mode(), folder, own_files)

    def install_and_uninstall(self, mode, folder, own_files):
        for hive in ("HKLM", "HKCU"):
            self.assertIsNone(WINE.reg_query(hive + "\\" + UNINSTALL_PATH + r"\qvodgrab"),
                              "installed before the installer ran")
        instdir = folder or mode.folder
        host_dir = WINE.host_path(instdir)
        if own_files:
            os.makedirs(host_dir)
        for name in own_files:
            with open(os.path.join(host_dir, name), "w", encoding="ascii") as f:
                f.write("kept\r\n")
        machine_before = WINE.hklm() if mode.hive == "HKCU" else None

        # /D= is the installer's last argument, unquoted.
        run = WINE.run(ARGS.setup, "/S", *([mode.switch] if mode.switch else []),
                       *([f"/D={folder}"] if folder else []))
        self.assertEqual(run.returncode, 0, run.stderr)

        self.check_files(host_dir, own_files)
        self.check_start_menu(mode, instdir)
        values = self.check_uninstall_key(mode, instdir, host_dir)
        run = WINE.run(instdir + r"\qvodgrab-cli.exe", "--version")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(stdout_text(run), f"qvodgrab-cli {ARGS.version}")
        if machine_before:
            self.check_machine_untouched(machine_before)

        self.uninstall(values["UninstallString"][1], values["InstallLocation"][1])
        if own_files:
            self.assertTrue(os.path.isdir(host_dir), "the user's folder is gone")
            self.assertCountEqual(os.listdir(host_dir), own_files)
        else:
            self.assertFalse(os.path.exists(host_dir), f"{host_dir} is left")
        self.assertFalse(os.path.exists(WINE.host_path(mode.start_menu)))
        self.assertIsNone(WINE.reg_query(mode.uninstall_key))
        _, subkeys = WINE.reg_query(mode.uninstall_root)
        self.assertNotIn("qvodgrab", subkeys)
        if machine_before:
            self.check_machine_untouched(machine_before)

    def check_machine_untouched(self, before):
        software_before, _ = before
        software, text = WINE.hklm()
        self.assertEqual(software.keys(), software_before.keys(), "keys of HKLM\\Software")
        for key, lines in software.items():
            self.assertEqual(lines, software_before[key], key)
        self.assertNotIn("qvodgrab", text.lower(), "HKLM names qvodgrab")

    def check_files(self, host_dir, own_files):
        self.assertCountEqual(os.listdir(host_dir), payload() + ["uninstall.exe"] + list(own_files))
        # The very files of the zip: both packages come from one staging.
        with zipfile.ZipFile(ARGS.zip) as archive:
            for name in payload():
                with open(os.path.join(host_dir, name), "rb") as f:
                    self.assertEqual(f.read(), archive.read(f"qvodgrab-{ARGS.version}-win32/{name}"),
                                     name)

    def check_start_menu(self, mode, instdir):
        menu = WINE.host_path(mode.start_menu)
        links = {UNINSTALL_LINK: "uninstall.exe", README_LINK: "README.txt"}
        if ARGS.window:
            links["qvodgrab.lnk"] = "qvodgrab.exe"
        self.assertCountEqual(os.listdir(menu), links)
        for link, target in links.items():
            with open(os.path.join(menu, link), "rb") as f:
                data = f.read()
            path = f"{instdir}\\{target}"
            self.assertTrue(path.encode("gbk") in data or path.encode("utf-16-le") in data,
                            f"{link} does not point at {path}")

    def check_uninstall_key(self, mode, instdir, host_dir):
        values, _ = WINE.reg_query(mode.uninstall_key)
        uninstaller = f'"{instdir}\\uninstall.exe"'
        icon = instdir + ("\\qvodgrab.exe" if ARGS.window else "\\uninstall.exe")
        major, minor = ARGS.version.split(".")[:2]
        expected = {
            "DisplayName": ("REG_SZ", f"qvodgrab {ARGS.version}"),
            "DisplayVersion": ("REG_SZ", ARGS.version),
            "VersionMajor": ("REG_DWORD", hex(int(major))),
            "VersionMinor": ("REG_DWORD", hex(int(minor))),
            "Publisher": ("REG_SZ", "The qvodgrab authors"),
            "InstallLocation": ("REG_SZ", instdir),
            "UninstallString": ("REG_SZ", uninstaller),
            "QuietUninstallString": ("REG_SZ", uninstaller + " /S"),
            "DisplayIcon": ("REG_SZ", icon + ",0"),
            "NoModify": ("REG_DWORD", "0x1"),
            "NoRepair": ("REG_DWORD", "0x1"),
        }
        for name, value in expected.items():
            self.assertEqual(values.get(name), value, name)
        # KiB of the folder, each file rounded on its own.
        kind, size = values["EstimatedSize"]
        self.assertEqual(kind, "REG_DWORD")
        names = os.listdir(host_dir)
        total = sum(os.path.getsize(os.path.join(host_dir, n)) for n in names) // 1024
        self.assertLessEqual(abs(int(size, 16) - total), len(names), (size, total))
        return values

    def uninstall(self, uninstall_string, instdir):
        original = uninstall_string.strip('"')
        copy = r"C:\qvod-uninstall\uninstall.exe"
        os.makedirs(os.path.dirname(WINE.host_path(copy)), exist_ok=True)
        shutil.copyfile(WINE.host_path(original), WINE.host_path(copy))
        run = WINE.run("cmd", "/c", copy, "/S", *f"_?={instdir}".split(" "))
        self.assertEqual(run.returncode, 0, run.stderr)
        os.remove(WINE.host_path(copy))


def main():
    global ARGS, WINE
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--prefix-dir", required=True)
    parser.add_argument("--zip", required=True)
    parser.add_argument("--setup", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--window", type=int, choices=(0, 1), required=True)
    ARGS, rest = parser.parse_known_args()
    WINE = Wine(os.path.abspath(ARGS.prefix_dir))
    program = unittest.main(argv=[sys.argv[0], "-v"] + rest, exit=False)
    # The prefix (some 600 MB) stays only to look into after a failure.
    if program.result.wasSuccessful():
        shutil.rmtree(WINE.folder, ignore_errors=True)
        sys.exit(0)
    print(f"The Wine prefix is left in {WINE.folder}", file=sys.stderr)
    sys.exit(1)


if __name__ == "__main__":
    main()
