/*
 * Gathers what the setup page shows and carries out the changes made from it. The Fields lists
 * give the structs their JSON names, and addSetupRoutes binds each path to its handler behind
 * Guard::local. The main answer joins facts from the platform, the ranked network addresses, and
 * the codes and devices in the store. The other handlers draw an address as a QR image, switch the
 * login item, ask for the input permission or run an action. Services captured by reference must
 * outlive the route table.
 */
#include "server/setup_api.hpp"

#include <algorithm>

#include "core/version.hpp"
#include "server/qr.hpp"

namespace orv {

namespace {

// A paired device as the setup page shows it; the key itself is never sent.
struct DeviceEntry {
  std::string id, name, added, seen;
};

// Filled by answerSetup alone. The members and their JSON names are tied together in Fields below,
// so a new member needs an entry there too.
struct SetupAnswer {
  bool accessibility = false;
  List<DeviceEntry> devices;
  bool inputConsent = false;  // the desktop asks the user before keys can be pressed
  std::string inputLimit;     // what keeps key presses from reaching every window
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
      field("inputConsent", &SetupAnswer::inputConsent, true), field("inputLimit", &SetupAnswer::inputLimit, true),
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

// Searching backwards from position 0 can match only at the start, so the rest of the string is
// not scanned.
bool startsWith(const std::string& s, std::string_view p) { return s.rfind(p, 0) == 0; }
bool contains(const std::string& s, std::string_view p) { return s.find(p) != std::string::npos; }

// Wi-Fi 0, wired 1, tunnels, bridges and virtual adapters 9, anything else 5.
int rankOf(std::string name) {
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // "en0" has to be caught here, before the "en" prefix below would rank it 1.
  if (name == "en0" || contains(name, "wi-fi") || contains(name, "wlan") || startsWith(name, "wl")) return 0;
  for (std::string_view p : {"utun", "bridge", "docker", "veth", "br-", "virbr", "tun", "tap", "wg"}) {
    if (startsWith(name, p)) return 9;
  }
  // Must stay ahead of the wired test: a name with "vethernet" in it also contains "ethernet" and
  // would get 1.
  if (contains(name, "vethernet")) return 9;
  if (startsWith(name, "en") || startsWith(name, "eth") || contains(name, "ethernet")) return 1;
  return 5;
}

}  // namespace

std::vector<std::string> lanURLs(const std::vector<os::InterfaceAddr>& addrs, int port) {
  std::vector<std::pair<int, std::string>> ranked;
  for (const auto& a : addrs) {
    // Addresses in 169.254.x.x are link-local, the kind a computer gives itself when no network
    // assigned one.
    if (!a.up || a.loopback || a.ipv4.empty() || startsWith(a.ipv4, "169.254.")) continue;
    ranked.emplace_back(rankOf(a.name), "http://" + a.ipv4 + ":" + std::to_string(port));
  }
  // Stable, so interfaces of equal rank keep the order they came in: eth0, wlan0, eth1 rank 1, 0,
  // 1 and come out as wlan0, eth0, eth1.
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<std::string> out;
  for (auto& r : ranked) out.push_back(std::move(r.second));
  return out;
}

namespace {

Reply answerSetup(const ApiServices& s, const Request& req) {
  SetupAnswer a;
  a.os = s.platform.systemWord();
  a.version = kVersion;
  a.loginItem = s.loginItem.enabled();
  // False only looks the permission up; "/api/accessibility" passes true, which may prompt the
  // user.
  a.accessibility = s.platform.inputAllowed(false);
  a.inputConsent = s.platform.inputNeedsConsent();
  a.inputLimit = s.platform.inputLimit();
  // The port is the request's own, not the one in the settings.
  auto urls = lanURLs(os::interfaceAddrs(), req.localPort);
  if (!urls.empty()) a.urls = List<std::string>(std::move(urls));
  // Marks the list as present, so having no devices is sent as an empty list and not as null.
  a.devices.present();
  // Codes and devices are taken in one read, so they belong to the same state of the store.
  s.store.read([&](const Store::Contents& c) {
    a.pairCode = c.settings.pairCode;
    a.shortCode = c.settings.shortCode;
    for (const Device& d : c.settings.devices) a.devices.push_back({d.key.substr(0, 8), d.name, d.added, seenText(d)});
  });
  return jsonReply(200, a);
}

Reply answerQrImage(const Request& req) {
  const std::string u = req.param("u");
  if (u.size() < 7 || !startsWith(u, "http://") || u.size() > 200) return textReply(400, "bad");
  auto png = qrPNG(u);
  if (!png) return textReply(500, png.error());
  Reply r;
  r.contentType = "image/png";
  r.body = std::move(*png);
  return r;
}

Reply setLoginItem(LoginItem& loginItem, const Request& req) {
  const auto in = requestBody<LoginItemRequest>(req);
  // A failed change ends here with its error. After a successful one the state is asked for again,
  // so "on" reports what the login item says and not what was requested.
  if (auto changed = loginItem.set(in.on); !changed) return errorReply(500, changed.error());
  return jsonReply(200, JsonObject{{"ok", true}, {"on", loginItem.enabled()}});
}

Reply runUnchecked(ActionRunner& runner, const Request& req) {
  const auto a = requestBody<Action>(req);
  // The action goes from the request body straight to the runner, and a failure's text goes back
  // to the page.
  if (auto ran = runner.run(a); !ran) return errorReply(500, ran.error());
  return okReply();
}

}  // namespace

void addSetupRoutes(Routes& r, const ApiServices& s) {
  r.add({"/api/setup", Guard::local, Method::any, kDefaultBodyLimit,
         [s](const Request& req) { return answerSetup(s, req); }});
  r.add({"/api/qr.png", Guard::local, Method::any, kDefaultBodyLimit, answerQrImage});
  r.add({"/api/loginitem", Guard::local, Method::postOnly, kDefaultBodyLimit,
         [&loginItem = s.loginItem](const Request& req) { return setLoginItem(loginItem, req); }});
  // POST only, since asking with true can bring up a prompt.
  r.add({"/api/accessibility", Guard::local, Method::postOnly, kDefaultBodyLimit,
         [&platform = s.platform](const Request&) {
           return jsonReply(200, JsonObject{{"ok", platform.inputAllowed(true)}});
         }});
  r.add({"/api/test", Guard::local, Method::postOnly, kDefaultBodyLimit,
         [&runner = s.runner](const Request& req) { return runUnchecked(runner, req); }});
}

}  // namespace orv
