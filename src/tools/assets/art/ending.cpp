// The close of the show: the greetings, then eight end cards shown one by one with fades
// to black between them. The cards share a layout; each has its own colour.

#include "tools/assets/art/font.h"
#include "tools/assets/art/pictures.h"

namespace art {
namespace {

Picture greetings() {
  Picture p{"greetz.pcx", {}};
  Canvas& c = p.canvas;
  constexpr int kBack = 1, kBackCount = 16;
  constexpr std::uint8_t kHeading = 20, kShadow = 21, kNameA = 22, kNameB = 23, kHeart = 24, kRule = 25;
  set_ramp(c.pal, kBack, kBackCount, {4, 20, 30}, {10, 60, 70});
  // clang-format off
  set_colours(c.pal, {{kHeading, {255, 250, 200}}, {kShadow, {0, 10, 16}}, {kNameA, {130, 240, 220}},
                      {kNameB, {255, 200, 120}}, {kHeart, {250, 80, 110}}, {kRule, {40, 110, 120}}});
  // clang-format on

  band_rows(c, 0, kHeight, kBack, kBackCount);
  draw_text_shadowed(c, 160, 8, "GREETINGS", 3, kHeading, kShadow, 2);
  draw_text_centred(c, 60, 12, "*", 2, kHeart);
  draw_text_centred(c, 260, 12, "*", 2, kHeart);
  fill_rect(c, 40, 34, 240, 1, kRule);

  constexpr const char* kGroups[] = {"THE RASTER MONKS", "PIXEL BAKERY",      "NULL POINTER CLUB",
                                     "COPPER KETTLE",    "SINE WAVE SURFERS", "BIT PIRATES",
                                     "MODE 13 SOCIETY",  "TRACKER TOADS",     "AND YOU!"};
  // Nine names 17 rows apart put the last at 178, and its 14-row letters end at row 191. A tenth
  // would start at 195 and run off the 200-row picture.
  int y = 42;
  int i = 0;
  for (const char* g : kGroups) {
    draw_text_shadowed(c, 160, y, g, 2, i % 2 ? kNameB : kNameA, kShadow, 1);
    y += 17;
    ++i;
  }
  return p;
}

// The words and colours that set one end card apart; the layout itself is fixed in end_card.
struct Card {
  const char* name;
  const char* heading;
  int heading_scale;
  const char* line;
  Rgb8 dark, light;  // the band's colours, top to bottom
};

// Builds the palette from the card's two colours, then paints band, edges, dots and text in that
// order. Pixels outside them keep index 0, which is never given a colour here and so stays black.
Picture end_card(const Card& card) {
  Picture p{card.name, {}};
  Canvas& c = p.canvas;
  constexpr int kBand = 1, kBandCount = 16;
  constexpr std::uint8_t kEdge = 20, kHeading = 21, kShadow = 22, kLine = 23, kDot = 24;
  constexpr int kBandTop = 46, kBandBottom = 154;
  set_ramp(c.pal, kBand, kBandCount, card.dark, card.light);
  // Halfway from the light colour to white, so the edge outshines the band: a red of 40 gives (40
  // + 255) / 2 = 147.
  c.pal[kEdge] = {static_cast<std::uint8_t>((card.light.r + 255) / 2),
                  static_cast<std::uint8_t>((card.light.g + 255) / 2),
                  static_cast<std::uint8_t>((card.light.b + 255) / 2)};
  c.pal[kHeading] = {255, 255, 255};
  // A third of the dark colour, so the shadow stays darker than the band but keeps its tint.
  c.pal[kShadow] = {static_cast<std::uint8_t>(card.dark.r / 3), static_cast<std::uint8_t>(card.dark.g / 3),
                    static_cast<std::uint8_t>(card.dark.b / 3)};
  c.pal[kLine] = {255, 240, 200};
  c.pal[kDot] = card.light;

  band_rows(c, kBandTop, kBandBottom, kBand, kBandCount);
  fill_rect(c, 0, kBandTop - 3, kWidth, 2, kEdge);
  fill_rect(c, 0, kBandBottom + 1, kWidth, 2, kEdge);
  // Ten dots above and ten below, the lower row shifted 12 to the right. The last lower dot covers
  // columns 316 to 319, just inside the picture.
  for (int x = 16; x < kWidth; x += 32) {
    fill_rect(c, x, kBandTop - 14, 4, 4, kDot);
    fill_rect(c, x + 12, kBandBottom + 10, 4, 4, kDot);
  }
  const int heading_h = kGlyphHeight * card.heading_scale;
  const bool has_line = card.line[0] != '\0';
  // Heading and line are centred in the band as one block. At scale 5 that is 35 + 10 + 14 = 59
  // rows, so top is 100 - 29 = 71 and the line starts at 116. An empty line drops the gap too,
  // centring the heading alone.
  const int block = heading_h + (has_line ? 10 + kGlyphHeight * 2 : 0);
  const int top = (kBandTop + kBandBottom) / 2 - block / 2;
  // The shadow's offset grows with the letters: 2 at scale 3, 3 at scale 5, 4 at scale 6.
  draw_text_shadowed(c, 160, top, card.heading, card.heading_scale, kHeading, kShadow, card.heading_scale / 2 + 1);
  if (has_line) draw_text_shadowed(c, 160, top + heading_h + 10, card.line, 2, kLine, kShadow, 1);
  return p;
}

}  // namespace

// Appends to out without clearing it: the greetings first, then the cards in table order.
void draw_ending(std::vector<Picture>& out) {
  out.push_back(greetings());
  constexpr Card kCards[] = {
      {"wy1_01.pcx", "CODE", 5, "BRUSKA", {10, 20, 70}, {40, 90, 200}},
      {"wy1_02.pcx", "MUSIC", 5, "HROT", {50, 8, 60}, {170, 40, 180}},
      {"wy1_03.pcx", "PIXELS", 5, "JEHLA", {6, 40, 20}, {40, 160, 80}},
      {"wy1_04.pcx", "IDEAS", 5, "OSTRI", {60, 30, 4}, {220, 130, 30}},
      {"wy1_05.pcx", "EVERY PIXEL", 3, "DRAWN BY CODE", {30, 30, 40}, {110, 110, 150}},
      {"wy1_06.pcx", "THANK YOU", 4, "FOR WATCHING", {60, 6, 20}, {210, 40, 80}},
      {"wy1_07.pcx", "VOSTREL", 6, "BY THE VOSTREL CREW", {4, 40, 50}, {30, 150, 170}},
      {"wy1_08.pcx", "THE END", 5, "* SEE YOU *", {20, 10, 40}, {90, 60, 160}},
  };
  for (const Card& card : kCards) out.push_back(end_card(card));
}

}  // namespace art
