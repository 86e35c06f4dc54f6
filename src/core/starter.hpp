#pragma once
// The layout a first start shows: three profiles of everyday keys.
#include <string>
#include <vector>

#include "core/deck.hpp"

namespace orv {

// The app that stands for one of the five app keys of "General" on this
// system: its name as the label and its file (path and icon).
struct StarterApp {
  std::string label;
  std::string path;
};

// A fresh starter layout (version 1, no saved stamp) on every call. The apps,
// in key order (web browser, mail, calendar, notes, files), take the place of
// the first keys; one with an empty path leaves its key as it is.
Deck starterDeck(const std::vector<StarterApp>& apps = {});

}  // namespace orv
