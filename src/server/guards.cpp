#include "server/guards.hpp"

namespace orv {

bool isLocal(const Request& req) {
  if (!req.peerLoopback) return false;
  std::string host = req.header("Host");
  const auto colon = host.rfind(':');
  if (colon != std::string::npos && colon != 0) host.resize(colon);
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

bool fromForeignPage(const Request& req) {
  const std::string origin = req.header("Origin");
  if (!origin.empty()) {
    const std::string port = ":" + std::to_string(req.localPort);
    if (origin != "http://127.0.0.1" + port && origin != "http://localhost" + port &&
        origin != "http://[::1]" + port)
      return true;
  }
  // Orvane's own pages are same-origin; a page of another port or name is not.
  const std::string site = req.header("Sec-Fetch-Site");
  return site == "cross-site" || site == "same-site";
}

bool sameSecret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

Device* findDevice(Settings& settings, const Request& req) {
  std::string key = req.header("X-ORV-Key");
  if (key.empty()) key = req.param("key");
  if (key.empty()) return nullptr;
  Device* found = nullptr;
  // Every device is compared, so the time taken does not tell which one matched.
  for (Device& d : settings.devices) {
    if (sameSecret(d.key, key) && !found) found = &d;
  }
  return found;
}

bool isPairedOrLocal(Store& store, const Clock& clock, const Request& req) {
  if (isLocal(req)) return true;
  return store.update([&](Store::Locked& s) {
    Device* d = findDevice(s.settings, req);
    if (!d) return false;
    d->seen = rfc3339(clock.now());
    return true;
  });
}

}  // namespace orv
