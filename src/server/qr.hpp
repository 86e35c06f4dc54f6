#pragma once
// QR codes for the pairing link.
#include <string>

#include "os/result.hpp"

namespace orv {

// The text as a QR code (level M, smallest version, quiet zone of 4 modules,
// black on white) drawn as a PNG image of size by size pixels.
Result<std::string> qrPNG(const std::string& text, int size = 512);

}  // namespace orv
