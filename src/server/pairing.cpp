#include "server/pairing.hpp"

#include <chrono>
#include <memory>
#include <mutex>

#include "core/clock.hpp"
#include "core/store.hpp"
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

Reply pair(PairLimit& limit, const Request& req) {
  PairRequest in;
  (void)json::decode(req.body, in);  // what could not be read stays empty

  std::lock_guard lock(state().mu);
  Settings& s = state().settings;
  if (!in.shortCode.empty()) {
    if (now() < limit.lockedUntil)
      return errorJ(429, "Too many wrong codes. Wait 5 minutes, then type the new code shown on the computer.");
    std::string digits;
    for (char c : in.shortCode) {
      if (c >= '0' && c <= '9') digits += c;
    }
    if (!sameSecret(digits, s.shortCode)) {
      if (++limit.wrong >= kWrongTries) {
        limit.wrong = 0;
        limit.lockedUntil = now() + kLockOut;
        s.shortCode = newShortCode();
        (void)writeJSON("settings.json", s);
      }
      return errorJ(403, "That code is not right. Check the 6-digit code on the computer's Orvane setup page.");
    }
    limit.wrong = 0;
  } else if (in.code.empty() || !sameSecret(in.code, s.pairCode)) {
    return errorJ(403, "This pairing code is not valid any more. Scan the QR code on the computer again.");
  }

  Device d;
  d.name = trimSpace(in.name);
  if (d.name.empty() || d.name.size() > kMaxName) d.name = "Tablet";
  d.key = randHex(16);
  d.added = rfc3339(now());
  s.devices.push_back(d);
  s.devices.present();
  (void)writeJSON("settings.json", s);  // on failure the device stays paired until the next start
  return writeJ(200, PairAnswer{d.key});
}

}  // namespace

Handler pairHandler() {
  auto limit = std::make_shared<PairLimit>();
  return [limit](const Request& req) { return pair(*limit, req); };
}

Reply removeDevice(const Request& req) {
  RemoveRequest in;
  (void)json::decode(req.body, in);
  std::lock_guard lock(state().mu);
  Settings& s = state().settings;
  if (in.id.size() == 8) {
    std::erase_if(static_cast<std::vector<Device>&>(s.devices),
                  [&](const Device& d) { return d.key.size() >= 8 && d.key.compare(0, 8, in.id) == 0; });
  }
  (void)writeJSON("settings.json", s);
  return okJ();
}

Reply newPairCodes(const Request&) {
  std::lock_guard lock(state().mu);
  Settings& s = state().settings;
  s.pairCode = randHex(8);
  s.shortCode = newShortCode();
  (void)writeJSON("settings.json", s);
  return okJ();
}

}  // namespace orv
