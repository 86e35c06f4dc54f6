#pragma once
// Starting the program at login: one file that starts it with --background.
#include <filesystem>
#include <string>

#include "os/result.hpp"
#include "platform/platform.hpp"

namespace orv {

class LoginItem {
 public:
  // startFolder: the working folder the process started in, for a program
  // path the system gives as relative.
  LoginItem(Platform& platform, std::filesystem::path startFolder)
      : platform_(platform), startFolder_(std::move(startFolder)) {}

  // The login item file's path (empty when no home folder is known).
  std::string path() const;
  // True when anything exists at that path.
  bool enabled() const;
  // Writes the file (on) or removes it (off; a missing file is success).
  Result<> set(bool on);
  // When the item is on and the program it names no longer exists (a build
  // folder removed once the package is installed), writes it again for the
  // running program. Gives the program it named when it did so, else empty.
  Result<std::string> followRunningProgram();

 private:
  Result<std::string> programPath() const;

  Platform& platform_;
  const std::filesystem::path startFolder_;
};

}  // namespace orv
