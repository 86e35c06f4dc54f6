/*
 * Turns bytes from the system's random source into text, as hexadecimal pairs or a six-digit code.
 */
#include "core/codes.hpp"

#include <cstdint>

#include "os/random.hpp"

namespace orv {

std::string randomHex(std::size_t n) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string bytes = os::randomBytes(n), out;
  out.reserve(2 * n);
  for (unsigned char b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 0xF];
  }
  return out;
}

std::string makeShortCode() {
  std::string b = os::randomBytes(4);
  std::uint32_t n = 0;
  for (unsigned char c : b) n = (n << 8) | c;
  std::string digits = std::to_string(n % 1000000);
  // Pads short numbers with zeros on the left: 4217 becomes "004217".
  return std::string(6 - digits.size(), '0') + digits;
}

}  // namespace orv
