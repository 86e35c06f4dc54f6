"""A stand-in for the desktop's RemoteDesktop portal on a session bus.

Owns org.freedesktop.portal.Desktop and answers like xdg-desktop-portal:
every request's answer comes as a Request.Response signal on the request's
path (made from the caller's name and its handle_token), sent before the
method's own reply, so a caller that listens late misses it. Version 1
answers as portal 1.16 does (the session handle as a text, no restore
tokens); version 2 gives the handle as an object path and, when asked for
persist_mode 2, a single-use restore token, refusing tokens it never gave.

Run with no argument it records every call and answers as configured;
with --mutter it forwards the sessions and key presses to
org.gnome.Mutter.RemoteDesktop, as GNOME's portal backend does, and allows
every session at once.

A control interface, org.orvane.test.FakePortal at /org/orvane/test, lets a
test choose the answers (Configure), read the calls (Calls, as JSON), close
the open sessions as the desktop would (CloseSessions) and end it (Quit).
"""
import json
import sys
import uuid

from gi.repository import Gio, GLib

PORTAL_XML = """<node>
 <interface name="org.freedesktop.portal.RemoteDesktop">
  <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
  <method name="SelectDevices"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
   <arg type="o" direction="out"/></method>
  <method name="Start"><arg type="o" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
   <arg type="o" direction="out"/></method>
  <method name="NotifyKeyboardKeycode"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
   <arg type="i" direction="in"/><arg type="u" direction="in"/></method>
  <method name="NotifyKeyboardKeysym"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
   <arg type="i" direction="in"/><arg type="u" direction="in"/></method>
  <property name="AvailableDeviceTypes" type="u" access="read"/>
  <property name="version" type="u" access="read"/>
 </interface>
</node>"""
SESSION_XML = """<node>
 <interface name="org.freedesktop.portal.Session">
  <method name="Close"/>
  <signal name="Closed"><arg type="a{sv}"/></signal>
  <property name="version" type="u" access="read"/>
 </interface>
</node>"""
CONTROL_XML = """<node>
 <interface name="org.orvane.test.FakePortal">
  <method name="Configure"><arg type="a{sv}" direction="in"/></method>
  <method name="Calls"><arg type="s" direction="out"/></method>
  <method name="CloseSessions"/>
  <method name="Quit"/>
 </interface>
</node>"""
PORTAL_PATH = "/org/freedesktop/portal/desktop"
MUTTER = "org.gnome.Mutter.RemoteDesktop"
MUTTER_SESSION = "org.gnome.Mutter.RemoteDesktop.Session"


def plain(value):
    """A GLib value as JSON-friendly Python data."""
    return value.unpack() if isinstance(value, GLib.Variant) else value


