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
  std::string Code;
  std::string Short;
  std::string Name;
};

struct RemoveRequest {
  std::string ID;
};

struct PairAnswer {
  std::string Key;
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
  static constexpr auto list = std::make_tuple(field("code", &PairRequest::Code), field("short", &PairRequest::Short),
                                               field("name", &PairRequest::Name));
};
template <>
struct Fields<RemoveRequest> {
  static constexpr auto list = std::make_tuple(field("id", &RemoveRequest::ID));
};
template <>
struct Fields<PairAnswer> {
  static constexpr auto list = std::make_tuple(field("key", &PairAnswer::Key));
};
}  // namespace json

namespace {

Reply pair(PairLimit& limit, const Request& req) {
  PairRequest in;
  (void)json::decode(req.body, in);  // what could not be read stays empty

  std::lock_guard lock(state().mu);
  Settings& s = state().settings;
  if (!in.Short.empty()) {
    if (now() < limit.lockedUntil)
      return errorJ(429, "Too many wrong codes. Wait 5 minutes, then type the new code shown on the computer.");
    std::string digits;
    for (char c : in.Short) {
      if (c >= '0' && c <= '9') digits += c;
    }
    if (!sameSecret(digits, s.ShortCode)) {
      if (++limit.wrong >= kWrongTries) {
        limit.wrong = 0;
        limit.lockedUntil = now() + kLockOut;
        s.ShortCode = newShortCode();
        (void)writeJSON("settings.json", s);
      }
      return errorJ(403, "That code is not right. Check the 6-digit code on the computer's Orvane setup page.");
    }
    limit.wrong = 0;
  } else if (in.Code.empty() || !sameSecret(in.Code, s.PairCode)) {
    return errorJ(403, "This pairing code is not valid any more. Scan the QR code on the computer again.");
  }

  Device d;
  d.Name = trimSpace(in.Name);
  if (d.Name.empty() || d.Name.size() > kMaxName) d.Name = "Tablet";
  d.Key = randHex(16);
  d.Added = rfc3339(now());
  s.Devices.push_back(d);
  s.Devices.present();
  (void)writeJSON("settings.json", s);  // on failure the device stays paired until the next start
  return writeJ(200, PairAnswer{d.Key});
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
  if (in.ID.size() == 8) {
    std::erase_if(static_cast<std::vector<Device>&>(s.Devices),
                  [&](const Device& d) { return d.Key.size() >= 8 && d.Key.compare(0, 8, in.ID) == 0; });
  }
  (void)writeJSON("settings.json", s);
  return okJ();
}

Reply newPairCodes(const Request&) {
  std::lock_guard lock(state().mu);
  Settings& s = state().settings;
  s.PairCode = randHex(8);
  s.ShortCode = newShortCode();
  (void)writeJSON("settings.json", s);
  return okJ();
}

}  // namespace orv
