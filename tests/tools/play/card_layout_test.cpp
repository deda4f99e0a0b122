// Samples the loader lays past the end of the card's memory wrap round over the first:
// which ones overlap, in play --info and in the show's note on stderr.

#include "tools/play/card_layout.h"

#include <gtest/gtest.h>

#include "tools/tool_test_util.h"

namespace tools {
namespace {

TEST(CardLayout, OverlapsInACardOfAHundredBytes) {
  struct Case {
    const char* what;
    std::vector<player::CardSpan> samples;
    std::vector<std::pair<int, int>> overlaps;  // later, earlier
  } cases[] = {
      {"side by side", {{1, 0, 40}, {2, 40, 60}}, {}},
      {"the last runs one byte past the end", {{1, 0, 40}, {2, 40, 61}}, {{2, 1}}},
      {"wrapped whole over the second", {{1, 0, 40}, {2, 40, 60}, {3, 100, 50}}, {{3, 1}, {3, 2}}},
      {"one larger than the card", {{1, 0, 10}, {2, 10, 150}}, {{2, 1}}},
      {"from an address past the end", {{1, 0, 20}, {2, 130, 5}}, {}},
      {"from an address past the end, onto the first", {{1, 0, 20}, {2, 110, 5}}, {{2, 1}}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<int, int>> got;
    for (const auto& o : player::sample_overlaps(c.samples, 100)) got.emplace_back(o.sample, o.over);
    EXPECT_EQ(got, c.overlaps) << c.what;
  }
  EXPECT_EQ(describe_overlaps({{17, 1}, {18, 1}, {18, 2}}), "sample 17 lies over 1; sample 18 lies over 1, 2");
}

// 31 samples of 65,534 bytes take 65,535 each on the card: the 17th runs past 1 MB.
std::vector<std::uint8_t> big_module() {
  std::vector<std::uint8_t> m(1084 + 1024, 0);
  for (int k = 0; k < 31; ++k) {
    const std::size_t at = 20 + 30 * static_cast<std::size_t>(k);
    m[at + 22] = 0x7F;
    m[at + 23] = 0xFF;
    m[at + 25] = 64;
  }
  m[950] = 1;
  m[1080] = 'M', m[1081] = '.', m[1082] = 'K', m[1083] = '.';
  return m;
}

TEST(CardLayout, PlayInfoAndTheShowNameTheSamplesThatOverlap) {
  tooltest::ScratchDir dir;
  tooltest::write_bytes(dir / "big.mod", big_module());
  const auto info = tooltest::run_vostrel({"play", "--info", "big.mod"}, dir);
  ASSERT_EQ(info.exit_code, 0) << info.err;
  EXPECT_NE(info.out.find("card memory     2031585 bytes needed, 1048576 on the card: sample 17 lies over 1; "
                          "sample 18 lies over 1, 2; sample 19 lies over 2, 3"),
            std::string::npos)
      << info.out;

  // The show says so once, and plays on.
  tooltest::write_bytes(dir / "vostrel1.dat", big_module());
  const auto show = tooltest::run_vostrel({"--headless"}, dir);
  EXPECT_NE(show.err.find("vostrel: vostrel1.dat needs 2031585 bytes of card memory, the card holds 1048576: "
                          "sample 17 lies over 1;"),
            std::string::npos)
      << show.err;

  auto small = big_module();
  for (int k = 1; k < 31; ++k) small[20 + 30 * static_cast<std::size_t>(k) + 22] = 0;
  tooltest::write_bytes(dir / "vostrel1.dat", small);
  EXPECT_EQ(tooltest::run_vostrel({"play", "--info", "vostrel1.dat"}, dir).out.find("card memory"), std::string::npos);
  EXPECT_EQ(tooltest::run_vostrel({"--headless"}, dir).err.find("card memory"), std::string::npos);
}

}  // namespace
}  // namespace tools
