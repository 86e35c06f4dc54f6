/*
 * Holds a D-Bus connection to the portal and turns its signals into answers a caller can wait for.
 * open() subscribes and starts a thread that runs the link's own main context; the static handlers
 * write their findings under mu_ and wake waiters through changed_. A request goes through
 * expect(), call() and waitForAnswer(), with its slot in awaited_ keyed by the request's path.
 * Variant reads named members out of the answers and yields nothing when a member is missing or
 * has another type.
 */
#include "platform/linux/portal_link.hpp"

#include <gio/gio.h>

#include <algorithm>

namespace orv::linux_backend {

// ---- Variant

Variant::Variant(GVariant* value) : value_(value ? g_variant_ref_sink(value) : nullptr) {}

Variant::~Variant() {
  if (value_) g_variant_unref(value_);
}

Variant::Variant(const Variant& other) : value_(other.value_ ? g_variant_ref(other.value_) : nullptr) {}

// Takes its argument by value and swaps, so assigning a value to itself works and the old value
// goes with the parameter.
Variant& Variant::operator=(Variant other) {
  std::swap(value_, other.value_);
  return *this;
}

// Only an exact uint32 counts: a member stored as int32 is treated as missing. The type check
// comes first because GLib's lookup demands a dictionary.
std::optional<unsigned> Variant::uintMember(const char* name) const {
  if (!value_ || !g_variant_is_of_type(value_, G_VARIANT_TYPE_VARDICT)) return std::nullopt;
  guint32 number = 0;
  if (!g_variant_lookup(value_, name, "u", &number)) return std::nullopt;
  return number;
}

std::optional<std::string> Variant::textMember(const char* name) const {
  if (!value_ || !g_variant_is_of_type(value_, G_VARIANT_TYPE_VARDICT)) return std::nullopt;
  Variant member(g_variant_lookup_value(value_, name, nullptr));
  if (!member) return std::nullopt;
  // Some portals give an object path where others give a text (a session handle).
  if (!g_variant_is_of_type(member.get(), G_VARIANT_TYPE_STRING) &&
      !g_variant_is_of_type(member.get(), G_VARIANT_TYPE_OBJECT_PATH))
    return std::nullopt;
  return std::string(g_variant_get_string(member.get(), nullptr));
}

// ---- PortalLink

namespace {

// Copies the text before freeing the error, so the caller must not use the error afterwards. A
// null error gives "unknown error".
std::string takeMessage(GError* error) {
  std::string message = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return message;
}

}  // namespace

Result<std::unique_ptr<PortalLink>> PortalLink::open() {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!address) return fail("no D-Bus session bus: " + takeMessage(error));
  std::unique_ptr<PortalLink> link(new PortalLink());
  link->context_ = g_main_context_new();
  // Signals are delivered in the main context that is the thread's default
  // while subscribing: the link's own, which its thread runs from then on.
  g_main_context_push_thread_default(link->context_);
  // A connection of its own rather than the process-wide one from g_bus_get, which is shared and
  // must not be closed; the destructor closes this one.
  link->connection_ = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (link->connection_) {
    // No object path is given, so responses for all request paths come in, and onResponse picks
    // out the awaited ones. The raw link pointer stays good because the object is on the heap and
    // only its unique_ptr moves.
    link->responseSubscription_ = g_dbus_connection_signal_subscribe(
        link->connection_, kService, "org.freedesktop.portal.Request", "Response", nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, reinterpret_cast<GDBusSignalCallback>(onResponse), link.get(), nullptr);
    link->closedSubscription_ = g_dbus_connection_signal_subscribe(
        link->connection_, kService, "org.freedesktop.portal.Session", "Closed", nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, reinterpret_cast<GDBusSignalCallback>(onSessionClosed), link.get(), nullptr);
    link->closedHandler_ = g_signal_connect(link->connection_, "closed", G_CALLBACK(onConnectionClosed), link.get());
  }
  g_main_context_pop_thread_default(link->context_);
  // Returning here destroys a link without thread or connection, which is why the destructor tests
  // for both.
  if (!link->connection_) return fail("cannot connect to the D-Bus session bus: " + takeMessage(error));

  // ":1.42" appears in request and session paths as "1_42".
  std::string sender = g_dbus_connection_get_unique_name(link->connection_);
  if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  // Set before the thread starts and not changed later, so requestPath() reads it without the
  // lock.
  link->sender_ = sender;
  PortalLink* self = link.get();
  // Started last, once the fields its handlers use are in place.
  link->loopThread_ = std::jthread([self](std::stop_token stop) {
    g_main_context_push_thread_default(self->context_);
    while (!stop.stop_requested()) g_main_context_iteration(self->context_, TRUE);
    g_main_context_pop_thread_default(self->context_);
  });
  return link;
}

