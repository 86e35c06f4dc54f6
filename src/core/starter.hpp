#pragma once
// The layout a first start shows: three profiles of everyday keys.
#include "core/deck.hpp"

namespace orv {

// A fresh starter layout (version 1, no saved stamp) on every call.
Deck starterDeck();

}  // namespace orv
