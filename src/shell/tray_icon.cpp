/*
 * Draws the tray icon's bitmap in memory and bundles it with the SVG form and the icon name. Only
 * the alpha channel is ever written, so the shape is black with soft edges.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/png.hpp"
#include "shell/menu.hpp"

namespace orv {

TrayIcon trayIcon() { return {"com.halcyra.orvane-symbolic", trayIconSVG(), trayIconPNG()}; }

std::string trayIconPNG() {
  // The layout fills the width exactly: 2 + 18 + 4 + 18 + 2 = 44.
  constexpr int size = 44, square = 18, gap = 4, margin = 2;
  constexpr double radius = 4.5;
  std::vector<std::uint8_t> px(size * size * 4, 0);
  // Coverage of one pixel by a rounded square, sampled 4 x 4 for soft edges.
  auto inside = [&](double x, double y, double left, double top) {
    // The nearest point of the square shrunk by the radius; staying within the radius of it rounds
    // the corners.
    double cx = std::clamp(x, left + radius, left + square - radius);
    double cy = std::clamp(y, top + radius, top + square - radius);
    return x >= left && x <= left + square && y >= top && y <= top + square &&
           (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
  };
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      int hits = 0;
      for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
          double fx = x + (sx + 0.5) / 4, fy = y + (sy + 0.5) / 4;
          for (int q = 0; q < 4; ++q) {
            double left = margin + (q % 2) * (square + gap), top = margin + (q / 2) * (square + gap);
            if (inside(fx, fy, left, top)) {
              ++hits;
              // The squares do not overlap, so one hit settles the sample.
              break;
            }
          }
        }
      }
      // 16 hits give 255, 8 give 127.
      px[(y * size + x) * 4 + 3] = static_cast<std::uint8_t>(hits * 255 / 16);
    }
  }
  return encodePNG(px, size, size).value();
}

}  // namespace orv
