#pragma once
// Apple Shortcuts through their command-line tool: running one by name,
// listing them, and opening the Shortcuts app to make or change one.
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "os/result.hpp"
#include "core/json.hpp"

namespace orv {

struct ShortcutInfo {
  std::string name, folder;
};

namespace json {
template <>
struct Fields<ShortcutInfo> {
  static constexpr auto list =
      std::make_tuple(field("name", &ShortcutInfo::name), field("folder", &ShortcutInfo::folder, true));
};
}  // namespace json

// Runs the Shortcut with the input (empty for none) and gives its output; the
// output may accompany an error. At most three run at once, one per name.
Result<std::string> runShortcut(const std::string& name, const std::string& input);

// The first line of the text, trimmed, cut to limit characters with "…".
std::string firstLine(const std::string& text, std::size_t limit);

// Every Shortcut with its folder, in the tool's order; cached for 20 seconds
// unless a fresh list is asked for.
std::vector<ShortcutInfo> listShortcuts(bool fresh);

// Whether the Shortcuts tool exists on this computer.
bool shortcutsSupported();

// Opens the Shortcuts app on a new Shortcut of that name, or on an existing one.
Error openShortcutsCreate(const std::string& name);
Error openShortcutsEdit(const std::string& name);

// The tool's path (normally /usr/bin/shortcuts) and the limit of one run
// (normally 30 seconds); tests point them at a fake script.
void setShortcutsTool(const std::string& path, std::chrono::milliseconds runLimit = std::chrono::seconds(30));

}  // namespace orv
