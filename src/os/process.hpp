#pragma once
// The one process runner: every facility that starts a program uses it.
// Programs are started directly with their arguments, never through a shell.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "os/result.hpp"

namespace orv::os {

struct ProcessSpec {
  std::string program;                 // a path, or a name looked up in PATH
  std::vector<std::string> args;       // without the program's own name
  std::vector<std::string> extraEnv;   // "NAME=value", added after (and winning over) the inherited ones
  std::optional<std::string> input;    // standard input; none means /dev/null
  std::chrono::milliseconds limit{0};  // 0: no time limit
  // Whether standard output and error are collected. A program that leaves a
  // child behind holding them (xclip serving the clipboard) runs with false:
  // both go to /dev/null and only the program itself is waited for.
  bool collect = true;
};

struct ProcessResult {
  // A failure when the program could not start ("exec: ..."), or ended with
  // "exit status N" (not 0) or a signal ("signal: killed").
  Result<> outcome;
  bool timedOut = false;  // the limit passed and the child and its group were killed
  int exitCode = -1;
  std::string out;        // collected standard output
  std::string errText;    // collected standard error
};

// Runs the program and waits for it (or for the time limit).
ProcessResult runProcess(const ProcessSpec& spec);

// Starts the program without waiting for it; only a failure to start is
// reported. The program is not our child, so nothing needs to wait for it.
Result<> startProcess(const ProcessSpec& spec);

}  // namespace orv::os
