#pragma once
// Starting the program at login: one file that starts it with --background.
#include <string>

#include "os/result.hpp"

namespace orv {

// The login item file's path (empty when no home folder is known).
std::string agentPath();
// True when anything exists at that path.
bool loginItemEnabled();
// Writes the file (on) or removes it (off; a missing file is success).
Error setLoginItem(bool on);

// Notes the working folder the process started in, for relative program paths.
void noteStartFolder();

}  // namespace orv
