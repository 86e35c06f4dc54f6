#pragma once
// The Hue bridge client.
#include <string>

#include "core/error.hpp"
#include "core/settings.hpp"

namespace orv {

// The stored bridge connection, or the not-paired sentence.
Result<HueConn> hueConn();

// Switches a light or room (or recalls a scene); gives the state afterwards.
Result<bool> hueRun(const std::string& target, const std::string& level);

}  // namespace orv
