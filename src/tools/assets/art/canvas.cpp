/*
 * Draws flat shapes as palette indices into a canvas. Ellipses, polygons and bands are cut into
 * one-row spans for fill_rect, a thick line becomes a polygon, and rings and stars go pixel by
 * pixel through put, so these shapes are clipped in those two routines. Later calls overwrite
 * earlier ones, which makes the order of calls the depth order.
 */
#include "tools/assets/art/canvas.h"

#include <algorithm>
#include <cmath>

namespace art {

void set_colours(Palette8& pal, std::initializer_list<PaletteEntry> entries) {
  for (const PaletteEntry& e : entries) pal[static_cast<std::size_t>(e.index)] = e.colour;
}

// The first colour is exactly a and the last exactly b; a count of 1 takes a alone and avoids
// dividing by zero. Halfway from 0 to 255 is 127.5, stored as 128.
void set_ramp(Palette8& pal, int first, int count, Rgb8 a, Rgb8 b) {
  for (int i = 0; i < count; ++i) {
    const double t = count == 1 ? 0.0 : static_cast<double>(i) / (count - 1);
    auto mix = [t](std::uint8_t p, std::uint8_t q) { return static_cast<std::uint8_t>(std::lround(p + (q - p) * t)); };
    pal[static_cast<std::size_t>(first + i)] = {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
  }
}

void put(Canvas& c, int x, int y, std::uint8_t colour) {
  if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return;
  c.px[static_cast<std::size_t>(y * kWidth + x)] = colour;
}

std::uint8_t get(const Canvas& c, int x, int y) {
  if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return 0;
  return c.px[static_cast<std::size_t>(y * kWidth + x)];
}

void fill(Canvas& c, std::uint8_t colour) { c.px.fill(colour); }

void fill_rect(Canvas& c, int x, int y, int w, int h, std::uint8_t colour) {
  // Clipping here lets the loops write unchecked; a width or height of zero or less paints
  // nothing.
  const int x0 = std::max(x, 0), x1 = std::min(x + w, kWidth);
  const int y0 = std::max(y, 0), y1 = std::min(y + h, kHeight);
  for (int yy = y0; yy < y1; ++yy)
    for (int xx = x0; xx < x1; ++xx) c.px[static_cast<std::size_t>(yy * kWidth + xx)] = colour;
}

void frame_rect(Canvas& c, int x, int y, int w, int h, int t, std::uint8_t colour) {
  fill_rect(c, x, y, w, t, colour);
  fill_rect(c, x, y + h - t, w, t, colour);
  fill_rect(c, x, y, t, h, colour);
  fill_rect(c, x + w - t, y, t, h, colour);
}

void band_rows(Canvas& c, int y0, int y1, int first, int count) {
  const int rows = std::max(y1 - y0, 1);
  for (int y = y0; y < y1; ++y) {
    // Integer division spreads the rows: 168 rows over 12 colours give 14 each, so row 14 starts
    // band 1.
    const int band = std::min(count - 1, (y - y0) * count / rows);
    fill_rect(c, 0, y, kWidth, 1, static_cast<std::uint8_t>(first + band));
  }
}

void fill_ellipse(Canvas& c, double cx, double cy, double rx, double ry, std::uint8_t colour) {
  if (rx <= 0 || ry <= 0) return;
  for (int y = static_cast<int>(std::floor(cy - ry)); y <= static_cast<int>(std::ceil(cy + ry)); ++y) {
    // Measured at the row's middle. Skipping rows beyond the edge also keeps the square root's
    // argument from going negative.
    const double dy = (y + 0.5 - cy) / ry;
    if (dy * dy > 1.0) continue;
    const double half = rx * std::sqrt(1.0 - dy * dy);
    const int x0 = static_cast<int>(std::lround(cx - half)), x1 = static_cast<int>(std::lround(cx + half));
    fill_rect(c, x0, y, x1 - x0, 1, colour);
  }
}

void fill_circle(Canvas& c, double cx, double cy, double r, std::uint8_t colour) {
  fill_ellipse(c, cx, cy, r, r, colour);
}

void fill_ring(Canvas& c, double cx, double cy, double r_in, double r_out, std::uint8_t colour) {
  for (int y = static_cast<int>(std::floor(cy - r_out)); y <= static_cast<int>(std::ceil(cy + r_out)); ++y)
    for (int x = static_cast<int>(std::floor(cx - r_out)); x <= static_cast<int>(std::ceil(cx + r_out)); ++x) {
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy, d = std::sqrt(dx * dx + dy * dy);
      // The outer edge is excluded, so a second ring starting at this r_out shares no pixel with
      // it.
      if (d >= r_in && d < r_out) put(c, x, y, colour);
    }
}

void fill_polygon(Canvas& c, const std::vector<Point>& points, std::uint8_t colour) {
  if (points.size() < 3) return;
  double top = points[0].y, bottom = points[0].y;
  for (const auto& p : points) top = std::min(top, p.y), bottom = std::max(bottom, p.y);
  std::vector<double> xs;
  for (int y = std::max(0, static_cast<int>(std::floor(top))); y <= std::min(kHeight - 1, static_cast<int>(bottom));
       ++y) {
    const double sy = y + 0.5;
    xs.clear();
    for (std::size_t i = 0; i < points.size(); ++i) {
      // An edge counts only if its ends lie on different sides of the row's middle, with a point
      // on that line belonging to one side. A shared corner is therefore not counted twice, and a
      // horizontal edge never reaches the division.
      const Point a = points[i], b = points[(i + 1) % points.size()];
      if ((a.y <= sy && b.y > sy) || (b.y <= sy && a.y > sy))
        xs.push_back(a.x + (sy - a.y) * (b.x - a.x) / (b.y - a.y));
    }
    std::sort(xs.begin(), xs.end());
    for (std::size_t i = 0; i + 1 < xs.size(); i += 2) {
      const int x0 = static_cast<int>(std::lround(xs[i])), x1 = static_cast<int>(std::lround(xs[i + 1]));
      fill_rect(c, x0, y, x1 - x0, 1, colour);
    }
  }
}

void thick_line(Canvas& c, Point a, Point b, double width, std::uint8_t colour) {
  const double dx = b.x - a.x, dy = b.y - a.y, len = std::sqrt(dx * dx + dy * dy);
  if (len == 0) {
    fill_circle(c, a.x, a.y, width / 2, colour);
    return;
  }
  // A perpendicular half the width long: from (0, 0) to (10, 0) at width 4 it is (0, 2), putting
  // corners at y 2 and -2.
  const double nx = -dy / len * width / 2, ny = dx / len * width / 2;
  fill_polygon(c, {{a.x + nx, a.y + ny}, {b.x + nx, b.y + ny}, {b.x - nx, b.y - ny}, {a.x - nx, a.y - ny}}, colour);
}

void recolour_rect(Canvas& c, int x, int y, int w, int h, std::uint8_t from, std::uint8_t to) {
  for (int yy = std::max(y, 0); yy < std::min(y + h, kHeight); ++yy)
    for (int xx = std::max(x, 0); xx < std::min(x + w, kWidth); ++xx) {
      auto& p = c.px[static_cast<std::size_t>(yy * kWidth + xx)];
      if (p == from) p = to;
    }
}

int Rng::next(int bound) {
  // The product wraps at 32 bits. The low 8 bits are dropped because they repeat soonest in this
  // kind of generator. bound must be above zero.
  state = state * 1'664'525u + 1'013'904'223u;
  return static_cast<int>((state >> 8) % static_cast<std::uint32_t>(bound));
}

void stars(Canvas& c, Rng& rng, int count, int y0, int y1, std::uint8_t first, int shades) {
  for (int i = 0; i < count; ++i) {
    // Needs y1 above y0. Each star draws x, y, then shade; another order would move the stars.
    const int x = rng.next(kWidth), y = y0 + rng.next(y1 - y0);
    put(c, x, y, static_cast<std::uint8_t>(first + rng.next(shades)));
  }
}

}  // namespace art
