#pragma once
// Effect handlers tested one channel record at a time: a state block of the test's own,
// with the frequency table built, the show's effect set, and a channel playing a given
// note of a given finetune.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "player/effects/effect_list.h"
#include "player/engine/row_sequence.h"
#include "player/state/player_state.h"
#include "player/state/tables.h"

namespace player {

class EffectTest : public ::testing::Test {
 protected:
  EffectTest() { build_frequency_table(player.FrequencyTable); }

  // The stage's handler for one of the state's channels, with its extras.
  void row_start(const ChannelState& c) { effect_row_start(player, mode, index_of(c)); }
  void per_tick(const ChannelState& c) { effect_per_tick(player, mode, index_of(c)); }

  // The period of a note at a finetune row (0..7 = 0..+7, 8..15 = -8..-1).
  static std::uint16_t period_of(int finetune_row, int note) {
    return kPeriodTable[static_cast<std::size_t>(finetune_row * kNotes + note)];
  }
  std::uint16_t freq(int period) const { return player.FrequencyTable[static_cast<std::size_t>(period)]; }

  // Channel 0 with a sample of that finetune, its period and target at p, heard at p.
  ChannelState& channel_at(int finetune_row, std::uint16_t p) {
    ChannelState& c = player.channels[0];
    c.finetune_row = static_cast<std::uint16_t>(finetune_row * kPeriodRowBytes);
    c.period = p;
    c.porta_target = p;
    c.freq_ctl = p < kFrequencyTableSize ? freq(p) : 0;
    c.sample_number = 1;
    c.volume = 40;
    return c;
  }
  static void set_effect(ChannelState& c, std::uint8_t effect, std::uint8_t param) {
    c.effect = effect;
    c.effect_param = param;
  }

  PlayerState player{};
  EffectMode mode = effect_mode_for(EffectSet::show);

 private:
  std::size_t index_of(const ChannelState& c) const { return static_cast<std::size_t>(&c - player.channels.data()); }
};

}  // namespace player
