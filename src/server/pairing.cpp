#include "server/pairing.hpp"

#include <chrono>
#include <memory>
#include <mutex>

#include "core/codes.hpp"
#include "core/text.hpp"
#include "server/guards.hpp"

namespace orv {

namespace {

struct PairRequest {
  std::string code;
  std::string shortCode;
  std::string name;
};

struct RemoveRequest {
  std::string id;
};

struct PairAnswer {
  std::string key;
};

// Typed-code protection; guarded by the state lock.
struct PairLimit {
  int wrong = 0;
  TimePoint lockedUntil{};
};

constexpr int kWrongTries = 8;
constexpr auto kLockOut = std::chrono::minutes(5);
constexpr std::size_t kMaxName = 60;

}  // namespace

namespace json {
template <>
struct Fields<PairRequest> {
  static constexpr auto list = std::make_tuple(field("code", &PairRequest::code), field("short", &PairRequest::shortCode),
                                               field("name", &PairRequest::name));
};
template <>
struct Fields<RemoveRequest> {
  static constexpr auto list = std::make_tuple(field("id", &RemoveRequest::id));
};
template <>
struct Fields<PairAnswer> {
  static constexpr auto list = std::make_tuple(field("key", &PairAnswer::key));
};
}  // namespace json

namespace {

Reply pair(PairLimit& limit, Store& store, const Clock& clock, Log& log, const Request& req) {
  const auto in = requestBody<PairRequest>(req);
  return store.update([&](Store::Locked& locked) {
    Settings& s = locked.settings;
    if (!in.shortCode.empty()) {
      if (clock.now() < limit.lockedUntil)
        return errorReply(429, "Too many wrong codes. Wait 5 minutes, then type the new code shown on the computer.");
      std::string digits;
      for (char c : in.shortCode) {
        if (c >= '0' && c <= '9') digits += c;
      }
      if (!sameSecret(digits, s.shortCode)) {
        if (++limit.wrong >= kWrongTries) {
          limit.wrong = 0;
          limit.lockedUntil = clock.now() + kLockOut;
          s.shortCode = makeShortCode();
          saveSettingsOrLog(locked, log);
        }
        return errorReply(403, "That code is not right. Check the 6-digit code on the computer's Orvane setup page.");
      }
      limit.wrong = 0;
    } else if (in.code.empty() || !sameSecret(in.code, s.pairCode)) {
      return errorReply(403, "This pairing code is not valid any more. Scan the QR code on the computer again.");
    }

    Device d;
    d.name = trimSpace(in.name);
    if (d.name.empty() || d.name.size() > kMaxName) d.name = "Tablet";
    d.key = randomHex(16);
    d.added = rfc3339(clock.now());
    s.devices.push_back(d);
    s.devices.present();
    saveSettingsOrLog(locked, log);  // on failure the device stays paired until the next start
    return jsonReply(200, PairAnswer{d.key});
  });
}

Reply removeDevice(Store& store, Log& log, const Request& req) {
  const auto in = requestBody<RemoveRequest>(req);
  store.update([&](Store::Locked& locked) {
    Settings& s = locked.settings;
    if (in.id.size() == 8) {
      std::erase_if(static_cast<std::vector<Device>&>(s.devices),
                    [&](const Device& d) { return d.key.size() >= 8 && d.key.compare(0, 8, in.id) == 0; });
    }
    saveSettingsOrLog(locked, log);
  });
  return okReply();
}

Reply newPairCodes(Store& store, Log& log) {
  store.update([&](Store::Locked& locked) {
    locked.settings.pairCode = randomHex(8);
    locked.settings.shortCode = makeShortCode();
    saveSettingsOrLog(locked, log);
  });
  return okReply();
}

}  // namespace

void addPairingRoutes(Routes& r, const ApiServices& s) {
  constexpr std::size_t KiB = 1024;
  auto limit = std::make_shared<PairLimit>();
  r.add({"/api/pair", Guard::open, Method::any, 4 * KiB,
         [limit, &store = s.store, &clock = s.clock, &log = s.log](const Request& req) {
           return pair(*limit, store, clock, log, req);
         }});
  r.add({"/api/devices/remove", Guard::local, Method::postOnly, kDefaultBodyLimit,
         [&store = s.store, &log = s.log](const Request& req) { return removeDevice(store, log, req); }});
  r.add({"/api/paircode/new", Guard::local, Method::postOnly, kDefaultBodyLimit,
         [&store = s.store, &log = s.log](const Request&) { return newPairCodes(store, log); }});
}

}  // namespace orv
