#pragma once
// The pictures' own lettering: a 5x7 capital font, drawn at whole-pixel scales.
// Lower-case letters are drawn as capitals; a character the font lacks is a blank.

#include <cstdint>
#include <string_view>

#include "tools/assets/art/canvas.h"

namespace art {

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;
inline constexpr int kGlyphGap = 1;  // columns between letters, before scaling

int text_width(std::string_view text, int scale);
// Top-left at (x, y); each font pixel becomes a scale x scale block.
void draw_text(Canvas& c, int x, int y, std::string_view text, int scale, std::uint8_t colour);
// Centred on the column cx.
void draw_text_centred(Canvas& c, int cx, int y, std::string_view text, int scale, std::uint8_t colour);
// Centred, with a shadow offset by (d, d) in shadow colour drawn first.
void draw_text_shadowed(Canvas& c, int cx, int y, std::string_view text, int scale, std::uint8_t colour,
                        std::uint8_t shadow, int d);

}  // namespace art
