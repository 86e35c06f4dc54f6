#include "server/setup_api.hpp"

#include <algorithm>
#include <mutex>

#include "actions/runner.hpp"
#include "core/store.hpp"
#include "core/version.hpp"
#include "platform/platform.hpp"
#include "server/qr.hpp"
#include "shell/login_item.hpp"

namespace orv {

namespace {

// A paired device as the setup page shows it; the key itself is never sent.
struct DeviceEntry {
  std::string id, name, added, seen;
};

struct SetupAnswer {
  bool accessibility = false;
  List<DeviceEntry> devices;
  bool loginItem = false;
  std::string os;
  std::string pairCode;
  std::string shortCode;
  List<std::string> urls;
  std::string version;
};

struct LoginItemRequest {
  bool on = false;
};

}  // namespace

namespace json {
template <>
struct Fields<DeviceEntry> {
  static constexpr auto list = std::make_tuple(field("id", &DeviceEntry::id), field("name", &DeviceEntry::name),
                                               field("added", &DeviceEntry::added),
                                               field("seen", &DeviceEntry::seen, true));
};
template <>
struct Fields<SetupAnswer> {
  static constexpr auto list = std::make_tuple(
      field("accessibility", &SetupAnswer::accessibility), field("devices", &SetupAnswer::devices),
      field("loginItem", &SetupAnswer::loginItem), field("os", &SetupAnswer::os),
      field("pairCode", &SetupAnswer::pairCode), field("shortCode", &SetupAnswer::shortCode),
      field("urls", &SetupAnswer::urls), field("version", &SetupAnswer::version));
};
template <>
struct Fields<LoginItemRequest> {
  static constexpr auto list = std::make_tuple(field("on", &LoginItemRequest::on));
};
}  // namespace json

namespace {

bool startsWith(const std::string& s, std::string_view p) { return s.rfind(p, 0) == 0; }
bool contains(const std::string& s, std::string_view p) { return s.find(p) != std::string::npos; }

// Wi-Fi 0, wired 1, tunnels, bridges and virtual adapters 9, anything else 5.
int rankOf(std::string name) {
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (name == "en0" || contains(name, "wi-fi") || contains(name, "wlan") || startsWith(name, "wl")) return 0;
  for (std::string_view p : {"utun", "bridge", "docker", "veth", "br-", "virbr", "tun", "tap", "wg"}) {
    if (startsWith(name, p)) return 9;
  }
  if (contains(name, "vethernet")) return 9;
  if (startsWith(name, "en") || startsWith(name, "eth") || contains(name, "ethernet")) return 1;
  return 5;
}

}  // namespace

std::vector<std::string> lanURLs(const std::vector<os::InterfaceAddr>& addrs, int port) {
  std::vector<std::pair<int, std::string>> ranked;
  for (const auto& a : addrs) {
    if (!a.up || a.loopback || a.ipv4.empty() || startsWith(a.ipv4, "169.254.")) continue;
    ranked.emplace_back(rankOf(a.name), "http://" + a.ipv4 + ":" + std::to_string(port));
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<std::string> out;
  for (auto& r : ranked) out.push_back(std::move(r.second));
  return out;
}

Reply setupAnswer(const Request& req) {
  SetupAnswer a;
  a.os = platform().systemWord();
  a.version = kVersion;
  a.loginItem = loginItemEnabled();
  a.accessibility = platform().inputAllowed(false);
  auto urls = lanURLs(os::interfaceAddrs(), req.localPort);
  if (!urls.empty()) a.urls = List<std::string>(std::move(urls));
  a.devices.present();
  std::lock_guard lock(state().mu);
  const Settings& s = state().settings;
  a.pairCode = s.pairCode;
  a.shortCode = s.shortCode;
  for (const Device& d : s.devices) a.devices.push_back({d.key.substr(0, 8), d.name, d.added, d.seen});
  return writeJ(200, a);
}

Reply qrImage(const Request& req) {
  const std::string u = req.param("u");
  if (u.size() < 7 || !startsWith(u, "http://") || u.size() > 200) return textReply(400, "bad");
  auto png = qrPNG(u);
  if (png.err) return textReply(500, *png.err);
  Reply r;
  r.contentType = "image/png";
  r.body = std::move(png.value);
  return r;
}

Reply loginItem(const Request& req) {
  LoginItemRequest in;
  (void)json::decode(req.body, in);
  if (auto e = setLoginItem(in.on)) return errorJ(500, *e);
  return writeJ(200, Obj{{"ok", true}, {"on", loginItemEnabled()}});
}

Reply accessibility(const Request&) { return writeJ(200, Obj{{"ok", platform().inputAllowed(true)}}); }

Reply testAction(const Request& req) {
  Action a;
  (void)json::decode(req.body, a);
  if (auto e = runDepth(0, a)) return errorJ(500, *e);
  return okJ();
}

}  // namespace orv
