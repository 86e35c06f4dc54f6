/*
 * Encodes a text as a QR code and draws it by tracing each pixel back to the module it falls in,
 * so the image can have a size that is no multiple of the module count.
 */
#include "server/qr.hpp"

#include <qrencode.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/png.hpp"

namespace orv {

Result<std::string> qrPNG(const std::string& text, int size) {
  // Cleared so that an older error is not taken for this call's.
  errno = 0;
  // Mode-optimised encoding, unless the text holds bytes a C string cannot.
  QRcode* raw = text.find('\0') == std::string::npos
                    ? QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1)
                    : QRcode_encodeData(static_cast<int>(text.size()),
                                        reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_M);
  if (!raw) {
    if (errno == ERANGE) return fail("the text is too long for a QR code");
    return fail(std::string("could not make the QR code: ") + std::strerror(errno ? errno : EINVAL));
  }
  std::unique_ptr<QRcode, void (*)(QRcode*)> code(raw, QRcode_free);

  constexpr int kQuiet = 4;
  const int modules = code->width;
  const int total = modules + 2 * kQuiet;
  // Everything starts white and opaque, so the quiet zone needs no drawing.
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * 4, 0xff);
  for (int y = 0; y < size; ++y) {
    // With 25 modules, total is 33; at size 512, row 62 gives 3 - 4 = -1 (quiet zone) and row 63
    // gives 0, the first module.
    const int my = y * total / size - kQuiet;
    if (my < 0 || my >= modules) continue;
    for (int x = 0; x < size; ++x) {
      const int mx = x * total / size - kQuiet;
      if (mx < 0 || mx >= modules) continue;
      // Only the lowest bit holds the colour; the others describe the module's role.
      if (code->data[my * modules + mx] & 1) {
        std::uint8_t* px = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
        px[0] = px[1] = px[2] = 0;  // alpha stays opaque
      }
    }
  }
  return encodePNG(rgba, size, size);
}

}  // namespace orv
