/*
 * Checks the state a Player holds: its values when fresh, their return after reset(), the byte
 * layout of the channel records, and the pointers that fill_player_links aims into that state. The
 * tests write through state(), card_state() and effects(), which hand out the live objects, so a
 * later read shows what reset() or a write through a link did. Each test builds its own Player and
 * depends on no other.
 */
#include "player/control/player.h"

#include <gtest/gtest.h>

#include <cstring>

#include "player/control/player_links.h"

namespace player {
namespace {

TEST(PlayerState, StartValues) {
  Player music;
  EXPECT_EQ(music.state().channel_count, 4);
  EXPECT_EQ(music.state().master_volume, 64);
  EXPECT_EQ(music.state().base_port, 0x220);
  EXPECT_EQ(music.state().effect_volume, 64);
  EXPECT_EQ(music.state().next_effect_voice, 8);
  EXPECT_EQ(music.state().old_timer_vector, nullptr);
  // Five signatures of four characters lie end to end; the length 20 leaves out the literal's
  // closing zero.
  EXPECT_EQ(std::memcmp(music.state().signatures.data(), "M.K.FLT46CHN8CHNOCTA", 20), 0);
  EXPECT_EQ(music.state().channels[7].sample_start, 0u);
  EXPECT_EQ(music.state().channels[7].sample_number, 0);
  EXPECT_EQ(music.state().channels[7].play_end, 0);
}

// Members of the song state, the card state and the effects state are first moved off their start
// values, so a reset that passed over one of these three groups fails here.
TEST(PlayerState, ResetRestoresEveryStartValue) {
  Player music;
  music.state().channel_count = 8;
  music.state().PeriodTable[100] = 1;
  music.state().FrequencyTable[500] = 7;
  music.state().header_buffer[1083] = 'x';
  music.state().channels[3].volume = 40;
  music.state().SampleTable.loop_length[30] = 9;
  music.card_state().handler_installed = true;
  music.card_state().start_addresses.end = 5;
  music.effects().row_read = 5;
  music.select_effects(EffectSet::all);
  music.reset();
  EXPECT_EQ(music.state().channel_count, 4);
  EXPECT_EQ(music.state().PeriodTable, kPeriodTable);
  // Zero is what this entry holds before build_frequency_table has run, so a player that was reset
  // needs the table built again.
  EXPECT_EQ(music.state().FrequencyTable[500], 0);
  EXPECT_EQ(music.state().header_buffer[1083], 0);
  EXPECT_EQ(music.state().channels[3].volume, 0);
  EXPECT_EQ(music.state().SampleTable.loop_length[30], 0);
  EXPECT_FALSE(music.card_state().handler_installed);
  EXPECT_EQ(music.card_state().start_addresses.end, 0u);
  EXPECT_EQ(music.effects().row_read, 0);
  EXPECT_EQ(music.effects().set, EffectSet::show);
}

// Eight records of 52 bytes make 416. A field or padding that grows the record fails both checks.
TEST(PlayerState, ChannelRecordsLieBackToBack) {
  const Player music;
  EXPECT_EQ(sizeof(music.state().channels), 8 * 52u);
  EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(&music.state().channels[1]) -
                reinterpret_cast<const std::uint8_t*>(&music.state().channels[0]),
            52);
}

TEST(PlayerLinks, PointAtTheMembersInOrder) {
  Player music;
  PlayerLinks links{};
  // Each link then receives a number of its own, so two links set crosswise would show each
  // other's value in the reads below. The array links point at whole arrays, hence the dereference
  // before the index.
  fill_player_links(music.state(), links);
  *links.base_port = 0x240;
  *links.error_code = 3;
  *links.master_volume = 32;
  *links.interrupt_count = 11;
  *links.dram_top = 12;
  *links.dram_base = 13;
  (*links.channels)[2].volume = 14;
  (*links.volume_table)[63] = 15;
  (*links.sample_dram_address)[30] = 16;
  (*links.sample_length)[1] = 17;
  (*links.sample_volume)[2] = 18;
  (*links.sample_loop_start)[3] = 19;
  (*links.sample_loop_length)[4] = 20;
  (*links.effect_dram_address)[62] = 21;
  (*links.effect_length)[5] = 22;
  (*links.effect_volume)[6] = 23;
  (*links.effect_loop_start)[7] = 24;
  (*links.effect_loop_length)[8] = 25;
  EXPECT_EQ(music.state().base_port, 0x240);
  EXPECT_EQ(music.state().error_code, 3);
  EXPECT_EQ(music.state().master_volume, 32);
  EXPECT_EQ(music.state().interrupt_count, 11u);
  EXPECT_EQ(music.state().dram_top, 12u);
  EXPECT_EQ(music.state().dram_base, 13u);
  EXPECT_EQ(music.state().channels[2].volume, 14);
  EXPECT_EQ(music.state().VolumeTable[63], 15);
  EXPECT_EQ(music.state().SampleTable.dram_address[30], 16u);
  EXPECT_EQ(music.state().SampleTable.length[1], 17);
  EXPECT_EQ(music.state().SampleTable.volume[2], 18);
  EXPECT_EQ(music.state().SampleTable.loop_start[3], 19);
  EXPECT_EQ(music.state().SampleTable.loop_length[4], 20);
  EXPECT_EQ(music.state().EffectBank.dram_address[62], 21u);
  EXPECT_EQ(music.state().EffectBank.length[5], 22);
  EXPECT_EQ(music.state().EffectBank.volume[6], 23);
  EXPECT_EQ(music.state().EffectBank.loop_start[7], 24);
  EXPECT_EQ(music.state().EffectBank.loop_length[8], 25);
}

}  // namespace
}  // namespace player
