#pragma once
// The one log: lines go to "helper.log" in the data folder once it is open,
// to standard error before. Each line starts with the local date and time.
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>

#include "core/clock.hpp"

namespace orv {

class Log {
 public:
  explicit Log(const Clock& clock) : clock_(clock) {}
  ~Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  // Opens the file for appending (0600 when new); false when it cannot be opened.
  bool open(const std::filesystem::path& file);

  // Writes one line of the values separated by single spaces.
  template <class... Args>
  void write(const Args&... args) {
    std::ostringstream os;
    bool first = true;
    ((os << (first ? "" : " ") << args, first = false), ...);
    writeLine(os.str());
  }

 private:
  void writeLine(const std::string& text);

  const Clock& clock_;
  std::mutex mu_;
  std::FILE* file_ = nullptr;
};

}  // namespace orv
