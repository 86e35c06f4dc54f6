"""The real program's key presses in a real Wayland compositor.

GNOME's compositor, mutter, runs headless with a virtual monitor; native
Wayland windows receive what Orvane presses: wev reports each key it gets,
and a GTK text field in Wayland mode shows pasted text. GNOME's own portal
shows a dialog that needs a click, so fake_portal.py --mutter stands in for
it, forwarding the same calls to org.gnome.Mutter.RemoteDesktop as GNOME's
portal backend does.

Run with the path of the real program. mutter refuses to run as root: when
started as root, the test makes a throwaway user, runs itself as that user
on a private session bus, and removes the user again.
"""
import json
import os
import pwd
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAM = ""
WORK = ""
WAYLAND = "orvane-test-wl"


def wait_for(condition, limit=15.0, step=0.05):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(step)
    return condition()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def on_bus(name):
    return subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                           "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name],
                          capture_output=True, text=True).stdout.strip().endswith("true")


def read(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


class Started:
    """A program of the test, its output in a file, stopped at the end."""

    def __init__(self, name, args, env=None):
        self.out = os.path.join(WORK, name + ".out")
        with open(self.out, "w") as f:
            self.process = subprocess.Popen(args, stdout=f, stderr=subprocess.STDOUT, env=env,
                                            start_new_session=True)

    def text(self):
        return read(self.out)

    def stop(self):
        """Asks the program to end (mutter then ends XWayland and removes its
        sockets), then ends whatever of its group is left."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


# A native Wayland window with a text field: it prints the field's text whenever it changes.
TEXT_WINDOW = r"""
import gi, sys
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
window = Gtk.Window(title="Orvane paste test")
entry = Gtk.Entry()
entry.connect("changed", lambda e: print("TEXT " + e.get_text(), flush=True))
window.connect("focus-in-event", lambda *a: print("FOCUSED", flush=True))
window.add(entry)
window.set_default_size(400, 80)
window.show_all()
print("SHOWN", flush=True)
Gtk.main()
"""


class Compositor(unittest.TestCase):
    """mutter, the stand-in portal and Orvane, once for all the cases."""

    @classmethod
    def setUpClass(cls):
        runtime = os.path.join(WORK, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        cls.base_env = dict(os.environ, XDG_RUNTIME_DIR=runtime, NO_AT_BRIDGE="1", GSETTINGS_BACKEND="memory")
        cls.started = []
        cls.mutter = cls.start("mutter", ["mutter", "--headless", "--wayland", "--virtual-monitor", "1024x768",
                                          "--wayland-display=" + WAYLAND], cls.base_env)
        assert wait_for(lambda: os.path.exists(os.path.join(runtime, WAYLAND)) and on_bus(
            "org.gnome.Mutter.RemoteDesktop"), 30), "mutter did not start:\n" + cls.mutter.text()
        # mutter runs XWayland for X11 apps; Orvane's clipboard goes through it when it exists.
        assert wait_for(lambda: re.search(r"Using public X11 display (:\d+)", cls.mutter.text()), 15), \
            cls.mutter.text()
        cls.x_display = re.search(r"Using public X11 display (:\d+)", cls.mutter.text()).group(1)
        cls.wayland_env = dict(cls.base_env, WAYLAND_DISPLAY=WAYLAND, XDG_SESSION_TYPE="wayland")
        cls.wayland_env.pop("DISPLAY", None)
        cls.portal = cls.start("portal", [sys.executable, os.path.join(HERE, "fake_portal.py"), "--mutter"],
                               cls.base_env)
        assert wait_for(lambda: on_bus("org.freedesktop.portal.Desktop")), cls.portal.text()

    @classmethod
    def tearDownClass(cls):
        for started in reversed(cls.started):
            started.stop()

    @classmethod
    def start(cls, name, args, env):
        started = Started(name, args, env)
        cls.started.append(started)
        return started

    def start_orvane(self, with_x_display):
        data = tempfile.mkdtemp(prefix="orv-data-", dir=WORK)
        port = free_port()
        with open(os.path.join(data, "settings.json"), "w") as f:
            f.write('{"port": %d}' % port)
        env = dict(self.wayland_env, ORV_DATA=data, XDG_CONFIG_HOME=os.path.join(data, "config"))
        if with_x_display:
            env["DISPLAY"] = self.x_display
        orvane = Started("orvane-%d" % port, [PROGRAM, "--background"], env)
        self.addCleanup(orvane.stop)
        base = "http://127.0.0.1:%d" % port

        def answers():
            try:
                with urllib.request.urlopen(base + "/api/setup", timeout=2) as r:
                    return r.status == 200
            except OSError:
                return False
        self.assertTrue(wait_for(answers), orvane.text())
        return base, data

    def act(self, base, action):
        """Runs an action as the setup page's test route does; the answer."""
        request = urllib.request.Request(base + "/api/test", data=json.dumps(action).encode(), method="POST",
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=90) as r:
                return json.loads(r.read())
        except urllib.error.HTTPError as e:
            return json.loads(e.read())

    def pressed(self, wev):
        """The keys wev's window received pressed, by their symbols, in order."""
        return re.findall(r"state: 1 \(pressed\)\s*\n\s*sym: (\S+)", wev.text())

    def test_keys_and_text_reach_native_windows(self):
        base, data = self.start_orvane(with_x_display=True)
        wev = Started("wev", ["stdbuf", "-oL", "wev"], self.wayland_env)  # each event as it comes
        self.addCleanup(wev.stop)
        self.assertTrue(wait_for(lambda: "xdg_toplevel" in wev.text()), wev.text())
        # The virtual seat has no keyboard until the first device exists: one key wakes it.
        self.assertEqual(self.act(base, {"t": "key", "key": "escape"}), {"ok": True})
        self.assertTrue(wait_for(lambda: "wl_keyboard] enter" in wev.text()), wev.text())
        setup = json.loads(urllib.request.urlopen(base + "/api/setup", timeout=5).read())
        self.assertEqual((setup.get("inputConsent"), setup.get("accessibility")), (True, True))

        keys = [({"t": "key", "key": "h"}, ["h"]), ({"t": "key", "key": "i"}, ["i"]),
                ({"t": "key", "key": "c", "mods": ["cmd"]}, ["Control_L", "c"]),
                ({"t": "key", "key": "left"}, ["Left"]), ({"t": "key", "key": "return"}, ["Return"])]
        before = len(self.pressed(wev))
        for action, _ in keys:
            self.assertEqual(self.act(base, action), {"ok": True}, action)
        want = [sym for _, syms in keys for sym in syms]
        self.assertTrue(wait_for(lambda: len(self.pressed(wev)) >= before + len(want), 10), wev.text()[-3000:])
        self.assertEqual(self.pressed(wev)[before:], want)
        # The Ctrl combination arrived with Control held.
        self.assertRegex(wev.text(), r"depressed: 00000004")

        # How long a press takes through the portal into the compositor, as the tablet sees it.
        started = time.monotonic()
        for _ in range(20):
            self.assertEqual(self.act(base, {"t": "key", "key": "x"}), {"ok": True})
        print("\na key press through the portal into mutter: %.1f ms (the answer to /api/test)"
              % ((time.monotonic() - started) / 20 * 1000), file=sys.stderr)
        wev.stop()

        # Pasted text, through XWayland's clipboard (the compositor bridges it).
        self.paste_into_a_text_field(base, "Grüße aus Orvane ✓")
        self.assertNotIn("only X11", read(os.path.join(data, "helper.log")))

    def test_text_without_an_x_display_goes_through_the_wayland_clipboard(self):
        base, _ = self.start_orvane(with_x_display=False)
        self.assertEqual(self.act(base, {"t": "key", "key": "escape"}), {"ok": True})
        self.paste_into_a_text_field(base, "pasted by wl-copy")

    def paste_into_a_text_field(self, base, text):
        window = Started("textfield", [sys.executable, "-c", TEXT_WINDOW],
                         dict(self.wayland_env, GDK_BACKEND="wayland"))
        self.addCleanup(window.stop)
        self.assertTrue(wait_for(lambda: "FOCUSED" in window.text()), window.text())
        self.assertEqual(self.act(base, {"t": "text", "text": text}), {"ok": True})
        self.assertTrue(wait_for(lambda: "TEXT " + text in window.text(), 10), window.text())
        window.stop()


def run_inside():
    global PROGRAM, WORK
    PROGRAM, WORK = sys.argv[2], sys.argv[3]
    del sys.argv[1:4]
    result = unittest.main(verbosity=2, exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)


def run_as(user, work):
    """Runs the test again as the user, on a private session bus."""
    conf = os.path.join(HERE, "session-bus.conf")
    home = os.path.join(work, "home")
    os.makedirs(home)
    for folder, _, files in os.walk(work):
        for name in [folder] + [os.path.join(folder, f) for f in files]:
            shutil.chown(name, user)
    env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "HOME": home, "LANG": "C.UTF-8"}
    command = ["dbus-run-session", "--config-file=" + conf, "--", sys.executable, os.path.abspath(__file__),
               "--inside", PROGRAM, work]
    if os.geteuid() == 0:
        command = ["runuser", "-u", user, "--"] + command
    return subprocess.run(command, env=env, timeout=600).returncode


