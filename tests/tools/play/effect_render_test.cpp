// Effects heard: vostrel play --render of modules made here, measured tick by tick in the
// WAV. A looped sine of 16 samples a cycle makes each tick's pitch and level readable.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "player/effects/channel_extras.h"
#include "player/module_builder.h"
#include "player/state/tables.h"
#include "support/tone_level.h"
#include "tools/tool_test_util.h"

namespace {

using tone::kCardRate;
using tooltest::run_vostrel;
using tooltest::ScratchDir;

constexpr double kInterruptSeconds = 1193.0 / 1'193'182.0;
constexpr int kSineSamples = 16;
constexpr int kFirstTickInterrupt = 21;
constexpr int kInterruptsPerTick = 20;  // tempo 125
constexpr int kStartPassDelay = 5;

std::vector<std::uint8_t> sine(std::size_t bytes) {
  std::vector<std::uint8_t> s(bytes);
  for (std::size_t i = 0; i < bytes; ++i)
    s[i] = static_cast<std::uint8_t>(
        std::lround(100 * std::sin(2 * M_PI * static_cast<double>(i % kSineSamples) / kSineSamples)));
  return s;
}

// Sample 1 is the looped sine at volume 64; the cells go to channel 0 of pattern 0.
std::string write_song(const ScratchDir& dir, const std::vector<std::pair<int, test::Cell>>& cells) {
  test::TestModule m;
  m.samples = {{"sine", 1024, 0, 64, 0, 1024, sine(2048)}};
  m.patterns.clear();
  for (const auto& [row, cell] : cells) test::put_cell(m, 0, row, 0, cell);
  const std::string path = dir / "song.mod";
  tooltest::write_bytes(path, test::build_module(m));
  return path;
}

std::vector<double> render(const std::vector<std::pair<int, test::Cell>>& cells, int seconds,
                           const std::vector<std::string>& extra = {}) {
  ScratchDir dir;
  const std::string song = write_song(dir, cells);
  std::vector<std::string> args = {"play", song, "--render", dir / "out.wav", "--seconds", std::to_string(seconds)};
  args.insert(args.end(), extra.begin(), extra.end());
  const auto r = run_vostrel(args, dir);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  int rate = 0;
  const std::vector<std::int16_t> left = tone::left_of(dir / "out.wav", rate);
  return {left.begin(), left.end()};
}

// The frames of tick k: from its start pass to the next one, less the edges where the
// card ramps the volume.
struct Window {
  std::size_t first, last;
};
Window tick_window(int k) {
  auto frame = [](int tick) {
    const int interrupt = kFirstTickInterrupt + kInterruptsPerTick * tick + kStartPassDelay;
    return static_cast<std::size_t>(interrupt * kInterruptSeconds * kCardRate);
  };
  return {frame(k) + 60, frame(k + 1) - 10};
}

// Cycles per second from the rising zero crossings inside the window.
double frequency(const std::vector<double>& s, Window w) {
  return tone::crossing_hz(s, w.first + 1, w.last + 1, kCardRate);
}

double peak(const std::vector<double>& s, Window w) {
  double p = 0;
  for (std::size_t i = w.first; i <= w.last && i < s.size(); ++i) p = std::max(p, std::abs(s[i]));
  return p;
}

// What the card plays for a period: its frequency control moves (fc >> 1) / 512 samples a frame.
double expected_frequency(int period) {
  const auto fc = static_cast<unsigned>(std::floor(std::floor(3'579'364.0 / period) * 100 / 3030 + 0.5));
  return (fc >> 1) / 512.0 * kCardRate / kSineSamples;
}

// The card's gain for a volume 0..63 at full master volume. A ramp stops at its limit,
// which holds only the upper byte of the volume value.
double gain_of(int volume, bool ramped) {
  unsigned v = player::kVolumeTable[static_cast<std::size_t>(volume)] >> 4;
  if (ramped) v &= 0xFF0;
  return (256.0 + (v & 0xFF)) / 512.0 * std::pow(2.0, static_cast<double>(v >> 8) - 15);
}

TEST(EffectRender, VibratoSwingsAtItsSpeed) {
  // Speed 4, depth 15 on period 214: the phase moves 16 of 256 a tick, a whole swing in
  // 16 ticks of vibrato. The show's player moves the phase before it reads the sine, its
  // first half raises the pitch and a row's first tick keeps the pitch of the tick before;
  // the full set reads the tracker's sine first, then moves the phase, its first half
  // lowers the pitch and a row's first tick sounds the note itself.
  std::vector<std::pair<int, test::Cell>> cells = {{0, {1, 214, 0x4, 0x4F}}};
  for (int r = 1; r < 8; ++r) cells.push_back({r, {0, 0, 0x4, 0x00}});
  for (const bool all : {false, true}) {
    SCOPED_TRACE(all ? "--effects all" : "--effects show");
    const std::vector<double> left = render(cells, 1, {"--effects", all ? "all" : "show"});
    int pos = 0;
    int sounding = 214;
    std::vector<double> vibrato_ticks;  // the measured pitch of every tick that moved the phase
    for (int k = 0; k < 48; ++k) {
      if (k % 6 != 0 && !all) {
        pos = (pos + 16) & 0xFF;
        const int delta = player::kVibratoSine[static_cast<std::size_t>((pos >> 2) & 31)] * 15 >> 7;
        sounding = (pos & 0x80) != 0 ? 214 + delta : 214 - delta;
      } else if (k % 6 != 0) {
        const int delta = player::kTrackerSine[static_cast<std::size_t>((pos >> 2) & 31)] * 15 >> 7;
        sounding = (pos & 0x80) != 0 ? 214 - delta : 214 + delta;
        pos = (pos + 16) & 0xFF;
      } else if (all) {
        sounding = 214;
      }
      const double f = frequency(left, tick_window(k));
      EXPECT_NEAR(f / expected_frequency(sounding), 1.0, 0.003) << "tick " << k << ", period " << sounding;
      if (k % 6 != 0) vibrato_ticks.push_back(f);
    }
    ASSERT_GE(vibrato_ticks.size(), 36u);
    const auto [lo, hi] = std::minmax_element(vibrato_ticks.begin(), vibrato_ticks.begin() + 16);
    EXPECT_GT(*hi / *lo, 1.25) << "depth 15 swings by 29 periods either way";
    for (std::size_t j = 0; j + 16 < vibrato_ticks.size(); ++j)
      EXPECT_NEAR(vibrato_ticks[j + 16] / vibrato_ticks[j], 1.0, 0.003) << "vibrato tick " << j;
  }
}

TEST(EffectRender, ArpeggioCyclesItsThreePitchesPerTick) {
  // 0x47 on note 24 (214): notes 24, 28, 31 = periods 214, 170, 143, from the row's second
  // tick. On the next row's first tick the show's player keeps the last pitch; the full
  // set sounds the note.
  struct Case {
    const char* set;
    std::array<int, 12> periods;
  };
  const Case cases[] = {
      {"show", {214, 170, 143, 214, 170, 143, 143, 170, 143, 214, 170, 143}},
      {"all", {214, 170, 143, 214, 170, 143, 214, 170, 143, 214, 170, 143}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    const std::vector<double> left =
        render({{0, {1, 214, 0x0, 0x47}}, {1, {0, 0, 0x0, 0x47}}}, 1, {"--effects", c.set});
    for (int k = 0; k < 12; ++k) {
      const int p = c.periods[static_cast<std::size_t>(k)];
      EXPECT_NEAR(frequency(left, tick_window(k)) / expected_frequency(p), 1.0, 0.003)
          << "tick " << k << ", period " << p;
    }
  }
}

TEST(EffectRender, VolumeSlideFallsTickByTick) {
  // From 63 down by 3 a tick over two rows: 63, 60, ..., 48 in row 1, on to 33 in row 2.
  const std::vector<double> left =
      render({{0, {1, 214, 0x0, 0x00}}, {1, {0, 0, 0xA, 0x03}}, {2, {0, 0, 0xA, 0x03}}}, 1);
  const double full = peak(left, tick_window(3));
  ASSERT_GT(full, 1000);
  int volume = 63;
  for (int k = 6; k < 18; ++k) {
    // A slide's tick ramps to the new volume; a row's first tick keeps it and sets it directly.
    const bool ramped = k % 6 != 0;
    if (ramped) volume -= 3;
    const double level = peak(left, tick_window(k));
    EXPECT_NEAR(level / full, gain_of(volume, ramped) / gain_of(63, false), 0.005)
        << "tick " << k << ", volume " << volume;
    if (ramped) {
      EXPECT_LT(level, peak(left, tick_window(k - 1))) << "tick " << k;
    }
  }
}

TEST(EffectRender, TremoloSwingsTheHeardVolumeWithAllEffects) {
  // Volume 32, then 0x88: speed 8, depth 8. The phase is used, then moves 32 a tick: sine
  // steps 0, 8, 16, 24 and 0 of the second half, times 8 over 64: + 0, 22, 31, 22, - 0; the
  // next row goes on with - 22, - 31, - 22, + 0, + 22. Each row starts from volume 32 again.
  // Ticks of tempo 125 exactly are 20.003 interrupts: within the first 18 the window
  // stands where it would at 20.
  const std::vector<double> left =
      render({{0, {1, 214, 0xC, 0x20}}, {1, {0, 0, 0x7, 0x88}}, {2, {0, 0, 0x7, 0x00}}}, 1, {"--effects", "all"});
  const double base = peak(left, tick_window(3));
  ASSERT_GT(base, 500);
  const int volumes[] = {32, 32, 54, 63, 54, 32, 32, 10, 1, 10, 32, 54};
  int before = 32;
  for (int k = 6; k < 18; ++k) {
    const int v = volumes[k - 6];
    // A change of the volume value's upper byte is ramped, and the ramp stops at that byte.
    const bool ramped = (player::kVolumeTable[static_cast<std::size_t>(v)] >> 8) !=
                        (player::kVolumeTable[static_cast<std::size_t>(before)] >> 8);
    EXPECT_NEAR(peak(left, tick_window(k)) / base, gain_of(v, ramped) / gain_of(32, false), 0.01)
        << "tick " << k << ", volume " << v;
    before = v;
  }
}

}  // namespace
