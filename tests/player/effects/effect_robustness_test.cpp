// Modules with every effect and parameter, sensible or not, in 4, 6 and 8 channels, played
// for thousands of ticks: after every tick each channel record stays inside the limits
// that the tables and the passes rely on. Under the sanitizer build this also shows that
// nothing is read outside the pattern memory.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "player/control/player.h"
#include "player/engine/row_sequence.h"
#include "player/module_builder.h"
#include "player/song_builder.h"

namespace player {
namespace {

using test::TestModule;

constexpr int kTicks = 3000;

// Eight patterns of random cells: a sample number of 0..3 or none, a note of the
// finetune-0 row or none, and any effect with any parameter.
TestModule random_cells(int channels, std::uint32_t seed) {
  TestModule m = test::effect_module(channels);
  m.song_length = 8;
  for (int i = 0; i < 8; ++i) m.orders[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  m.restart = 3;
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (int p = 0; p < 8; ++p) {
    for (int r = 0; r < 64; ++r) {
      for (int c = 0; c < channels; ++c) {
        test::Cell cell;
        if (pick(3) == 0) cell.sample = static_cast<std::uint8_t>(pick(4));
        if (pick(2) == 0) cell.period = kPeriodTable[static_cast<std::size_t>(pick(kNotes))];
        cell.effect = static_cast<std::uint8_t>(pick(16));
        cell.param = static_cast<std::uint8_t>(pick(256));
        // Few speed changes, or the song would mostly crawl at 31 ticks a row.
        if (cell.effect == 0xF && pick(4) != 0) cell.effect = 0xA;
        test::put_cell(m, p, r, c, cell);
      }
    }
  }
  return m;
}

// Every byte of the patterns from the builder's pattern_byte: sample numbers up to 255,
// periods up to 4095 that no table holds, every effect.
TestModule garbage_cells(int channels) {
  TestModule m = test::effect_module(channels);
  m.song_length = 4;
  for (int i = 0; i < 4; ++i) m.orders[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  m.patterns.clear();  // the builder fills them
  return m;
}

class EffectRobustnessTest : public test::PlayerFixture {
 protected:
  void play_checked(const TestModule& m, EffectSet set = EffectSet::show) {
    music_.stop();
    music_.reset();
    ASSERT_TRUE(load(m));
    music_.select_effects(set);
    tabled_.assign(1u << 16, false);
    for (std::uint16_t f : music_.state().FrequencyTable) tabled_[f] = true;
    music_.start();
    int ticks = 0;
    for (int k = 0; ticks < kTicks && k < kTicks * 100; ++k) {
      interrupt();
      if (music_.state().subtick != 0) continue;
      ++ticks;
      ASSERT_NO_FATAL_FAILURE(check_limits(ticks));
    }
    EXPECT_EQ(ticks, kTicks);
  }

  void check_limits(int tick) const {
    SCOPED_TRACE("tick " + std::to_string(tick));
    ASSERT_LE(music_.state().row, 64);
    ASSERT_LE(music_.state().break_row, 63);
    ASSERT_GE(music_.state().speed, 1);
    ASSERT_LE(music_.state().speed, 31);
    for (int c = 0; c < music_.state().channel_count; ++c) {
      const ChannelState& ch = music_.state().channels[static_cast<std::size_t>(c)];
      SCOPED_TRACE("channel " + std::to_string(c));
      ASSERT_LE(ch.volume, 63);
      ASSERT_LE(ch.period, 907);
      ASSERT_TRUE(ch.arp_phase == 0 || ch.arp_phase == 2 || ch.arp_phase == 4) << ch.arp_phase;
      for (std::uint16_t p : ch.arp_period) ASSERT_TRUE(p == 0 || (p >= 108 && p <= 907)) << p;
      ASSERT_TRUE(ch.sample_offset == 0 || ch.sample_offset < ch.play_end) << ch.sample_offset;
      ASSERT_LE(ch.vibrato_pos, 0xFF);
      ASSERT_LE(ch.vibrato_depth, 15);
      ASSERT_EQ(ch.vibrato_speed & 0x0F, 0);
      ASSERT_LE(ch.porta_speed, 0xFF);
      ASSERT_LE(ch.trigger, 2);
      // What the start pass sends: a frequency the table holds, or none.
      ASSERT_TRUE(tabled_[ch.freq_ctl]) << ch.freq_ctl;
    }
  }

  std::vector<bool> tabled_;  // the frequency controls FrequencyTable holds, 0 among them
};

TEST_F(EffectRobustnessTest, RandomEffectsStayInsideTheirLimits) {
  for (const int channels : {4, 6, 8}) {
    SCOPED_TRACE(std::to_string(channels) + " channels");
    play_checked(random_cells(channels, static_cast<std::uint32_t>(channels) * 7919u));
  }
}

TEST_F(EffectRobustnessTest, GarbagePatternsStayInsideTheirLimits) {
  for (const int channels : {4, 6, 8}) {
    SCOPED_TRACE(std::to_string(channels) + " channels");
    play_checked(garbage_cells(channels));
  }
}

// The full set adds waveforms, tremolo, finetunes, loops and delays to the same limits.
TEST_F(EffectRobustnessTest, TheFullSetStaysInsideTheSameLimits) {
  for (const int channels : {4, 6, 8}) {
    SCOPED_TRACE(std::to_string(channels) + " channels");
    play_checked(random_cells(channels, static_cast<std::uint32_t>(channels) * 104'729u), EffectSet::all);
    play_checked(garbage_cells(channels), EffectSet::all);
  }
}

}  // namespace
}  // namespace player