def end_processes_of(user):
    """Ends what the throwaway user still runs (a clipboard helper, say), each
    by its id, and removes X display files it left behind."""
    uid = pwd.getpwnam(user).pw_uid
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.stat("/proc/" + pid).st_uid == uid:
                os.kill(int(pid), signal.SIGKILL)
        except (FileNotFoundError, ProcessLookupError):
            pass
    for name in ["/tmp/.X11-unix/" + n for n in os.listdir("/tmp/.X11-unix")] + \
            ["/tmp/" + n for n in os.listdir("/tmp") if re.fullmatch(r"\.X\d+-lock", n)]:
        try:
            if os.lstat(name).st_uid == uid:
                os.remove(name)
        except FileNotFoundError:
            pass


def main():
    global PROGRAM
    if sys.argv[1:2] == ["--inside"]:
        run_inside()
    PROGRAM = os.path.abspath(sys.argv[1])
    # XWayland needs the shared folder of X sockets, as the system makes it.
    os.makedirs("/tmp/.X11-unix", exist_ok=True)
    work = tempfile.mkdtemp(prefix="orv-mutter-")
    os.chmod(work, 0o755)
    user = None
    try:
        if os.geteuid() == 0:
            os.chown("/tmp/.X11-unix", 0, 0)
            os.chmod("/tmp/.X11-unix", 0o1777)
            user = "orvwl%d" % os.getpid()
            subprocess.run(["useradd", "--system", "--no-create-home", "--home-dir", os.path.join(work, "home"),
                            "--shell", "/usr/sbin/nologin", user], check=True)
        else:
            user = pwd.getpwuid(os.geteuid()).pw_name
        code = run_as(user, work)
    finally:
        if os.geteuid() == 0 and user:
            end_processes_of(user)
            subprocess.run(["userdel", user], check=False)
        shutil.rmtree(work, ignore_errors=True)
    sys.exit(code)


if __name__ == "__main__":
    main()
