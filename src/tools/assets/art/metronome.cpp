// The brisol frames: a metronome. Eight frames build it up piece by piece (its outline,
// which fades in, first); three more swing its arm left, centre, right, which the show
// plays as left, centre, right, centre faster and faster, then takes it apart again.
// All frames share one palette.

#include <cmath>
#include <numbers>

#include "tools/assets/art/font.h"
#include "tools/assets/art/pictures.h"

namespace art {
namespace {

constexpr int kBack = 1, kBackCount = 12;
constexpr std::uint8_t kRay = 13, kFloor = 14, kFloorEdge = 15, kSpot = 16, kShadow = 17, kWoodLight = 18,
                       kWoodDark = 19, kBase = 20, kBaseTop = 21, kPlate = 22, kMark = 23, kArm = 24, kWeight = 25,
                       kWeightDark = 26, kGhost = 27, kTitle = 28, kTitleShadow = 29, kPivot = 30, kSpeedLine = 31;

constexpr int kFloorY = 176;
constexpr double kPivotX = 160, kPivotY = 154, kArmLength = 120, kWeightAt = 74;
constexpr double kSwingDegrees = 24;

void set_palette(Palette8& pal) {
  set_ramp(pal, kBack, kBackCount, {10, 6, 20}, {60, 28, 44});
  // clang-format off
  set_colours(pal, {{kRay, {78, 40, 60}}, {kFloor, {36, 22, 30}}, {kFloorEdge, {90, 56, 60}}, {kSpot, {120, 84, 76}},
                    {kShadow, {22, 12, 18}}, {kWoodLight, {186, 110, 52}}, {kWoodDark, {122, 64, 30}},
                    {kBase, {80, 42, 22}}, {kBaseTop, {140, 84, 40}}, {kPlate, {236, 220, 180}},
                    {kMark, {90, 60, 40}}, {kArm, {210, 214, 226}}, {kWeight, {240, 196, 80}},
                    {kWeightDark, {170, 120, 40}}, {kGhost, {150, 120, 120}}, {kTitle, {255, 210, 120}},
                    {kTitleShadow, {40, 14, 24}}, {kPivot, {60, 60, 70}}, {kSpeedLine, {230, 200, 200}},
                    {kFadeColour, {255, 255, 255}}});
  // clang-format on
}

// The body's outline: base, the two slanted sides and the cap.
const std::vector<Point> kBody{{112, 164}, {208, 164}, {174, 44}, {146, 44}};

Point along(double degrees, double distance) {
  const double a = degrees * std::numbers::pi / 180.0;
  return {kPivotX + distance * std::sin(a), kPivotY - distance * std::cos(a)};
}

void arm(Canvas& c, double degrees, std::uint8_t rod, bool weight) {
  thick_line(c, {kPivotX, kPivotY}, along(degrees, kArmLength), 3, rod);
  if (!weight) return;
  // The sliding weight: a block across the rod, turned with it.
  const double a = degrees * std::numbers::pi / 180.0;
  const Point m = along(degrees, kWeightAt);
  const double ux = std::sin(a), uy = -std::cos(a), vx = std::cos(a), vy = std::sin(a);
  auto at = [&](double u, double v) { return Point{m.x + u * ux + v * vx, m.y + u * uy + v * vy}; };
  fill_polygon(c, {at(-8, -10), at(-8, 10), at(8, 7), at(8, -7)}, rod == kGhost ? kGhost : kWeight);
  if (rod != kGhost) fill_polygon(c, {at(-8, 0), at(-8, 10), at(8, 7), at(8, 0)}, kWeightDark);
}

// level: how much of the metronome is there (0 outline only .. 7 all); swing: the arm's
// angle in degrees once the arm is there; moving: ghost arms for a swing through the middle.
Canvas scene(int level, double swing, bool moving) {
  Canvas c;
  set_palette(c.pal);
  band_rows(c, 0, kFloorY, kBack, kBackCount);
  if (level >= 6) {
    // Rays from behind the metronome's top.
    constexpr int kRays = 18;
    for (int i = 0; i < kRays; i += 2) {
      const double a0 = std::numbers::pi * i / kRays, a1 = std::numbers::pi * (i + 1) / kRays;
      fill_polygon(c,
                   {{160, 60},
                    {160 - 400 * std::cos(a0), 60 - 400 * std::sin(a0)},
                    {160 - 400 * std::cos(a1), 60 - 400 * std::sin(a1)}},
                   kRay);
    }
  }
  fill_rect(c, 0, kFloorY, kWidth, kHeight - kFloorY, kFloor);
  fill_rect(c, 0, kFloorY, kWidth, 1, kFloorEdge);
  if (level >= 5) {
    fill_ellipse(c, 160, 186, 110, 11, kSpot);
    fill_ellipse(c, 172, 180, 70, 5, kShadow);
  }

  if (level >= 1) {
    fill_polygon(c, {{112, 164}, {160, 164}, {160, 44}, {146, 44}}, kWoodLight);
    fill_polygon(c, {{160, 164}, {208, 164}, {174, 44}, {160, 44}}, kWoodDark);
    fill_rect(c, 102, 164, 116, 12, kBase);
    fill_rect(c, 102, 164, 116, 3, kBaseTop);
    fill_rect(c, 150, 38, 20, 6, kBase);
  }
  if (level >= 2) {
    fill_polygon(c, {{150, 150}, {170, 150}, {166, 58}, {154, 58}}, kPlate);
    for (int i = 0; i < 11; ++i) {
      const int y = 64 + 8 * i, half = i % 2 ? 3 : 6;
      fill_rect(c, 160 - half, y, 2 * half, 1, kMark);
    }
  }
  // The outline is drawn over the wood; the arm swings in front of it.
  std::vector<Point> outline = kBody;
  for (std::size_t i = 0; i < outline.size(); ++i)
    thick_line(c, outline[i], outline[(i + 1) % outline.size()], 2, kFadeColour);
  frame_rect(c, 101, 163, 118, 14, 1, kFadeColour);
  frame_rect(c, 149, 37, 22, 8, 1, kFadeColour);

  if (level >= 3) {
    if (moving) {
      for (const double d : {-9.0, 9.0}) arm(c, swing + d, kGhost, false);
      for (const double d : {-1.0, 1.0}) {
        // Speed lines beside the arm's tip.
        const Point a = along(swing + d * 18, kArmLength + 4), b = along(swing + d * 26, kArmLength - 4);
        thick_line(c, a, b, 2, kSpeedLine);
      }
    }
    arm(c, swing, kArm, level >= 4);
    fill_circle(c, kPivotX, kPivotY, 4, kPivot);
  }
  if (level >= 7) draw_text_shadowed(c, 160, 8, "ACCELERANDO", 3, kTitle, kTitleShadow, 2);
  return c;
}

}  // namespace

void draw_metronome(std::vector<Picture>& out) {
  // The build-up order of the show: each frame adds one piece to the one before.
  constexpr const char* kBuildUp[] = {"brisol03.pcx", "brisol02.pcx", "brisol7.pcx", "brisol01.pcx",
                                      "brisol0.pcx",  "brisol4.pcx",  "brisol5.pcx", "brisol6.pcx"};
  for (int level = 0; level < 8; ++level) out.push_back({kBuildUp[level], scene(level, 0, false)});
  out.push_back({"brisol1.pcx", scene(7, -kSwingDegrees, false)});
  out.push_back({"brisol3.pcx", scene(7, 0, true)});
  out.push_back({"brisol2.pcx", scene(7, kSwingDegrees, false)});
}

}  // namespace art
