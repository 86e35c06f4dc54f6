#pragma once
// The Home Assistant client.
#include <string>

#include "core/error.hpp"
#include "core/settings.hpp"

namespace orv {

// The stored connection, or the not-connected sentence.
Result<HAConn> haConn();

// Runs the service that fits the entity's domain; level is a brightness for lights.
Error haRun(const std::string& entity, const std::string& level);

}  // namespace orv
