#pragma once
// The command line: --background for a start at login, --help and --version;
// any other argument is refused before anything starts.
#include <string>
#include <vector>

namespace orv {

struct CommandLine {
  enum class Ask { run, help, version, refuse };
  Ask ask = Ask::run;
  bool background = false;  // with Ask::run: start without opening the setup page
  std::string refused;      // with Ask::refuse: the argument refused
};

// Reads the arguments after the program's name, left to right: the first
// --help (or -h), --version or unknown argument decides what is done.
CommandLine readCommandLine(const std::vector<std::string>& args);

// The usage, shown by --help and after a refused argument.
std::string usageText();

// The one line naming a refused argument.
std::string refusalLine(const std::string& arg);

}  // namespace orv
