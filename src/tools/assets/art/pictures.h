#pragma once
// The show's default pictures, drawn from code. Each part of the show has its own file;
// default_pictures gathers them all in the order the archive holds them.

#include <array>
#include <cstdint>
#include <vector>

#include "display/display.h"
#include "tools/assets/art/canvas.h"

namespace art {

// The colours the show's effects act on.
using display::kGlowColours;
inline constexpr std::uint8_t kFadeColour = display::kFadeInColour;

void draw_intro(std::vector<Picture>& out);      // gravis, crew, start
void draw_door(std::vector<Picture>& out);       // pordask0..6
void draw_metronome(std::vector<Picture>& out);  // the brisol frames
void draw_scenes(std::vector<Picture>& out);     // elf1, kerno1, qd1-1, qd1-2
void draw_ending(std::vector<Picture>& out);     // greetz, wy1_01..08

std::vector<Picture> default_pictures();

}  // namespace art
