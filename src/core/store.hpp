#pragma once
// The settings and the layout of the running program, and the one writer of
// "settings.json" and "deck.json" in the data folder.
#include <filesystem>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.hpp"
#include "core/deck.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "core/settings.hpp"
#include "core/starter.hpp"
#include "os/result.hpp"

namespace orv {

// Finds the data folder, without creating it: $ORV_DATA, else "Orvane" in the
// user's configuration folder (none when that is unknown).
Result<std::filesystem::path> findDataFolder(const std::filesystem::path& configFolder);

// The settings and layout behind one lock, the state lock. Every method takes
// the lock itself; update() and read() hold it for the whole function given,
// which must not run an action, a process or a network request. Readers share
// it, a change holds it alone. The switch table's lock may be taken inside,
// never the reverse.
class Store {
 public:
  // The store of the folder; load() reads it.
  Store(std::filesystem::path folder, const Clock& clock, Log& log);

  // The data folder; fixed for the life of the store.
  const std::filesystem::path& folder() const { return folder_; }

  // Creates the data folder, loads settings and layout, fills in missing
  // settings and stores the starter layout (with this system's apps) when no
  // usable layout exists. A stored layout is never rewritten.
  Result<> load(const std::vector<StarterApp>& starterApps = {});

  // Removes the temporary files of writes that a crash cut short. Only for
  // the one running instance, since another's write could be under way.
  void removeLeftovers();

  // The settings and layout while the lock is held, with the writers that
  // need it held.
  class Locked {
   public:
    Settings& settings;
    Deck& deck;
    // Writes the settings to "settings.json".
    Result<> saveSettings();
    // Stores the layout with a new saved stamp, and the day's backup.
    Result<> saveDeck();

   private:
    friend class Store;
    Locked(Store& store) : settings(store.settings_), deck(store.deck_), store_(store) {}
    Store& store_;
  };

  // The same for reading only.
  struct Contents {
    const Settings& settings;
    const Deck& deck;
  };

  // Runs change(Locked&) with the lock held alone; gives what it gives.
  template <class Change>
  auto update(Change&& change) {
    std::unique_lock lock(mu_);
    Locked locked(*this);
    return std::forward<Change>(change)(locked);
  }

  // Runs pick(const Contents&) with the lock shared; gives what it gives.
  template <class Pick>
  auto read(Pick&& pick) const {
    std::shared_lock lock(mu_);
    const Contents contents{settings_, deck_};
    return std::forward<Pick>(pick)(contents);
  }

  // The same without waiting: none while a change holds the lock.
  template <class Pick>
  auto readNow(Pick&& pick) const -> std::optional<decltype(pick(std::declval<const Contents&>()))> {
    std::shared_lock lock(mu_, std::try_to_lock);
    if (!lock.owns_lock()) return std::nullopt;
    const Contents contents{settings_, deck_};
    return std::forward<Pick>(pick)(contents);
  }

  // A copy with each device's "seen" text up to date.
  Settings settingsCopy() const;
  Deck deckCopy() const;

 private:
  // Writes bytes as the named file of the data folder through the atomic writer.
  Result<> writeFile(const std::string& name, const std::string& bytes) const;
  Result<> writeSettings();
  Result<> writeDeck();
  void keepBroken(const std::filesystem::path& file);

  const std::filesystem::path folder_;
  const Clock& clock_;
  Log& log_;
  mutable std::shared_mutex mu_;
  Settings settings_;
  Deck deck_;
};

}  // namespace orv
