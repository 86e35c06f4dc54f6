"""The Debian package: built with CPack, unpacked into a throwaway root with
`dpkg -x`, its files and menu entry checked, and the unpacked program started
as a login would start it.

Arguments: the build folder (with CPackConfig.cmake) and the version the
program reports.
"""
import gzip
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

BUILD = ""
VERSION = ""
# Packages a fresh Debian 12 needs for the program's libraries and the tools it starts.
RUNTIME_PACKAGES = ["libx11-6", "libxtst6", "libgtk-3-0", "libayatana-appindicator3-1", "libcurl4",
                    "libqrencode4", "libpng16-16", "xclip", "xdg-utils", "zenity", "libglib2.0-bin"]


def run(*args, **kw):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kw).stdout


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(condition, limit=10.0):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


def read(path):
    try:
        with open(path) as f:
            return f.read()
    except FileNotFoundError:
        return ""


def owner_of(library):
    """The package that holds a library file, under any of its merged-/usr names."""
    real = os.path.realpath(library)
    for path in (library, real, re.sub(r"^/usr/lib/", "/lib/", real), re.sub(r"^/lib/", "/usr/lib/", real)):
        found = subprocess.run(["dpkg", "-S", path], capture_output=True, text=True)
        if found.returncode == 0:
            return found.stdout.split(":")[0]
    raise AssertionError("no package holds " + library)


