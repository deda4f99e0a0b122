// The composer's module writer: the file layout any player reads, and the modules it refuses.

#include "tools/assets/music/module_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using tools::music::Cell;
using tools::music::Module;
using tools::music::Pattern;
using tools::music::Sample;

// A module the writer accepts, from which each refusal case spoils one thing. It has 17 samples so
// that a cell can name a number above 15, and two patterns so that orders can name 0 or 1.
Module small_module() {
  Module m;
  // 32 characters, of which the 20-byte title field keeps "a title longer than ".
  m.title = "a title longer than twenty bytes";
  m.samples.resize(17);
  for (std::size_t k = 0; k < m.samples.size(); ++k)
    m.samples[k] = {"s" + std::to_string(k), std::vector<std::int8_t>(8, 1), 40, 0, 0};
  // The loop ends exactly at the sample's end, 20 + 80 = 100, so the smallest even step further, a
  // length of 82, is already out of range.
  m.samples[1] = {"looped", std::vector<std::int8_t>(100, -2), 64, 20, 80};
  m.patterns.resize(2);
  m.orders = {1, 0, 1};
  m.restart = 1;
  return m;
}

TEST(ModuleWriter, LaysOutTheHeadPatternsAndSamplesBigEndian) {
  Module m = small_module();
  m.patterns[1][5][3] = Cell{17, 0x35A, 0x0E, 0xD3};  // a sample number above 15 spans two nibbles
  const auto b = tools::music::write_module(m);
  // Head, two patterns of 1024 bytes, sixteen samples of 8 bytes and one of 100: 3,360 bytes.
  ASSERT_EQ(b.size(), 1084u + 2 * 1024 + 16 * 8 + 100);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 20), "a title longer than ");
  // Sample 2: 50 words, volume 64, loop from word 10 for 40 words; sample 1 loops one word at 0.
  const std::size_t s2 = 20 + 30;
  // Lengths and loop points are stored in words, high byte first, so the 100 bytes become 50.
  EXPECT_EQ(b[s2 + 22] << 8 | b[s2 + 23], 50);
  EXPECT_EQ(b[s2 + 25], 64);
  EXPECT_EQ(b[s2 + 26] << 8 | b[s2 + 27], 10);
  EXPECT_EQ(b[s2 + 28] << 8 | b[s2 + 29], 40);
  EXPECT_EQ(b[20 + 28] << 8 | b[20 + 29], 1);
  EXPECT_EQ(b[20 + 30 * 30 + 23], 0) << "an unused header has no length";
  EXPECT_EQ(b[950], 3);
  EXPECT_EQ(b[951], 1);
  EXPECT_EQ(b[952], 1);
  EXPECT_EQ(b[953], 0);
  EXPECT_EQ(std::string(b.begin() + 1080, b.begin() + 1084), "M.K.");
  // Pattern 1, row 5, channel 3, at 16 bytes a row and 4 a cell: offset 2,200.
  const std::size_t cell = 1084 + 1024 + 5 * 16 + 3 * 4;
  EXPECT_EQ(b[cell], 0x13);  // sample's high nibble 1, period's top 3
  EXPECT_EQ(b[cell + 1], 0x5A);
  EXPECT_EQ(b[cell + 2], 0x1E);  // sample's low nibble 1, effect E
  EXPECT_EQ(b[cell + 3], 0xD3);
  EXPECT_EQ(static_cast<std::int8_t>(b[1084 + 2048 + 8]), -2) << "sample 2's data follow sample 1's";
}

TEST(ModuleWriter, RefusesModulesOutOfFormat) {
  struct Case {
    const char* what;
    std::function<void(Module&)> spoil;
  };
  // Most cases sit just past a limit. The 65,536-byte sample is even, so it can't be refused for
  // odd length, and restart 3 is one past the last of the three orders.
  const Case cases[] = {
      {"odd sample length", [](Module& m) { m.samples[0].data.resize(7); }},
      {"sample over 65,534 bytes", [](Module& m) { m.samples[0].data.resize(65'536); }},
      {"loop past the end", [](Module& m) { m.samples[1].loop_length = 82; }},
      {"loop of one word", [](Module& m) { m.samples[1].loop_length = 2; }},
      {"odd loop start", [](Module& m) { m.samples[1].loop_start = 21; }},
      {"volume over 64", [](Module& m) { m.samples[0].volume = 65; }},
      {"32 samples", [](Module& m) { m.samples.resize(32, m.samples[0]); }},
      {"no orders", [](Module& m) { m.orders.clear(); }},
      {"129 orders", [](Module& m) { m.orders.assign(129, 0); }},
      {"order names a missing pattern", [](Module& m) { m.orders[2] = 2; }},
      {"restart past the song", [](Module& m) { m.restart = 3; }},
      {"65 patterns", [](Module& m) { m.patterns.resize(65); }},
      {"cell names a missing sample", [](Module& m) { m.patterns[0][0][0].sample = 18; }},
      {"period over 12 bits", [](Module& m) { m.patterns[0][0][0].period = 0x1000; }},
  };
  // The unspoiled module must pass first; otherwise the throws below could come from the base and
  // prove nothing about the cases.
  EXPECT_NO_THROW(tools::music::write_module(small_module()));
  for (const Case& c : cases) {
    // A fresh module for each case keeps one case's damage out of the next.
    Module m = small_module();
    c.spoil(m);
    EXPECT_THROW(tools::music::write_module(m), std::invalid_argument) << c.what;
  }
}

}  // namespace
