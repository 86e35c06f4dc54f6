/*
 * Gives out device keys in exchange for a pairing code, and lets this computer rename or remove
 * devices and renew the codes. Each handler reads its JSON body, if it takes one, then changes and
 * saves the settings inside a single store.update call. The wrong-code counts are touched only
 * within that call too, which is what keeps them consistent between simultaneous requests.
 */
#include "server/pairing.hpp"

#include <memory>
#include <mutex>

#include "core/codes.hpp"
#include "core/text.hpp"
#include "server/guards.hpp"
#include "server/pair_limit.hpp"

namespace orv {

namespace {

// A non-empty shortCode decides the request alone; code is looked at only when shortCode is empty.
struct PairRequest {
  std::string code;
  std::string shortCode;
  std::string name;
};

struct RemoveRequest {
  std::string id;
};

struct RenameRequest {
  std::string id;
  std::string name;
};

struct RenameAnswer {
  bool ok = true;
  std::string name;
};

struct PairAnswer {
  std::string key;
};

// Measured in bytes, so a name with accented letters reaches it with fewer characters.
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
struct Fields<RenameRequest> {
  static constexpr auto list = std::make_tuple(field("id", &RenameRequest::id), field("name", &RenameRequest::name));
};
template <>
struct Fields<RenameAnswer> {
  static constexpr auto list = std::make_tuple(field("ok", &RenameAnswer::ok), field("name", &RenameAnswer::name));
};
template <>
struct Fields<PairAnswer> {
  static constexpr auto list = std::make_tuple(field("key", &PairAnswer::key));
};
}  // namespace json

namespace {

// Counts a wrong typed code from the request's address; a pause it starts
// also replaces the short code and is logged with the address.
void countWrongCode(TypedCodeLimit& limit, Store::Locked& locked, const Clock& clock, Log& log,
                    const std::string& address) {
  const auto pauses = limit.wrong(address, clock.now());
  // Without a new pause the settings are unchanged, so there is nothing to save.
  if (!pauses.address && !pauses.everyone) return;
  const auto minutes = std::to_string(TypedCodeLimit::kPause.count());
  // One wrong code can start both pauses; only the wider one is logged then.
  if (pauses.everyone) {
    log.write("typed pairing paused for", minutes, "minutes for every device after",
              TypedCodeLimit::kWrongOverall, "wrong codes from several addresses; the last came from", address);
  } else {
    log.write("typed pairing paused for", minutes, "minutes for", address, "after",
              TypedCodeLimit::kWrongPerAddress, "wrong codes in a row");
  }
  // Guesses already ruled out against the old code are of no use once the pause ends.
  locked.settings.shortCode = makeShortCode();
  saveSettingsOrLog(locked, log);
}

// Checks the typed code or the link code, then adds a device with a fresh key. A body that is too
// long or unreadable leaves both codes empty and so ends in the 403 for the link code.
Reply pair(TypedCodeLimit& limit, Store& store, const Clock& clock, Log& log, const Request& req) {
  const auto in = requestBody<PairRequest>(req);
  return store.update([&](Store::Locked& locked) {
    Settings& s = locked.settings;
    if (!in.shortCode.empty()) {
      // Asked before the comparison, so during a pause even the right code is refused and a wrong
      // one is not counted.
      if (!limit.allows(req.peer, clock.now()))
        return errorReply(429, "Too many wrong codes. Wait 5 minutes, then type the new code shown on the computer.");
      // Only digits are kept, so "123 456" and "123-456" both compare as "123456".
      std::string digits;
      for (char c : in.shortCode) {
        if (c >= '0' && c <= '9') digits += c;
      }
      if (!sameSecret(digits, s.shortCode)) {
        countWrongCode(limit, locked, clock, log, req.peer);
        return errorReply(403, "That code is not right. Check the 6-digit code on the computer's Orvane setup page.");
      }
      // Clears this address's run of wrong codes; the overall count for the window stays as it is.
      limit.right(req.peer);
    } else if (in.code.empty() || !sameSecret(in.code, s.pairCode)) {
      // The empty check comes first because sameSecret treats two empty strings as equal.
      return errorReply(403, "This pairing code is not valid any more. Scan the QR code on the computer again.");
    }

    Device d;
    d.name = trimSpace(in.name);
    // A name that is too long is replaced, not cut: 31 letters "ü" take 62 bytes and become
    // "Tablet".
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
    // Demanding exactly 8 characters keeps an empty or partial id from matching many keys. The id
    // "01234567" removes every device whose key starts with it.
    if (in.id.size() == 8) {
      std::erase_if(static_cast<std::vector<Device>&>(s.devices),
                    [&](const Device& d) { return d.key.size() >= 8 && d.key.compare(0, 8, in.id) == 0; });
    }
    saveSettingsOrLog(locked, log);
  });
  // The answer is the same when no device matched, so a repeated removal also succeeds.
  return okReply();
}

// Gives the devices whose public id (the first 8 characters of the key, the
// whole key when shorter) is the id the new name; the name is trimmed and cut
// to the pairing limit.
Reply renameDevice(Store& store, Log& log, const Request& req) {
  const auto in = requestBody<RenameRequest>(req);
  // The cut can leave a space at the end, hence the second trim.
  const std::string name = trimSpace(cutUTF8(trimSpace(in.name), kMaxName));
  if (name.empty()) return errorReply(400, "Type a name for the device.");
  const bool renamed = store.update([&](Store::Locked& locked) {
    bool found = false;
    for (Device& d : locked.settings.devices) {
      // An empty id would otherwise match a device with an empty key.
      if (in.id.empty() || d.key.substr(0, 8) != in.id) continue;
      d.name = name;
      found = true;
    }
    if (found) saveSettingsOrLog(locked, log);
    return found;
  });
  if (!renamed) return errorReply(404, "That device is not connected any more.");
  // Returns the name as stored, which may be shorter than the one sent.
  return jsonReply(200, RenameAnswer{true, name});
}

// Both codes change together, so an old link or typed code stops working; device keys are
// untouched, so paired devices stay paired.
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
  // Handlers are std::functions and may be copied; the shared pointer makes all copies use the
  // same counts. The store, clock and log are captured by reference and must outlive the routes.
  auto limit = std::make_shared<TypedCodeLimit>();  // guarded by the state lock
  r.add({"/api/pair", Guard::open, Method::any, 4 * KiB,
         [limit, &store = s.store, &clock = s.clock, &log = s.log](const Request& req) {
           return pair(*limit, store, clock, log, req);
         }});
  r.add({"/api/devices/remove", Guard::local, Method::postOnly, kDefaultBodyLimit,
         [&store = s.store, &log = s.log](const Request& req) { return removeDevice(store, log, req); }});
  r.add({"/api/devices/rename", Guard::local, Method::postOnly, kDefaultBodyLimit,
         [&store = s.store, &log = s.log](const Request& req) { return renameDevice(store, log, req); }});
  r.add({"/api/paircode/new", Guard::local, Method::postOnly, kDefaultBodyLimit,
         [&store = s.store, &log = s.log](const Request&) { return newPairCodes(store, log); }});
}

}  // namespace orv