def package_names(depends):
    """The package names of a Depends field, alternatives included."""
    return {re.split(r"[\s(:]", alt.strip())[0] for part in depends.split(",") for alt in part.split("|")}


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="orv-package-")
        out = os.path.join(cls.tmp, "out")
        run("cpack", "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-B", out)
        debs = [f for f in os.listdir(out) if f.endswith(".deb")]
        assert len(debs) == 1, debs
        cls.deb = os.path.join(out, debs[0])
        cls.root = os.path.join(cls.tmp, "root")
        run("dpkg", "-x", cls.deb, cls.root)
        cls.program = os.path.join(cls.root, "usr", "bin", "orvane")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def field(self, name):
        return run("dpkg-deb", "-f", self.deb, name).strip()

    def start(self, data, extra_env=None):
        """The unpacked program started in the background as at login."""
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update({"ORV_DATA": data, "XDG_CONFIG_HOME": os.path.join(self.tmp, "config")})
        env.update(extra_env or {})
        process = subprocess.Popen([self.program, "--background"], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (process.poll() is None and process.kill(), process.wait()))
        return process

    def test_names_version_and_dependencies(self):
        self.assertEqual(self.field("Package"), "orvane")
        self.assertEqual(self.field("Version"), VERSION)
        self.assertEqual(self.field("Maintainer"), "Orvane <support@orvane.app>")
        self.assertEqual(os.path.basename(self.deb),
                         "orvane_%s_%s.deb" % (VERSION, run("dpkg", "--print-architecture").strip()))
        depends = package_names(self.field("Depends"))
        for name in RUNTIME_PACKAGES:
            self.assertIn(name, depends)
        # Every library the program links to belongs to a package it depends on.
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+)\]", run("readelf", "-d", self.program))
        found = dict(re.findall(r"^\s*(\S+) => (/\S+)", run("ldd", self.program), re.M))
        self.assertGreater(len(needed), 10)
        for soname in needed:
            self.assertIn(owner_of(found[soname]), depends, soname)
        # Every dependency is a package this Debian knows.
        for name in depends:
            self.assertEqual(subprocess.run(["dpkg-query", "-W", name], capture_output=True).returncode, 0, name)

    def test_no_maintainer_scripts_touch_an_upgrade(self):
        control = os.path.join(self.tmp, "control")
        run("dpkg-deb", "-e", self.deb, control)
        self.assertEqual(sorted(os.listdir(control)), ["control", "md5sums"])

    def test_files_and_menu_entry(self):
        files = sorted(line.split()[-1] for line in run("dpkg-deb", "-c", self.deb).splitlines()
                       if not line.startswith("d"))
        self.assertEqual(files, ["./usr/bin/orvane", "./usr/share/applications/com.halcyra.orvane.desktop",
                                 "./usr/share/doc/orvane/changelog.gz", "./usr/share/doc/orvane/copyright",
                                 "./usr/share/icons/hicolor/256x256/apps/com.halcyra.orvane.png",
                                 "./usr/share/icons/hicolor/scalable/apps/com.halcyra.orvane-symbolic.svg",
                                 "./usr/share/icons/hicolor/symbolic/apps/com.halcyra.orvane-symbolic.svg",
                                 "./usr/share/man/man1/orvane.1.gz"])
        self.assertTrue(os.access(self.program, os.X_OK))
        entry = os.path.join(self.root, "usr/share/applications/com.halcyra.orvane.desktop")
        self.assertEqual(subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True).stdout, "")
        text = read(entry)
        self.assertIn("\nExec=orvane\n", text)
        self.assertIn("\nIcon=com.halcyra.orvane\n", text)
        with open(os.path.join(self.root, "usr/share/icons/hicolor/256x256/apps/com.halcyra.orvane.png"), "rb") as f:
            head = f.read(24)
        self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual((int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")), (256, 256))

    def test_lintian_reports_no_error_or_warning(self):
        # Informational tags may stay; errors and warnings fail the package.
        found = subprocess.run(["lintian", "--fail-on", "error,warning", self.deb], capture_output=True, text=True)
        tags = [line for line in found.stdout.splitlines() if re.match(r"^[EW]: ", line)]
        self.assertEqual((found.returncode, tags), (0, []), found.stdout + found.stderr)

    def test_manual_page_changelog_and_copyright(self):
        doc = os.path.join(self.root, "usr/share/doc/orvane")
        with gzip.open(os.path.join(doc, "changelog.gz"), "rt") as f:
            self.assertTrue(f.readline().startswith("orvane (%s) " % VERSION))
        self.assertTrue(read(os.path.join(doc, "copyright")).startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))

        # The page renders without a warning and covers every flag of --help.
        page = os.path.join(self.root, "usr/share/man/man1/orvane.1.gz")
        rendered = subprocess.run(["man", "--warnings", "-l", "-Tutf8", page], capture_output=True, text=True,
                                  env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8"))
        self.assertEqual((rendered.returncode, rendered.stderr), (0, ""))
        text = re.sub(r".\x08", "", rendered.stdout).replace("\u2010", "-")
        self.assertIn("orvane %s" % VERSION, text)
        usage = run(self.program, "--help")
        flags = set(re.findall(r"(?<![\w-])--?[a-z][a-z-]*", usage))
        self.assertGreaterEqual(flags, {"--background", "--help", "--version"})
        for word in flags | set(re.findall(r"\b[A-Z][A-Z_]{3,}\b", usage)) | {"helper.log", "autostart"}:
            self.assertIn(word, text)
        self.assertEqual(run(self.program, "--version"), "orvane %s\n" % VERSION)

    def test_installed_program_starts_and_keeps_the_data_folder(self):
        data = os.path.join(self.tmp, "data")
        os.makedirs(data, mode=0o700)
        port = free_port()
        # A user's data from an earlier version: a layout of their own.
        deck = '{\n "version": 1,\n "profiles": [{"id": "mine", "name": "Mine", "cols": 2, "rows": 1,' \
               ' "pages": [{"keys": []}]}]\n}'
        with open(os.path.join(data, "deck.json"), "w") as f:
            f.write(deck)
        with open(os.path.join(data, "settings.json"), "w") as f:
            f.write('{"port": %d}' % port)

        # Starting at login was turned on while running from a build folder
        # that is gone now: the installed program takes its place.
        autostart = os.path.join(self.tmp, "config", "autostart", "com.halcyra.orvane.desktop")
        os.makedirs(os.path.dirname(autostart))
        with open(autostart, "w") as f:
            f.write('[Desktop Entry]\nType=Application\nName=Orvane\nExec="%s" --background\n'
                    % os.path.join(self.tmp, "build", "orvane"))

        process = self.start(data)
        start_line = re.compile(r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d Orvane %s on port %d$" % (re.escape(VERSION), port),
                                re.M)
        self.assertTrue(wait_for(lambda: start_line.search(read(os.path.join(data, "helper.log")))),
                        read(os.path.join(data, "helper.log")))
        self.assertEqual(read(os.path.join(data, "deck.json")), deck)
        self.assertIn('\nExec="%s" --background\n' % os.path.realpath(self.program), read(autostart))
        self.assertIn("which is gone: it now starts this program", read(os.path.join(data, "helper.log")))

        # Starting at login, turned on again, points at the installed program.
        request = urllib.request.Request("http://127.0.0.1:%d/api/loginitem" % port, data=b'{"on": true}',
                                         method="POST", headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=5) as answer:
            self.assertEqual(json.loads(answer.read()), {"ok": True, "on": True})
        self.assertIn('\nExec="%s" --background\n' % os.path.realpath(self.program), read(autostart))
        self.assertEqual(subprocess.run(["desktop-file-validate", autostart], capture_output=True, text=True).stdout,
                         "")
        process.kill()
        process.wait()

        # Unpacking the package again over the old one, as an upgrade does,
        # leaves the layout as it was, also through the next start.
        run("dpkg", "-x", self.deb, self.root)
        os.remove(os.path.join(data, "helper.log"))
        self.start(data)
        self.assertTrue(wait_for(lambda: start_line.search(read(os.path.join(data, "helper.log")))))
        self.assertEqual(read(os.path.join(data, "deck.json")), deck)


if __name__ == "__main__":
    BUILD, VERSION = sys.argv.pop(1), sys.argv.pop(1)
    unittest.main(verbosity=2)
