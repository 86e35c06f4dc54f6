#include "live/switches.hpp"

#include <algorithm>
#include <charconv>
#include <regex>
#include <set>

#include "core/store.hpp"
#include "core/validate.hpp"
#include "platform/system.hpp"

namespace orv {

namespace {

const char* const kFile = "switches.json";

struct Table {
  std::map<std::string, swState> records;
  bool loaded = false;
};

Table& table() {
  static Table t;
  return t;
}

// Fills the table from "switches.json" when it is a JSON object of booleans.
void load(Table& t) {
  t.loaded = true;  // tried once per run, whatever the outcome
  auto text = sys::readFile(dataDir() / kFile);
  if (!text) return;
  auto j = json::parse(*text);
  if (!j || !j->is_object()) return;
  const auto& obj = j->get_object();
  if (!std::all_of(obj.begin(), obj.end(), [](const auto& m) { return m.value().is_bool(); })) return;
  for (const auto& m : obj) t.records[std::string(m.key())].on = m.value().get_bool();
}

const std::set<std::string, std::less<>> kOffWords = {
    "off", "false", "no", "0", "closed", "close", "locked", "lock",
    "paused", "pause", "stopped", "stop", "inactive", "disarmed", "down"};
const std::set<std::string, std::less<>> kOnWords = {
    "on", "true", "yes", "1", "open", "opened", "unlocked",
    "unlock", "playing", "play", "running", "active", "armed", "up"};
const std::set<std::string, std::less<>> kHAOff = {
    "", "off", "away", "idle", "closed", "locked", "paused", "standby",
    "unknown", "closing", "locking", "disarmed", "not_home", "unavailable"};

}  // namespace

std::mutex& swLock() {
  static std::mutex mu;
  return mu;
}

swState& swGet(const std::string& id) {
  Table& t = table();
  if (!t.loaded) load(t);
  return t.records[id];
}

void swSave() {
  std::map<std::string, bool> known;
  for (const auto& [id, rec] : table().records) {
    if (rec.on) known[id] = *rec.on;
  }
  // A failed write is not reported: the table stays right and the next save writes it again.
  (void)writeDataFile(kFile, json::compact(known));
}

std::map<std::string, swState> swSnapshot() {
  std::lock_guard lock(swLock());
  return table().records;
}

std::optional<bool> parseState(const std::string& text) {
  std::string s = lowerASCII(trimSpace(text));
  if (s.empty()) return std::nullopt;
  std::string line = trimSpace(s.substr(0, s.find('\n')));

  static const std::regex number(R"(^-?\d+(\.\d+)?\s*%?$)");
  if (std::regex_match(line, number)) {
    std::string digits = line;
    if (digits.back() == '%') digits = trimSpace(digits.substr(0, digits.size() - 1));
    double n = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), n);
    return n > 0;
  }

  static const std::regex separator("[^a-z0-9]+");
  std::vector<std::string> words(std::sregex_token_iterator(line.begin(), line.end(), separator, -1),
                                 std::sregex_token_iterator());
  for (auto w = words.rbegin(); w != words.rend(); ++w) {
    if (kOffWords.count(*w)) return false;
    if (kOnWords.count(*w)) return true;
  }
  return std::nullopt;
}

bool haOn(const std::string& state) { return !kHAOff.count(lowerASCII(state)); }

void swResetForTest() {
  std::lock_guard lock(swLock());
  table() = Table{};
}

}  // namespace orv
