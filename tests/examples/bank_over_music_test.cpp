// The example program that uses the player as a library: its WAV holds the music and the
// two sounds, each starting when the program plays it.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "player/module_builder.h"
#include "player/song_builder.h"
#include "tools/tool_test_util.h"

namespace {

constexpr double kCardRate = 617'400.0 / 20;
constexpr double kFrameMs = 10.0;

// Where a tone made for a rate in Hz ends up: the card steps by rate / 30, 1024 a sample.
double heard_hz(double tone_hz, int rate_hz) { return tone_hz * (rate_hz / 30) * kCardRate / 1024.0 / rate_hz; }

// A 4-channel song holding one long, looped low tone on channel 0.
std::vector<std::uint8_t> drone_module() {
  std::vector<std::uint8_t> wave(64);
  for (std::size_t i = 0; i < wave.size(); ++i)
    wave[i] = static_cast<std::uint8_t>(std::lround(70 * std::sin(2 * std::numbers::pi * static_cast<double>(i) / 32)));
  test::TestModule m = test::song(4, 1, {{"drone", 32, 0, 64, 0, 32, wave}});
  test::Patterns p(1, 4);
  p.put(0, 0, 0, test::Note{1, 428, 0, 0});
  m.patterns = p.bytes();
  return test::build_module(m);
}

std::vector<double> mono_of(const std::string& wav, int& rate) {
  SF_INFO info{};
  SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
  if (f == nullptr) return {};
  std::vector<double> frames(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_double(f, frames.data(), info.frames);
  sf_close(f);
  rate = info.samplerate;
  std::vector<double> mono;
  for (std::size_t i = 0; i < frames.size(); i += static_cast<std::size_t>(info.channels))
    mono.push_back(frames[i] + frames[i + 1]);
  return mono;
}

// The level of one frequency in each 10 ms frame: a Goertzel filter over a Hann window.
std::vector<double> level_of(const std::vector<double>& s, int rate, double hz) {
  const auto n = static_cast<std::size_t>(rate * kFrameMs / 1000);
  const double w = 2 * std::cos(2 * std::numbers::pi * hz / rate);
  std::vector<double> out;
  for (std::size_t at = 0; at + n <= s.size(); at += n) {
    double s1 = 0, s2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
      const double s0 = s[at + i] * hann + w * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    out.push_back(std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - w * s1 * s2)) / static_cast<double>(n));
  }
  return out;
}

double loudest(const std::vector<double>& level, double from_ms, double to_ms) {
  double m = 0;
  for (auto i = static_cast<std::size_t>(from_ms / kFrameMs); i < std::min(level.size(), std::size_t(to_ms / kFrameMs));
       ++i)
    m = std::max(m, level[i]);
  return m;
}

// The first frame within 150 ms of around_ms that reaches half the loudest level there.
double onset_ms(const std::vector<double>& level, double around_ms) {
  const double peak = loudest(level, around_ms - 150, around_ms + 150);
  for (auto i = static_cast<std::size_t>((around_ms - 150) / kFrameMs); i < level.size(); ++i)
    if (level[i] >= peak / 2) return static_cast<double>(i) * kFrameMs;
  return -1;
}

TEST(BankOverMusicExample, WavHoldsTheMusicAndBothSoundsAtTheirTimes) {
  tooltest::ScratchDir dir;
  tooltest::write_bytes(dir / "drone.mod", drone_module());
  const std::string cmd = std::string("'") + BANK_OVER_MUSIC_EXE + "' '" + (dir / "drone.mod") + "' '" +
                          (dir / "out.wav") + "' >'" + (dir / "out.txt") + "' 2>&1";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << tooltest::read_text(dir / "out.txt");
  // The sounds sit below the module in the card's memory.
  const std::string said = tooltest::read_text(dir / "out.txt");
  EXPECT_EQ(said.rfind("sounds at card addresses 0 and 4004, the module from 7208 to ", 0), 0u) << said;

  int rate = 0;
  const auto s = mono_of(dir / "out.wav", rate);
  ASSERT_EQ(rate, 30870);
  ASSERT_NEAR(static_cast<double>(s.size()) / rate, 2.5, 0.05);

  // The drone: 8287 Hz at 32 samples a cycle, from the first row to the end.
  const auto music = level_of(s, rate, 3'546'895.0 / 428 / 32);
  for (double ms = 100; ms < 2400; ms += 100) EXPECT_GT(loudest(music, ms, ms + 100), 0.02) << ms;

  struct Sound {
    const char* name;
    double hz;
    std::vector<double> at_ms;
    double absent_at_ms;
  };
  const Sound sounds[] = {{"ping", heard_hz(1000, 16000), {500, 1700}, 1100},
                          {"chime", heard_hz(2500, 16000), {1100}, 500}};
  for (const auto& sound : sounds) {
    const auto level = level_of(s, rate, sound.hz);
    for (const double at : sound.at_ms) {
      const double before = loudest(level, at - 150, at - 10);
      const double after = loudest(level, at, at + 100);
      EXPECT_GT(after, 0.03) << sound.name << " at " << at;
      EXPECT_GT(after, 20 * before) << sound.name << " at " << at;
      EXPECT_NEAR(onset_ms(level, at), at, 10) << sound.name << " at " << at;
    }
    EXPECT_LT(loudest(level, sound.absent_at_ms, sound.absent_at_ms + 100), 0.01) << sound.name;
  }
}

TEST(BankOverMusicExample, ModuleThatDoesNotLoadEndsWithItsError) {
  tooltest::ScratchDir dir;
  const std::string cmd = std::string("'") + BANK_OVER_MUSIC_EXE + "' '" + (dir / "none.mod") + "' '" +
                          (dir / "out.wav") + "' >'" + (dir / "out.txt") + "' 2>&1";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(tooltest::read_text(dir / "out.txt").find("did not load (error 1)"), std::string::npos);
}

}  // namespace
