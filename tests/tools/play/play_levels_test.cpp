// The level of a render: the card's own unless --gain changes it, and clipping said, with
// the gain that would not clip.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "player/module_builder.h"
#include "player/song_builder.h"
#include "support/tone_level.h"
#include "tools/tool_test_util.h"

namespace {

using tooltest::run_vostrel;
using tooltest::ScratchDir;

// Renders a made song with the built program at several gains and checks its clipping message
// against the samples of the WAV it wrote. Four channels start the same sine on the same row, so
// their waves add in phase and 20 dB more drives the sum past 16 bits. The count in the message
// must equal the samples standing at either limit, and the gain it suggests is then fed back,
// first as printed and then a tenth higher.
std::string loud_song(const ScratchDir& dir) {
  std::vector<std::uint8_t> wave(2048);
  for (std::size_t i = 0; i < wave.size(); ++i)
    wave[i] = static_cast<std::uint8_t>(std::lround(120 * std::sin(2 * M_PI * static_cast<double>(i) / 64.0)));
  test::TestModule m = test::song(4, 1, {{"sine", 1024, 0, 64, 0, 1024, wave}});
  test::Patterns p(1, 4);
  for (int c = 0; c < 4; ++c) p.put(0, 0, c, test::Note{1, 428, 0xF, 1});
  m.patterns = p.bytes();
  return dir.write("loud.mod", test::build_module(m));
}

// Counts single samples of both channels, not stereo pairs, which is the unit the program's own
// count must match.
int held_samples(const std::string& wav) {
  int rate = 0;
  const std::vector<std::int16_t> s = tone::stereo_of(wav, rate);
  return static_cast<int>(std::count_if(s.begin(), s.end(), [](std::int16_t x) { return x == 32767 || x == -32768; }));
}

TEST(PlayLevels, ClippingIsSaidWithTheGainThatWouldNotClip) {
  const ScratchDir dir;
  loud_song(dir);
  // The card's own level clips nothing and says nothing.
  const auto plain = run_vostrel({"play", "loud.mod", "--render", "plain.wav"}, dir);
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_EQ(plain.err.find("clipped"), std::string::npos) << plain.err;
  EXPECT_EQ(held_samples(dir / "plain.wav"), 0);

  const auto loud = run_vostrel({"play", "loud.mod", "--render", "loud.wav", "--gain", "20"}, dir);
  ASSERT_EQ(loud.exit_code, 0) << loud.err;
  static const std::regex said("loud\\.mod: (\\d+) samples clipped at --gain 20; --gain (\\d+\\.\\d) would not clip");
  // The matches point into loud.err, so that string has to outlive every use of m.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(loud.err, m, said)) << loud.err;
  EXPECT_EQ(std::stoi(m[1]), held_samples(dir / "loud.wav"));
  // That gain clips nothing; a tenth of a decibel more does.
  const double safe = std::stod(m[2]);
  char more[16];
  // Rounding to one decimal gives the same form as the printed gain, whatever the binary sum of
  // safe and 0.1 is.
  std::snprintf(more, sizeof more, "%.1f", safe + 0.1);
  const auto at_safe = run_vostrel({"play", "loud.mod", "--render", "safe.wav", "--gain", m[2]}, dir);
  EXPECT_EQ(at_safe.err.find("clipped"), std::string::npos) << at_safe.err;
  const auto past = run_vostrel({"play", "loud.mod", "--render", "past.wav", "--gain", more}, dir);
  EXPECT_NE(past.err.find("clipped"), std::string::npos) << past.err;
}

}  // namespace
