/*
 * Calls process_row directly, with no timer, and checks the song position and channel records it
 * leaves. Modules are built cell by cell and loaded; after a load the first call opens order 0,
 * and later calls read on from there. Neither pass runs between rows, so fields that the start
 * pass would clear or update, such as trigger, still hold what the last row wrote.
 */
#include "player/engine/rows.h"

#include <gtest/gtest.h>

#include <vector>

#include "player/control/player.h"
#include "player/song_builder.h"

namespace player {
namespace {

using test::Note;
using test::Patterns;
using test::TestModule;
using test::TestSample;

class RowsTest : public test::StateFixture {
 protected:
  // The order positions of the next n patterns process_row starts.
  std::vector<int> patterns_played(int n) {
    std::vector<int> out;
    for (int i = 0; i < n; ++i) {
      // Row 64 is past the end of a pattern, so the next call takes a new order step.
      player.row = 64;
      process_row(player, mode);
      // A pattern is 64 rows of 4 bytes per channel, and row_ptr is already one row in. With 4
      // channels, pattern 3 gives 3088 / 1024 = 3.
      out.push_back(static_cast<int>(player.row_ptr / (player.channel_count * 256u)));
    }
    return out;
  }
  const ChannelState& ch(int c) const { return player.channels[static_cast<std::size_t>(c)]; }
};

// Eight patterns; order position i plays pattern i mod 8.
TestModule ordered(int length, int restart, int patterns) {
  TestModule m = test::song(4, patterns, {{"a", 10}});
  m.song_length = static_cast<std::uint8_t>(length);
  m.restart = static_cast<std::uint8_t>(restart);
  // All 128 orders are filled, also those past the song length, so a restart beyond the end reads
  // a known pattern: order 119 plays 119 mod 8 = 7.
  m.orders = {};
  for (int i = 0; i < 128; ++i) m.orders[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i % patterns);
  return m;
}

TEST_F(RowsTest, SongOrderWrapsToTheRestartPosition) {
  struct Case {
    int length, restart;
    std::vector<int> played;
  };
  // With length 4 and restart 119, position 4 wraps to 119; the step after it is 120, again not
  // below 4, so it wraps to 119 once more.
  const Case cases[] = {
      {4, 1, {0, 1, 2, 3, 1, 2, 3, 1}},
      {4, 0, {0, 1, 2, 3, 0, 1, 2, 3}},
      {4, 119, {0, 1, 2, 3, 7, 7, 7}},     // not compared with the length: every later step wraps again
      {4, 120, {0, 1, 2, 3, 0, 1, 2, 3}},  // 120 and up mean the start
      {4, 127, {0, 1, 2, 3, 0, 1}},
      {3, 5, {0, 1, 2, 5, 5, 5, 5}},  // a restart at or past the end plays orders[5] for ever
      {1, 0, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    TestModule m = ordered(c.length, c.restart, 8);
    ASSERT_TRUE(load(m));
    EXPECT_EQ(patterns_played(static_cast<int>(c.played.size())), c.played)
        << "length " << c.length << " restart " << c.restart;
  }
}

TEST_F(RowsTest, FirstRowAfterLoadIsOrderZeroAtBreakRow) {
  ASSERT_TRUE(load(ordered(4, 0, 8)));
  player.break_row = 10;  // left pending by an earlier song
  process_row(player, mode);
  // The position already names the next order, and the row the next one to read: row 10 was read,
  // so 11 is left. The break row is used once and cleared.
  EXPECT_EQ(player.order_pos, 1);
  EXPECT_EQ(player.row, 11);
  EXPECT_EQ(player.break_row, 0);
  EXPECT_EQ(player.tick_countdown, 6);
}

TEST_F(RowsTest, CellsOfSixAndEightChannelRowsAfterABreak) {
  for (const int channels : {4, 6, 8}) {
    TestModule m = test::song(channels, 2, {});
    // Nine samples, because eight channels name samples 1 to 8 and the following row names the
    // ninth.
    for (int k = 0; k < 9; ++k) m.samples.push_back({"s", 10});
    Patterns p(2, channels);
    // Row 37 of pattern 1 names each channel's sample after its channel.
    for (int c = 0; c < channels; ++c) p.put(1, 37, c, Note{static_cast<std::uint8_t>(c + 1), 0, 0, 0});
    p.put(1, 38, 0, Note{9, 0, 0, 0});
    m.patterns = p.bytes();
    ASSERT_TRUE(load(m));
    player.order_pos = 1;
    player.break_row = 37;
    process_row(player, mode);
    for (int c = 0; c < channels; ++c) EXPECT_EQ(ch(c).sample_number, c + 1) << channels << " channels";
    // Pattern 1 lies 64 rows in, and rows 0 to 37 are skipped or read. For 6 channels that is 102
    // rows of 24 bytes, or 2448.
    EXPECT_EQ(player.row_ptr, static_cast<std::uint32_t>((64 + 38) * channels * 4));
    process_row(player, mode);
    EXPECT_EQ(ch(0).sample_number, 9) << channels << " channels: the next row follows";
  }
}

// One row on channel 0 after a first row that set sample 1 and note 428.
class OneRow : public RowsTest {
 protected:
  void play(Note second, std::vector<TestSample> samples = {{"a", 500, 0, 40, 0, 0}, {"b", 500, 3, 64, 0, 0}}) {
    TestModule m = test::song(4, 1, std::move(samples));
    Patterns p(1, 4);
    p.put(0, 0, 0, Note{1, 428, 0, 0});
    p.put(0, 1, 0, second);
    m.patterns = p.bytes();
    ASSERT_TRUE(load(m));
    process_row(player, mode);
    // Copied between the two rows, so a case can tell what the second row left alone.
    first = ch(0);
    process_row(player, mode);
  }
  ChannelState first{};
};

TEST_F(OneRow, SampleWithoutANoteTakesItsVolumeAndAsksForAMove) {
  player.channels[0].freq_ctl = 0;
  play(Note{2, 0, 0, 0});
  EXPECT_EQ(first.trigger, 2);
  EXPECT_EQ(ch(0).trigger, 1);
  EXPECT_EQ(ch(0).sample_number, 2);
  EXPECT_EQ(ch(0).prev_sample_number, 1);
  EXPECT_EQ(ch(0).volume, 63);  // 64 plays as 63
  // The row saves the old volume before taking the new sample's, which gives the passes both ends
  // of a ramp.
  EXPECT_EQ(ch(0).prev_volume, 40);
  EXPECT_EQ(ch(0).period, 428);  // the note goes on
  // One finetune step is 72 here but 36 entries in PeriodTable, so the two must not be exchanged.
  EXPECT_EQ(ch(0).finetune_row, 3 * 72);
  EXPECT_EQ(ch(0).sample_start, player.SampleTable.dram_address[1]);
}

TEST_F(OneRow, TonePortamentoTakesOnlyTheTarget) {
  for (const std::uint8_t effect : {std::uint8_t{3}, std::uint8_t{5}}) {
    play(Note{0, 214, effect, 0x10});
    // The old period and frequency stay; the new note is only where the slide is heading.
    EXPECT_EQ(ch(0).porta_target, 214);
    EXPECT_EQ(ch(0).period, 428) << int{effect};
    EXPECT_EQ(ch(0).freq_ctl, first.freq_ctl);
    EXPECT_EQ(ch(0).trigger, first.trigger);  // 2 is left from the first row: no start pass ran
    EXPECT_EQ(ch(0).shown_volume, 40);
    // With a sample number too, the move is asked for.
    play(Note{2, 214, effect, 0x10});
    EXPECT_EQ(ch(0).trigger, 1);
    EXPECT_EQ(ch(0).period, 428);
    // Each finetune has 36 periods, 12 to an octave. Plain 428 is entry 12 and 214 is entry 24, so
    // the target is entry 24 of finetune 3, not 214 itself.
    EXPECT_EQ(ch(0).porta_target, player.PeriodTable[3 * 36 + 24]) << "the new sample's finetune";
  }
}

TEST_F(OneRow, NoteDelayHoldsTheNoteBack) {
  for (const std::uint8_t param : {std::uint8_t{0xD0}, std::uint8_t{0xD3}, std::uint8_t{0xDF}}) {
    play(Note{1, 214, 0x0E, param});
    // The first row left trigger at 2, so the delayed row has to clear it or the start pass would
    // start a note at once. This holds for a delay of 0 too; the new period waits in porta_target.
    EXPECT_EQ(ch(0).trigger, 0) << int{param};
    EXPECT_EQ(ch(0).porta_target, 214);
    EXPECT_EQ(ch(0).period, 428);
  }
}

TEST_F(OneRow, NoteStartsWithItsFinetunedPeriod) {
  play(Note{2, 428, 0, 0});
  EXPECT_EQ(ch(0).trigger, 2);
  EXPECT_EQ(ch(0).vibrato_pos, 0);
  // The cell's 428 only finds the note; the period that plays comes from the sample's finetune
  // row.
  EXPECT_EQ(ch(0).period, player.PeriodTable[3 * 36 + 12]);
  EXPECT_EQ(ch(0).freq_ctl, player.FrequencyTable[ch(0).period]);
}

TEST_F(OneRow, PitchResetByEffectsFromSevenOnExceptCutAndDelay) {
  struct Case {
    std::uint8_t effect, param;
    bool resets;
  };
  // For effect 0xE the upper half of the parameter decides: 0x10 resets the pitch, 0xC2 and 0xD2
  // keep it. An empty cell keeps it too.
  const Case cases[] = {{0x0, 0x00, false}, {0x0, 0x37, false}, {0x4, 0x44, false}, {0x6, 0x01, false},
                        {0x7, 0x00, true},  {0xA, 0x01, true},  {0xC, 0x20, true},  {0xF, 0x06, true},
                        {0xE, 0x10, true},  {0xE, 0xC2, false}, {0xE, 0xD2, false}};
  for (const auto& c : cases) {
    TestModule m = test::song(4, 1, {{"a", 500, 0, 40, 0, 0}});
    Patterns p(1, 4);
    p.put(0, 0, 0, Note{1, 428, 0, 0});
    p.put(0, 1, 0, Note{0, 0, c.effect, c.param});
    m.patterns = p.bytes();
    ASSERT_TRUE(load(m));
    process_row(player, mode);
    // The second cell has no note, so only the reset can replace this 1 with the frequency of
    // period 428.
    player.channels[0].freq_ctl = 1;  // as a vibrato would leave it
    process_row(player, mode);
    EXPECT_EQ(ch(0).freq_ctl, c.resets ? player.FrequencyTable[428] : 1)
        << std::hex << int{c.effect} << " " << int{c.param};
    EXPECT_EQ(ch(0).effect, c.effect);
    EXPECT_EQ(ch(0).effect_param, c.param);
  }
}

// Loop values are in words and doubled to bytes: start 100 and length 50 loop from 200 to 300, so
// play_end is the loop's end. Start 600 is byte 1200, past the 1000 bytes, so the sample plays
// once to its full length.
TEST_F(RowsTest, LoopsAndTheirPlayEnd) {
  struct Case {
    std::uint16_t loop_start_words, loop_length_words;
    std::uint16_t loop_mode, play_end;
  };
  // 1000 bytes of sample.
  const Case cases[] = {
      {0, 0, 0, 1000},    {0, 1, 0, 1000},      // 2 bytes or less: plays once, to its full length
      {10, 1, 0, 1000},   {0, 2, 8, 4},         // 4 bytes: loops
      {100, 50, 8, 300},  {100, 400, 8, 1000},  // a loop to the end
      {600, 10, 0, 1000},                       // starts past the end: no loop
  };
  for (const auto& c : cases) {
    TestModule m = test::song(4, 1, {{"a", 500, 0, 40, c.loop_start_words, c.loop_length_words}});
    Patterns p(1, 4);
    p.put(0, 0, 0, Note{1, 428, 0, 0});
    m.patterns = p.bytes();
    ASSERT_TRUE(load(m));
    process_row(player, mode);
    EXPECT_EQ(ch(0).loop_mode, c.loop_mode) << c.loop_start_words << "+" << c.loop_length_words;
    EXPECT_EQ(ch(0).play_end, c.play_end) << c.loop_start_words << "+" << c.loop_length_words;
    // The start is recorded even where the loop is refused; loop_mode alone tells whether it
    // counts.
    EXPECT_EQ(ch(0).loop_start, 2 * c.loop_start_words);
  }
}

TEST_F(RowsTest, CellsBeyondTheTables) {
  TestModule m = test::song(4, 1, {{"a", 500, 0, 40, 0, 0}});
  Patterns p(1, 4);
  // Numbers with no sample behind them count as no sample, so nothing is triggered. Periods above
  // the table's largest, 857 as well as 4095, become 856, which keeps the frequency lookup within
  // its table.
  p.put(0, 0, 0, Note{32, 0, 0, 0});       // no 32nd sample: no sample
  p.put(0, 0, 1, Note{0xFF, 4095, 0, 0});  // the largest period: note 0
  p.put(0, 0, 2, Note{1, 857, 0, 0});
  m.patterns = p.bytes();
  ASSERT_TRUE(load(m));
  process_row(player, mode);
  EXPECT_EQ(ch(0).sample_number, 0);
  EXPECT_EQ(ch(0).trigger, 0);
  EXPECT_EQ(ch(1).sample_number, 0);
  EXPECT_EQ(ch(1).period, 856);
  EXPECT_EQ(ch(2).period, 856);
  EXPECT_EQ(ch(2).freq_ctl, player.FrequencyTable[856]);
}

TEST_F(RowsTest, RecordsLastFromRowToRow) {
  TestModule m = test::song(4, 1, {{"a", 500, 0, 40, 0, 0}});
  Patterns p(1, 4);
  p.put(0, 0, 0, Note{1, 428, 0, 0});
  m.patterns = p.bytes();
  ASSERT_TRUE(load(m));
  process_row(player, mode);
  // Values as in the middle of a row: the next row must set both back to 0 even when its cell is
  // empty.
  player.channels[0].row_tick = 5;
  player.channels[0].arp_phase = 4;
  process_row(player, mode);  // an empty cell
  EXPECT_EQ(ch(0).period, 428);
  EXPECT_EQ(ch(0).sample_number, 1);
  EXPECT_EQ(ch(0).volume, 40);
  EXPECT_EQ(ch(0).prev_volume, 40);
  EXPECT_EQ(ch(0).row_tick, 0);
  EXPECT_EQ(ch(0).arp_phase, 0);
  EXPECT_EQ(ch(0).trigger, 2) << "only the start pass clears it";
}

}  // namespace
}  // namespace player
