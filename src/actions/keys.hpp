#pragma once
// Key combinations, media keys and typed text, as if the user pressed them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "os/result.hpp"

namespace orv {

// Succeeds when input may be sent; otherwise lets the system ask the user and
// gives the platform's sentence.
Error needAccess();
// Presses a key (name from the key table, already lower-cased) with modifiers.
Error pressKey(const std::string& name, const std::vector<std::string>& mods);
// Presses a media key; the name is looked up exactly as given.
Error mediaKey(const std::string& name);
// Types a text by pasting it; the earlier clipboard text comes back 600 ms later.
Error typeText(const std::string& text);
// Puts the text on the clipboard.
Error pbcopy(const std::string& text);

// The tables, by the macOS values the platform boundary speaks.
std::optional<int> keyCode(const std::string& name);
std::uint64_t modifierFlag(const std::string& name);  // 0 for an unknown name
std::optional<int> mediaCode(const std::string& name);

}  // namespace orv
