#pragma once
// One running instance, and the port it serves on.
#include <chrono>

#include "os/result.hpp"

namespace orv {

// Fails with "already running" when an instance answers on the configured
// port; otherwise binds the first free port of twenty from the configured one
// (saving a moved port) and gives the listening socket's descriptor.
Result<int> listen(std::chrono::milliseconds probeLimit = std::chrono::milliseconds(800));

// The port listen bound.
std::int64_t boundPort();

}  // namespace orv
