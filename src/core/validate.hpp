#pragma once
// Checks and tidies a layout (or one action) from a browser before it is used.
#include <string>

#include "core/deck.hpp"
#include "os/result.hpp"

namespace orv {

// Succeeds when the layout is acceptable (possibly after repairs made in
// place), else fails with the refusal's sentence. Give it the caller's own copy.
Result<> checkDeck(Deck& d);

// Depth 0 for a key's own action, 1 for a step. May remove steps.
Result<> checkAction(std::optional<Action>& a, int depth);
Result<> checkAction(Action& a, int depth);

}  // namespace orv
