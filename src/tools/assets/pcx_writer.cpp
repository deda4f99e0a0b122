/*
 * Builds a complete PCX image in memory: a fixed header, the run-length encoded rows, then a
 * palette marker and 768 palette bytes. Header fields are patched in by offset, while everything
 * after is appended, so the header must be allocated before the first row. The result is returned
 * as bytes and no file is touched.
 */
#include "tools/assets/pcx_writer.h"

#include <algorithm>
#include <cassert>

namespace tools {
namespace {

constexpr std::uint8_t kManufacturer = 0x0A;
constexpr std::uint8_t kVersion = 5;  // 3.0 and later: a 256-colour palette may follow
constexpr std::uint8_t kEncodingRle = 1;
constexpr std::uint8_t kBitsPerPixel = 8;
constexpr std::uint8_t kPlanes = 1;
constexpr std::uint16_t kPaletteInfoColour = 1;
constexpr std::uint16_t kDotsPerInch = 72;
constexpr std::uint8_t kRunFlag = 0xC0;

// Stores the low byte first: 319 (0x013F) becomes 3F 01.
void put16(std::vector<std::uint8_t>& out, std::size_t at, unsigned v) {
  out[at] = static_cast<std::uint8_t>(v & 0xFF);
  out[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

}  // namespace

std::vector<std::uint8_t> encode_pcx(int width, int height, std::span<const std::uint8_t> pixels,
                                     const Palette8& palette) {
  assert(width > 0 && height > 0 && width <= 0xFFFF && height <= 0xFFFF);
  assert(pixels.size() >= static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  const auto w = static_cast<std::size_t>(width);
  // Rounds odd widths up by one: 5 gives 6, 320 stays 320.
  const std::size_t bytes_per_line = w + (w & 1);

  std::vector<std::uint8_t> out(display::kPcxHeaderBytes, 0);
  out[0] = kManufacturer;
  out[1] = kVersion;
  out[2] = kEncodingRle;
  out[3] = kBitsPerPixel;
  put16(out, 4, 0);
  put16(out, 6, 0);
  // The header holds the last column and row, counted from 0, not the size: a width of 320 is
  // stored as 319.
  put16(out, 8, static_cast<unsigned>(width - 1));
  put16(out, 10, static_cast<unsigned>(height - 1));
  put16(out, 12, kDotsPerInch);
  put16(out, 14, kDotsPerInch);
  out[65] = kPlanes;
  put16(out, 66, static_cast<unsigned>(bytes_per_line));
  put16(out, 68, kPaletteInfoColour);

  std::vector<std::uint8_t> row(bytes_per_line, 0);  // the padding byte stays 0
  for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
    std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(y * w), w, row.begin());
    for (std::size_t x = 0; x < bytes_per_line;) {
      // The run limit of 63 keeps the count within the six bits below kRunFlag. Five 7s become C5
      // 07, a lone 7 stays 07, and a lone C8 becomes C1 C8.
      const std::uint8_t v = row[x];
      std::size_t run = 1;
      while (x + run < bytes_per_line && run < kPcxMaxRun && row[x + run] == v) ++run;
      // A lone byte with both top bits set would read as a run count, so it goes as a run of one.
      if (run > 1 || v >= kRunFlag) out.push_back(static_cast<std::uint8_t>(kRunFlag | run));
      out.push_back(v);
      x += run;
    }
  }

  out.push_back(kPcxPaletteMarker);
  for (const Rgb8& c : palette) {
    out.push_back(c.r);
    out.push_back(c.g);
    out.push_back(c.b);
  }
  return out;
}

}  // namespace tools
