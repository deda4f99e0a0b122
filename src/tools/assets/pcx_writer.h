#pragma once
// A small PCX writer for the tools: 256-colour pictures in the form the show reads
// (version 5, run-length encoded, 8 bits, one plane, the palette at the end).

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "display/display.h"  // the header's size, as the show reads it

namespace tools {

struct Rgb8 {
  std::uint8_t r, g, b;
  bool operator==(const Rgb8&) const = default;
};

using Palette8 = std::array<Rgb8, 256>;

inline constexpr std::uint8_t kPcxPaletteMarker = 0x0C;
inline constexpr std::size_t kPcxMaxRun = 63;

// Encodes width x height colour indices (row after row, width per row). Rows are padded to
// an even length, as the format asks; runs never cross a row's end.
std::vector<std::uint8_t> encode_pcx(int width, int height, std::span<const std::uint8_t> pixels,
                                     const Palette8& palette);

}  // namespace tools