class FakePortal:
    def __init__(self, bus, loop, mutter=False):
        self.bus, self.loop, self.mutter = bus, loop, mutter
        # version: 1 or 2; devices: AvailableDeviceTypes; consent: "allow",
        # "refuse", "no-keyboard" or "never" (the Start request is never
        # answered); delay: milliseconds the user takes to answer.
        self.config = {"version": 1, "devices": 7, "consent": "allow", "delay": 0}
        self.calls = []
        self.sessions = {}  # path -> {"registration", "started", "owner", "mutter"}
        self.tokens = set()  # restore tokens given and not used yet
        portal = Gio.DBusNodeInfo.new_for_xml(PORTAL_XML).interfaces[0]
        bus.register_object(PORTAL_PATH, portal, self.portal_call, self.portal_property, None)
        control = Gio.DBusNodeInfo.new_for_xml(CONTROL_XML).interfaces[0]
        bus.register_object("/org/orvane/test", control, self.control_call, None, None)
        self.session_interface = Gio.DBusNodeInfo.new_for_xml(SESSION_XML).interfaces[0]

    # ---- the portal

    def portal_property(self, conn, sender, path, interface, name):
        if name == "version":
            return GLib.Variant("u", self.config["version"])
        return GLib.Variant("u", self.config["devices"])

    def portal_call(self, conn, sender, path, interface, method, params, invocation):
        args = params.unpack()
        record = {"method": method}
        try:
            if method == "CreateSession":
                record["options"] = args[0]
                self.create_session(sender, args[0], invocation)
            elif method == "SelectDevices":
                record.update(session=args[0], options=args[1])
                self.select_devices(sender, args[0], args[1], invocation)
            elif method == "Start":
                record.update(session=args[0], options=args[2])
                self.start(sender, args[0], args[2], invocation)
            else:
                record.update(session=args[0], state=args[3])
                record["keycode" if method == "NotifyKeyboardKeycode" else "keysym"] = args[2]
                self.notify(method, args[0], args[2], args[3], invocation)
        finally:
            self.calls.append(record)

    def request_path(self, sender, options):
        return "%s/request/%s/%s" % (PORTAL_PATH, sender[1:].replace(".", "_"), options["handle_token"])

    def answer(self, sender, options, invocation, code, results, respond=True):
        """Sends the request's answer first, then the method's reply."""
        handle = self.request_path(sender, options)
        if respond:
            self.bus.emit_signal(sender, handle, "org.freedesktop.portal.Request", "Response",
                                 GLib.Variant("(ua{sv})", (code, results)))
        invocation.return_value(GLib.Variant("(o)", (handle,)))

    def create_session(self, sender, options, invocation):
        path = "%s/session/%s/%s" % (PORTAL_PATH, sender[1:].replace(".", "_"), options["session_handle_token"])
        registration = self.bus.register_object(path, self.session_interface, self.session_call,
                                                lambda *_: GLib.Variant("u", 1), None)
        session = {"registration": registration, "started": False, "owner": sender, "mutter": None}
        if self.mutter:
            session["mutter"] = self.mutter_call("/org/gnome/Mutter/RemoteDesktop", MUTTER, "CreateSession",
                                                 None, "(o)")[0]
            self.bus.signal_subscribe(None, MUTTER_SESSION, "Closed", session["mutter"], None,
                                      Gio.DBusSignalFlags.NONE, lambda *_: self.close(path, True))
        self.sessions[path] = session
        # Portal 1.16 gives the session handle as a text; later ones as an object path.
        handle = GLib.Variant("s", path) if self.config["version"] < 2 else GLib.Variant("o", path)
        self.answer(sender, options, invocation, 0, {"session_handle": handle})

    def select_devices(self, sender, session, options, invocation):
        token = options.get("restore_token")
        if token is not None:
            if token not in self.tokens:
                invocation.return_dbus_error("org.freedesktop.DBus.Error.InvalidArgs", "Invalid restore token")
                return
            self.tokens.discard(token)  # a token serves once
        self.sessions[session]["persist"] = options.get("persist_mode", 0)
        self.answer(sender, options, invocation, 0, {})

    def start(self, sender, session_path, options, invocation):
        session = self.sessions[session_path]
        consent = "allow" if self.mutter else self.config["consent"]
        if consent == "never":
            self.answer(sender, options, invocation, 0, {}, respond=False)
            return
        if consent == "refuse":
            self.answer(sender, options, invocation, 1, {})
            return
        results = {"devices": GLib.Variant("u", 0 if consent == "no-keyboard" else 1)}
        if self.config["version"] >= 2 and session.get("persist") == 2:
            token = str(uuid.uuid4())
            self.tokens.add(token)
            results["restore_token"] = GLib.Variant("s", token)
        if session["mutter"]:
            self.mutter_call(session["mutter"], MUTTER_SESSION, "Start", None, None)
        # The request is made at once; the user answers the dialog later.
        handle = self.request_path(sender, options)
        invocation.return_value(GLib.Variant("(o)", (handle,)))

        def answered():
            session["started"] = True
            self.bus.emit_signal(sender, handle, "org.freedesktop.portal.Request", "Response",
                                 GLib.Variant("(ua{sv})", (0, results)))
            return False
        if self.config["delay"]:
            GLib.timeout_add(self.config["delay"], answered)
        else:
            answered()

    def notify(self, method, session_path, key, state, invocation):
        session = self.sessions.get(session_path)
        if not session or not session["started"]:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.AccessDenied", "Session not started")
            return
        if session["mutter"]:
            self.mutter_call(session["mutter"], MUTTER_SESSION, method, GLib.Variant("(ub)", (key, state == 1)),
                             None)
        invocation.return_value(None)

    def session_call(self, conn, sender, path, interface, method, params, invocation):
        self.calls.append({"method": "Close", "session": path})
        invocation.return_value(None)
        self.close(path, False)

    def close(self, path, tell):
        """Ends a session; tell: the desktop ended it, so the owner hears Closed."""
        session = self.sessions.pop(path, None)
        if not session:
            return
        if tell:
            self.bus.emit_signal(session["owner"], path, "org.freedesktop.portal.Session", "Closed",
                                 GLib.Variant("(a{sv})", ({},)))
        if session["mutter"] and not tell:
            try:
                self.mutter_call(session["mutter"], MUTTER_SESSION, "Stop", None, None)
            except GLib.Error:
                pass
        self.bus.unregister_object(session["registration"])

    def mutter_call(self, path, interface, method, args, reply):
        result = self.bus.call_sync(MUTTER, path, interface, method, args,
                                    GLib.VariantType(reply) if reply else None, Gio.DBusCallFlags.NONE, 5000, None)
        return result.unpack() if result else None

    # ---- the control interface

    def control_call(self, conn, sender, path, interface, method, params, invocation):
        if method == "Configure":
            self.config.update({k: plain(v) for k, v in params.unpack()[0].items()})
            invocation.return_value(None)
        elif method == "Calls":
            invocation.return_value(GLib.Variant("(s)", (json.dumps(self.calls),)))
        elif method == "CloseSessions":
            for path in list(self.sessions):
                self.close(path, True)
            invocation.return_value(None)
        else:
            invocation.return_value(None)
            GLib.idle_add(self.loop.quit)


def main():
    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)  # the process ends with the bus
    FakePortal(bus, loop, mutter="--mutter" in sys.argv)
    Gio.bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.NONE, None,
                                   lambda *_: loop.quit())
    loop.run()
    bus.flush_sync(None)  # the reply to Quit leaves before the process ends


if __name__ == "__main__":
    main()
