#pragma once
// The data folder, the settings and layout in memory, and the one writer of
// "settings.json" and "deck.json".
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/deck.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "core/settings.hpp"
#include "core/starter.hpp"

namespace orv {

// The settings and the layout of the running program, guarded by the state lock.
struct State {
  std::mutex mu;  // the state lock; not re-entrant
  Settings settings;
  Deck deck;
};
State& state();

// The data folder, fixed by loadAll.
const std::filesystem::path& dataDir();
// Finds (ORV_DATA, else the user's configuration folder + "Orvane") without creating it.
Result<std::filesystem::path> findDataDir();
// Uses the folder for the rest of the run (tests set it directly).
void setDataDir(const std::filesystem::path& dir);

// Creates the data folder, loads settings and layout, fills in missing settings
// and stores the starter layout (with this system's apps) when no usable
// layout exists. A stored layout is never rewritten.
Error loadAll(const std::vector<StarterApp>& starterApps = {});

// Writes bytes as the named file of the data folder through the atomic writer.
Error writeDataFile(const std::string& name, const std::string& bytes);

// Writes the value as indented JSON to the named file of the data folder.
// The caller holds the state lock (except during start-up).
template <class T>
Error writeJSON(const std::string& name, const T& value) {
  return writeDataFile(name, json::indented(value));
}

// Stores the layout in memory with a new saved stamp and the day's backup.
// The caller holds the state lock (except during start-up).
Error saveDeck();

// 2n lowercase hexadecimal characters from n random bytes.
std::string randHex(std::size_t n);
// Six decimal digits from the random source.
std::string newShortCode();

}  // namespace orv
