#pragma once
// Effect handlers tested one channel record at a time: a fresh state block with the
// frequency table built, and a channel playing a given note of a given finetune.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "player/engine/player_state.h"
#include "player/synth/tables.h"

namespace player {

class EffectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_player_state();
    build_frequency_table();
  }

  // The period of a note at a finetune row (0..7 = 0..+7, 8..15 = -8..-1).
  static std::uint16_t period_of(int finetune_row, int note) {
    return kPeriodTable[static_cast<std::size_t>(finetune_row * kNotes + note)];
  }
  static std::uint16_t freq(int period) { return player.FrequencyTable[static_cast<std::size_t>(period)]; }

  // Channel 0 with a sample of that finetune, its period and target at p, heard at p.
  static ChannelState& channel_at(int finetune_row, std::uint16_t p) {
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
};

}  // namespace player
