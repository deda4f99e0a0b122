// pordask0..6: a house at night. The lamp over the door flickers (frames 0 and 1), then
// the door swings open, light pours out and someone steps into the doorway (2 to 6).
// All frames share one palette, so switching between them changes only pixels.

#include <cmath>
#include <numbers>

#include "tools/assets/art/font.h"
#include "tools/assets/art/pictures.h"

namespace art {
namespace {

constexpr int kSky = 1, kSkyCount = 12;
constexpr std::uint8_t kStar = 13, kMoon = 14, kWall = 15, kMortar = 16, kRoof = 17, kRoofEdge = 18, kDoor = 19,
                       kDoorDark = 20, kFrame = 21, kLampBody = 22, kBulbOn = 23, kBulbOff = 24, kHalo = 25,
                       kPavement = 26, kPavementLit = 27, kInside = 28, kInsideFloor = 29, kFigure = 30, kWindow = 31,
                       kWindowFrame = 32, kBubble = 33, kBubbleText = 34, kStep = 35, kKnob = 36, kCat = 37,
                       kWallLit = 38, kMortarLit = 39, kSpill = 40;

constexpr int kWallX = 50, kWallY = 56, kWallW = 220, kGroundY = 168;
constexpr int kDoorX = 138, kDoorY = 100, kDoorW = 44, kDoorH = kGroundY - kDoorY;
constexpr int kLampX = 160, kLampY = 86;

void set_palette(Palette8& pal) {
  set_ramp(pal, kSky, kSkyCount, {2, 2, 14}, {20, 30, 70});
  // clang-format off
  set_colours(pal, {{kStar, {200, 210, 255}}, {kMoon, {236, 236, 210}}, {kWall, {92, 40, 40}},
                    {kMortar, {58, 26, 30}}, {kRoof, {34, 24, 40}}, {kRoofEdge, {60, 44, 70}}, {kDoor, {110, 66, 32}},
                    {kDoorDark, {70, 40, 20}}, {kFrame, {46, 30, 24}}, {kLampBody, {30, 30, 34}},
                    {kBulbOn, {255, 240, 150}}, {kBulbOff, {80, 80, 70}}, {kHalo, {170, 120, 60}},
                    {kPavement, {40, 40, 50}}, {kPavementLit, {110, 96, 70}}, {kInside, {255, 210, 110}},
                    {kInsideFloor, {200, 140, 70}}, {kFigure, {30, 14, 10}}, {kWindow, {220, 170, 80}},
                    {kWindowFrame, {40, 26, 22}}, {kBubble, {250, 250, 240}}, {kBubbleText, {40, 20, 60}},
                    {kStep, {70, 64, 70}}, {kKnob, {230, 200, 90}}, {kCat, {20, 12, 16}}, {kWallLit, {150, 78, 56}},
                    {kMortarLit, {100, 54, 44}}, {kSpill, {190, 150, 90}}});
  // clang-format on
}

void brick_wall(Canvas& c) {
  fill_rect(c, kWallX, kWallY, kWallW, kGroundY - kWallY, kWall);
  for (int y = kWallY; y < kGroundY; y += 8) {
    fill_rect(c, kWallX, y, kWallW, 1, kMortar);
    const int shift = ((y - kWallY) / 8) % 2 ? 9 : 0;
    for (int x = kWallX + shift; x < kWallX + kWallW; x += 18) fill_rect(c, x, y, 1, 8, kMortar);
  }
}

void window(Canvas& c, int x, int y, bool cat) {
  fill_rect(c, x - 3, y - 3, 40, 36, kWindowFrame);
  fill_rect(c, x, y, 34, 30, kWindow);
  if (cat) {
    // A cat sitting on the sill, seen from behind.
    fill_ellipse(c, x + 22, y + 24, 7, 7, kCat);
    fill_circle(c, x + 22, y + 14, 5, kCat);
    fill_polygon(c, {{x + 17.0, y + 12.0}, {x + 18.0, y + 5.0}, {x + 21.0, y + 10.0}}, kCat);
    fill_polygon(c, {{x + 27.0, y + 12.0}, {x + 26.0, y + 5.0}, {x + 23.0, y + 10.0}}, kCat);
    thick_line(c, {x + 28.0, y + 28.0}, {x + 33.0, y + 22.0}, 2, kCat);
  }
  fill_rect(c, x + 16, y, 2, 30, kWindowFrame);
  fill_rect(c, x, y + 14, 34, 2, kWindowFrame);
  fill_rect(c, x - 5, y + 31, 44, 3, kStep);
}

// The lamp's light on the wall around it: brick and mortar in their lit colours.
void light_wall(Canvas& c) {
  constexpr double rx = 40, ry = 30;
  for (int y = kLampY - 30; y < kLampY + 30; ++y)
    for (int x = kLampX - 40; x < kLampX + 40; ++x) {
      const double dx = (x - kLampX) / rx, dy = (y - kLampY) / ry;
      if (dx * dx + dy * dy > 1) continue;
      const std::uint8_t p = get(c, x, y);
      if (p == kWall) put(c, x, y, kWallLit);
      if (p == kMortar) put(c, x, y, kMortarLit);
    }
}

// open: 0 closed .. 1 wide open (the door turned inwards by 80 degrees).
void doorway(Canvas& c, double open, bool figure) {
  fill_rect(c, kDoorX - 5, kDoorY - 5, kDoorW + 10, kDoorH + 5, kFrame);
  if (open <= 0) {
    fill_rect(c, kDoorX, kDoorY, kDoorW, kDoorH, kDoor);
    for (int i = 0; i < 2; ++i) {
      frame_rect(c, kDoorX + 6, kDoorY + 6 + 30 * i, kDoorW - 12, 24, 2, kDoorDark);
    }
    fill_circle(c, kDoorX + kDoorW - 7, kDoorY + 38, 2, kKnob);
    return;
  }
  fill_rect(c, kDoorX, kDoorY, kDoorW, kDoorH, kInside);
  // The far room: a floor going back.
  fill_polygon(c,
               {{kDoorX + 0.0, kGroundY},
                {kDoorX + 10.0, kDoorY + 50.0},
                {kDoorX + kDoorW - 10.0, kDoorY + 50.0},
                {kDoorX + kDoorW + 0.0, kGroundY}},
               kInsideFloor);
  if (figure) {
    // Someone in the doorway, against the light, waving.
    const double fx = kDoorX + kDoorW / 2.0 + 4;
    fill_circle(c, fx, kDoorY + 16, 7, kFigure);
    fill_polygon(c,
                 {{fx - 9, kDoorY + 25.0}, {fx + 9, kDoorY + 25.0}, {fx + 11, kDoorY + 50.0}, {fx - 11, kDoorY + 50.0}},
                 kFigure);
    fill_rect(c, static_cast<int>(fx) - 9, kDoorY + 50, 7, 18, kFigure);
    fill_rect(c, static_cast<int>(fx) + 2, kDoorY + 50, 7, 18, kFigure);
    thick_line(c, {fx - 8, kDoorY + 28.0}, {fx - 14, kDoorY + 50.0}, 4, kFigure);
    thick_line(c, {fx + 8, kDoorY + 28.0}, {fx + 18, kDoorY + 10.0}, 4, kFigure);
    fill_circle(c, fx + 19, kDoorY + 8, 3, kFigure);
  }
  // The door leaf, hinged on the left, turned into the room: narrower and taller at
  // its free edge as it comes towards the eye.
  const double angle = open * 80.0 * std::numbers::pi / 180.0;
  const double edge = kDoorX + kDoorW * std::cos(angle);
  const double lift = 6.0 * std::sin(angle);
  fill_polygon(
      c, {{kDoorX + 0.0, kDoorY + 0.0}, {edge, kDoorY - lift}, {edge, kGroundY + lift * 0.3}, {kDoorX + 0.0, kGroundY}},
      kDoorDark);
  // The light falls out onto the pavement, wider as the door opens.
  const double spread = 10 + 40 * open;
  fill_polygon(c,
               {{edge, kGroundY},
                {kDoorX + kDoorW + 0.0, kGroundY},
                {kDoorX + kDoorW + spread, kHeight},
                {edge - spread * 0.5, kHeight}},
               kSpill);
  fill_rect(c, kDoorX - 5, kDoorY - 5, kDoorW + 10, 5, kFrame);
}

Canvas scene(bool lamp_on, double open, bool figure, bool greeting) {
  Canvas c;
  set_palette(c.pal);
  band_rows(c, 0, kGroundY, kSky, kSkyCount);
  Rng rng{7};
  stars(c, rng, 40, 0, 60, kStar, 1);
  fill_circle(c, 270, 24, 11, kMoon);
  fill_circle(c, 275, 21, 10, u8(kSky + 1));  // a crescent: the sky bites into the moon

  // The roof and the house front.
  fill_polygon(c, {{kWallX - 14.0, kWallY + 2.0}, {160, 14}, {kWallX + kWallW + 14.0, kWallY + 2.0}}, kRoof);
  fill_rect(c, kWallX - 14, kWallY - 2, kWallW + 28, 4, kRoofEdge);
  brick_wall(c);
  if (lamp_on) light_wall(c);
  window(c, 74, 104, figure);
  window(c, 212, 104, false);
  fill_rect(c, 70, 70, 24, 18, kWindowFrame);  // attic vents
  fill_rect(c, 226, 70, 24, 18, kWindowFrame);

  fill_rect(c, 0, kGroundY, kWidth, kHeight - kGroundY, kPavement);
  if (lamp_on) fill_ellipse(c, kLampX, kGroundY + 14, 70, 12, kPavementLit);
  doorway(c, open, figure);
  fill_rect(c, kDoorX - 10, kGroundY, kDoorW + 20, 4, kStep);

  // The lamp over the door.
  fill_rect(c, kLampX - 1, kLampY - 12, 3, 8, kLampBody);
  if (lamp_on) fill_circle(c, kLampX, kLampY, 8, kHalo);
  fill_polygon(c,
               {{kLampX - 7.0, kLampY - 4.0},
                {kLampX + 7.0, kLampY - 4.0},
                {kLampX + 4.0, kLampY + 1.0},
                {kLampX - 4.0, kLampY + 1.0}},
               kLampBody);
  fill_circle(c, kLampX, kLampY + 3, 3, lamp_on ? kBulbOn : kBulbOff);

  if (greeting) {
    fill_ellipse(c, 236, 52, 60, 16, kBubble);
    fill_polygon(c, {{200, 60}, {214, 62}, {178, 100}}, kBubble);
    draw_text_centred(c, 236, 42, "COME IN,", 1, kBubbleText);
    draw_text_centred(c, 236, 53, "THE SHOW IS ON!", 1, kBubbleText);
  }
  return c;
}

}  // namespace

void draw_door(std::vector<Picture>& out) {
  struct Frame {
    const char* name;
    bool lamp_on;
    double open;
    bool figure, greeting;
  };
  constexpr Frame kFrames[] = {
      {"pordask0.pcx", true, 0.0, false, false},  {"pordask1.pcx", false, 0.0, false, false},
      {"pordask2.pcx", true, 0.12, false, false}, {"pordask3.pcx", true, 0.35, false, false},
      {"pordask4.pcx", true, 0.65, false, false}, {"pordask5.pcx", true, 1.0, true, false},
      {"pordask6.pcx", true, 1.0, true, true},
  };
  for (const Frame& f : kFrames) out.push_back({f.name, scene(f.lamp_on, f.open, f.figure, f.greeting)});
}

}  // namespace art
