/*
 * Checks the buffer against the picture size, then has libpng encode it row by row into a string
 * in memory instead of a file.
 */
#include "core/png.hpp"

#include <png.h>

namespace orv {

namespace {
void onWrite(png_structp png, png_bytep data, png_size_t len) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), len);
}
void onFlush(png_structp) {}
}  // namespace

Result<std::string> encodePNG(const std::vector<std::uint8_t>& rgba, int width, int height) {
  // Widening width first keeps the product out of int; a 2 by 3 picture must bring exactly 24
  // bytes.
  if (width <= 0 || height <= 0 || rgba.size() != static_cast<std::size_t>(width) * height * 4)
    return fail("bad picture size");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return fail("png: out of memory");
  png_infop info = png_create_info_struct(png);
  std::string out;
  // libpng reports errors by jumping back here, so a failure in a later call frees both structs
  // and drops the partial output.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return fail("png: encoding failed");
  }
  png_set_write_fn(png, &out, onWrite, onFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    png_write_row(png, const_cast<png_bytep>(rgba.data() + static_cast<std::size_t>(y) * width * 4));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace orv