// The order matters: the thread is joined first, so no handler can run while the link is taken
// apart, and the handlers are detached before the close, so it does not report back to this
// object.
PortalLink::~PortalLink() {
  if (loopThread_.joinable()) {
    loopThread_.request_stop();
    // The loop blocks until something happens. Waking it after the stop request makes it test the
    // stop flag; without this the join could hang.
    g_main_context_wakeup(context_);
    loopThread_.join();
  }
  if (connection_) {
    g_signal_handler_disconnect(connection_, closedHandler_);
    g_dbus_connection_signal_unsubscribe(connection_, responseSubscription_);
    g_dbus_connection_signal_unsubscribe(connection_, closedSubscription_);
    // The portal ends the sessions of a connection that closes.
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  g_main_context_unref(context_);
}

bool PortalLink::connected() {
  std::lock_guard lock(mu_);
  return connected_;
}

// Blocks the calling thread, not the link's. The message takes over floating args, and a reply of
// another type than replyType comes back as an error; null accepts any reply.
Result<Variant> PortalLink::call(const std::string& path, const char* interface, const char* method, GVariant* args,
                                 const char* replyType, std::chrono::milliseconds limit) {
  GError* error = nullptr;
  // Kept at 1 or more because -1 would select GDBus's default timeout.
  const int timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(limit.count(), 1));
  GVariant* reply = g_dbus_connection_call_sync(connection_, kService, path.c_str(), interface, method, args,
                                                replyType ? G_VARIANT_TYPE(replyType) : nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, timeout, nullptr, &error);
  if (!reply) return fail(takeMessage(error));
  return Variant(reply);
}

// Numbers are not reused within a link: after "orvane4" comes "orvane5". Other connections are
// told apart by the sender part of the path.
std::string PortalLink::newToken() {
  std::lock_guard lock(mu_);
  return "orvane" + std::to_string(++tokens_);
}

// Has to match the path the portal builds by itself: sender "1_42" and token "orvane7" end in
// "/request/1_42/orvane7".
std::string PortalLink::requestPath(const std::string& token) const {
  return std::string(kPath) + "/request/" + sender_ + "/" + token;
}

std::string PortalLink::sessionPath(const std::string& token) const {
  return std::string(kPath) + "/session/" + sender_ + "/" + token;
}

// Makes an empty slot, or empties an existing one. An answer is stored only where there is a slot.
void PortalLink::expect(const std::string& path) {
  std::lock_guard lock(mu_);
  awaited_[path].reset();
}

// Returns nothing when the deadline passes, the connection is lost or the path is not expected. An
// answer that is already there is returned even after the deadline.
std::optional<PortalAnswer> PortalLink::waitForAnswer(const std::string& path,
                                                      std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mu_);
  changed_.wait_until(lock, deadline, [&] {
    auto it = awaited_.find(path);
    return !connected_ || it == awaited_.end() || it->second.has_value();
  });
  std::optional<PortalAnswer> answer;
  if (auto it = awaited_.find(path); it != awaited_.end()) {
    answer = std::move(it->second);
    // The slot goes whether or not an answer came, so a late one is dropped and each path can be
    // waited for once.
    awaited_.erase(it);
  }
  return answer;
}

void PortalLink::forget(const std::string& path) {
  std::lock_guard lock(mu_);
  awaited_.erase(path);
}

// Queues the message and returns; with no callback, neither the reply nor an error is seen.
void PortalLink::send(const std::string& path, const char* interface, const char* method, GVariant* args) {
  g_dbus_connection_call(connection_, kService, path.c_str(), interface, method, args, nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

// One session is watched at a time: a new path replaces the old one and clears the closed mark, so
// a late Closed signal of the earlier session is ignored.
void PortalLink::watchSession(const std::string& path) {
  std::lock_guard lock(mu_);
  session_ = path;
  sessionClosed_ = false;
}

bool PortalLink::sessionClosed() {
  std::lock_guard lock(mu_);
  return sessionClosed_;
}

// Runs on the link's thread. The signal is unpacked before the lock is taken, so waiters are held
// up only for the store.
void PortalLink::onResponse(GDBusConnection*, const char*, const char* path, const char*, const char*,
                            GVariant* parameters, void* self) {
  auto* link = static_cast<PortalLink*>(self);
  // g_variant_get needs the exact type, so a signal of another shape is dropped first.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
  PortalAnswer answer;
  GVariant* results = nullptr;
  guint32 code = 2;
  g_variant_get(parameters, "(u@a{sv})", &code, &results);
  answer.code = code;
  answer.results = Variant(results);
  std::lock_guard lock(link->mu_);
  auto it = link->awaited_.find(path);
  if (it == link->awaited_.end()) return;  // not ours, or given up on
  it->second = std::move(answer);
  link->changed_.notify_all();
}

void PortalLink::onSessionClosed(GDBusConnection*, const char*, const char* path, const char*, const char*, GVariant*,
                                 void* self) {
  auto* link = static_cast<PortalLink*>(self);
  std::lock_guard lock(link->mu_);
  if (path != link->session_) return;
  // Stays set until watchSession() is called for a new session; PortalInput reads it when it
  // checks whether its session still runs.
  link->sessionClosed_ = true;
  link->changed_.notify_all();
}

void PortalLink::onConnectionClosed(GDBusConnection*, int, GError*, void* self) {
  auto* link = static_cast<PortalLink*>(self);
  std::lock_guard lock(link->mu_);
  // Nothing here sets it back: a lost link stays lost and has to be replaced by a new one. The
  // wake-up below ends a pending waitForAnswer() at once instead of at its deadline.
  link->connected_ = false;
  link->changed_.notify_all();
}

}  // namespace orv::linux_backend
