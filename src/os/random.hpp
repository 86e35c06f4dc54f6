#pragma once
// The system's cryptographic random source.
#include <cstddef>
#include <string>

namespace orv::os {

// n bytes from the system's cryptographic random source.
std::string randomBytes(std::size_t n);

}  // namespace orv::os
