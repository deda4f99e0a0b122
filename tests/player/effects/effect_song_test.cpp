// Effects played end to end: a module built in the test is loaded and started on the
// offline machine, the timer handler runs, and after the work of every tick the channel
// records are compared with a table of expected per-tick values. Effect F, speed and
// tempo, has all its tests here, its handler's own included.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "player/control/player.h"
#include "player/effects/effect_fixture.h"
#include "player/effects/row_start.h"
#include "player/effects/song_ticks.h"
#include "player/module_builder.h"
#include "player/song_builder.h"

namespace player {
namespace {

// The first tick of a row sounds the note itself and the arpeggio starts on tick 1, so the cycle
// is offset by one: with 0x47, tick 1 gives + 4 (339), tick 2 + 7 (285), tick 3 the note (428).
// The channel's period stays 428 throughout; what changes is the pitch sent.
TEST_F(EffectSongTest, Arpeggio) {
  // A cell reads row, channel, then sample, period, effect and parameter. Expected lists hold one
  // value a tick, and per_row repeats each of its values for the six ticks of a row. In the
  // finetune -8 case the row start sounds 453, but the search lands one entry lower, so tick 3
  // sounds 480 and the + 3 and + 7 are counted from there.
  const SongCase cases[] = {
      {"0x47 on note 12 plays entries 1, 2, 0, 1, 2; an empty row keeps note + 7",
       {{0, 0, {1, 428, 0x0, 0x47}}},
       {{Col::Pitch, std::vector<int>{428, 339, 285, 428, 339, 285} + per_row({285})},
        {Col::Period, per_row({428, 428})}}},
      {"0x37 on note 32: + 7 is held at note 35",
       {{0, 0, {1, 135, 0x0, 0x37}}},
       {{Col::Pitch, {135, 113, 113, 135, 113, 113}}}},
      {"finetune -8: the note found is a semitone lower",
       {{0, 0, {3, 428, 0x0, 0x37}}},
       {{Col::Period, per_row({453})}, {Col::Pitch, {453, 404, 320, 480, 404, 320}}}},
      {"parameter 0 plays the note", {{0, 0, {1, 428, 0x0, 0x00}}}, {{Col::Pitch, per_row({428})}}},
  };
  // Called without a set, check plays the show's set. The full set's tests expect other values for
  // some of the same cells (after 0x47 an empty row keeps 285 here, while there the note comes
  // back), so a table cannot be moved between the two.
  for (const SongCase& c : cases) check(c);
}

// Slides act on ticks 1 to 5, not on the row's first, so a row moves a period by at most five
// steps. A step that would pass a limit or the target lands on it: 120 - 16 = 104 becomes 113, 840
// + 32 = 872 becomes 856, and 216 - 8 = 208 becomes 214.
TEST_F(EffectSongTest, Portamentos) {
  // The trigger column tells a slide from a start: 2 on the tick a note starts, 0 elsewhere. A
  // note beside effect 3 changes the target alone. In the last case the speed 4 left by row 1
  // carries on through effect 5: 220, 216, then 214, where 212 would overshoot.
  const SongCase cases[] = {
      {"up 0x10 from 120 stops at 113", {{0, 0, {1, 120, 0x1, 0x10}}}, {{Col::Period, {120, 113, 113, 113, 113, 113}}}},
      {"down 0x20 from 808 stops at 856",
       {{0, 0, {1, 808, 0x2, 0x20}}},
       {{Col::Period, {808, 840, 856, 856, 856, 856}}}},
      {"down after a note cut: no pitch below 108",
       {{0, 0, {1, 428, 0xE, 0xC1}}, {1, 0, {0, 0, 0x2, 0x28}}},
       {{Col::Period, std::vector<int>{428, 0, 0, 0, 0, 0, 0, 40, 80, 120, 160, 200}},
        {Col::Pitch, std::vector<int>{428, 0, 0, 0, 0, 0, 0, 40, 80, 120, 160, 200}}}},
      {"up after a note cut: the shortest at once",
       {{0, 0, {1, 428, 0xE, 0xC1}}, {1, 0, {0, 0, 0x1, 0x01}}},
       {{Col::Period, std::vector<int>{428, 0, 0, 0, 0, 0, 0, 113, 113, 113, 113, 113}}}},
      {"tone portamento 8 from 240 to 214; the note is not started",
       {{0, 0, {1, 240, 0x0, 0x00}}, {1, 0, {0, 214, 0x3, 0x08}}},
       {{Col::Period, per_row({240}) + std::vector<int>{240, 232, 224, 216, 214, 214}},
        {Col::Pitch, per_row({240}) + std::vector<int>{240, 232, 224, 216, 214, 214}},
        {Col::Trigger, std::vector<int>{2, 0, 0, 0, 0, 0} + per_row({0})},
        {Col::Target, per_row({240, 214})}}},
      {"tone portamento 0 as the first ever: speed 0",
       {{0, 0, {1, 240, 0x0, 0x00}}, {1, 0, {0, 214, 0x3, 0x00}}},
       {{Col::Period, per_row({240, 240})}, {Col::Param, per_row({0, 0})}}},
      {"5 slides at the speed the last 3 left",
       {{0, 0, {1, 240, 0x0, 0x00}}, {1, 0, {0, 214, 0x3, 0x04}}, {2, 0, {0, 0, 0x5, 0x00}}},
       {{Col::Period, per_row({240}) + std::vector<int>{240, 236, 232, 228, 224, 220} +
                          std::vector<int>{220, 216, 214, 214, 214, 214}}}},
  };
  for (const SongCase& c : cases) check(c);
}

// In this set the phase moves before the wave is read, so tick 1 already differs from the note,
// and the first half shortens the period: 428 less 6, 11, 14, 15, 14. The full set expects the
// opposite on both points, 428 on tick 1 and then longer periods.
TEST_F(EffectSongTest, Vibrato) {
  // A zero nibble keeps what the channel remembers: after 0x37, 0x40 replaces the speed and leaves
  // depth 7 (0x47), then 0x03 replaces the depth and leaves speed 4 (0x43). The row with effect 6
  // opens on the held 414 and moves on from there on its tick 1.
  const SongCase cases[] = {
      {"0x48 after a note start; an empty row keeps the last pitch",
       {{0, 0, {1, 428, 0x4, 0x48}}},
       {{Col::Pitch, std::vector<int>{428, 422, 417, 414, 413, 414} + per_row({414})},
        {Col::Period, per_row({428, 428})}}},
      {"6 goes on with the speed, depth and phase the last 4 left",
       {{0, 0, {1, 428, 0x4, 0x48}}, {1, 0, {0, 0, 0x6, 0x00}}},
       {{Col::Pitch, std::vector<int>{428, 422, 417, 414, 413, 414} + std::vector<int>{414, 417, 422, 428, 434, 439}}}},
      {"0x37, then 0x40, then 0x03 leave 0x37, 0x47, 0x43",
       {{0, 0, {1, 428, 0x4, 0x37}}, {1, 0, {0, 0, 0x4, 0x40}}, {2, 0, {0, 0, 0x4, 0x03}}},
       {{Col::Param, per_row({0x37, 0x47, 0x43})}}},
  };
  for (const SongCase& c : cases) check(c);
}

// Volumes are held to 0..63, so a C parameter of 0x40 or 0xFF gives 63. A slide moves on ticks 1
// to 5, while C, EA and EB act on the first tick, which is why their rows are written with
// per_row.
TEST_F(EffectSongTest, Volume) {
  // With both nibbles set, A follows the high one: 0x21 is + 2. The values expected of 5 and 6
  // match the difference of the nibbles instead: 0x21 gives 2 - 1 = + 1 and 0x12 gives 1 - 2 = -
  // 1.
  const SongCase cases[] = {
      {"A 0x21 raises by 2 a tick", {{0, 0, {2, 428, 0xA, 0x21}}}, {{Col::Volume, {32, 34, 36, 38, 40, 42}}}},
      {"A 0x01 lowers by 1", {{0, 0, {2, 428, 0xA, 0x01}}}, {{Col::Volume, {32, 31, 30, 29, 28, 27}}}},
      {"5 0x21 raises by 1", {{0, 0, {2, 428, 0x5, 0x21}}}, {{Col::Volume, {32, 33, 34, 35, 36, 37}}}},
      {"6 0x21 raises by 1", {{0, 0, {2, 428, 0x6, 0x21}}}, {{Col::Volume, {32, 33, 34, 35, 36, 37}}}},
      {"6 0x12 lowers by 1", {{0, 0, {2, 428, 0x6, 0x12}}}, {{Col::Volume, {32, 31, 30, 29, 28, 27}}}},
      {"A 0xF0 at the top, 0x0F at the bottom",
       {{0, 0, {2, 428, 0xC, 0x3E}}, {1, 0, {0, 0, 0xA, 0xF0}}, {2, 0, {0, 0, 0xC, 0x03}}, {3, 0, {0, 0, 0xA, 0x0F}}},
       {{Col::Volume, per_row({62}) + std::vector<int>{62, 63, 63, 63, 63, 63} + per_row({3}) +
                          std::vector<int>{3, 0, 0, 0, 0, 0}}}},
      {"C 0x20, 0x40, 0x10, 0xFF, 0x3F",
       {{0, 0, {2, 428, 0xC, 0x20}},
        {1, 0, {0, 0, 0xC, 0x40}},
        {2, 0, {0, 0, 0xC, 0x10}},
        {3, 0, {0, 0, 0xC, 0xFF}},
        {4, 0, {0, 0, 0xC, 0x10}},
        {5, 0, {0, 0, 0xC, 0x3F}}},
       {{Col::Volume, per_row({32, 63, 16, 63, 16, 63})}}},
      {"EA and EB once a row, held to 0 and 63",
       {{0, 0, {2, 428, 0xE, 0xAF}},
        {1, 0, {0, 0, 0xE, 0xBF}},
        {2, 0, {0, 0, 0xC, 0x3C}},
        {3, 0, {0, 0, 0xE, 0xAF}},
        {4, 0, {0, 0, 0xC, 0x03}},
        {5, 0, {0, 0, 0xE, 0xB5}}},
       {{Col::Volume, per_row({47, 32, 60, 63, 3, 0})}}},
  };
  for (const SongCase& c : cases) check(c);
}

// The parameter counts units of 256 bytes: 5 is 1280 and 4 is 1024. One at or past the end becomes
// the last byte before it: 8 * 256 = 2048 gives 1999 in sample 1, and 1280 gives 1199 in sample 2.
// The offset shows on the start tick and is back at 0 on the next.
TEST_F(EffectSongTest, SampleOffset) {
  // Sample 1 is 2,000 bytes; sample 2 loops and ends its loop at byte 1,200.
  const SongCase c = {"9 held below play_end, the loop end where the loop ends inside",
                      {{0, 0, {1, 428, 0x9, 0x05}},
                       {1, 0, {1, 428, 0x9, 0x08}},
                       {2, 0, {2, 428, 0x9, 0x05}},
                       {3, 0, {2, 428, 0x9, 0x04}},
                       {4, 0, {0, 0, 0x9, 0x00}}},
                      {{Col::Offset, std::vector<int>{1280, 0, 0, 0, 0, 0} + std::vector<int>{1999, 0, 0, 0, 0, 0} +
                                         std::vector<int>{1199, 0, 0, 0, 0, 0} + std::vector<int>{1024, 0, 0, 0, 0, 0} +
                                         per_row({0})}}};
  check(c);
}

// The F in channel 1 makes the row nine ticks long, so E93 has two multiples of 3 to meet after
// the start, 3 and 6; per_row takes the 9 as its ticks per row. E90 has to be told apart from a
// real interval, since no tick is a multiple of 0.
TEST_F(EffectSongTest, RetriggerCutAndDelay) {
  // ED2 without a note goes back to the note's own period: the slide took 428 down by 5 * 4 to
  // 408, and tick 2 starts at 428 again. ED0 still stores its note as the target, so the later
  // 0x40 slides 428, 364 and then stops at 320, as 300 would pass it.
  const SongCase cases[] = {
      {"E93 at speed 9 restarts on ticks 3 and 6",
       {{0, 0, {1, 428, 0xE, 0x93}}, {0, 1, {0, 0, 0xF, 0x09}}},
       {{Col::Trigger, {2, 0, 0, 2, 0, 0, 2, 0, 0}}, {Col::Pitch, per_row({428}, 9)}}},
      {"E90 never restarts",
       {{0, 0, {1, 428, 0xE, 0x90}}, {0, 1, {0, 0, 0xF, 0x09}}},
       {{Col::Trigger, {2, 0, 0, 0, 0, 0, 0, 0, 0}}}},
      {"EC2 cuts the pitch on tick 2, not the volume",
       {{0, 0, {1, 428, 0xE, 0xC2}}},
       {{Col::Period, {428, 428, 0, 0, 0, 0}}, {Col::Pitch, {428, 428, 0, 0, 0, 0}}, {Col::Volume, per_row({63})}}},
      {"ED2 with a note starts it on tick 2",
       {{0, 0, {1, 428, 0x0, 0x00}}, {1, 0, {0, 320, 0xE, 0xD2}}},
       {{Col::Trigger, std::vector<int>{2, 0, 0, 0, 0, 0} + std::vector<int>{0, 0, 2, 0, 0, 0}},
        {Col::Pitch, per_row({428}) + std::vector<int>{428, 428, 320, 320, 320, 320}}}},
      {"ED2 without a note restarts the last note, unslid",
       {{0, 0, {1, 428, 0x1, 0x04}}, {1, 0, {0, 0, 0xE, 0xD2}}},
       {{Col::Trigger, std::vector<int>{2, 0, 0, 0, 0, 0} + std::vector<int>{0, 0, 2, 0, 0, 0}},
        {Col::Pitch, std::vector<int>{428, 424, 420, 416, 412, 408} + std::vector<int>{408, 408, 428, 428, 428, 428}}}},
      {"ED0 never starts its note; a later tone portamento slides to it",
       {{0, 0, {1, 428, 0x0, 0x00}}, {1, 0, {0, 320, 0xE, 0xD0}}, {2, 0, {0, 0, 0x3, 0x40}}},
       {{Col::Trigger, std::vector<int>{2, 0, 0, 0, 0, 0} + per_row({0, 0})},
        {Col::Target, per_row({428, 320, 320})},
        {Col::Period, per_row({428, 428}) + std::vector<int>{428, 364, 320, 320, 320, 320}}}},
  };
  for (const SongCase& c : cases) check(c);
}

// E1 and E2 change the period on the row's first tick, but the pitch sent then is the period from
// before that change. Period and pitch therefore have to be checked together: after one E13 they
// stand at 425 and 428.
TEST_F(EffectSongTest, FinePortamentoIsHeardFromTheNextRowThatSetsThePitch) {
  // The second E13 takes the period to 422 while sounding 425, the result of the first. With E2F
  // the slide of 0 adds nothing, yet from its tick 1 it sends the period as it stands, so 838 is
  // heard at last.
  const SongCase cases[] = {
      {"E13, an empty row, then E13 again",
       {{0, 0, {1, 428, 0x0, 0x00}}, {1, 0, {0, 0, 0xE, 0x13}}, {3, 0, {0, 0, 0xE, 0x13}}},
       {{Col::Period, per_row({428, 425, 425, 422})}, {Col::Pitch, per_row({428, 428, 428, 425})}}},
      {"E2F twice: the second sounds the first; a slide of 0 sounds the second from its tick 1",
       {{0, 0, {1, 808, 0x0, 0x00}}, {1, 0, {0, 0, 0xE, 0x2F}}, {2, 0, {0, 0, 0xE, 0x2F}}, {3, 0, {0, 0, 0x2, 0x00}}},
       {{Col::Period, per_row({808, 823, 838, 838})},
        {Col::Pitch, per_row({808, 808, 823}) + std::vector<int>{823, 838, 838, 838, 838, 838}}}},
      {"E2F at 848 stops at 856",
       {{0, 0, {1, 856, 0x0, 0x00}}, {1, 0, {0, 0, 0xE, 0x2F}}},
       {{Col::Period, per_row({856, 856})}}},
      {"E1F on a cut note gives the shortest",
       {{0, 0, {1, 428, 0xE, 0xC1}}, {1, 0, {0, 0, 0xE, 0x1F}}},
       {{Col::Period, std::vector<int>{428, 0, 0, 0, 0, 0} + per_row({113})}}},
  };
  for (const SongCase& c : cases) check(c);
}

// Where the song goes: the pattern and row read on each row's first tick; order i plays pattern i.
class SongPositionTest : public EffectSongTest {
 protected:
  // Takes every sixth tick as the start of a row, which holds only while the speed stays 6. Cells
  // with an F below 32 would put the samples in the middle of rows.
  std::vector<std::pair<int, int>> rows_read(const TestModule& m, int rows) {
    std::vector<std::pair<int, int>> out;
    const std::vector<Tick> ticks = play(m, rows * 6);
    for (std::size_t t = 0; t < ticks.size(); t += 6) out.emplace_back(ticks[t].pattern, ticks[t].row);
    return out;
  }
};

// The digits of D are decimal, high * 10 + low, and a low digit above 9 is counted as it is: 0x1F
// is 10 + 15 = 25, 0x5F is 50 + 15 = 65. Rows past 63 are held to 63 here, where the full set goes
// to row 0.
TEST_F(SongPositionTest, PatternBreakAndPositionJump) {
  using Rows = std::vector<std::pair<int, int>>;
  struct Case {
    const char* what;
    int channels;
    std::uint8_t restart;
    std::vector<Placed> cells;
    Rows read;
  };
  // The song has 8 orders, so B 0x08 is the first position past its end. It goes to the restart
  // position if that lies inside the song (2), and to order 0 if it does not (120).
  const Case cases[] = {
      {"D 0x32", 4, 127, {{0, 0, {0, 0, 0xD, 0x32}}}, {{0, 0}, {1, 32}, {1, 33}}},
      {"D 0x99", 4, 127, {{0, 0, {0, 0, 0xD, 0x99}}}, {{0, 0}, {1, 63}, {2, 0}}},
      {"D 0x64", 4, 127, {{0, 0, {0, 0, 0xD, 0x64}}}, {{0, 0}, {1, 63}}},
      {"D 0x5F", 4, 127, {{0, 0, {0, 0, 0xD, 0x5F}}}, {{0, 0}, {1, 63}}},
      {"D 0x0A", 4, 127, {{0, 0, {0, 0, 0xD, 0x0A}}}, {{0, 0}, {1, 10}}},
      {"D 0x1F", 4, 127, {{0, 0, {0, 0, 0xD, 0x1F}}}, {{0, 0}, {1, 25}}},
      {"D on two channels: the last wins",
       4,
       127,
       {{0, 0, {0, 0, 0xD, 0x10}}, {0, 3, {0, 0, 0xD, 0x20}}},
       {{0, 0}, {1, 20}}},
      {"B 0x05 with D 0x10",
       4,
       127,
       {{0, 0, {0, 0, 0xB, 0x05}}, {0, 1, {0, 0, 0xD, 0x10}}},
       {{0, 0}, {5, 10}, {5, 11}}},
      {"B at row 7",
       4,
       127,
       {{7, 2, {0, 0, 0xB, 0x02}}},
       {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}, {2, 0}}},
      {"B past the end goes to the restart", 4, 2, {{0, 0, {0, 0, 0xB, 0x40}}}, {{0, 0}, {2, 0}, {2, 1}}},
      {"B past the end, restart 120: the start", 4, 120, {{1, 0, {0, 0, 0xB, 0x08}}}, {{0, 0}, {0, 1}, {0, 0}, {0, 1}}},
      {"D 0x05 in 8 channels", 8, 127, {{0, 7, {0, 0, 0xD, 0x05}}}, {{0, 0}, {1, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestModule m = song_of(c.cells, c.channels, 8);
    m.restart = c.restart;
    // The expected list also sets how long the song plays, so each case checks exactly the rows it
    // names and nothing after them.
    EXPECT_EQ(rows_read(m, static_cast<int>(c.read.size())), c.read);
  }
}

TEST_F(SongPositionTest, TheJumpedToRowsCellsArePlayed) {
  // Order 5 plays pattern 5; its row 10 holds a note in the last channel of 8.
  TestModule m = song_of({{0, 0, {0, 0, 0xB, 0x05}}, {0, 1, {0, 0, 0xD, 0x10}}, {10, 7, {1, 320, 0, 0}, 5}}, 8, 8);
  // Six ticks of row 0 and the first of the row jumped to, so tick 6 is the earliest at which the
  // new row's cells can show.
  const std::vector<Tick> ticks = play(m, 7);
  ASSERT_EQ(ticks.size(), 7u);
  EXPECT_EQ(ticks[6].ch[7].period, 320);
  EXPECT_EQ(ticks[6].ch[7].trigger, 2);
  // Channel 7 is still unused on the last tick before the jump, so the note on tick 6 can only
  // come from the new row.
  EXPECT_EQ(ticks[5].ch[7].period, 0);
}

// --- Effect F, speed and tempo -----------------------------------------------------------

using SpeedAndTempoTest = EffectTest;

// A speed also reloads the countdown, so the row being played already gets the new length.
// Parameter 0 changes nothing, and a tempo leaves both speed and countdown alone.
TEST_F(SpeedAndTempoTest, TheParameterSetsTheSpeedBelow32AndTheTempoFrom32) {
  struct Case {
    std::uint8_t param;
    std::uint16_t speed;
    std::uint16_t countdown;
    // The increment is the share of 2^32 added per interrupt: 2^32 * N / 1000, rounded down, for N
    // = 2T/5 ticks a second. Tempos 125 to 127 all give N = 50 and 0x0CCCCCCC; 128 gives 51 and
    // 0x0D0E5604; 32 gives 12 and 0x03126E97.
    std::uint32_t increment;
  };
  // Before each case: speed 6, countdown 6, tempo 125.
  const Case cases[] = {
      {0x00, 6, 6, 0x0CCCCCCC}, {0x01, 1, 1, 0x0CCCCCCC}, {0x1F, 31, 31, 0x0CCCCCCC}, {0x20, 6, 6, 0x03126E97},
      {125, 6, 6, 0x0CCCCCCC},  {126, 6, 6, 0x0CCCCCCC},  {127, 6, 6, 0x0CCCCCCC},    {128, 6, 6, 0x0D0E5604},
      {129, 6, 6, 0x0D0E5604},  {255, 6, 6, 0x1A1CAC08},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("parameter " + std::to_string(k.param));
    // Put back for each case, or a speed set by one case, such as 31, would still be there for the
    // tempo cases that expect 6.
    player.speed = 6;
    player.tick_countdown = 6;
    player.tick_increment = 0x0CCCCCCC;
    ChannelState& c = channel_at(0, 428);
    set_effect(c, 0xF, k.param);
    row_start(c);
    EXPECT_EQ(player.speed, k.speed);
    EXPECT_EQ(player.tick_countdown, k.countdown);
    EXPECT_EQ(player.tick_increment, k.increment);
  }
}

TEST_F(SongPositionTest, SpeedAndTempo) {
  // F 0x01 with an arpeggio beside it: every tick reads a row, so the arpeggio never plays.
  {
    const std::vector<Tick> ticks = play(song_of({{0, 0, {1, 428, 0x0, 0x47}}, {0, 1, {0, 0, 0xF, 0x01}}}), 4);
    ASSERT_EQ(ticks.size(), 4u);
    for (int t = 0; t < 4; ++t) {
      EXPECT_EQ(ticks[static_cast<std::size_t>(t)].row, t);
      EXPECT_EQ(ticks[static_cast<std::size_t>(t)].ch[0].freq_ctl, freq(428));
    }
  }
  // F 0x1F: 31 ticks a row, this row included.
  {
    // 63 ticks are two rows of 31 and the first tick of a third: tick 30 ends row 0, tick 31 opens
    // row 1 and tick 62 opens row 2.
    const std::vector<Tick> ticks = play(song_of({{0, 1, {0, 0, 0xF, 0x1F}}}), 63);
    ASSERT_EQ(ticks.size(), 63u);
    EXPECT_EQ(ticks[30].row, 0);
    EXPECT_EQ(ticks[31].row, 1);
    EXPECT_EQ(ticks[62].row, 2);
    EXPECT_EQ(ticks[62].speed, 31);
  }
  // Tempos: the ticks' spacing in interrupts from the row after the F on.
  struct Case {
    std::uint8_t tempo;
    std::uint32_t increment;
    // The whole numbers around 1000 / N: N = 50 divides evenly and gives 20 alone, 51 gives 19.6,
    // 102 gives 9.8 and 12 gives 83.3, so those alternate between two spacings.
    std::vector<int> spacings;
  };
  const Case cases[] = {
      {125, 0x0CCCCCCC, {20}},     {126, 0x0CCCCCCC, {20}},    {127, 0x0CCCCCCC, {20}},
      {128, 0x0D0E5604, {19, 20}}, {255, 0x1A1CAC08, {9, 10}}, {32, 0x03126E97, {83, 84}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("tempo " + std::to_string(c.tempo));
    const std::vector<Tick> ticks = play(song_of({{0, 2, {0, 0, 0xF, c.tempo}}}), 40);
    ASSERT_EQ(ticks.size(), 40u);
    // Read on the very tick that holds the F: in this set the new increment is in force from the
    // row's first tick, whereas the full set still shows the old one there.
    EXPECT_EQ(ticks[0].tick_increment, c.increment);
    EXPECT_EQ(ticks[0].speed, 6) << "a tempo leaves the speed";
    // The first tick after the change still carries the old tempo's remainder.
    for (std::size_t t = 2; t < ticks.size(); ++t) {
      const int spacing = ticks[t].interrupt - ticks[t - 1].interrupt;
      EXPECT_TRUE(std::find(c.spacings.begin(), c.spacings.end(), spacing) != c.spacings.end())
          << "tick " << t << " came " << spacing << " interrupts after the one before";
    }
  }
}

// A tempo T is 2T/5 ticks a second, rounded down: N ticks for every 1000 interrupts, so the
// ticks fall 1000/N interrupts apart, that rounded one way or the other.
TEST_F(SongPositionTest, EveryTempoSpacesItsTicksByItsShareOfTheInterrupts) {
  for (int tempo = 32; tempo <= 255; ++tempo) {
    SCOPED_TRACE("tempo " + std::to_string(tempo));
    // Integer division does the rounding down the rate relies on: tempo 33 is 66 / 5 = 13 ticks a
    // second, not 13.2.
    const int per_second = 2 * tempo / 5;
    const int shorter = 1000 / per_second;
    // Rounds up without floating point. For 13 ticks a second the pair is 76 and 77; where the
    // rate divides 1000, as 50 does, both are 20 and just one spacing passes.
    const int longer = (1000 + per_second - 1) / per_second;
    const std::vector<Tick> ticks = play(song_of({{0, 2, {0, 0, 0xF, static_cast<std::uint8_t>(tempo)}}}), 12);
    ASSERT_EQ(ticks.size(), 12u);
    // The first tick after the change still carries the old tempo's remainder.
    for (std::size_t t = 2; t < ticks.size(); ++t) {
      const int spacing = ticks[t].interrupt - ticks[t - 1].interrupt;
      ASSERT_TRUE(spacing == shorter || spacing == longer)
          << "tick " << t << " came " << spacing << " interrupts after the one before";
    }
  }
}

// 125 and 127 are both 50 ticks a second, 128 and 129 both 51: each pair plays its ticks
// at the same interrupts, and the two pairs differ.
TEST_F(SongPositionTest, TempoValuesWithTheSameTickCountPlayAlike) {
  // Gives the interrupt number of each of the first 60 ticks, so comparing two results compares
  // the whole timing, first tick included, and not just an average rate.
  const auto instants = [this](std::uint8_t tempo) {
    std::vector<int> at;
    for (const Tick& t : play(song_of({{0, 2, {0, 0, 0xF, tempo}}}), 60)) at.push_back(t.interrupt);
    return at;
  };
  const std::vector<int> at125 = instants(125);
  const std::vector<int> at128 = instants(128);
  // The sizes are asserted before back() and [1] are used below, which need the ticks to be there.
  ASSERT_EQ(at125.size(), 60u);
  ASSERT_EQ(at128.size(), 60u);
  EXPECT_EQ(instants(127), at125);
  EXPECT_EQ(instants(129), at128);
  EXPECT_NE(at125, at128);
  // From the second tick on: always 20 interrupts apart at 50 a second, now and then 19 at 51.
  EXPECT_EQ(at125.back() - at125[1], 58 * 20);
  // Tick 1 to tick 59 is 58 intervals: 1160 interrupts at 50 a second, but about 58 * 1000 / 51 =
  // 1137 at 51.
  EXPECT_LT(at128.back() - at128[1], 58 * 20);
}

}  // namespace
}  // namespace player
