/*
 * Checks the global player state and the gf1_state kept beside it: what a reset puts into them,
 * how the channel records lie in memory and where the link pointers lead. The tests write to the
 * globals directly or through the links, then read the members back. Both objects outlive a test,
 * so each test that depends on their contents begins with reset_player_state.
 */
#include "player/state/instance.h"

#include <gtest/gtest.h>

#include <cstring>

#include "player/control/player_links.h"

namespace player {
namespace {

TEST(PlayerState, StartValues) {
  reset_player_state();
  EXPECT_EQ(player.channel_count, 4);
  EXPECT_EQ(player.master_volume, 64);
  EXPECT_EQ(player.base_port, 0x220);
  EXPECT_EQ(player.effect_volume, 64);
  EXPECT_EQ(player.next_effect_voice, 8);
  EXPECT_EQ(player.old_timer_vector, nullptr);
  // Five signatures of four bytes lie end to end, 5 * 4 = 20 bytes, so the comparison goes by
  // length and needs no terminator.
  EXPECT_EQ(std::memcmp(player.signatures.data(), "M.K.FLT46CHN8CHNOCTA", 20), 0);
  EXPECT_EQ(player.channels[7].sample_start, 0u);
  EXPECT_EQ(player.channels[7].sample_number, 0);
  EXPECT_EQ(player.channels[7].play_end, 0);
}

TEST(PlayerState, ResetRestoresEveryStartValue) {
  reset_player_state();
  player.channel_count = 8;
  player.PeriodTable[100] = 1;
  player.FrequencyTable[500] = 7;
  // The last byte of a 1,084-byte module head: a reset that cleared too little of the buffer would
  // leave the 'x' here.
  player.header_buffer[1083] = 'x';
  player.channels[3].volume = 40;
  player.SampleTable.loop_length[30] = 9;
  gf1_state.handler_installed = true;
  gf1_state.start_addresses.end = 5;
  reset_player_state();
  EXPECT_EQ(player.channel_count, 4);
  EXPECT_EQ(player.PeriodTable, kPeriodTable);
  EXPECT_EQ(player.FrequencyTable[500], 0);
  EXPECT_EQ(player.header_buffer[1083], 0);
  EXPECT_EQ(player.channels[3].volume, 0);
  EXPECT_EQ(player.SampleTable.loop_length[30], 0);
  EXPECT_FALSE(gf1_state.handler_installed);
  EXPECT_EQ(gf1_state.start_addresses.end, 0u);
}

TEST(PlayerState, ChannelRecordsLieBackToBack) {
  EXPECT_EQ(sizeof(player.channels), 8 * 52u);
  EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(&player.channels[1]) -
                reinterpret_cast<const std::uint8_t*>(&player.channels[0]),
            52);
}

TEST(PlayerLinks, PointAtTheMembersInOrder) {
  reset_player_state();
  PlayerLinks links{};
  // Each link is then written with a value used for no other, so two pointers filled in swapped
  // order would show up as wrong members below.
  fill_player_links(links);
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
  EXPECT_EQ(player.base_port, 0x240);
  EXPECT_EQ(player.error_code, 3);
  EXPECT_EQ(player.master_volume, 32);
  EXPECT_EQ(player.interrupt_count, 11u);
  EXPECT_EQ(player.dram_top, 12u);
  EXPECT_EQ(player.dram_base, 13u);
  EXPECT_EQ(player.channels[2].volume, 14);
  EXPECT_EQ(player.VolumeTable[63], 15);
  EXPECT_EQ(player.SampleTable.dram_address[30], 16u);
  EXPECT_EQ(player.SampleTable.length[1], 17);
  EXPECT_EQ(player.SampleTable.volume[2], 18);
  EXPECT_EQ(player.SampleTable.loop_start[3], 19);
  EXPECT_EQ(player.SampleTable.loop_length[4], 20);
  EXPECT_EQ(player.EffectBank.dram_address[62], 21u);
  EXPECT_EQ(player.EffectBank.length[5], 22);
  EXPECT_EQ(player.EffectBank.volume[6], 23);
  EXPECT_EQ(player.EffectBank.loop_start[7], 24);
  EXPECT_EQ(player.EffectBank.loop_length[8], 25);
  // The writes above went into the globals themselves, so the start values are put back for
  // whatever runs next in the process.
  reset_player_state();
}

}  // namespace
}  // namespace player
