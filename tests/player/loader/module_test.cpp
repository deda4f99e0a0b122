// A module made out from a file's bytes. No machine exists in these tests: the parse
// needs none, and one that reached for the machine's files or ports would fail here.

#include "player/loader/module.h"

#include <gtest/gtest.h>

#include <vector>

#include "player/module_builder.h"

namespace player {
namespace {

using test::TestModule;
using test::TestSample;
using Bytes = std::vector<std::uint8_t>;

// Two patterns of 4 channels (2,048 bytes), samples of 20, 0 (two words: not loaded) and 40 bytes.
TestModule small_song() {
  TestModule m;
  m.orders[0] = 1;
  m.samples = {{"a", 10}, {"b", 2}, {"c", 20, 0x0F, 33, 4, 6}};
  return m;
}

TEST(ParseModule, HoldsTheFileAsTheLoaderLaysItOut) {
  const TestModule song = small_song();
  const Bytes file = test::build_module(song);
  const Module m = parse_module(file);
  EXPECT_TRUE(m.has_31_samples);
  EXPECT_EQ(m.channel_count, 4);
  EXPECT_EQ(m.pattern_count, 2);
  EXPECT_EQ(m.head_bytes, 1084u);
  EXPECT_EQ(m.pattern_bytes, 2048u);
  EXPECT_TRUE(std::equal(m.patterns.begin(), m.patterns.end(), file.begin() + 1084));
  ASSERT_EQ(m.samples.size(), 31u);
  EXPECT_EQ(m.samples[0].file_offset, 1084u + 2048);
  EXPECT_EQ(m.samples[1].file_offset, 1084u + 2048 + 20);
  EXPECT_EQ(m.samples[2].file_offset, 1084u + 2048 + 24) << "the two words not loaded are passed over";
  EXPECT_EQ(m.samples[2].data, test::sample_data(song, 2));
  EXPECT_FALSE(m.samples[1].settled.loaded);
  EXPECT_TRUE(m.samples[1].data.empty());
  EXPECT_EQ(m.samples[2].settled.loop_start, 8);
  EXPECT_EQ(m.samples[2].settled.loop_length, 12);
  // Each loaded sample followed by a copy of its last byte.
  EXPECT_EQ(m.samples[0].card_offset, 0u);
  EXPECT_EQ(m.samples[2].card_offset, 21u);
  EXPECT_EQ(m.card_bytes, 62u);
  EXPECT_EQ(m.sample_bytes, 64u);
  EXPECT_TRUE(m.head_whole() && m.patterns_whole() && m.samples_whole());
  EXPECT_TRUE(m.overlaps.empty());
}

TEST(ParseModule, AFileCutShortKeepsWhatItHolds) {
  const Bytes whole = test::build_module(small_song());
  struct Case {
    std::size_t size;
    std::size_t patterns, first, third;  // bytes held
  } cases[] = {
      {1084, 0, 0, 0},
      {1084 + 1500, 1500, 0, 0},
      {1084 + 2048 + 7, 2048, 7, 0},
      {1084 + 2048 + 30, 2048, 20, 6},
      {whole.size(), 2048, 20, 40},
  };
  for (const Case& c : cases) {
    const Module m = parse_module(std::span(whole).first(c.size));
    EXPECT_EQ(m.file_bytes, c.size);
    EXPECT_TRUE(m.head_whole()) << c.size;
    EXPECT_EQ(m.patterns_whole(), c.patterns == 2048) << c.size;
    EXPECT_EQ(m.patterns.size(), c.patterns) << c.size;
    EXPECT_EQ(m.samples[0].data.size(), c.first) << c.size;
    EXPECT_EQ(m.samples[2].data.size(), c.third) << c.size;
    EXPECT_EQ(m.samples_whole(), c.size == whole.size()) << c.size;
    // The card's layout comes from the headers alone.
    EXPECT_EQ(m.card_bytes, 62u) << c.size;
  }
}

TEST(ParseModule, AFileShorterThanAHeadReadsOverTheEarlierHead) {
  TestModule six = small_song();
  six.signature = "6CHN";
  six.channels = 6;
  six.song_length = 9;
  const Bytes earlier = test::build_module(six);
  HeadBuffer head{};
  std::copy_n(earlier.begin(), head.size(), head.begin());
  const Bytes file(700, 0x01);

  // The signature at 1080 is the earlier head's: the 31-sample form, its song data at 950.
  const Module over = parse_module(file, head);
  EXPECT_TRUE(over.has_31_samples);
  EXPECT_EQ(over.channel_count, 6);
  EXPECT_EQ(over.song_length, 9);
  EXPECT_EQ(over.head[699], 0x01);
  EXPECT_EQ(over.head[700], earlier[700]);

  // From a fresh buffer, the 15-sample form with its song data at 470.
  const Module fresh = parse_module(file);
  EXPECT_FALSE(fresh.has_31_samples);
  EXPECT_EQ(fresh.samples.size(), 15u);
  EXPECT_EQ(fresh.song_length, 1);
  EXPECT_EQ(fresh.head[700], 0);
}

TEST(ParseModule, SamplesPastTheTopOfCardMemoryLieOverTheFirst) {
  // 31 samples of 65,534 bytes take 65,535 each on the card: the 17th runs past 1 MB.
  Bytes file(1084 + 1024, 0);
  for (std::size_t k = 0; k < 31; ++k) file[20 + 30 * k + 22] = 0x7F, file[20 + 30 * k + 23] = 0xFF;
  std::copy_n("M.K.", 4, file.begin() + 1080);
  const Module m = parse_module(file);
  EXPECT_EQ(m.card_bytes, 31u * 65535);
  EXPECT_EQ(m.samples[16].card_offset, 16u * 65535);
  ASSERT_GE(m.overlaps.size(), 3u);
  EXPECT_EQ(m.overlaps[0].sample, 17);
  EXPECT_EQ(m.overlaps[0].over, 1);
  EXPECT_EQ(m.overlaps[1].sample, 18);
  EXPECT_EQ(m.overlaps[1].over, 1);
  EXPECT_EQ(m.overlaps[2].over, 2);
  EXPECT_TRUE(m.samples[16].data.empty()) << "the file holds no sample data";
}

}  // namespace
}  // namespace player
