"""The tray icon against a real StatusNotifier host on a private session bus.

Run inside `dbus-run-session` and an X display (xvfb-run), with the path of
the real program as the only argument. The test plays the tray host: it owns
org.kde.StatusNotifierWatcher, sees the program register its item, reads the
item and its exported menu (com.canonical.dbusmenu) over D-Bus and clicks
the menu's items as a panel would.
"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

import gi

gi.require_version("GdkPixbuf", "2.0")
gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GdkPixbuf, Gio, GLib, Gtk  # noqa: E402

PROGRAM = ""
WATCHER_XML = """<node><interface name="org.kde.StatusNotifierWatcher">
 <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
 <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
 <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
 <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
 <property name="ProtocolVersion" type="i" access="read"/>
 <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
 <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
 <signal name="StatusNotifierHostRegistered"/>
</interface></node>"""
# Panels as (background, foreground): GNOME's light and dark, KDE Breeze's dark.
PANELS = [("#f6f5f4", "#2e3436"), ("#000000", "#ffffff"), ("#31363b", "#fcfcfc")]
GLIB_WARNING_MARKS = ("-WARNING **", "-CRITICAL **", "Gtk-Message", "GLib-GIO")


def wait_for(condition, limit=10.0):
    """Runs the main loop until condition() holds or the limit passes."""
    end = time.monotonic() + limit
    context = GLib.MainContext.default()
    while time.monotonic() < end:
        if condition():
            return True
        while context.pending():
            context.iteration(False)
        time.sleep(0.02)
    return condition()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Watcher:
    """A minimal StatusNotifierWatcher; the host is this test."""

    def __init__(self, bus, host_registered=True):
        self.bus = bus
        self.host_registered = host_registered
        self.items = []  # (sender, object path)
        node = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)
        self.registration = bus.register_object(
            "/StatusNotifierWatcher", node.interfaces[0], self._call, self._get, None)
        self.owned = False
        self.owner = Gio.bus_own_name_on_connection(
            bus, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE, self._acquired, None)
        assert wait_for(lambda: self.owned), "the watcher name could not be owned"

    def _acquired(self, *_):
        self.owned = True

    def _call(self, conn, sender, path, iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            self.items.append((sender, service if service.startswith("/") else "/StatusNotifierItem"))
        invocation.return_value(None)

    def _get(self, conn, sender, path, iface, prop):
        if prop == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", self.host_registered)
        if prop == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return GLib.Variant("as", [s + p for s, p in self.items])

    def close(self):
        if self.owner:
            Gio.bus_unown_name(self.owner)
            self.bus.unregister_object(self.registration)
            self.owner = 0
            wait_for(lambda: False, 0.2)  # lets the name go


class Run:
    """The real program with a private data folder, configuration and browser."""

    def __init__(self, **env):
        self.dir = tempfile.mkdtemp(prefix="orv-tray-")
        self.data = os.path.join(self.dir, "data")
        os.makedirs(self.data)
        self.port = free_port()
        with open(os.path.join(self.data, "settings.json"), "w") as f:
            f.write('{"port": %d}' % self.port)
        for sub in ("config", "runtime", "share/applications"):
            os.makedirs(os.path.join(self.dir, sub), mode=0o700)
        # The default browser is a script that notes the addresses it is given.
        self.opened = os.path.join(self.dir, "opened.txt")
        browser = os.path.join(self.dir, "browser.sh")
        with open(browser, "w") as f:
            f.write('#!/bin/sh\necho "$1" >> "%s"\n' % self.opened)
        os.chmod(browser, 0o755)
        with open(os.path.join(self.dir, "share/applications/orv-test-browser.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Test browser\nExec=%s %%u\n" % browser)
        with open(os.path.join(self.dir, "config/mimeapps.list"), "w") as f:
            f.write("[Default Applications]\nx-scheme-handler/http=orv-test-browser.desktop\n")
        environment = dict(os.environ)
        environment.update({
            "ORV_DATA": self.data,
            "XDG_CONFIG_HOME": os.path.join(self.dir, "config"),
            "XDG_RUNTIME_DIR": os.path.join(self.dir, "runtime"),
            "XDG_DATA_HOME": os.path.join(self.dir, "share"),
            # Icon themes and file types live in the system's folder.
            "XDG_DATA_DIRS": "/usr/share",
            "NO_AT_BRIDGE": "1",
        })
        environment.pop("XDG_CURRENT_DESKTOP", None)
        environment.update(env)
        self.stderr_path = os.path.join(self.dir, "stderr.txt")
        with open(self.stderr_path, "w") as err:
            self.process = subprocess.Popen([PROGRAM, "--background"], env=environment,
                                            stdout=subprocess.DEVNULL, stderr=err)

    def log(self):
        try:
            with open(os.path.join(self.data, "helper.log")) as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def stderr(self):
        with open(self.stderr_path) as f:
            return f.read()

    def opened_addresses(self):
        try:
            with open(self.opened) as f:
                return f.read().split()
        except FileNotFoundError:
            return []

    def setup_page_status(self):
        with urllib.request.urlopen("http://127.0.0.1:%d/setup" % self.port, timeout=5) as answer:
            return answer.status

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


class TrayTest(unittest.TestCase):
    def setUp(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION)

    def start(self, **env):
        run = Run(**env)
        self.addCleanup(run.close)
        return run

    def call(self, sender, path, interface, method, signature, args):
        return self.bus.call_sync(sender, path, interface, method, GLib.Variant(signature, args),
                                  None, Gio.DBusCallFlags.NONE, 5000, None).unpack()

    def menu(self, sender, path):
        """The menu's items as (id, properties), top to bottom."""
        _, (_, _, children) = self.call(sender, path, "com.canonical.dbusmenu", "GetLayout", "(iias)",
                                        (0, -1, []))
        return [(child[0], child[1]) for child in children]

    def click(self, sender, path, item, await_reply=True):
        args = GLib.Variant("(isvu)", (item, "clicked", GLib.Variant("i", 0), 0))
        if await_reply:
            self.bus.call_sync(sender, path, "com.canonical.dbusmenu", "Event", args, None,
                               Gio.DBusCallFlags.NONE, 5000, None)
        else:  # the program may end before it could answer
            self.bus.call(sender, path, "com.canonical.dbusmenu", "Event", args, None,
                          Gio.DBusCallFlags.NONE, -1, None, None, None)

    def assert_drawn_in_each_panels_colour(self, name, theme_path):
        """Loads the icon as a GTK panel does and draws it on light and dark
        panels in their foreground colours: four keys of that colour on a clear
        ground. The panels are kept as a picture in test-output/."""
        theme = Gtk.IconTheme()
        theme.set_search_path([theme_path, "/usr/share/icons"])
        info = theme.lookup_icon(name, 44, Gtk.IconLookupFlags.FORCE_SIZE)
        self.assertIsNotNone(info, "no icon %s in %s" % (name, theme_path))
        self.assertTrue(info.get_filename().startswith(theme_path + "/"), info.get_filename())
        self.assertTrue(info.is_symbolic())
        strips = []
        for background, foreground in PANELS:
            colour = Gdk.RGBA()
            colour.parse(foreground)
            picture, recoloured = info.load_symbolic(colour, None, None, None)
            self.assertTrue(recoloured)
            self.assertEqual((picture.get_width(), picture.get_height()), (44, 44))
            pixels, stride = picture.get_pixels(), picture.get_rowstride()

            def pixel(x, y):
                return tuple(pixels[y * stride + x * 4:y * stride + x * 4 + 4])
            rgb = tuple(round(c * 255) for c in (colour.red, colour.green, colour.blue))
            self.assertEqual([pixel(x, y) for x, y in ((11, 11), (33, 11), (11, 33), (33, 33))], [rgb + (255,)] * 4,
                             foreground)
            self.assertEqual([pixel(x, y)[3] for x, y in ((22, 22), (0, 0), (43, 43), (22, 5))], [0] * 4, foreground)
            strips.append(self.panel_strip(theme, name, colour, background))
        self.save_picture(strips, "tray-icon-panels.png")

    @staticmethod
    def panel_strip(theme, name, colour, background):
        """A strip of panel in its background colour with the icon at 16, 22 and 44 pixels."""
        strip = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, True, 8, 160, 56)
        strip.fill(int(background[1:], 16) << 8 | 0xff)
        x = 12
        for size in (16, 22, 44):
            drawn, _ = theme.lookup_icon(name, size, Gtk.IconLookupFlags.FORCE_SIZE).load_symbolic(
                colour, None, None, None)
            drawn.composite(strip, x, (56 - size) // 2, size, size, x, (56 - size) // 2, 1, 1,
                            GdkPixbuf.InterpType.BILINEAR, 255)
            x += size + 24
        return strip

    @staticmethod
    def save_picture(strips, name):
        folder = os.environ.get("ORV_TEST_OUTPUT") or os.path.join(os.path.dirname(__file__), "..", "..",
                                                                   "test-output")
        os.makedirs(folder, exist_ok=True)
        whole = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, True, 8, strips[0].get_width(),
                                     sum(s.get_height() for s in strips))
        y = 0
        for strip in strips:
            strip.copy_area(0, 0, strip.get_width(), strip.get_height(), whole, 0, y)
            y += strip.get_height()
        whole.savev(os.path.join(folder, name), "png", [], [])

    def assert_no_glib_warnings(self, run):
        for mark in GLIB_WARNING_MARKS:
            self.assertNotIn(mark, run.stderr())

    def test_item_and_menu_seen_by_the_host(self):
        watcher = Watcher(self.bus)
        self.addCleanup(watcher.close)
        run = self.start()
        self.assertTrue(wait_for(lambda: watcher.items), "the item never registered\n" + run.log())
        sender, path = watcher.items[0]
        props = self.call(sender, path, "org.freedesktop.DBus.Properties", "GetAll", "(s)",
                          ("org.kde.StatusNotifierItem",))[0]
        self.assertEqual(props["Status"], "Active")
        self.assertEqual(props["Title"], "Orvane")

        # The icon is the program's symbolic icon, given by name with a theme
        # folder of the program's own that holds it.
        self.assertEqual(props["IconName"], "com.halcyra.orvane-symbolic")
        self.assert_drawn_in_each_panels_colour(props["IconName"], props["IconThemePath"])

        menu_path = props["Menu"]
        self.assertTrue(wait_for(lambda: len(self.menu(sender, menu_path)) == 6), self.menu(sender, menu_path))
        items = self.menu(sender, menu_path)
        self.assertEqual([p.get("label", "") if p.get("type") != "separator" else "---" for _, p in items],
                         ["Connect a tablet or phone…", "Edit keys…", "---", "Start with this computer", "---",
                          "Quit Orvane"])
        connect, edit, login, quit_item = items[0][0], items[1][0], items[3][0], items[5][0]
        self.assertEqual(items[3][1].get("toggle-type"), "checkmark")
        self.assertEqual(items[3][1].get("toggle-state"), 0)
        self.assertNotIn("toggle-type", items[0][1])

        # Starting at login: the check mark and the autostart file follow the clicks.
        autostart = os.path.join(run.dir, "config", "autostart", "com.halcyra.orvane.desktop")
        for state in (1, 0):
            self.click(sender, menu_path, login)
            self.assertTrue(wait_for(lambda: dict(self.menu(sender, menu_path))[login].get("toggle-state") == state),
                            "check mark never became %d" % state)
            self.assertEqual(os.path.exists(autostart), state == 1)
            if state == 1:
                with open(autostart) as f:
                    self.assertIn('Exec="%s" --background\n' % os.path.realpath(PROGRAM), f.read())

        # The two pages open on the port the program bound (one click at a
        # time: a click while the last one is handled is dropped).
        base = "http://127.0.0.1:%d" % run.port
        for count, item in enumerate((edit, connect), 1):
            self.click(sender, menu_path, item)
            self.assertTrue(wait_for(lambda: len(run.opened_addresses()) == count), run.opened_addresses())
        self.assertEqual(run.opened_addresses(), [base + "/edit", base + "/setup"])

        self.click(sender, menu_path, quit_item, await_reply=False)
        self.assertEqual(run.process.wait(timeout=10), 0)
        self.assertNotIn("no tray icon", run.log())
        self.assert_no_glib_warnings(run)

    def test_without_tray_host_says_so_once_and_runs_on(self):
        cases = {
            "no watcher": {},
            "watcher without a host": {"watcher": False},
            "no session bus": {"env": {"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/orv-no-bus"}},
        }
        for name, case in cases.items():
            with self.subTest(name):
                if "watcher" in case:
                    watcher = Watcher(self.bus, host_registered=case["watcher"])
                    self.addCleanup(watcher.close)
                run = self.start(**case.get("env", {}))
                self.assertTrue(wait_for(lambda: "no tray icon" in run.log() and " on port " in run.log()),
                                run.log())
                self.assertEqual(run.setup_page_status(), 200)
                wait_for(lambda: False, 0.5)  # nothing more is said later
                self.assertIsNone(run.process.poll(), run.log() + run.stderr())
                self.assertEqual(run.log().count("no tray icon"), 1, run.log())
                bus_word = "no D-Bus session bus" in run.log()
                self.assertEqual(bus_word, name == "no session bus", run.log())
                self.assert_no_glib_warnings(run)
                if "watcher" in case:
                    watcher.close()


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main(verbosity=2)
