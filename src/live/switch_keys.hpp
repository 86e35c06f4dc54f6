#pragma once
// On/off keys: a press switches the thing over through Shortcuts, Home
// Assistant or a Hue bridge, learns its new state and records it.
#include <string>

#include "core/deck.hpp"
#include "os/result.hpp"

namespace orv {

// Switches the key's thing over. The value is the state to show: the new one
// on success, the last known one (off when unknown) with the error.
Result<bool> pressSwitch(const std::string& keyID, const Action& a);

}  // namespace orv
