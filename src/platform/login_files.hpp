#pragma once
// The texts of the files that make the program start at login.
#include <string>

namespace orv {

// Replaces "&", "<" and ">" with their XML entities in one pass; quotes stay.
std::string xmlEsc(const std::string& s);

// The macOS launch agent property list starting the program with --background.
std::string launchAgentPlist(const std::string& programPath);

// The XDG autostart entry starting the program with --background.
std::string autostartDesktopEntry(const std::string& programPath);

// The program an autostart entry's Exec line starts (its first word, unquoted);
// empty when there is no Exec line or its first word holds a field code.
std::string autostartProgramPath(const std::string& entry);

}  // namespace orv
