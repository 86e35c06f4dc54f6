#pragma once
// The process's allowance of open descriptors (files and connections).
#include <cstdint>

#include "os/result.hpp"

namespace orv::os {

// Raises the soft limit on open descriptors to the hard limit (or to the
// system's ceiling when the hard limit has none), and gives the limit now in force.
Result<std::uint64_t> raiseDescriptorLimit();

}  // namespace orv::os
