/*
 * Turns key, modifier and media key names into numeric codes and sends them through the platform
 * object. Each press looks up its name first, then asks whether input is allowed, and only then
 * posts anything. Typed text takes another route: it is put on the clipboard and pasted with
 * Command and V, and a background task puts the earlier clipboard text back afterwards.
 */
#include "actions/keys.hpp"

#include <chrono>
#include <map>
#include <thread>

#include "core/text.hpp"
#include "platform/platform.hpp"

namespace orv {

const std::map<std::string, int>& keyTable() {
  // Names are lower case and keyCode matches them exactly. Some share a code: "return" and "enter"
  // are both 36, "insert" and "help" both 114.
  static const std::map<std::string, int> t = {
      // letters
      {"a", 0}, {"b", 11}, {"c", 8}, {"d", 2}, {"e", 14}, {"f", 3}, {"g", 5}, {"h", 4}, {"i", 34},
      {"j", 38}, {"k", 40}, {"l", 37}, {"m", 46}, {"n", 45}, {"o", 31}, {"p", 35}, {"q", 12},
      {"r", 15}, {"s", 1}, {"t", 17}, {"u", 32}, {"v", 9}, {"w", 13}, {"x", 7}, {"y", 16}, {"z", 6},
      // digits
      {"0", 29}, {"1", 18}, {"2", 19}, {"3", 20}, {"4", 21}, {"5", 23}, {"6", 22}, {"7", 26},
      {"8", 28}, {"9", 25},
      // punctuation
      {"=", 24}, {"-", 27}, {"]", 30}, {"[", 33}, {"'", 39}, {";", 41}, {"\\", 42}, {",", 43},
      {"/", 44}, {".", 47}, {"`", 50},
      // editing
      {"return", 36}, {"enter", 36}, {"tab", 48}, {"space", 49}, {"backspace", 51},
      {"delete", 117}, {"escape", 53}, {"esc", 53},
      // navigation
      {"home", 115}, {"end", 119}, {"pageup", 116}, {"pagedown", 121}, {"insert", 114},
      {"help", 114}, {"left", 123}, {"right", 124}, {"down", 125}, {"up", 126},
      // function keys
      {"f1", 122}, {"f2", 120}, {"f3", 99}, {"f4", 118}, {"f5", 96}, {"f6", 97}, {"f7", 98},
      {"f8", 100}, {"f9", 101}, {"f10", 109}, {"f11", 103}, {"f12", 111}, {"f13", 105},
      {"f14", 107}, {"f15", 113}, {"f16", 106}, {"f17", 64}, {"f18", 79}, {"f19", 80}, {"f20", 90},
      // keypad
      {"num0", 82}, {"num1", 83}, {"num2", 84}, {"num3", 85}, {"num4", 86}, {"num5", 87},
      {"num6", 88}, {"num7", 89}, {"num8", 91}, {"num9", 92}, {"numdot", 65}, {"nummul", 67},
      {"numplus", 69}, {"numdiv", 75}, {"numenter", 76}, {"numminus", 78}, {"numequals", 81},
      {"numclear", 71},
  };
  return t;
}

const std::map<std::string, std::uint64_t>& modifierTable() {
  // Each value is a single bit, so modifiers combine with OR: "cmd" and "shift" give 0x120000.
  static const std::map<std::string, std::uint64_t> t = {
      {"cmd", 0x100000}, {"shift", 0x20000}, {"ctrl", 0x40000}, {"alt", 0x80000}, {"option", 0x80000},
  };
  return t;
}

const std::map<std::string, int>& mediaKeyTable() {
  static const std::map<std::string, int> t = {
      {"volup", 0}, {"voldown", 1}, {"mute", 7}, {"play", 16}, {"next", 17}, {"prev", 18},
  };
  return t;
}

namespace {

// Must match the entry for "v" in keyTable, just as kFlagCommand must match "cmd" in
// modifierTable.
constexpr int kCodeV = 9;
constexpr std::uint64_t kFlagCommand = 0x100000;
constexpr std::uint64_t kArrowFlags = 0x200000 | 0x800000;  // numeric pad and secondary function

}  // namespace

std::optional<int> keyCode(const std::string& name) {
  auto it = keyTable().find(name);
  if (it == keyTable().end()) return std::nullopt;
  return it->second;
}

// Ignores ASCII case, unlike keyCode and mediaCode. The 0 for an unknown name leaves a combination
// unchanged when it is ORed in.
std::uint64_t modifierFlag(const std::string& name) {
  auto it = modifierTable().find(lowerASCII(name));
  return it == modifierTable().end() ? 0 : it->second;
}

std::optional<int> mediaCode(const std::string& name) {
  auto it = mediaKeyTable().find(name);
  if (it == mediaKeyTable().end()) return std::nullopt;
  return it->second;
}

Result<> Keyboard::checkInputAllowed() {
  if (platform_.inputAllowed(false)) return {};
  // Lets the system ask the user; a desktop that asks at once may answer yes.
  if (platform_.inputAllowed(true)) return {};
  return fail(platform_.inputRefusedSentence());
}

Result<> Keyboard::pressKey(const std::string& name, const std::vector<std::string>& modifiers) {
  auto code = keyCode(name);
  // An unknown name fails here, before the user could be asked for permission.
  if (!code) return fail("unknown key: " + name);
  if (auto allowed = checkInputAllowed(); !allowed) return allowed;
  std::uint64_t flags = 0;
  for (const auto& m : modifiers) flags |= modifierFlag(m);
  // Codes 123 to 126 are left, right, down and up. Shift with left therefore goes out as 0x20000 |
  // 0xA00000 = 0xA20000.
  if (*code >= 123 && *code <= 126) flags |= kArrowFlags;
  return platform_.postKey(*code, flags);
}

Result<> Keyboard::pressMediaKey(const std::string& name) {
  auto code = mediaCode(name);
  if (!code) return fail("unknown media key: " + name);
  if (auto allowed = checkInputAllowed(); !allowed) return allowed;
  return platform_.postMedia(*code);
}

Result<> Keyboard::copyToClipboard(const std::string& text) { return platform_.setClipboardText(text); }

Result<> Keyboard::typeText(const std::string& text) {
  if (auto allowed = checkInputAllowed(); !allowed) return allowed;
  // Has to be read before the copy below replaces it.
  std::string saved = platform_.clipboardText();
  // Stopping here matters: pressing paste after a failed copy would insert whatever the clipboard
  // held before.
  if (auto copied = copyToClipboard(text); !copied) return copied;
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  // The result is held back rather than returned at once, so the clipboard is restored even when
  // the paste could not be sent.
  Result<> pasted = platform_.postKey(kCodeV, kFlagCommand);
  // The task owns the saved text, since this call returns without waiting for it.
  restores_.start([this, saved = std::move(saved)](std::stop_token stop) {
    // The receiving app reads the clipboard some time after the key press, so restoring too early
    // would paste the old text. A stop request only shortens the wait; the restore below still
    // runs.
    waitFor(stop, std::chrono::milliseconds(600));
    // The caller may already have its answer, so a failure here can only be logged.
    if (auto restored = copyToClipboard(saved); !restored)
      log_.write("could not put the earlier clipboard text back:", restored.error());
  });
  return pasted;
}

}  // namespace orv
