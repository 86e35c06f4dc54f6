#include "server/guards.hpp"

#include <charconv>

namespace orv {

bool isLocal(const Request& req) {
  if (!req.peerLoopback) return false;
  std::string_view host = req.host();
  const auto colon = host.rfind(':');
  if (colon != std::string_view::npos && colon != 0) host = host.substr(0, colon);
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

namespace {

// Whether the origin is "http://" + one of this computer's own names + ":" + the port.
bool isOwnLocalOrigin(std::string_view origin, int port) {
  constexpr std::string_view scheme = "http://";
  if (!origin.starts_with(scheme)) return false;
  origin.remove_prefix(scheme.size());
  const auto colon = origin.rfind(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view host = origin.substr(0, colon);
  if (host != "127.0.0.1" && host != "localhost" && host != "[::1]") return false;
  char digits[16];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, port);
  return ec == std::errc() && origin.substr(colon + 1) == std::string_view(digits, end - digits);
}

}  // namespace

bool fromForeignPage(const Request& req) {
  const std::string_view origin = req.header("Origin");
  if (!origin.empty() && !isOwnLocalOrigin(origin, req.localPort)) return true;
  // Orvane's own pages are same-origin; a page of another port or name is not.
  const std::string_view site = req.header("Sec-Fetch-Site");
  return site == "cross-site" || site == "same-site";
}

bool sameSecret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

const Device* findDevice(const Settings& settings, const Request& req) {
  std::string fromQuery;
  std::string_view key = req.header("X-ORV-Key");
  if (key.empty()) key = fromQuery = req.param("key");
  if (key.empty()) return nullptr;
  const Device* found = nullptr;
  // Every device is compared, so the time taken does not tell which one matched.
  for (const Device& d : settings.devices) {
    if (sameSecret(d.key, key) && !found) found = &d;
  }
  return found;
}

namespace {

// Finds the device and stamps its last-seen time; a reader may stamp it.
bool seeDevice(const Store::Contents& c, const Clock& clock, const Request& req) {
  const Device* d = findDevice(c.settings, req);
  if (d) d->lastSeen.stamp(clock.now());
  return d != nullptr;
}

}  // namespace

bool isPairedOrLocal(const Store& store, const Clock& clock, const Request& req) {
  if (isLocal(req)) return true;
  return store.read([&](const Store::Contents& c) { return seeDevice(c, clock, req); });
}

std::optional<bool> isPairedOrLocalNow(const Store& store, const Clock& clock, const Request& req) {
  if (isLocal(req)) return true;
  return store.readNow([&](const Store::Contents& c) { return seeDevice(c, clock, req); });
}

}  // namespace orv
