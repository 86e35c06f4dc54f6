#pragma once
// Failures travel as values carrying one sentence for the user.
#include <optional>
#include <string>

namespace orv {

// Empty on success; otherwise the sentence to show.
using Error = std::optional<std::string>;

// A value together with a possible error (the value may accompany an error).
template <class T>
struct Result {
  T value{};
  Error err;
};

}  // namespace orv
