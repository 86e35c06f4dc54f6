/*
 * Loads the settings and the layout at start and writes them back after changes. Settings are read
 * first and written again at once; the layout is written during loading only when the starter
 * takes its place. The private writers take no lock and expect the caller to hold it alone, as
 * load() and update() do.
 */
#include "core/store.hpp"

#include <cstdlib>

#include "core/codes.hpp"
#include "core/starter.hpp"
#include "os/files.hpp"

namespace orv {

namespace fs = std::filesystem;

namespace {

// Writes each device's last-seen time of this run into its "seen" text.
void formatSeenTimes(Settings& s) {
  for (Device& d : s.devices) d.seen = seenText(d);
}

// A zero port, an empty pair code or a short code that is not 6 bytes long counts as missing;
// other values are kept.
void applyLoadRules(Settings& s) {
  if (s.port == 0) s.port = kDefaultPort;
  if (s.pairCode.empty()) s.pairCode = randomHex(8);
  if (s.shortCode.size() != 6) s.shortCode = makeShortCode();
}

}  // namespace

Result<fs::path> findDataFolder(const fs::path& configFolder) {
  if (const char* d = std::getenv("ORV_DATA"); d && *d) return fs::path(d);
  if (configFolder.empty()) return fail("no home folder is known, so there is no place for Orvane's data");
  return configFolder / "Orvane";
}

Store::Store(fs::path folder, const Clock& clock, Log& log) : folder_(std::move(folder)), clock_(clock), log_(log) {}

Settings Store::settingsCopy() const {
  std::shared_lock lock(mu_);
  Settings copy = settings_;
  // Only the copy is changed from here on, so formatting the times need not hold up a writer.
  lock.unlock();
  formatSeenTimes(copy);
  return copy;
}

Deck Store::deckCopy() const {
  std::shared_lock lock(mu_);
  return deck_;
}

Result<> Store::writeFile(const std::string& name, const std::string& bytes) const {
  return os::writeFileAtomic(folder_ / name, bytes);
}

// Keeps a file that exists but cannot be decoded as <name>.broken-<stamp>.
void Store::keepBroken(const fs::path& file) {
  fs::path target = file;
  target += ".broken-" + fileStamp(clock_.now());
  std::error_code ec;
  // Counts up from 2 until a name is free, so a second broken file with the same stamp gets "-2"
  // at its end and does not replace the first.
  for (int i = 2; fs::exists(target, ec); ++i) {
    target = file;
    target += ".broken-" + fileStamp(clock_.now()) + "-" + std::to_string(i);
  }
  fs::rename(file, target, ec);
  if (ec) log_.write("could not keep the unreadable", file.filename().string(), "aside:", ec.message());
}

Result<> Store::load(const std::vector<StarterApp>& starterApps) {
  if (auto made = os::makeDirs(folder_, 0700); !made) return made;
  std::unique_lock lock(mu_);
  settings_ = Settings{};
  const fs::path settingsFile = folder_ / "settings.json";
  if (auto text = os::readFile(settingsFile)) {
    // Members read before a fault keep their values; the file itself is kept aside.
    if (!json::decodeUpToFault(*text, settings_)) keepBroken(settingsFile);
  }
  applyLoadRules(settings_);
  // Unwritten settings stay in effect for this run; the next change writes them again.
  if (auto written = writeSettings(); !written) log_.write("could not write the settings:", written.error());

  const fs::path deckFile = folder_ / "deck.json";
  if (auto text = os::readFile(deckFile)) {
    // Decoded into a local first, so a faulty file cannot leave half a layout in deck_.
    Deck d;
    if (json::decode(*text, d)) {
      // A layout that decodes but has no profiles is not kept aside; the starter below replaces
      // it.
      if (!d.profiles.empty()) {
        deck_ = std::move(d);
        return {};
      }
    } else {
      keepBroken(deckFile);
    }
  }
  deck_ = starterDeck(starterApps);
  return writeDeck();
}

void Store::removeLeftovers() {
  std::unique_lock lock(mu_);
  for (const fs::path& dir : {folder_, folder_ / "Backups"}) {
    std::error_code ec;
    // A folder that cannot be listed, such as a "Backups" not yet made, sets ec and ends its loop
    // without a log line.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      if (!it->path().filename().string().ends_with(".json.tmp") || !it->is_regular_file(ec)) continue;
      std::error_code removed;
      if (!fs::remove(it->path(), removed))
        log_.write("could not remove the unfinished", it->path().filename().string() + ":", removed.message());
    }
  }
}

Result<> Store::writeSettings() {
  formatSeenTimes(settings_);
  return writeFile("settings.json", json::indented(settings_));
}

Result<> Store::writeDeck() {
  // One reading of the clock gives both the saved stamp and the backup's date, so the two agree
  // around midnight.
  const TimePoint t = clock_.now();
  deck_.saved = rfc3339Nano(t);
  if (deck_.version == 0) deck_.version = 1;
  const std::string text = json::indented(deck_);
  const fs::path backups = folder_ / "Backups";
  // A failed backup is only logged; the result tells whether "deck.json" itself was written.
  Result<> backedUp = os::makeDirs(backups, 0700);
  if (backedUp) backedUp = os::writeFileAtomic(backups / ("deck-" + localDate(t) + ".json"), text);
  if (!backedUp) log_.write("could not write the day's backup of the layout:", backedUp.error());
  return writeFile("deck.json", text);
}

// Must not lock: update() already holds mu_, and one thread cannot take a shared_mutex twice.
Result<> Store::Locked::saveSettings() { return store_.writeSettings(); }

Result<> Store::Locked::saveDeck() { return store_.writeDeck(); }

}  // namespace orv
