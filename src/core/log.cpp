#include "core/log.hpp"

#include <cstdio>
#include <mutex>

#include "core/clock.hpp"
#include "os/files.hpp"

namespace orv {

namespace {
std::mutex logMu;
std::FILE* logFile = nullptr;
}  // namespace

bool openLog(const std::filesystem::path& file) {
  std::FILE* f = os::openAppend(file);
  if (!f) return false;
  std::lock_guard lock(logMu);
  if (logFile) std::fclose(logFile);
  logFile = f;
  return true;
}

void logLine(const std::string& text) {
  std::string line = logStamp(now()) + " " + text + "\n";
  std::lock_guard lock(logMu);
  std::FILE* out = logFile ? logFile : stderr;
  std::fwrite(line.data(), 1, line.size(), out);
  std::fflush(out);
}

}  // namespace orv
