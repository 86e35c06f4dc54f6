#pragma once
// The one logger: lines go to "helper.log" in the data folder, or to standard
// error when that file is not open. Each line starts with the local date and time.
#include <filesystem>
#include <sstream>
#include <string>

namespace orv {

// Opens the log file for appending (0600 when new); false when it cannot be opened.
bool openLog(const std::filesystem::path& file);
void logLine(const std::string& text);

// Logs the values separated by single spaces.
template <class... Args>
void logf(const Args&... args) {
  std::ostringstream os;
  bool first = true;
  ((os << (first ? "" : " ") << args, first = false), ...);
  logLine(os.str());
}

}  // namespace orv
