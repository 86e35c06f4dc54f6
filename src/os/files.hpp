#pragma once
// Files and folders: durable writes, whole-file reads, the user's folders and
// the program's own path.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "os/result.hpp"

namespace orv::os {

// The user's home folder; empty when none is known.
std::optional<std::filesystem::path> homeDir();
// The XDG configuration folder: $XDG_CONFIG_HOME when absolute, else ~/.config;
// empty when no home folder is known.
std::optional<std::filesystem::path> xdgConfigDir();

// Creates a folder with its missing parents; new folders get the mode.
Result<> makeDirs(const std::filesystem::path& dir, unsigned mode);

// Writes bytes to target + ".tmp" (mode 0600), flushes it to disk, renames it
// over target and flushes the folder, so a crash leaves the old or the new file.
Result<> writeFileAtomic(const std::filesystem::path& target, std::string_view bytes);
// Writes bytes straight to the file, creating it with the mode or truncating it.
Result<> writeFile(const std::filesystem::path& file, std::string_view bytes, unsigned mode);
// Reads a whole file; empty when it cannot be read.
std::optional<std::string> readFile(const std::filesystem::path& file);
// Opens a file for appending, creating it with mode 0600.
std::FILE* openAppend(const std::filesystem::path& file);

// The running program's own file, as the system reports it.
std::optional<std::filesystem::path> executablePath();

}  // namespace orv::os
