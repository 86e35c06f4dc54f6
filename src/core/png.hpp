#pragma once
// PNG encoding of pictures the program draws itself.
#include <cstdint>
#include <string>
#include <vector>

#include "os/result.hpp"

namespace orv {

// Encodes 8-bit RGBA pixels (row by row, width * height * 4 bytes) as PNG.
Result<std::string> encodePNG(const std::vector<std::uint8_t>& rgba, int width, int height);

}  // namespace orv
