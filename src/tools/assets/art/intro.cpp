// The opening: the sound card notice, the crew whose names glow, and the title.

#include <cmath>

#include "tools/assets/art/font.h"
#include "tools/assets/art/pictures.h"

namespace art {
namespace {

constexpr Rgb8 kWhite{255, 255, 255};

// gravis.pcx: a drawing of the sound card; the words about it fade in.
Picture sound_card() {
  Picture p{"gravis.pcx", {}};
  Canvas& c = p.canvas;
  constexpr int kSky = 1, kSkyCount = 16;
  constexpr std::uint8_t kBoard = 20, kBoardEdge = 21, kTrace = 22, kChip = 23, kChipText = 24, kGold = 25,
                         kGoldDark = 26, kSilver = 27, kSilverDark = 28, kLed = 29, kShadow = 30, kBracket = 31;
  set_ramp(c.pal, kSky, kSkyCount, {4, 6, 24}, {24, 36, 84});
  // clang-format off
  set_colours(c.pal, {{kBoard, {22, 110, 60}}, {kBoardEdge, {12, 70, 38}}, {kTrace, {70, 160, 96}},
                      {kChip, {28, 28, 34}}, {kChipText, {150, 150, 160}}, {kGold, {230, 184, 60}},
                      {kGoldDark, {150, 110, 30}}, {kSilver, {200, 204, 214}}, {kSilverDark, {110, 114, 126}},
                      {kLed, {250, 60, 40}}, {kShadow, {2, 3, 12}}, {kBracket, {160, 164, 176}},
                      {kFadeColour, kWhite}});
  // clang-format on

  band_rows(c, 0, kHeight, kSky, kSkyCount);

  // The board, seen from the front, with its shadow.
  constexpr int bx = 70, by = 52, bw = 190, bh = 84;
  fill_rect(c, bx + 6, by + 6, bw, bh + 8, kShadow);
  fill_rect(c, bx, by, bw, bh, kBoard);
  frame_rect(c, bx, by, bw, bh, 2, kBoardEdge);
  // Edge connector fingers.
  fill_rect(c, bx + 40, by + bh, 130, 8, kBoardEdge);
  for (int x = bx + 42; x < bx + 168; x += 5) fill_rect(c, x, by + bh + 1, 3, 7, kGold);
  // Traces between the parts.
  for (int i = 0; i < 6; ++i) fill_rect(c, bx + 20, by + 14 + 10 * i, 150, 1, kTrace);
  for (int i = 0; i < 5; ++i) fill_rect(c, bx + 30 + 30 * i, by + 10, 1, 64, kTrace);
  // The synthesizer chip, the sample memory, small parts.
  fill_rect(c, bx + 70, by + 18, 46, 46, kChip);
  for (int i = 0; i < 9; ++i) {
    fill_rect(c, bx + 73 + 5 * i, by + 14, 2, 4, kSilver);
    fill_rect(c, bx + 73 + 5 * i, by + 64, 2, 4, kSilver);
    fill_rect(c, bx + 66, by + 21 + 5 * i, 4, 2, kSilver);
    fill_rect(c, bx + 116, by + 21 + 5 * i, 4, 2, kSilver);
  }
  draw_text_centred(c, bx + 93, by + 30, "GF1", 2, kChipText);
  for (int i = 0; i < 4; ++i) {
    fill_rect(c, bx + 130 + 13 * (i % 2), by + 14 + 26 * (i / 2), 10, 22, kChip);
    fill_rect(c, bx + 132 + 13 * (i % 2), by + 16 + 26 * (i / 2), 6, 2, kChipText);
  }
  for (int i = 0; i < 5; ++i) fill_rect(c, bx + 28 + 8 * i, by + 62, 5, 10, kGoldDark);
  fill_rect(c, bx + 24, by + 20, 30, 20, kChip);
  fill_circle(c, bx + 180, by + 10, 3, kLed);
  // The bracket at the left end with its four jacks.
  fill_rect(c, bx - 14, by - 6, 14, bh + 14, kBracket);
  fill_rect(c, bx - 14, by - 6, 2, bh + 14, kSilverDark);
  for (int i = 0; i < 4; ++i) {
    fill_circle(c, bx - 7, by + 10 + 19 * i, 5, kSilverDark);
    fill_circle(c, bx - 7, by + 10 + 19 * i, 2.5, kChip);
  }

  draw_text_centred(c, 160, 14, "MUSIC PLAYED ON A", 2, kFadeColour);
  draw_text_shadowed(c, 160, 158, "GRAVIS ULTRASOUND", 3, kFadeColour, kShadow, 2);
  draw_text_centred(c, 160, 186, "SET ULTRASND TO ITS PORT", 1, kFadeColour);
  return p;
}

// crew.pcx: four credit lines, each with its sign, glowing one after another.
Picture crew() {
  Picture p{"crew.pcx", {}};
  Canvas& c = p.canvas;
  constexpr int kBack = 1, kBackCount = 12;
  constexpr std::uint8_t kHeading = 20, kHeadingShadow = 21, kRule = 22, kPresents = 23;
  set_ramp(c.pal, kBack, kBackCount, {6, 4, 16}, {30, 14, 40});
  // clang-format off
  set_colours(c.pal, {{kHeading, {236, 210, 250}}, {kHeadingShadow, {60, 20, 70}}, {kRule, {120, 60, 140}},
                      {kPresents, {170, 130, 190}}});
  // clang-format on
  // The glow colours are held black by the show until their turn; here they are shown lit.
  for (const std::uint8_t g : kGlowColours) c.pal[g] = {252, 20, 20};

  band_rows(c, 0, kHeight, kBack, kBackCount);
  draw_text_shadowed(c, 160, 10, "THE VOSTREL CREW", 3, kHeading, kHeadingShadow, 2);
  fill_rect(c, 30, 38, 260, 2, kRule);
  draw_text_centred(c, 160, 184, "IS PROUD TO PRESENT", 1, kPresents);
  fill_rect(c, 30, 176, 260, 2, kRule);

  struct Credit {
    const char* name;
    const char* role;
  };
  constexpr Credit kCredits[4] = {{"BRUSKA", "CODE"}, {"HROT", "MUSIC"}, {"JEHLA", "PIXELS"}, {"OSTRI", "IDEAS"}};
  for (int i = 0; i < 4; ++i) {
    const std::uint8_t g = kGlowColours[static_cast<std::size_t>(i)];
    const int y = 50 + 32 * i;
    // A sign for each job: brackets for code, a note, a brush, a bulb.
    const int ix = 48, iy = y + 2;
    switch (i) {
      case 0:
        draw_text(c, ix - 8, iy + 2, "()", 2, g);
        break;
      case 1:
        fill_ellipse(c, ix - 2, iy + 17, 6, 4.5, g);
        fill_rect(c, ix + 2, iy, 3, 17, g);
        thick_line(c, {ix + 3.5, iy + 1.0}, {ix + 12.0, iy + 8.0}, 3, g);
        break;
      case 2:
        thick_line(c, {ix - 6.0, iy + 20.0}, {ix + 8.0, iy + 2.0}, 3, g);
        fill_ellipse(c, ix - 7, iy + 19, 4, 3, g);
        break;
      default:
        fill_circle(c, ix, iy + 8, 8, g);
        fill_rect(c, ix - 4, iy + 15, 9, 7, g);
        break;
    }
    draw_text(c, 78, y + 4, kCredits[i].name, 2, g);
    draw_text(c, 190, y + 8, kCredits[i].role, 1, g);
    fill_rect(c, 170, y + 11, 14, 1, g);
  }
  return p;
}

// start.pcx: the title over a striped sun setting behind a grid floor.
Picture start() {
  Picture p{"start.pcx", {}};
  Canvas& c = p.canvas;
  constexpr int kSky = 1, kSkyCount = 24, kSun = 30, kSunCount = 10;
  constexpr std::uint8_t kMountFar = 45, kMountNear = 46, kFloor = 47, kGrid = 48, kHorizon = 49, kShadow = 50,
                         kSubtitle = 51;
  constexpr int kHorizonY = 128;
  set_ramp(c.pal, kSky, kSkyCount / 2, {8, 2, 28}, {90, 16, 100});
  set_ramp(c.pal, kSky + kSkyCount / 2, kSkyCount / 2, {110, 20, 104}, {250, 110, 70});
  set_ramp(c.pal, kSun, kSunCount, {255, 236, 90}, {255, 60, 120});
  // clang-format off
  set_colours(c.pal, {{kMountFar, {70, 16, 80}}, {kMountNear, {38, 8, 52}}, {kFloor, {18, 4, 34}},
                      {kGrid, {230, 50, 200}}, {kHorizon, {255, 170, 230}}, {kShadow, {30, 2, 40}},
                      {kSubtitle, {255, 200, 240}}, {kFadeColour, kWhite}});
  // clang-format on

  band_rows(c, 0, kHorizonY, kSky, kSkyCount);
  // The sun: a disc in bands, cut by widening gaps towards its lower edge.
  constexpr double sx = 160, sy = 112, sr = 46;
  for (int y = static_cast<int>(sy - sr); y < kHorizonY; ++y) {
    const double dy = y + 0.5 - sy;
    if (dy * dy > sr * sr) continue;
    const int band = static_cast<int>((dy + sr) * kSunCount / (2 * sr));
    if (dy > 0 && static_cast<int>(dy) % 8 < 1 + static_cast<int>(dy) / 8) continue;
    const double half = std::sqrt(sr * sr - dy * dy);
    fill_rect(c, static_cast<int>(sx - half), y, static_cast<int>(2 * half), 1,
              u8(kSun + std::min(band, kSunCount - 1)));
  }
  // Two ranges of hills against it.
  std::vector<Point> far{{0, kHorizonY}}, near{{0, kHorizonY}};
  for (int x = 0; x <= kWidth; x += 8) {
    far.push_back({static_cast<double>(x), kHorizonY - 14 - 10 * std::sin(x * 0.045) - 6 * std::sin(x * 0.11 + 1)});
    near.push_back(
        {static_cast<double>(x), kHorizonY - 4 - 9 * std::max(0.0, std::sin(x * 0.03 + 2.2)) * (x < 110 || x > 210)});
  }
  far.push_back({kWidth, kHorizonY});
  near.push_back({kWidth, kHorizonY});
  fill_polygon(c, far, kMountFar);
  fill_polygon(c, near, kMountNear);
  // The floor: lines to the vanishing point and rows closing up towards the horizon.
  fill_rect(c, 0, kHorizonY, kWidth, kHeight - kHorizonY, kFloor);
  for (int i = -10; i <= 10; ++i)
    thick_line(c, {160.0 + i * 6, kHorizonY}, {160.0 + i * 60, kHeight + 4.0}, 1.2, kGrid);
  for (int k = 1; k < 12; ++k) {
    const int y = kHorizonY + static_cast<int>(std::lround(72.0 * k * k / 121.0));
    fill_rect(c, 0, y, kWidth, 1, kGrid);
  }
  fill_rect(c, 0, kHorizonY, kWidth, 1, kHorizon);

  draw_text_shadowed(c, 160, 22, "VOSTREL", 7, kFadeColour, kShadow, 4);
  draw_text_shadowed(c, 160, 186, "A PICTURE SHOW WITH MUSIC", 1, kSubtitle, kShadow, 1);
  return p;
}

}  // namespace

void draw_intro(std::vector<Picture>& out) {
  out.push_back(sound_card());
  out.push_back(crew());
  out.push_back(start());
}

}  // namespace art
