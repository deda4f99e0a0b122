/*
 * Checks the work done once on a row's first tick: computing arpeggio periods, remembering effect
 * values, and setting volume, sample offset, period and song position. The run helper writes the
 * effect and parameter into a channel record and calls row_start, and the test then reads the
 * results from that record or from the player's shared position fields. Because the player
 * outlives a case, tests that change its position set those fields again before each call. No tick
 * handler follows, so a frequency that is left untouched shows that the row start itself plays
 * nothing new.
 */
#include "player/effects/row_start.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "player/effects/effect_fixture.h"

namespace player {
namespace {

class RowStartTest : public EffectTest {
 protected:
  // The parameter has to be written before every call, because row_start may replace it with
  // remembered values, as it does for 3 and 4. The returned reference is the same record, not a
  // copy.
  ChannelState& run(ChannelState& c, std::uint8_t effect, std::uint8_t param) {
    c.effect = effect;
    c.effect_param = param;
    row_start(c);
    return c;
  }
};

TEST_F(RowStartTest, ArpeggioPeriodsFromTheNoteOfThePeriod) {
  struct Case {
    const char* what;
    int finetune_row;
    std::uint16_t period;
    std::uint8_t param;
    std::array<std::uint16_t, 3> periods;
  };
  // The period is first turned into a note of its finetune row; the high nibble is then added for
  // entry 1 and the low nibble for entry 2. 428 is note 12, so 0x47 gives notes 16 and 19: 339 and
  // 285. Notes past 35 are held there, which gives 113 on row 0. Entry 0 is the period of the note
  // found, so it can differ from the channel's own: 678 at finetune -8 is found as note 4 and
  // gives 720, while the channel's period stays 678.
  const Case cases[] = {
      {"note 32 + 3 and + 7 held at note 35", 0, 135, 0x37, {135, 113, 113}},
      {"note 12 + 4, + 7", 0, 428, 0x47, {428, 339, 285}},
      {"parameter 0 still computes the note", 0, 428, 0x00, {428, 428, 428}},
      {"finetune -8 note 5 is found as note 4", 8, 678, 0x37, {720, 604, 480}},
      {"finetune -1 note 10 is found as note 9", 15, 484, 0x0C, {513, 513, 256}},
      {"finetune +7 note 10 is note 10", 7, 457, 0x37, {457, 384, 305}},
      {"period 0 after a cut: the row's shortest", 0, 0, 0x37, {113, 113, 113}},
      {"period 0 at finetune +7", 7, 0, 0x12, {108, 108, 108}},
      {"finetune -8 note 0 (907) takes note 0", 8, 907, 0x37, {907, 762, 604}},
      {"finetune -3 note 0 (875) takes note 0", 13, 875, 0xF1, {875, 368, 826}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ChannelState& c = channel_at(k.finetune_row, k.period);
    c.freq_ctl = 0x1234;
    run(c, 0x0, k.param);
    EXPECT_EQ(c.arp_period[0], k.periods[0]);
    EXPECT_EQ(c.arp_period[1], k.periods[1]);
    EXPECT_EQ(c.arp_period[2], k.periods[2]);
    EXPECT_EQ(c.period, k.period) << "the row start plays nothing";
    EXPECT_EQ(c.freq_ctl, 0x1234);
  }
}

// Each step runs on the same channel, so the remembered values carry from row to row.
TEST_F(RowStartTest, ToneAndVibratoRememberTheirValues) {
  struct Step {
    std::uint8_t effect;
    std::uint8_t param;
    std::uint8_t effect_param;  // what the per-tick stage will read
    std::uint16_t porta_speed;
    std::uint8_t vibrato_speed;
    std::uint8_t vibrato_depth;
  };
  // Each nibble of 4 is remembered separately, and the parameter is rewritten with the full values
  // for the tick stage. After 0x37, 0x40 replaces the speed but keeps depth 7, giving 0x47; 0x03
  // then keeps speed 0x40, giving 0x43. For 3 the whole byte is one value. The steps depend on
  // their order, and the zeros of the first rows on a channel that starts with nothing remembered.
  const Step steps[] = {
      {0x3, 0x00, 0x00, 0, 0, 0},                                       // the first tone portamento ever: speed 0
      {0x3, 0x08, 0x08, 8, 0, 0},       {0x3, 0x00, 0x08, 8, 0, 0},     // 0 takes the remembered speed
      {0x4, 0x00, 0x00, 8, 0, 0},                                       // the first vibrato ever: nothing remembered
      {0x4, 0x37, 0x37, 8, 0x30, 7},    {0x4, 0x40, 0x47, 8, 0x40, 7},  // depth kept
      {0x4, 0x03, 0x43, 8, 0x40, 3},                                    // speed kept
      {0x3, 0xFF, 0xFF, 0xFF, 0x40, 3}, {0x4, 0x00, 0x43, 0xFF, 0x40, 3},
  };
  ChannelState& c = channel_at(0, 428);
  int row = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE("row " + std::to_string(row++));
    run(c, s.effect, s.param);
    EXPECT_EQ(c.effect_param, s.effect_param);
    EXPECT_EQ(c.porta_speed, s.porta_speed);
    EXPECT_EQ(c.vibrato_speed, s.vibrato_speed);
    EXPECT_EQ(c.vibrato_depth, s.vibrato_depth);
    EXPECT_EQ(c.vibrato_pos, 0) << "the phase is the note start's and the per-tick stage's";
    EXPECT_EQ(c.period, 428);
  }
}

TEST_F(RowStartTest, SampleOffsetHeldBelowTheEnd) {
  struct Case {
    std::uint16_t play_end;
    std::uint8_t param;
    std::uint16_t offset;
  };
  // The offset is the parameter times 256, held to the last position before play_end: 0x10 is
  // 4096, so an end of 4000 gives 3999 and an end of 4097 lets 4096 stand. With an end of 0 the
  // result must be 0; taking 1 from it would wrap to 65535.
  const Case cases[] = {
      {4000, 0x10, 3999},   {4000, 0x0F, 3840}, {4000, 0x00, 0}, {4096, 0x10, 4095}, {4097, 0x10, 4096},
      {65535, 0xFF, 65280}, {1, 0x01, 0},       {0, 0x10, 0},    {0, 0x00, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("play_end " + std::to_string(k.play_end) + " parameter " + std::to_string(k.param));
    ChannelState& c = channel_at(0, 428);
    c.play_end = k.play_end;
    // A leftover value, so the cases that expect 0 prove that the offset was written and not just
    // skipped.
    c.sample_offset = 77;
    run(c, 0x9, k.param);
    EXPECT_EQ(c.sample_offset, k.offset);
  }
}

TEST_F(RowStartTest, SetVolumeHeldAt63) {
  // The whole byte is the volume, so 0x40, which is 64, is already one too many and is held to 63.
  const std::pair<std::uint8_t, std::uint16_t> cases[] = {{0x40, 63}, {0xFF, 63}, {0x3F, 63}, {0x20, 32}, {0x00, 0}};
  for (auto [param, volume] : cases) {
    ChannelState& c = channel_at(0, 428);
    run(c, 0xC, param);
    EXPECT_EQ(c.volume, volume) << "parameter " << int{param};
  }
}

TEST_F(RowStartTest, PatternBreakReadsTwoDecimalDigits) {
  // The row is the high nibble times 10 plus the low one, with digits above 9 taken as they are:
  // 0x1F is 10 + 15 = 25 and 0x5D is 50 + 13 = 63. Larger sums are held to 63, the last row of a
  // pattern: 0x64 is 64 and 0xFF is 165, and both give 63.
  const std::pair<std::uint8_t, std::uint16_t> cases[] = {
      {0x32, 32}, {0x99, 63}, {0x64, 63}, {0x63, 63}, {0x5F, 63}, {0x5E, 63}, {0x5D, 63},
      {0x5C, 62}, {0x0A, 10}, {0x1F, 25}, {0x00, 0},  {0x59, 59}, {0xFF, 63},
  };
  for (auto [param, break_row] : cases) {
    SCOPED_TRACE("parameter " + std::to_string(param));
    // The case before left the row at 63, so without this reset a call that did nothing would
    // still pass the row check.
    player.row = 17;
    player.order_pos = 3;
    run(channel_at(0, 428), 0xD, param);
    EXPECT_EQ(player.break_row, break_row);
    EXPECT_EQ(player.row, 63) << "the row step after it starts a new pattern";
    EXPECT_EQ(player.order_pos, 3);
  }
}

TEST_F(RowStartTest, PositionJumpSetsTheOrderAndEndsThePattern) {
  // The parameter goes into the order position as it is, even 0xFF; the row start does not hold it
  // to a song length.
  for (const std::uint8_t param : {std::uint8_t{0x05}, std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
    player.row = 17;
    player.order_pos = 3;
    player.break_row = 10;
    run(channel_at(0, 428), 0xB, param);
    EXPECT_EQ(player.order_pos, param);
    EXPECT_EQ(player.row, 63);
    EXPECT_EQ(player.break_row, 10) << "a break on the same row keeps its row";
  }
}

TEST_F(RowStartTest, FinePortamentoChangesThePeriodAlone) {
  struct Case {
    const char* what;
    int finetune_row;
    std::uint16_t period;
    std::uint8_t param;  // E1x or E2x
    std::uint16_t result;
  };
  // The low nibble is the distance. Up is held to the row's shortest period, also when the
  // subtraction falls below zero: 3 - 5 gives 113. Down is held only to the longest, 900 + 15 =
  // 915 to 907, so 0 + 4 stays 4 and is not raised to the shortest.
  const Case cases[] = {
      {"up 3 from 114 stops at the shortest", 0, 114, 0x13, 113},
      {"up 2 from 200", 0, 200, 0x12, 198},
      {"up 15 from 0 after a cut", 0, 0, 0x1F, 113},
      {"up 1 from 0 at finetune +7", 7, 0, 0x11, 108},
      {"up 5 from 3, below zero", 0, 3, 0x15, 113},
      {"up 0 keeps the period", 0, 200, 0x10, 200},
      {"down 5 from 854 stops at the longest", 0, 854, 0x25, 856},
      {"down 5 from 400", 0, 400, 0x25, 405},
      {"down 15 at finetune -8 stops at 907", 8, 900, 0x2F, 907},
      {"down 4 from 0", 0, 0, 0x24, 4},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ChannelState& c = channel_at(k.finetune_row, k.period);
    c.freq_ctl = 0x1234;
    run(c, 0xE, k.param);
    EXPECT_EQ(c.period, k.result);
    EXPECT_EQ(c.freq_ctl, 0x1234) << "heard only when the frequency is next derived";
  }
}

TEST_F(RowStartTest, FineVolumeHeldTo0And63) {
  struct Case {
    std::uint16_t volume;
    std::uint8_t param;  // EAx or EBx
    std::uint16_t result;
  };
  // The low nibble is added for A and subtracted for B, and the result is held: 60 + 15 = 75 gives
  // 63, and 3 - 5 gives 0 instead of wrapping in the unsigned field. A nibble of 0 changes
  // nothing; no earlier amount is remembered.
  const Case cases[] = {{60, 0xAF, 63}, {60, 0xA3, 63}, {60, 0xA2, 62}, {63, 0xA1, 63}, {0, 0xA0, 0},
                        {3, 0xB5, 0},   {3, 0xB3, 0},   {3, 0xB2, 1},   {0, 0xBF, 0},   {40, 0xB0, 40}};
  for (const Case& k : cases) {
    ChannelState& c = channel_at(0, 428);
    c.volume = k.volume;
    run(c, 0xE, k.param);
    EXPECT_EQ(c.volume, k.result) << "volume " << k.volume << " E" << std::hex << int{k.param};
  }
}

// The slots without row-start work leave the record and the song position as they were.
TEST_F(RowStartTest, UnimplementedNumbersDoNothing) {
  std::vector<std::pair<std::uint8_t, std::uint8_t>> cells;
  for (int e : {0x1, 0x2, 0x5, 0x6, 0x7, 0x8, 0xA}) cells.emplace_back(static_cast<std::uint8_t>(e), 0x5A);
  // 1, 2, A and B are left out because they act at the row start and are tested above.
  for (int sub : {0x0, 0x3, 0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0xC, 0xD, 0xE, 0xF}) {
    cells.emplace_back(0xE, static_cast<std::uint8_t>(sub << 4 | 0x7));
  }
  for (auto [effect, param] : cells) {
    SCOPED_TRACE("effect " + std::to_string(effect) + " parameter " + std::to_string(param));
    ChannelState& c = channel_at(0, 428);
    c.play_end = 5000;
    c.porta_speed = 3;
    c.vibrato_speed = 0x20;
    c.vibrato_depth = 2;
    c.effect = effect;
    c.effect_param = param;
    const ChannelState before = c;
    // The position and timing fields get known values on each pass, so a write to any of them
    // shows up below and cannot carry over into the next cell.
    player.row = 17;
    player.order_pos = 3;
    player.break_row = 9;
    player.speed = 6;
    player.tick_countdown = 6;
    player.tick_increment = 0x0CCCCCCC;
    row_start(c);
    EXPECT_EQ(std::memcmp(&before, &c, sizeof c), 0);
    EXPECT_EQ(player.row, 17);
    EXPECT_EQ(player.order_pos, 3);
    EXPECT_EQ(player.break_row, 9);
    EXPECT_EQ(player.speed, 6);
    EXPECT_EQ(player.tick_countdown, 6);
    EXPECT_EQ(player.tick_increment, 0x0CCCCCCCu);
  }
}

// The record is the caller's to write too: odd values still give periods of the table.
TEST_F(RowStartTest, OddRecordValuesStayInsideTheTables) {
  auto in_table = [](std::uint16_t p) {
    return std::find(kPeriodTable.begin(), kPeriodTable.end(), p) != kPeriodTable.end();
  };
  // 857 and 908 are one past the longest periods of finetune 0 and -8. The same number also serves
  // as the finetune row, so both lookups get an index that is out of range at once.
  for (const std::uint16_t odd : {std::uint16_t{857}, std::uint16_t{908}, std::uint16_t{0xFFFF}}) {
    SCOPED_TRACE("period and finetune_row " + std::to_string(odd));
    ChannelState& c = channel_at(0, odd);
    c.finetune_row = odd;
    // 0xFF asks for 15 notes up in both entries, so the note sums are pushed as far as a parameter
    // can push them.
    run(c, 0x0, 0xFF);
    EXPECT_TRUE(in_table(c.arp_period[0]) && in_table(c.arp_period[1]) && in_table(c.arp_period[2]));
    c.period = 0;
    run(c, 0xE, 0x1F);
    EXPECT_TRUE(in_table(c.period));
    // From period 0 the slide must end on some row's shortest period, such as 113 or 108. Being in
    // the table is not enough, since a long period like 856 is there too.
    EXPECT_LE(c.period, 120);
  }
}

}  // namespace
}  // namespace player
