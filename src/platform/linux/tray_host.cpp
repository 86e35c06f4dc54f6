// What stands between the tray icon and the user: the session bus and a tray
// host on it. Said once in the log in plain words; while the tray runs, GLib's
// own messages go to the log too, not to the terminal.
#include <gio/gio.h>

#include <cstring>
#include <mutex>
#include <string>

#include "platform/linux/backend.hpp"

namespace orv::linux_backend {

namespace {

// The log GLib's messages go to, while a tray runs. GLib takes one writer for
// the whole process, so this is the backend's own handle, like the GTK loop.
struct GlibSink {
  std::mutex mu;
  Log* log = nullptr;
};

GlibSink& glibSink() {
  static GlibSink sink;
  return sink;
}

// The tray libraries complain about a missing bus or host on every start; the
// tray reports that itself.
bool fromTrayLibrary(const std::string& domain) {
  return domain == "libayatana-appindicator" || domain.rfind("LIBDBUSMENU", 0) == 0;
}

GLogWriterOutput writeGlibMessage(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
  // Debug and info lines only show when asked for with G_MESSAGES_DEBUG.
  if (level & (G_LOG_LEVEL_DEBUG | G_LOG_LEVEL_INFO)) return g_log_writer_default(level, fields, count, nullptr);
  std::string domain, message;
  for (gsize i = 0; i < count; ++i) {
    const auto* value = static_cast<const char*>(fields[i].value);
    const std::size_t length = fields[i].length < 0 ? std::strlen(value) : static_cast<std::size_t>(fields[i].length);
    if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) domain.assign(value, length);
    if (std::strcmp(fields[i].key, "MESSAGE") == 0) message.assign(value, length);
  }
  if (fromTrayLibrary(domain)) return G_LOG_WRITER_HANDLED;
  GlibSink& sink = glibSink();
  std::lock_guard lock(sink.mu);
  if (!sink.log) return g_log_writer_default(level, fields, count, nullptr);
  sink.log->write((domain.empty() ? std::string("GLib") : domain) + ":", message);
  return G_LOG_WRITER_HANDLED;
}

// Whether a StatusNotifier watcher answers on the bus with a host registered.
bool trayHostRegistered(GDBusConnection* bus) {
  GVariant* answer = g_dbus_connection_call_sync(
      bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (!answer) return false;
  GVariant* value = nullptr;
  g_variant_get(answer, "(v)", &value);
  const bool registered = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(answer);
  return registered;
}

}  // namespace

GlibMessagesToLog::GlibMessagesToLog(Log& log) {
  static std::once_flag installed;  // GLib takes a writer only once
  std::call_once(installed, [] { g_log_set_writer_func(writeGlibMessage, nullptr, nullptr); });
  GlibSink& sink = glibSink();
  std::lock_guard lock(sink.mu);
  sink.log = &log;
}

GlibMessagesToLog::~GlibMessagesToLog() {
  GlibSink& sink = glibSink();
  std::lock_guard lock(sink.mu);
  sink.log = nullptr;
}

void reportTrayHost(Log& log) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    log.write("no tray icon: this desktop session has no D-Bus session bus (" + std::string(error->message) +
              "); Orvane runs on without it");
    g_error_free(error);
    return;
  }
  if (!trayHostRegistered(bus)) {
    log.write(
        "no tray icon for now: no tray host (StatusNotifier) runs on this desktop; the icon appears once one starts "
        "(on GNOME, the AppIndicator extension)");
  }
  g_object_unref(bus);
}

}  // namespace orv::linux_backend
