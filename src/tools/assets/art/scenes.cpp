// The middle of the show: the elf in the night forest (its lights fade in), the journey
// to the planet's core, and the dancing robot (two poses that alternate).

#include <cmath>
#include <numbers>

#include "tools/assets/art/font.h"
#include "tools/assets/art/pictures.h"

namespace art {
namespace {

// Sizes come from height alone: three overlapping triangles whose half-widths grow from 0.55 to
// 0.99 of w. At base 200 and height 100 the tiers run from row 100 to 145, 122 to 167 and 144 to
// 189, and the trunk starts at row 190.
void pine(Canvas& c, double x, double base, double height, std::uint8_t colour) {
  const double w = height * 0.42;
  for (int tier = 0; tier < 3; ++tier) {
    const double top = base - height + tier * height * 0.22, bottom = top + height * 0.45;
    const double half = w * (0.55 + 0.22 * tier);
    fill_polygon(c, {{x, top}, {x + half, bottom}, {x - half, bottom}}, colour);
  }
  fill_rect(c, static_cast<int>(x) - 2, static_cast<int>(base - height * 0.1), 4, static_cast<int>(height * 0.1) + 1,
            colour);
}

// The colours of elf1.pcx.
namespace elf_ink {
constexpr int kSky = 1, kSkyCount = 12;
constexpr std::uint8_t kHill = 13, kFar = 14, kMid = 15, kNear = 16, kGround = 17, kGrass = 18, kCap = 19,
                       kCapDark = 20, kSpots = 21, kStem = 22, kCoat = 23, kCoatDark = 24, kSkin = 25, kHat = 26,
                       kBoot = 27, kLanternFrame = 28, kStick = 29;
constexpr int kGroundY = 168;
}  // namespace elf_ink

// The night sky with its moon, the hills, the forest and the ground.
void elf_night(Canvas& c, Rng& rng) {
  using namespace elf_ink;
  // Painted from far to near, as later shapes cover earlier ones: sky, stars, moon, hills, two
  // rows of pines, ground, grass, and the two big pines in front.
  band_rows(c, 0, kGroundY, kSky, kSkyCount);
  stars(c, rng, 50, 0, 90, kFadeColour, 1);
  fill_circle(c, 262, 38, 16, kFadeColour);

  // The polygon starts and ends at ground level, so the fill is closed below the sine ridge, which
  // stays between rows 102 and 138.
  std::vector<Point> hills{{0, kGroundY}};
  for (int x = 0; x <= kWidth; x += 10) hills.push_back({static_cast<double>(x), 120 - 18 * std::sin(x * 0.02 + 0.5)});
  hills.push_back({kWidth, kGroundY});
  fill_polygon(c, hills, kHill);
  for (int i = 0; i < 12; ++i) pine(c, 10 + 29 * i, 150, 52 + 9 * (i % 3), kFar);
  // Odd trees are moved 10 to the right and are 12 taller, which makes the gaps alternate between
  // 58 and 38: x runs 20, 78, 116, 174 and so on.
  for (int i = 0; i < 7; ++i) pine(c, 20 + 48 * i + (i % 2) * 10, 165, 80 + 12 * (i % 2), kMid);
  fill_rect(c, 0, kGroundY, kWidth, kHeight - kGroundY, kGround);
  for (int i = 0; i < 30; ++i) {
    const double x = rng.next(kWidth), y = kGroundY + 4 + rng.next(28);
    fill_polygon(c, {{x - 3, y}, {x, y - 5}, {x + 3, y}}, kGrass);
  }
  pine(c, 18, 200, 150, kNear);
  pine(c, 300, 200, 140, kNear);
}

// Stem, underside, dome and spots are painted in that order. The dome covers the top half of the
// dark ellipse, whose lower half stays visible as the cap's shaded rim.
void elf_toadstool(Canvas& c) {
  using namespace elf_ink;
  constexpr double mx = 128, my = 150;
  fill_polygon(c, {{mx - 9, my}, {mx + 9, my}, {mx + 12, 182}, {mx - 12, 182}}, kStem);
  fill_ellipse(c, mx, my, 38, 5, kCapDark);
  std::vector<Point> dome;
  // Angles from 0 to pi trace the upper half of an ellipse in 25 points: (88, 150) at i 0, (128,
  // 130) at i 12 and (168, 150) at i 24. The fill closes the flat bottom.
  for (int i = 0; i <= 24; ++i) {
    const double a = std::numbers::pi * i / 24;
    dome.push_back({mx - 40 * std::cos(a), my - 20 * std::sin(a)});
  }
  fill_polygon(c, dome, kCap);
  for (const auto& s : {Point{mx - 22, my - 8}, Point{mx - 4, my - 14}, Point{mx + 16, my - 9}, Point{mx + 30, my - 3},
                        Point{mx - 33, my - 2}})
    fill_ellipse(c, s.x, s.y, 4, 2.5, kSpots);
}

// The elf, sitting on the cap, his lantern held out on a stick.
void elf_figure(Canvas& c) {
  using namespace elf_ink;
  // The figure hangs on this one anchor, so moving ex and ey moves the elf and his lantern
  // together, but not the cap under him, which has its own centre.
  constexpr double ex = 132, ey = 128;
  fill_rect(c, static_cast<int>(ex) - 14, static_cast<int>(ey) + 4, 10, 6, kCoatDark);  // thighs
  thick_line(c, {ex - 6, ey + 9}, {ex - 4, ey + 26}, 5, kCoatDark);                     // shin hanging down
  fill_ellipse(c, ex - 2, ey + 27, 5, 3, kBoot);
  fill_polygon(c, {{ex - 8, ey - 18}, {ex + 8, ey - 18}, {ex + 11, ey + 8}, {ex - 11, ey + 8}}, kCoat);
  fill_rect(c, static_cast<int>(ex) - 11, static_cast<int>(ey) + 2, 22, 3, kBoot);  // belt
  fill_circle(c, ex, ey - 25, 8, kSkin);
  fill_polygon(c, {{ex - 7, ey - 27}, {ex - 17, ey - 33}, {ex - 7, ey - 23}}, kSkin);
  fill_polygon(c, {{ex + 7, ey - 27}, {ex + 17, ey - 33}, {ex + 7, ey - 23}}, kSkin);
  fill_polygon(c, {{ex - 10, ey - 28}, {ex + 10, ey - 28}, {ex + 14, ey - 60}}, kHat);
  fill_rect(c, static_cast<int>(ex) - 4, static_cast<int>(ey) - 26, 2, 2, kNear);  // eyes
  fill_rect(c, static_cast<int>(ex) + 2, static_cast<int>(ey) - 26, 2, 2, kNear);
  thick_line(c, {ex + 8, ey - 10}, {ex + 22, ey - 2}, 4, kCoat);  // arm
  thick_line(c, {ex + 20, ey - 2}, {ex + 58, ey - 26}, 2, kStick);
  thick_line(c, {ex + 58, ey - 26}, {ex + 58, ey - 18}, 1, kLanternFrame);
  // The frame is 13 by 16 with its corner at (184, 110). The 9 by 12 light, inset by 2, leaves a
  // 2-pixel rim, and the bar at x 190 splits the light in the middle.
  fill_rect(c, static_cast<int>(ex) + 52, static_cast<int>(ey) - 18, 13, 16, kLanternFrame);
  fill_rect(c, static_cast<int>(ex) + 54, static_cast<int>(ey) - 16, 9, 12, kFadeColour);
  fill_rect(c, static_cast<int>(ex) + 58, static_cast<int>(ey) - 16, 1, 12, kLanternFrame);
}

// elf1.pcx: an elf on a toadstool under the trees; moon, stars, lantern and fireflies
// are the fade colour, so the night lights up around him.
Picture elf() {
  using namespace elf_ink;
  Picture p{"elf1.pcx", {}};
  Canvas& c = p.canvas;
  set_ramp(c.pal, kSky, kSkyCount, {2, 4, 18}, {18, 44, 70});
  // clang-format off
  set_colours(c.pal, {{kHill, {14, 30, 46}}, {kFar, {12, 36, 44}}, {kMid, {8, 28, 30}}, {kNear, {4, 18, 18}},
                      {kGround, {10, 26, 16}}, {kGrass, {20, 46, 24}}, {kCap, {196, 30, 36}},
                      {kCapDark, {120, 16, 26}}, {kSpots, {236, 226, 210}}, {kStem, {210, 196, 160}},
                      {kCoat, {50, 150, 70}}, {kCoatDark, {30, 96, 46}}, {kSkin, {240, 190, 150}},
                      {kHat, {120, 40, 140}}, {kBoot, {70, 40, 24}}, {kLanternFrame, {50, 40, 30}},
                      {kStick, {110, 80, 50}}, {kFadeColour, {255, 255, 255}}});
  // clang-format on

  Rng rng{11};
  elf_night(c, rng);
  elf_toadstool(c);
  elf_figure(c);
  for (const auto& f : {Point{200, 110}, Point{228, 136}, Point{86, 96}, Point{60, 130}, Point{250, 152},
                        Point{176, 84}, Point{30, 112}})
    fill_rect(c, static_cast<int>(f.x), static_cast<int>(f.y), 2, 2, kFadeColour);
  return p;
}

// The colours of kerno1.pcx, and where the planet is.
namespace kerno_ink {
constexpr std::uint8_t kStar = 1, kOcean = 10, kLand = 11, kAir = 12, kCrust = 13, kMantleOut = 14, kMantleIn = 15,
                       kOuterCore = 16, kInnerCore = 17, kHeart = 18, kLabel = 19, kLeader = 20, kTitle = 21,
                       kTitleShadow = 22, kIce = 23;
constexpr double px = 126, py = 114, r = 80;
}  // namespace kerno_ink

// The planet in its air, seas and land, the cut quarter showing its layers.
void kerno_planet(Canvas& c) {
  using namespace kerno_ink;
  // The air is a full disc, 3 pixels larger than the planet. The loop then overwrites its inside
  // and leaves only a thin ring, so it has to be painted first.
  fill_circle(c, px, py, r + 3, kAir);
  for (int y = static_cast<int>(py - r); y < static_cast<int>(py + r); ++y)
    for (int x = static_cast<int>(px - r); x < static_cast<int>(px + r); ++x) {
      // Adding 0.5 measures from the pixel's centre, which keeps the disc symmetrical about (126,
      // 114). Pixels at distance 80 or more keep the air or sky already there.
      const double dx = x + 0.5 - px, dy = y + 0.5 - py, d = std::sqrt(dx * dx + dy * dy);
      if (d >= r) continue;
      std::uint8_t colour = kOcean;
      // Continents from a few overlapping waves: smooth blobs, long runs.
      const double u = dx / r, v = dy / r;
      // The sum can reach at most 2.6, and above 0.9 it counts as land. At u 0, v 0.5 the terms
      // are about 0.96, 0.99 and -0.39, a sum near 1.6, so land.
      const double land = std::sin(u * 5.1 + 1.3) + std::sin(v * 4.3 - 0.7) + 0.6 * std::sin((u + v) * 7.7);
      if (land > 0.9) colour = kLand;
      if (std::abs(v) > 0.9) colour = kIce;
      // The cut: the quarter towards the upper right shows the layers.
      if (dx >= 0 && dy <= 0) {
        // Thresholds are tested from the outside in, so the first one passed names the layer. At d
        // 60, f is 0.75: not above 0.9 but above 0.72, so kMantleOut.
        const double f = d / r;
        colour = f > 0.9    ? kCrust
                 : f > 0.72 ? kMantleOut
                 : f > 0.55 ? kMantleIn
                 : f > 0.32 ? kOuterCore
                 : f > 0.1  ? kInnerCore
                            : kHeart;
      }
      put(c, x, y, colour);
    }
}

// The layers' names on leader lines, and the title.
void kerno_labels(Canvas& c) {
  using namespace kerno_ink;
  // fraction is how far from the centre, in radii, the leader starts. It has to fall inside the
  // layer of that name in kerno_planet: 0.44, for example, lies between 0.32 and 0.55, the outer
  // core. Changing the thresholds there means changing these too.
  struct Label {
    double fraction;
    const char* text;
  };
  constexpr Label kLabels[] = {{0.95, "CRUST"}, {0.81, "MANTLE"}, {0.44, "OUTER CORE"}, {0.2, "INNER CORE"}};
  for (int i = 0; i < 4; ++i) {
    // Angles run 18, 36, 54 and 72 degrees, all within the cut quarter. The sine is subtracted
    // because rows count downwards: the crust's leader starts near (198.3, 90.5).
    const double f = kLabels[i].fraction, a = (18.0 + 18.0 * i) * std::numbers::pi / 180.0;
    const Point on{px + r * f * std::cos(a), py - r * f * std::sin(a)};
    const int ly = 40 + 26 * i;
    thick_line(c, on, {222, ly + 3.0}, 1, kLeader);
    fill_rect(c, 222, ly + 3, 6, 1, kLeader);
    draw_text(c, 232, ly, kLabels[i].text, 1, kLabel);
  }
  draw_text(c, 10, 8, "JOURNEY TO", 2, kTitleShadow);
  draw_text(c, 8, 6, "JOURNEY TO", 2, kTitle);
  draw_text(c, 10, 26, "THE CORE", 2, kTitleShadow);
  draw_text(c, 8, 24, "THE CORE", 2, kTitle);
  draw_text(c, 232, 180, "6371 KM DOWN", 1, kLabel);
}

// kerno1.pcx: the planet with a quarter cut away down to its core, labelled.
Picture kerno() {
  using namespace kerno_ink;
  Picture p{"kerno1.pcx", {}};
  Canvas& c = p.canvas;
  set_ramp(c.pal, kStar, 3, {90, 90, 120}, {230, 230, 255});
  // clang-format off
  set_colours(c.pal, {{kOcean, {30, 70, 160}}, {kLand, {60, 140, 70}}, {kAir, {120, 180, 255}},
                      {kCrust, {110, 80, 60}}, {kMantleOut, {200, 70, 30}}, {kMantleIn, {230, 110, 30}},
                      {kOuterCore, {250, 170, 40}}, {kInnerCore, {255, 230, 110}}, {kHeart, {255, 255, 220}},
                      {kLabel, {220, 220, 230}}, {kLeader, {110, 110, 130}}, {kTitle, {255, 190, 80}},
                      {kTitleShadow, {60, 20, 10}}, {kIce, {230, 240, 250}}});
  // clang-format on

  Rng rng{5};
  // Stars cover the full height, so they go before the planet, and the leader lines, which start
  // on the planet, go last.
  stars(c, rng, 90, 0, kHeight, kStar, 3);
  kerno_planet(c);
  kerno_labels(c);
  return p;
}

// The colours of qd1-1.pcx and qd1-2.pcx.
namespace disco_ink {
constexpr int kBack = 1, kBackCount = 8, kTile = 10;
constexpr std::uint8_t kTileLine = 14, kBeam = 15, kMetal = 20, kMetalDark = 21, kEye = 22, kBulb = 23, kBall = 24,
                       kBallDark = 25, kText = 26, kTextShadow = 27, kString = 28, kMouth = 29;
constexpr int kFloorY = 150;
}  // namespace disco_ink

// The back wall, the ball's beams and the tiled floor.
void disco_room(Canvas& c, int pose) {
  using namespace disco_ink;
  band_rows(c, 0, kFloorY, kBack, kBackCount);
  // Beams from the ball, turning with the music.
  for (int i = 0; i < 5; ++i) {
    // The beams are 0.5 radians apart and the poses differ by 0.24, about half a gap, so most of
    // the second pose's beams fall between the first's. The largest angle, 2.62, is below pi, so
    // they all point downwards.
    const double a = (pose ? 0.62 : 0.38) + i * 0.5;
    const double ex = 160 + 260 * std::cos(a), ey = 24 + 260 * std::sin(a);
    fill_polygon(c, {{160, 24}, {ex - 16, ey}, {ex + 16, ey}}, kBeam);
  }
  // The floor: rows of tiles getting taller towards the front; the colours move on by one
  // with every pose.
  int y = kFloorY;
  for (int row = 0; row < 4; ++row) {
    const int h = 8 + 4 * row;
    // Half the remainder of the width is put on the left, which leaves the first full tile at
    // shift; col -1 fills the strip before it, starting at a negative x.
    const int w = 32 + 8 * row, shift = (kWidth % w) / 2;
    for (int col = -1; col * w + shift < kWidth; ++col) {
      // The 8 keeps the sum positive, as % of a negative number could give a negative offset. Pose
      // 1 adds 2, so a tile alternates between two colours: row 0, col 0 is 10 in pose 0 and 12 in
      // pose 1.
      const int colour = kTile + ((row + col + 8 + pose * 2) % 4);
      fill_rect(c, col * w + shift, y, w, h, u8(colour));
      fill_rect(c, col * w + shift, y, 1, h, kTileLine);
    }
    fill_rect(c, 0, y, kWidth, 1, kTileLine);
    y += h;
  }
}

// Drawn after the room, because the beams start at the ball's centre. The upright lines move 2
// pixels in pose 1, which makes the ball seem to turn.
void disco_ball(Canvas& c, int pose) {
  using namespace disco_ink;
  fill_rect(c, 159, 0, 2, 12, kString);
  fill_circle(c, 160, 24, 12, kBall);
  for (int i = 0; i < 5; ++i) fill_rect(c, 148, 15 + 4 * i, 24, 1, kBallDark);
  for (int i = 0; i < 5; ++i) fill_rect(c, 151 + 5 * i + pose * 2, 12, 1, 24, kBallDark);
  // This ring in the wall's first colour lies just outside the ball and paints over line ends
  // there, so it follows the lines.
  fill_ring(c, 160, 24, 12, 14, u8(kBack));
}

// Limbs come first, then the torso over their inner ends, then the panel, lights and head. The
// arms and legs hang on cx, while the torso and head shift with tilt.
void disco_robot(Canvas& c, int pose) {
  using namespace disco_ink;
  // The robot. Pose 0: arms up, left foot kicked out; pose 1: arms out low, right foot up.
  constexpr double cx = 160, body_top = 92;
  const double tilt = pose ? 4 : -4;
  const Point neck{cx + tilt * 0.5, body_top}, hips{cx - tilt * 0.3, body_top + 40};
  if (pose == 0) {
    thick_line(c, {cx - 10, hips.y}, {cx - 34, hips.y + 18}, 7, kMetalDark);
    thick_line(c, {cx + 10, hips.y}, {cx + 12, hips.y + 28}, 7, kMetalDark);
    fill_rect(c, static_cast<int>(cx) - 42, static_cast<int>(hips.y) + 16, 14, 6, kMetal);
    fill_rect(c, static_cast<int>(cx) + 6, static_cast<int>(hips.y) + 28, 16, 6, kMetal);
    thick_line(c, {cx - 18, body_top + 6}, {cx - 40, body_top - 22}, 6, kMetalDark);
    thick_line(c, {cx + 18, body_top + 6}, {cx + 40, body_top - 22}, 6, kMetalDark);
    fill_circle(c, cx - 42, body_top - 25, 5, kMetal);
    fill_circle(c, cx + 42, body_top - 25, 5, kMetal);
  } else {
    thick_line(c, {cx - 10, hips.y}, {cx - 12, hips.y + 28}, 7, kMetalDark);
    thick_line(c, {cx + 10, hips.y}, {cx + 30, hips.y + 12}, 7, kMetalDark);
    fill_rect(c, static_cast<int>(cx) - 22, static_cast<int>(hips.y) + 28, 16, 6, kMetal);
    fill_rect(c, static_cast<int>(cx) + 28, static_cast<int>(hips.y) + 8, 8, 12, kMetal);
    thick_line(c, {cx - 18, body_top + 6}, {cx - 46, body_top + 20}, 6, kMetalDark);
    thick_line(c, {cx + 18, body_top + 6}, {cx + 46, body_top + 30}, 6, kMetalDark);
    fill_circle(c, cx - 48, body_top + 21, 5, kMetal);
    fill_circle(c, cx + 48, body_top + 31, 5, kMetal);
  }
  fill_polygon(c,
               {{neck.x - 20, body_top}, {neck.x + 20, body_top}, {hips.x + 16, hips.y + 4}, {hips.x - 16, hips.y + 4}},
               kMetal);
  fill_rect(c, static_cast<int>(cx) - 8, static_cast<int>(body_top) + 10, 16, 12, kMetalDark);
  fill_circle(c, cx - 3, body_top + 16, 2, pose ? kBulb : kEye);
  fill_circle(c, cx + 4, body_top + 16, 2, pose ? kEye : kBulb);
  // The neck already carries half the tilt, so the head is off centre by one and a half times it:
  // x 154 in pose 0, 166 in pose 1.
  const double hx = neck.x + tilt;
  fill_rect(c, static_cast<int>(hx) - 15, static_cast<int>(body_top) - 26, 30, 22, kMetal);
  fill_rect(c, static_cast<int>(hx) - 4, static_cast<int>(body_top) - 4, 8, 4, kMetalDark);
  fill_rect(c, static_cast<int>(hx) - 10, static_cast<int>(body_top) - 20, 7, 5, kEye);
  fill_rect(c, static_cast<int>(hx) + 3, static_cast<int>(body_top) - 20, 7, 5, kEye);
  fill_rect(c, static_cast<int>(hx) - 7, static_cast<int>(body_top) - 11, 14, pose ? 4 : 2, kMouth);
  fill_rect(c, static_cast<int>(hx), static_cast<int>(body_top) - 34, 1, 8, kMetalDark);
  fill_circle(c, hx + 0.5, body_top - 35, 3, pose ? kEye : kBulb);
}

// qd1-1 and qd1-2: a robot dancing under a mirror ball; the floor's tiles and the ball's
// beams change with each pose.
Canvas disco(int pose) {
  using namespace disco_ink;
  Canvas c;
  set_ramp(c.pal, kBack, kBackCount, {6, 2, 16}, {40, 8, 60});
  // clang-format off
  set_colours(c.pal, {{kTile, {220, 40, 150}}, {kTile + 1, {40, 200, 220}}, {kTile + 2, {240, 210, 50}},
                      {kTile + 3, {70, 60, 210}}, {kTileLine, {20, 6, 30}}, {kBeam, {90, 40, 110}},
                      {kMetal, {170, 180, 196}}, {kMetalDark, {90, 96, 116}}, {kEye, {255, 60, 60}},
                      {kBulb, {255, 230, 80}}, {kBall, {220, 225, 235}}, {kBallDark, {120, 124, 140}},
                      {kText, {255, 240, 120}}, {kTextShadow, {120, 20, 90}}, {kString, {80, 80, 90}},
                      {kMouth, {30, 30, 40}}});
  // clang-format on

  disco_room(c, pose);
  disco_ball(c, pose);
  disco_robot(c, pose);
  if (pose == 0)
    draw_text_shadowed(c, 62, 54, "BOOGIE", 2, kText, kTextShadow, 2);
  else
    draw_text_shadowed(c, 258, 54, "WOOGIE", 2, kText, kTextShadow, 2);
  return c;
}

}  // namespace

// Appends to out without clearing it, so pictures from earlier parts stay.
void draw_scenes(std::vector<Picture>& out) {
  out.push_back(elf());
  out.push_back(kerno());
  out.push_back({"qd1-1.pcx", disco(0)});
  out.push_back({"qd1-2.pcx", disco(1)});
}

}  // namespace art
