// The list of effects, which the tools read to say what a set plays or leaves out, against
// what the handlers its tables are made from do: an effect a set is said not to play
// leaves every byte of the state as it was, through both stages; one it is said to play
// changes something.

#include "player/effects/effect_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "player/effects/effect_fixture.h"

namespace player {
namespace {

class EffectListTest : public EffectTest {
 protected:
  // The state's bytes, the block's and the mode's.
  std::vector<unsigned char> bytes() const {
    std::vector<unsigned char> b(sizeof player + sizeof mode);
    std::memcpy(b.data(), &player, sizeof player);
    std::memcpy(b.data() + sizeof player, &mode, sizeof mode);
    return b;
  }

  // The kind's effect under the set, with x = 3 (E's, or the low nibble beside a 4): its
  // row start, then ticks 3 and 4 of the row. Whether any byte of the state changed.
  bool changes_state(EffectSet set, const EffectKind& kind) {
    player = PlayerState{};
    build_frequency_table(player.FrequencyTable);
    mode = effect_mode_for(set);
    ChannelState& c = channel_at(0, 428);  // heard at its own period, so a filler changes nothing
    c.play_end = 0x8000;
    mode.channels[0].cell_period = 428;
    const bool extended = kind.slot >= kExtendedSlot;
    set_effect(c, extended ? kEffectExtended : static_cast<std::uint8_t>(kind.slot),
               extended ? static_cast<std::uint8_t>((kind.slot - kExtendedSlot) << 4 | 3) : std::uint8_t{0x43});
    const std::vector<unsigned char> before = bytes();
    c.row_tick = 0;
    row_start(c);
    for (const int tick : {3, 4}) {
      c.row_tick = static_cast<std::uint16_t>(tick);
      per_tick(c);
    }
    c.row_tick = 0;
    return bytes() != before;
  }
};

TEST_F(EffectListTest, WhatASetIsSaidToPlayIsWhatItsHandlersDo) {
  ASSERT_EQ(effect_kinds().size(), 31u) << "0 to F but E, and E0 to EF";
  for (const EffectKind& k : effect_kinds()) {
    SCOPED_TRACE(std::string(k.code.data()) + " " + k.name);
    EXPECT_EQ(changes_state(EffectSet::show, k), k.show_plays);
    EXPECT_EQ(changes_state(EffectSet::all, k), k.all_plays);
  }
}

TEST_F(EffectListTest, CodesAndSlotsNameEachEffectOnce) {
  struct Case {
    std::uint8_t effect, param;
    const char* code;
    const char* name;
  };
  const Case cases[] = {
      {0x0, 0x37, "0", "arpeggio"},        {0x7, 0x44, "7", "tremolo"},      {0xE, 0x0F, "E0", "filter"},
      {0xE, 0x61, "E6", "pattern loop"},   {0xE, 0xF0, "EF", "invert loop"}, {0xF, 0x06, "F", "speed or tempo"},
      {0x1E, 0xE2, "EE", "pattern delay"},  // the effect's upper bits are not the format's
  };
  for (const Case& k : cases) {
    const int slot = effect_slot(k.effect, k.param);
    const EffectKind* found = nullptr;
    for (const EffectKind& e : effect_kinds())
      if (e.slot == slot) found = &e;
    ASSERT_NE(found, nullptr) << k.code;
    EXPECT_STREQ(found->code.data(), k.code);
    EXPECT_STREQ(found->name, k.name);
  }
  std::set<std::string> codes;
  for (const EffectKind& e : effect_kinds()) codes.insert(e.code.data());
  EXPECT_EQ(codes.size(), effect_kinds().size());
  EXPECT_EQ(codes.count("E"), 0u) << "E itself only chooses";
}

}  // namespace
}  // namespace player
