#include "live/switches.hpp"

#include <algorithm>
#include <set>
#include <string_view>

#include "core/text.hpp"
#include "os/files.hpp"

namespace orv {

namespace {

const std::set<std::string, std::less<>> kOffWords = {
    "off", "false", "no", "0", "closed", "close", "locked", "lock",
    "paused", "pause", "stopped", "stop", "inactive", "disarmed", "down"};
const std::set<std::string, std::less<>> kOnWords = {
    "on", "true", "yes", "1", "open", "opened", "unlocked",
    "unlock", "playing", "play", "running", "active", "armed", "up"};
const std::set<std::string, std::less<>> kHAOff = {
    "", "off", "away", "idle", "closed", "locked", "paused", "standby",
    "unknown", "closing", "locking", "disarmed", "not_home", "unavailable"};

// Whether the line is a number as the pattern ^-?\d+(\.\d+)?\s*%?$ describes
// (scanned by hand: a regular expression engine may overflow the stack on long lines).
bool isNumberLine(std::string_view l) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < l.size() && l[i] >= '0' && l[i] <= '9') ++i;
    return i > from;
  };
  if (i < l.size() && l[i] == '-') ++i;
  if (!digits()) return false;
  if (i < l.size() && l[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  while (i < l.size() && (l[i] == ' ' || (l[i] >= '\t' && l[i] <= '\r'))) ++i;
  if (i < l.size() && l[i] == '%') ++i;
  return i == l.size();
}

}  // namespace

// Fills the table from the file when it is a JSON object of booleans.
void SwitchTable::load() {
  loaded_ = true;  // tried once per run, whatever the outcome
  auto text = os::readFile(file_);
  if (!text) return;
  auto j = json::parse(*text);
  if (!j || !j->is_object()) return;
  const auto& obj = j->get_object();
  if (!std::all_of(obj.begin(), obj.end(), [](const auto& m) { return m.value().is_bool(); })) return;
  for (const auto& m : obj) records_[std::string(m.key())].on = m.value().get_bool();
}

SwitchRecord& SwitchTable::Locked::record(const std::string& id) {
  if (!table_.loaded_) table_.load();
  return table_.records_[id];
}

void SwitchTable::Locked::save() {
  std::map<std::string, bool> known;
  for (const auto& [id, rec] : table_.records_) {
    if (rec.on) known[id] = *rec.on;
  }
  if (auto written = os::writeFileAtomic(table_.file_, json::compact(known)); !written)
    table_.log_.write("could not write the switch states:", written.error());
}

std::map<std::string, SwitchRecord> SwitchTable::snapshot() const {
  std::lock_guard lock(mu_);
  return records_;
}

std::optional<bool> parseOnOff(const std::string& text) {
  std::string s = lowerASCII(trimSpace(text));
  if (s.empty()) return std::nullopt;
  const std::string line = trimSpace(s.substr(0, s.find('\n')));

  // A number is on when it is greater than zero: no minus sign and a digit other than 0
  // (decided from the digits, so numbers of any length count).
  if (isNumberLine(line)) return line[0] != '-' && line.find_first_of("123456789") != std::string::npos;

  // Words are the runs of a-z and 0-9; the last one that is an on or off word decides.
  const auto isWordChar = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  for (std::size_t end = line.size(); end > 0;) {
    if (!isWordChar(line[end - 1])) {
      --end;
      continue;
    }
    std::size_t start = end;
    while (start > 0 && isWordChar(line[start - 1])) --start;
    const std::string_view word(line.data() + start, end - start);
    if (kOffWords.count(word)) return false;
    if (kOnWords.count(word)) return true;
    end = start;
  }
  return std::nullopt;
}

bool homeAssistantIsOn(const std::string& state) { return !kHAOff.count(lowerASCII(state)); }

}  // namespace orv
