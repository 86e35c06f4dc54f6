#pragma once
// Carries out one key action on the computer.
#include "core/deck.hpp"
#include "os/result.hpp"

namespace orv {

// Runs the action (depth 0 for a key's own action, one more for each level of
// steps) and blocks until it and all its steps and pauses are done. Gives
// nothing on success, else the user's sentence.
Error runDepth(int depth, const Action& a);

}  // namespace orv
