/*
 * Formats each line before taking the mutex, so the lock covers only the choice of output, one
 * write and a flush.
 */
#include "core/log.hpp"

#include "os/files.hpp"

namespace orv {

Log::~Log() {
  if (file_) std::fclose(file_);
}

bool Log::open(const std::filesystem::path& file) {
  // Opened first, so a failure leaves the current output in place.
  std::FILE* f = os::openAppend(file);
  if (!f) return false;
  std::lock_guard lock(mu_);
  if (file_) std::fclose(file_);
  file_ = f;
  return true;
}

void Log::writeLine(const std::string& text) {
  const std::string line = logStamp(clock_.now()) + " " + text + "\n";
  std::lock_guard lock(mu_);
  std::FILE* out = file_ ? file_ : stderr;
  std::fwrite(line.data(), 1, line.size(), out);
  std::fflush(out);
}

}  // namespace orv
