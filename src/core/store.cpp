#include "core/store.hpp"

#include <cstdlib>

#include "core/clock.hpp"
#include "core/starter.hpp"
#include "platform/system.hpp"

namespace orv {

namespace fs = std::filesystem;

namespace {
fs::path& dirSlot() {
  static fs::path dir;
  return dir;
}

// Keeps a file that exists but cannot be decoded as <name>.broken-<stamp>.
void keepBroken(const fs::path& file) {
  fs::path target = file;
  target += ".broken-" + fileStamp(now());
  std::error_code ec;
  for (int i = 2; fs::exists(target, ec); ++i) {
    target = file;
    target += ".broken-" + fileStamp(now()) + "-" + std::to_string(i);
  }
  fs::rename(file, target, ec);
}

void applyLoadRules(Settings& s) {
  if (s.Port == 0) s.Port = kDefaultPort;
  if (s.PairCode.empty()) s.PairCode = randHex(8);
  if (s.ShortCode.size() != 6) s.ShortCode = newShortCode();
}
}  // namespace

State& state() {
  static State s;
  return s;
}

const fs::path& dataDir() { return dirSlot(); }

void setDataDir(const fs::path& dir) { dirSlot() = dir; }

Result<fs::path> findDataDir() {
  if (const char* d = std::getenv("ORV_DATA"); d && *d) return {fs::path(d), {}};
  auto base = sys::userConfigDir();
  if (!base) return {{}, "no home folder is known, so there is no place for Orvane's data"};
  return {*base / "Orvane", {}};
}

Error writeDataFile(const std::string& name, const std::string& bytes) {
  return sys::writeFileAtomic(dataDir() / name, bytes);
}

Error loadAll(const std::vector<StarterApp>& starterApps) {
  auto dir = findDataDir();
  if (dir.err) return dir.err;
  if (auto e = sys::makeDirs(dir.value, 0700)) return e;
  setDataDir(dir.value);

  State& st = state();
  st.settings = Settings{};
  const fs::path settingsFile = dataDir() / "settings.json";
  if (auto text = sys::readFile(settingsFile)) {
    if (!json::decode(*text, st.settings)) keepBroken(settingsFile);
  }
  applyLoadRules(st.settings);
  (void)writeJSON("settings.json", st.settings);

  const fs::path deckFile = dataDir() / "deck.json";
  if (auto text = sys::readFile(deckFile)) {
    Deck d;
    if (json::decode(*text, d)) {
      if (!d.Profiles.empty()) {
        st.deck = std::move(d);
        return {};
      }
    } else {
      keepBroken(deckFile);
    }
  }
  st.deck = starterDeck(starterApps);
  return saveDeck();
}

Error saveDeck() {
  Deck& d = state().deck;
  const TimePoint t = now();
  d.Saved = rfc3339Nano(t);
  if (d.Version == 0) d.Version = 1;
  const std::string text = json::indented(d);
  const fs::path backups = dataDir() / "Backups";
  if (!sys::makeDirs(backups, 0700)) {
    (void)sys::writeFile(backups / ("deck-" + localDate(t) + ".json"), text, 0600);
  }
  return writeDataFile("deck.json", text);
}

std::string randHex(std::size_t n) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string bytes = sys::randomBytes(n), out;
  out.reserve(2 * n);
  for (unsigned char b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 0xF];
  }
  return out;
}

std::string newShortCode() {
  std::string b = sys::randomBytes(4);
  std::uint32_t n = 0;
  for (unsigned char c : b) n = (n << 8) | c;
  std::string digits = std::to_string(n % 1000000);
  return std::string(6 - digits.size(), '0') + digits;
}

}  // namespace orv
