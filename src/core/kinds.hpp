#pragma once
// The kinds of action a key or a step can carry: the "t" member of an action.
// This is the one list. Validation accepts exactly these kinds, the action
// runner has one handler for each, and the key sheet offers each of them; a
// unit test holds the three together.
#include <algorithm>
#include <array>
#include <string_view>

namespace orv {

inline constexpr std::array<std::string_view, 15> kActionKinds = {
    "app",     "open",     "url",    "text", "key", "media", "multi", "page",
    "profile", "shortcut", "switch", "web",  "ha",  "hue",   "wait"};

// Whether the kind is one of the list, compared exactly (letter case counts).
constexpr bool isActionKind(std::string_view kind) {
  return std::find(kActionKinds.begin(), kActionKinds.end(), kind) != kActionKinds.end();
}

}  // namespace orv
