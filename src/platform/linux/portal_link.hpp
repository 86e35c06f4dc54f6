#pragma once
// A private connection to the session bus for the desktop's portal. A thread
// of its own runs the connection's GLib main loop, which receives the portal's
// signals; callers on any thread make calls and wait for the answers to their
// requests, which come as Request.Response signals.
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "os/result.hpp"

typedef struct _GVariant GVariant;
typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainContext GMainContext;
typedef struct _GError GError;

namespace orv::linux_backend {

// One reference to a GVariant, released at the end.
class Variant {
 public:
  Variant() = default;
  // Takes the reference given (a floating one is sunk).
  explicit Variant(GVariant* value);
  ~Variant();
  Variant(const Variant& other);
  Variant& operator=(Variant other);
  GVariant* get() const { return value_; }
  explicit operator bool() const { return value_ != nullptr; }

  // Members of an a{sv} dictionary; none when absent or of another type.
  std::optional<unsigned> uintMember(const char* name) const;
  // A text or an object path.
  std::optional<std::string> textMember(const char* name) const;

 private:
  GVariant* value_ = nullptr;
};

// The answer to a portal request: 0 success, 1 cancelled by the user, 2
// ended another way; with its results (a{sv}).
struct PortalAnswer {
  unsigned code = 2;
  Variant results;
};

class PortalLink {
 public:
  static constexpr const char* kService = "org.freedesktop.portal.Desktop";
  static constexpr const char* kPath = "/org/freedesktop/portal/desktop";

  // Connects to the session bus; a failure when it cannot be reached.
  static Result<std::unique_ptr<PortalLink>> open();
  ~PortalLink();
  PortalLink(const PortalLink&) = delete;
  PortalLink& operator=(const PortalLink&) = delete;

  // Whether the connection is still up.
  bool connected();

  // Calls a method of the portal and waits for its reply (at most `limit`);
  // a failure with GLib's message.
  Result<Variant> call(const std::string& path, const char* interface, const char* method, GVariant* args,
                       const char* replyType, std::chrono::milliseconds limit);

  // A token for a request's or a session's handle, new each time.
  std::string newToken();
  // The object path of the request or session made with the token.
  std::string requestPath(const std::string& token) const;
  std::string sessionPath(const std::string& token) const;

  // Listens for the answer to the request at the path; called before the call
  // that makes the request, so an early answer is not lost.
  void expect(const std::string& path);
  // Waits for the answer at the path until the deadline, or until the
  // connection drops; none then. The path is no longer listened to.
  std::optional<PortalAnswer> waitForAnswer(const std::string& path, std::chrono::steady_clock::time_point deadline);

  // Stops listening for the answer at the path.
  void forget(const std::string& path);

  // Sends a method call without waiting for its reply.
  void send(const std::string& path, const char* interface, const char* method, GVariant* args);

  // Watches the session at the path (one at a time) for the portal closing it.
  void watchSession(const std::string& path);
  // Whether the portal closed the watched session.
  bool sessionClosed();

 private:
  PortalLink() = default;
  static void onResponse(GDBusConnection*, const char* sender, const char* path, const char* interface,
                         const char* signal, GVariant* parameters, void* self);
  static void onSessionClosed(GDBusConnection*, const char* sender, const char* path, const char* interface,
                              const char* signal, GVariant* parameters, void* self);
  static void onConnectionClosed(GDBusConnection*, int remotePeerVanished, GError* error, void* self);

  GMainContext* context_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  unsigned responseSubscription_ = 0;
  unsigned closedSubscription_ = 0;
  unsigned long closedHandler_ = 0;
  std::string sender_;  // our unique name as the portal writes it in paths
  std::jthread loopThread_;

  std::mutex mu_;
  std::condition_variable changed_;
  bool connected_ = true;
  std::map<std::string, std::optional<PortalAnswer>> awaited_;
  std::string session_;
  bool sessionClosed_ = false;
  unsigned tokens_ = 0;
};

}  // namespace orv::linux_backend
