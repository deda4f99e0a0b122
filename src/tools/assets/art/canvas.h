#pragma once
// Drawing for the default pictures: a 320x200 picture of colour indices with its palette,
// and the few shapes the scenes are made of. Flat shapes and row-wise bands keep the PCX
// runs long; a picture must stay far below the archive's 65,535 bytes per entry.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/pc_types.h"
#include "tools/assets/pcx_writer.h"

namespace art {

using tools::Palette8;
using tools::Rgb8;

// The show draws every picture at the origin of the mode 13h frame, so they are its size.
inline constexpr int kWidth = pc::kFrameWidth;
inline constexpr int kHeight = pc::kFrameHeight;

constexpr std::uint8_t u8(int v) { return static_cast<std::uint8_t>(v); }

struct Canvas {
  std::array<std::uint8_t, kWidth * kHeight> px{};
  Palette8 pal{};
};

struct Picture {
  std::string name;
  Canvas canvas;
};

struct Point {
  double x, y;
};

// One colour of a palette table.
struct PaletteEntry {
  int index;
  Rgb8 colour;
};
// Palette: each entry's colour at its index.
void set_colours(Palette8& pal, std::initializer_list<PaletteEntry> entries);
// Palette: colours first .. first + count - 1 run evenly from a to b.
void set_ramp(Palette8& pal, int first, int count, Rgb8 a, Rgb8 b);

void put(Canvas& c, int x, int y, std::uint8_t colour);
std::uint8_t get(const Canvas& c, int x, int y);
void fill(Canvas& c, std::uint8_t colour);
void fill_rect(Canvas& c, int x, int y, int w, int h, std::uint8_t colour);
void frame_rect(Canvas& c, int x, int y, int w, int h, int thickness, std::uint8_t colour);
// Rows y0..y1-1 stepped through colours first..first+count-1, top to bottom, in bands.
void band_rows(Canvas& c, int y0, int y1, int first, int count);
void fill_circle(Canvas& c, double cx, double cy, double r, std::uint8_t colour);
void fill_ring(Canvas& c, double cx, double cy, double r_in, double r_out, std::uint8_t colour);
void fill_ellipse(Canvas& c, double cx, double cy, double rx, double ry, std::uint8_t colour);
void fill_polygon(Canvas& c, const std::vector<Point>& points, std::uint8_t colour);
void thick_line(Canvas& c, Point a, Point b, double width, std::uint8_t colour);
// Replaces colour from by to inside the rectangle (for lighting a shape already drawn).
void recolour_rect(Canvas& c, int x, int y, int w, int h, std::uint8_t from, std::uint8_t to);

// A small deterministic generator, so every run draws the same stars.
struct Rng {
  std::uint32_t state;
  int next(int bound);  // 0 .. bound - 1
};
void stars(Canvas& c, Rng& rng, int count, int y0, int y1, std::uint8_t first, int shades);

}  // namespace art
