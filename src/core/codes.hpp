#pragma once
// Secrets and codes from the system's random source.
#include <cstddef>
#include <string>

namespace orv {

// 2n lowercase hexadecimal characters from n random bytes.
std::string randomHex(std::size_t n);
// Six decimal digits.
std::string makeShortCode();

}  // namespace orv
