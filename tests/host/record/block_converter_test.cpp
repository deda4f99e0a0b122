// The blocks a sound file is written in: the same sound, in the same order, as one
// resampler fed piece by piece gives, whatever the rates and the sizes of the pieces.

#include "host/record/block_converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "host/record/rate_converter.h"
#include "platform/audio_rates.h"

namespace platform {
namespace {

struct Stretch {
  std::uint32_t rate_hz;
  std::size_t frames;
  std::size_t piece;  // frames handed over at a time
};

// Different on the two channels, so that a swap or a mix-up shows.
std::vector<std::int16_t> sound(std::size_t frames, std::size_t from) {
  std::vector<std::int16_t> s(2 * frames);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(from + i);
    s[2 * i] = static_cast<std::int16_t>(std::lround(9000 * std::sin(t * 0.031)));
    s[2 * i + 1] = static_cast<std::int16_t>(std::lround(7000 * std::sin(t * 0.0071 + 1)));
  }
  return s;
}

TEST(BlockConverter, GivesWhatOneResamplerGivesInOrder) {
  const std::uint32_t out = kShowCardRateHz;
  const std::size_t block = BlockConverter::kBlockFrames;
  const std::vector<std::pair<const char*, std::vector<Stretch>>> cases = {
      {"the file's rate only", {{out, 3 * block + 17, 31}}},
      {"another rate only", {{48'000, 3 * block + 5, 37}}},
      {"power-on rate, then the file's", {{44'100, 20'000, 31}, {out, 2 * block, 31}}},
      {"the file's, another, the file's", {{out, block + 3, 500}, {32'000, block / 2, 29}, {out, 1000, 31}}},
      {"two other rates in a row", {{44'100, block + 9, 31}, {22'050, 7000, 64}, {48'000, block, 4096}}},
      {"short stretches", {{44'100, 40, 40}, {out, 31, 31}, {48'000, 62, 31}, {out, 10, 10}}},
      {"one large piece", {{48'000, 5 * block, 5 * block}}},
  };
  for (const auto& [name, stretches] : cases) {
    SCOPED_TRACE(name);
    std::vector<std::int16_t> want;
    RateConverter single(out);
    std::vector<std::int16_t> got;
    std::size_t blocks = 0;
    BlockConverter blocked(out, [&](std::span<std::int16_t> b) {
      got.insert(got.end(), b.begin(), b.end());
      ++blocks;
    });
    std::size_t from = 0;
    for (const Stretch& s : stretches) {
      const std::vector<std::int16_t> all = sound(s.frames, from);
      from += s.frames;
      for (std::size_t at = 0; at < s.frames; at += s.piece) {
        const std::size_t n = std::min(s.piece, s.frames - at);
        const std::span<const std::int16_t> piece(all.data() + 2 * at, 2 * n);
        std::string why;
        ASSERT_TRUE(single.convert(piece, s.rate_hz, want, &why)) << why;
        ASSERT_TRUE(blocked.take(piece, s.rate_hz, &why)) << why;
      }
    }
    single.flush(want);
    std::string why;
    ASSERT_TRUE(blocked.flush(&why)) << why;
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
    // Written in blocks, not piece by piece.
    EXPECT_LE(blocks, 2 * (want.size() / 2 / block + stretches.size()) + 1);
  }
}

TEST(BlockConverter, ARateOfZeroIsRefused) {
  BlockConverter blocked(kShowCardRateHz, [](std::span<std::int16_t>) {});
  const std::vector<std::int16_t> s(62, 1);
  std::string why;
  EXPECT_FALSE(blocked.take(s, 0, &why));
  EXPECT_NE(why.find("0 Hz"), std::string::npos) << why;
}

}  // namespace
}  // namespace platform
