/*
 * Checks the PCX encoder from two sides. Generated pictures are encoded and passed through the
 * show's own decoder, which must give back the same pixels; other tests read header, palette and
 * file size directly from the encoded bytes. The palette is shared by both kinds of test, but the
 * round trip compares colour numbers only.
 */
#include "tools/assets/pcx_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "display/display.h"

namespace {

// The three channels follow different rules, so swapped channels or shifted entries show up. Blue
// wraps at 256: entry 37 gets 259 - 256 = 3.
tools::Palette8 test_palette() {
  tools::Palette8 pal{};
  for (int i = 0; i < 256; ++i)
    pal[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                                        static_cast<std::uint8_t>(i * 7)};
  return pal;
}

struct RoundTripCase {
  const char* what;
  int width, height;
  // A plain function pointer, so the lambdas in the case list can't capture anything.
  std::uint8_t (*pixel)(int x, int y);
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RoundTripCase.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.what; }

// The show's decoder must read back exactly what the writer put in, whatever the runs.
class PcxRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(PcxRoundTrip, ShowDecoderReadsBackThePixels) {
  const auto& tc = GetParam();
  std::vector<std::uint8_t> pixels;
  for (int y = 0; y < tc.height; ++y)
    for (int x = 0; x < tc.width; ++x) pixels.push_back(tc.pixel(x, y));
  const auto pcx = tools::encode_pcx(tc.width, tc.height, pixels, test_palette());

  std::array<std::uint8_t, 64000> frame{};
  display::decode_pcx(pcx, 0, 0, frame);
  // The frame is 320 wide whatever the picture's width, so the two indexes use different strides.
  // At width 7, pixel (2, 1) is frame[322] but pixels[9].
  for (int y = 0; y < tc.height; ++y)
    for (int x = 0; x < tc.width; ++x)
      ASSERT_EQ(frame[static_cast<std::size_t>(y * 320 + x)], pixels[static_cast<std::size_t>(y * tc.width + x)])
          << tc.what << " at " << x << "," << y;
  // The padding byte of an odd row is drawn by the show; the writer makes it colour 0.
  if (tc.width % 2 == 1 && tc.width < 320) {
    // The first column right of the picture in row 0; the width test above keeps the index inside
    // that row.
    EXPECT_EQ(frame[static_cast<std::size_t>(tc.width)], 0);
  }
}

// Values from 0xC0 up look like run counts, so even a lone one must be written as a run of 1.
// Width 127 gives a run of 63, the longest one count can hold, then one of 64 that must be split.
// Cases are named by index because test names can't hold the spaces and commas of `what`.
INSTANTIATE_TEST_SUITE_P(
    Shapes, PcxRoundTrip,
    testing::Values(RoundTripCase{"odd width, mixed", 7, 5,
                                  [](int x, int y) { return static_cast<std::uint8_t>(x * 37 + y * 11); }},
                    RoundTripCase{"odd width 319, long runs", 319, 3,
                                  [](int x, int) { return static_cast<std::uint8_t>(x < 200 ? 9 : 250); }},
                    RoundTripCase{"flat full screen", 320, 200, [](int, int) { return std::uint8_t{0xC5}; }},
                    RoundTripCase{"run of exactly 63 then 64", 127, 2,
                                  [](int x, int) { return static_cast<std::uint8_t>(x < 63 ? 1 : 2); }},
                    RoundTripCase{"lone bytes with the run flag", 33, 4,
                                  [](int x, int y) { return static_cast<std::uint8_t>(0xC0 + (x + y) % 64); }},
                    RoundTripCase{"one pixel", 1, 1, [](int, int) { return std::uint8_t{0xFF}; }}),
    [](const testing::TestParamInfo<RoundTripCase>& p) { return "case" + std::to_string(p.index); });

TEST(PcxWriter, HeaderAndPaletteAreInThePlacesTheFormatFixes) {
  const std::vector<std::uint8_t> pixels(5 * 3, 4);
  const auto pal = test_palette();
  const auto pcx = tools::encode_pcx(5, 3, pixels, pal);
  ASSERT_GT(pcx.size(), 128u + 769u);
  EXPECT_EQ(pcx[0], 0x0A);
  EXPECT_EQ(pcx[1], 5);   // version
  EXPECT_EQ(pcx[2], 1);   // run-length encoded
  EXPECT_EQ(pcx[3], 8);   // bits per pixel
  EXPECT_EQ(pcx[8], 4);   // Xmax
  EXPECT_EQ(pcx[10], 2);  // Ymax
  EXPECT_EQ(pcx[65], 1);  // planes
  EXPECT_EQ(pcx[66], 6);  // bytes per line, raised to even
  EXPECT_EQ(pcx[pcx.size() - 769], 0x0C);
  // Entries are stored red, green, blue; checking the first and third bytes catches a reversed
  // order.
  for (std::size_t i = 0; i < 256; ++i) {
    EXPECT_EQ(pcx[pcx.size() - 768 + 3 * i], pal[i].r);
    EXPECT_EQ(pcx[pcx.size() - 768 + 3 * i + 2], pal[i].b);
  }
}

TEST(PcxWriter, FlatPictureCompressesToRunsOf63) {
  const std::vector<std::uint8_t> pixels(320 * 200, 3);
  const auto pcx = tools::encode_pcx(320, 200, pixels, test_palette());
  // 320 = 5 * 63 + 5: six runs of two bytes a row.
  EXPECT_EQ(pcx.size(), 128u + 200u * 6u * 2u + 769u);
}

}  // namespace
