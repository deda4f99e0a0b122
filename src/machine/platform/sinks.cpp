/*
 * Turns a picture of palette indices into packed RGB bytes through a 256-entry table, so colours
 * are widened once each, not per pixel.
 */
#include "platform/sinks.h"

namespace platform {

void frame_to_rgb(const Frame& frame, const Palette& palette, std::span<std::uint8_t> rgb) {
  std::array<std::array<std::uint8_t, 3>, 256> lut{};
  for (std::size_t i = 0; i < 256; ++i) lut[i] = {expand6(palette[i].r), expand6(palette[i].g), expand6(palette[i].b)};
  // Whole pixels only: 8 bytes hold 2.
  const std::size_t n = std::min(frame.size(), rgb.size() / 3);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& c = lut[frame[i]];
    rgb[3 * i] = c[0];
    rgb[3 * i + 1] = c[1];
    rgb[3 * i + 2] = c[2];
  }
}

}  // namespace platform
