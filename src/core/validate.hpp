#pragma once
// Checks and tidies a layout (or one action) from a browser before it is used.
#include <string>

#include "core/deck.hpp"
#include "os/result.hpp"

namespace orv {

// Gives nothing when the layout is acceptable (possibly after repairs made in
// place), else the refusal's sentence. Give it the caller's own copy.
Error checkDeck(Deck& d);

// Depth 0 for a key's own action, 1 for a step. May remove steps.
Error checkAction(std::optional<Action>& a, int depth);
Error checkAction(Action& a, int depth);

}  // namespace orv
