#pragma once
// Key combinations, media keys and typed text, as if the user pressed them.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/log.hpp"
#include "core/tasks.hpp"
#include "os/result.hpp"
#include "platform/platform.hpp"

namespace orv {

class Keyboard {
 public:
  Keyboard(Platform& platform, Log& log) : platform_(platform), log_(log) {}

  // Succeeds when input may be sent; otherwise lets the system ask the user and
  // fails with the platform's sentence.
  Result<> checkInputAllowed();
  // Presses a key (name from the key table, already lower-cased) with modifiers.
  Result<> pressKey(const std::string& name, const std::vector<std::string>& modifiers);
  // Presses a media key; the name is looked up exactly as given.
  Result<> pressMediaKey(const std::string& name);
  // Types a text by pasting it; the earlier clipboard text comes back 600 ms
  // later (at once when the keyboard is going away).
  Result<> typeText(const std::string& text);
  // Puts the text on the clipboard.
  Result<> copyToClipboard(const std::string& text);

 private:
  Platform& platform_;
  Log& log_;
  TaskGroup restores_;  // last: its tasks end before the rest goes
};

// The tables, by the macOS values the platform boundary speaks.
const std::map<std::string, int>& keyTable();
const std::map<std::string, std::uint64_t>& modifierTable();
const std::map<std::string, int>& mediaKeyTable();

std::optional<int> keyCode(const std::string& name);
std::uint64_t modifierFlag(const std::string& name);  // 0 for an unknown name
std::optional<int> mediaCode(const std::string& name);

}  // namespace orv
