// The full effect set played end to end: the effects the show's player leaves out, tick
// by tick, and the rows a pattern loop and a pattern delay make the song read. Sample 1
// plays at volume 63 and finetune 0, sample 2 at volume 32; the speed is 6.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "player/effects/song_ticks.h"
#include "player/engine/isr.h"
#include "player/synth/gf1.h"

namespace player {
namespace {

using Rows = std::vector<std::pair<int, int>>;

class FullSetTest : public EffectSongTest {
 protected:
  void check_all(const SongCase& c) { check(c, EffectSet::all); }

  // The order position and row read, every 6th tick (a row at speed 6, or a delayed
  // row's next pass).
  Rows rows_read(const TestModule& m, int rows) {
    const std::vector<Tick> played = play(m, rows * 6, EffectSet::all);
    Rows out;
    for (std::size_t t = 0; t < played.size(); t += 6) out.emplace_back(played[t].order_read, played[t].row_read);
    return out;
  }
};

TEST_F(FullSetTest, Tremolo) {
  // 0x48 from volume 32: the phase is used before it moves on by 16, so ticks 1..5 read
  // sine steps 0, 4, 8, 12, 16 (0, 98, 180, 236, 255); times depth 8 over 64 that is
  // + 0, 12, 22, 29, 31. 0x84 moves by 32: steps 0, 8, 16, 24, then 0 of the second half,
  // which lowers: + 0, 11, 15, 11, - 0, then - 11, - 15, - 11, + 0, + 11.
  const SongCase cases[] = {
      {"0x48: the heard volume swings; the next row has the channel's own back",
       {{0, 0, {2, 428, 0x7, 0x48}}, {1, 0, {0, 0, 0xA, 0x01}}},
       {{Col::Volume, std::vector<int>{32, 32, 44, 54, 61, 63} + std::vector<int>{32, 31, 30, 29, 28, 27}}}},
      {"0x84 then 0x00: the second row goes on with the speed, depth and phase",
       {{0, 0, {2, 428, 0x7, 0x84}}, {1, 0, {0, 0, 0x7, 0x00}}},
       {{Col::Volume, std::vector<int>{32, 32, 43, 47, 43, 32} + std::vector<int>{32, 21, 17, 21, 32, 43}}}},
      {"held to 63", {{0, 0, {1, 428, 0x7, 0x4F}}}, {{Col::Volume, per_row({63})}}},
      {"E72 square: 255 * 4 / 64 = 15 up for the first half",
       {{0, 0, {2, 428, 0xE, 0x72}}, {1, 0, {0, 0, 0x7, 0x44}}},
       {{Col::Volume, per_row({32}) + std::vector<int>{32, 47, 47, 47, 47, 47}}}},
      // The ramp is 8 * step while the vibrato's phase (at 0 here) is in its first half:
      // steps 0, 4, 8, 12, 16 give 0, 32, 64, 96, 128, times 4 over 64: + 0, 2, 4, 6, 8.
      {"E71 ramp: 8 * step, its direction from the vibrato's phase",
       {{0, 0, {2, 428, 0xE, 0x71}}, {1, 0, {0, 0, 0x7, 0x44}}},
       {{Col::Volume, per_row({32}) + std::vector<int>{32, 32, 34, 36, 38, 40}}}},
      // 0x8F from 63 moves the phase by 32: + 0, +, +, +, then the second half from tick 5
      // lowers by 8 * step * 15 / 64 for steps 0, 8, 16, 24 (0, 15, 30, 45), then + 0 again.
      {"E71 with 8F from the loudest: 63 | 48, 33, 18, 63",
       {{0, 0, {1, 428, 0xE, 0x71}}, {1, 0, {0, 0, 0x7, 0x8F}}, {2, 0, {0, 0, 0x7, 0x00}}},
       {{Col::Volume, per_row({63, 63}) + std::vector<int>{63, 48, 33, 18, 63, 63}}}},
  };
  for (const SongCase& c : cases) check_all(c);
}

TEST_F(FullSetTest, TremoloIsNothingInTheShowsSet) {
  check({"7 leaves the volume", {{0, 0, {2, 428, 0x7, 0x48}}}, {{Col::Volume, per_row({32, 32})}}});
}

TEST_F(FullSetTest, VibratoWaveforms) {
  // 0x48 reads the wave at the phase, then moves it on by 16: steps 0, 4, 8, 12, 16 of
  // the first half, which lengthens the period (the pitch falls). Depth 8 over 128: sine
  // 0, 97, 180, 235, 255 give 0, 6, 11, 14, 15; the ramp 8 * step gives 0, 2, 4, 6, 8; the
  // square 255 gives 15. The row's first tick adds nothing.
  const SongCase cases[] = {
      {"E40 sine, as the show's",
       {{0, 0, {1, 428, 0xE, 0x40}}, {1, 0, {0, 0, 0x4, 0x48}}},
       {{Col::Pitch, per_row({428}) + std::vector<int>{428, 428, 434, 439, 442, 443}}}},
      {"E41 ramp down",
       {{0, 0, {1, 428, 0xE, 0x41}}, {1, 0, {0, 0, 0x4, 0x48}}},
       {{Col::Pitch, per_row({428}) + std::vector<int>{428, 428, 430, 432, 434, 436}}}},
      {"E42 square",
       {{0, 0, {1, 428, 0xE, 0x42}}, {1, 0, {0, 0, 0x4, 0x48}}},
       {{Col::Pitch, per_row({428}) + std::vector<int>{428, 443, 443, 443, 443, 443}}}},
      {"E43 is square too",
       {{0, 0, {1, 428, 0xE, 0x43}}, {1, 0, {0, 0, 0x6, 0x00}}, {2, 0, {0, 0, 0x4, 0x48}}},
       {{Col::Pitch, per_row({428, 428}) + std::vector<int>{428, 443, 443, 443, 443, 443}}}},
      // 48F: speed 8 moves the phase by 32, steps 0, 8, 16, 24 give 0, 21, 29, 21 longer;
      // then the second half shortens.
      {"48F from 428", {{0, 0, {1, 428, 0x4, 0x8F}}}, {{Col::Pitch, {428, 428, 449, 457, 449, 428}}}},
      // Row 2's note: with E40 the phase starts again; with E44 it goes on from 80: 80, 96,
      // 112 (steps 20, 24, 28: 14, 11, 6 longer), 128, 144 (0, 6 shorter).
      {"E40: a note restarts the phase",
       {{0, 0, {1, 428, 0xE, 0x40}}, {1, 0, {0, 0, 0x4, 0x48}}, {2, 0, {1, 428, 0x4, 0x00}}},
       {{Col::Pitch, per_row({428}) + std::vector<int>{428, 428, 434, 439, 442, 443} +
                         std::vector<int>{428, 428, 434, 439, 442, 443}}}},
      {"E44: a note keeps the phase",
       {{0, 0, {1, 428, 0xE, 0x44}}, {1, 0, {0, 0, 0x4, 0x48}}, {2, 0, {1, 428, 0x4, 0x00}}},
       {{Col::Pitch, per_row({428}) + std::vector<int>{428, 428, 434, 439, 442, 443} +
                         std::vector<int>{428, 442, 439, 434, 428, 422}}}},
      // The period sounds again on the first tick of the next row and on a row without
      // pitch work: the vibrato's last pitch does not hold.
      {"after the vibrato the channel's own period",
       {{0, 0, {1, 428, 0x4, 0x8F}}, {1, 0, {0, 0, 0xC, 0x20}}, {2, 0, {0, 0, 0x4, 0x8F}}, {3, 0, {0, 0, 0x0, 0x00}}},
       {{Col::Pitch, std::vector<int>{428, 428, 449, 457, 449, 428} + per_row({428}) +
                         std::vector<int>{428, 407, 399, 407, 428, 449} + per_row({428})}}},
  };
  for (const SongCase& c : cases) check_all(c);
}

TEST_F(FullSetTest, Glissando) {
  // Tone portamento 8 from 428 toward 381: the period runs 420, 412, 404, 396, 388; with
  // glissando it sounds the first note of the row at or above it: 404, 404, 404, 381, 381.
  const SongCase cases[] = {
      {"E31: whole semitones",
       {{0, 0, {1, 428, 0xE, 0x31}}, {1, 0, {0, 381, 0x3, 0x08}}},
       {{Col::Period, per_row({428}) + std::vector<int>{428, 420, 412, 404, 396, 388}},
        {Col::Pitch, per_row({428}) + std::vector<int>{428, 404, 404, 404, 381, 381}}}},
      // The row's first tick sounds the period itself, 388, between semitones.
      {"E31 with 5: the remembered speed, by semitones",
       {{0, 0, {1, 428, 0xE, 0x31}}, {1, 0, {0, 381, 0x3, 0x08}}, {2, 0, {0, 0, 0x5, 0x00}}},
       {{Col::Pitch, per_row({428}) + std::vector<int>{428, 404, 404, 404, 381, 381} +
                         std::vector<int>{388, 381, 381, 381, 381, 381}},
        {Col::Period, per_row({428}) + std::vector<int>{428, 420, 412, 404, 396, 388} +
                          std::vector<int>{388, 381, 381, 381, 381, 381}}}},
      {"E30: off again, smooth",
       {{0, 0, {1, 428, 0xE, 0x31}}, {1, 0, {0, 0, 0xE, 0x30}}, {2, 0, {0, 381, 0x3, 0x08}}},
       {{Col::Pitch, per_row({428, 428}) + std::vector<int>{428, 420, 412, 404, 396, 388}}}},
  };
  for (const SongCase& c : cases) check_all(c);
}

TEST_F(FullSetTest, SetFinetune) {
  // Note 12 is 428 at finetune 0, 431 at -1 (row 15) and 453 at -8 (row 8).
  const SongCase cases[] = {
      {"E5F with a note plays it at -1; a later note too; a sample number gives its own back",
       {{0, 0, {1, 428, 0xE, 0x5F}}, {1, 0, {0, 428, 0x0, 0x00}}, {2, 0, {1, 428, 0x0, 0x00}}},
       {{Col::Period, per_row({431, 431, 428})}, {Col::Pitch, per_row({431, 431, 428})}}},
      {"E58 without a note: the next note",
       {{0, 0, {1, 428, 0x0, 0x00}}, {1, 0, {0, 0, 0xE, 0x58}}, {2, 0, {0, 428, 0x0, 0x00}}},
       {{Col::Period, per_row({428, 428, 453})}}},
      // Slides stop at 113 and 856 whatever the finetune, so a slide down from -8's C-1
      // goes up to 856 at once.
      {"E58: slides stop at 856 all the same",
       {{0, 0, {1, 856, 0xE, 0x58}}, {1, 0, {0, 0, 0x2, 0x20}}},
       {{Col::Period, per_row({907}) + std::vector<int>{907, 856, 856, 856, 856, 856}}}},
  };
  for (const SongCase& c : cases) check_all(c);
  check({"the show's set ignores E5", {{0, 0, {1, 428, 0xE, 0x5F}}}, {{Col::Period, per_row({428})}}});
}

TEST_F(FullSetTest, PatternDelayRepeatsTheRowsTicks) {
  // EE2 on channel 1: row 0 lasts 3 * 6 ticks. The per-tick effects run on every tick
  // after the first, the repeats' first ticks included; once-a-row effects act again on
  // those, as in the tracker.
  std::vector<int> sliding;
  for (int t = 0; t < 18; ++t) sliding.push_back(32 - t);
  const SongCase cases[] = {
      {"A 0x01 slides on 17 ticks",
       {{0, 0, {2, 428, 0xA, 0x01}}, {0, 1, {0, 0, 0xE, 0xE2}}},
       {{Col::Volume, sliding + per_row({15})}}},
      {"EA1 acts on the first tick of each pass",
       {{0, 0, {2, 428, 0xE, 0xA1}}, {0, 1, {0, 0, 0xE, 0xE2}}},
       {{Col::Volume, per_row({33, 34, 35, 35})}}},
      {"the note starts once",
       {{0, 0, {1, 428, 0x0, 0x00}}, {0, 1, {0, 0, 0xE, 0xE2}}},
       {{Col::Trigger, std::vector<int>{2, 0, 0, 0, 0, 0} + per_row({0, 0, 0})}}},
      {"E93 restarts on tick 3 of each pass; E90 never",
       {{0, 0, {1, 428, 0xE, 0x93}}, {0, 1, {0, 0, 0xE, 0xE1}}, {1, 0, {0, 0, 0xE, 0x90}}, {1, 1, {0, 0, 0xE, 0xE1}}},
       {{Col::Trigger, std::vector<int>{2, 0, 0, 2, 0, 0} + std::vector<int>{0, 0, 0, 2, 0, 0} + per_row({0, 0})}}},
  };
  for (const SongCase& c : cases) check_all(c);
}

TEST_F(FullSetTest, RowsReadWithLoopsAndDelays) {
  struct Case {
    const char* what;
    std::vector<Placed> cells;
    Rows read;
  };
  const Case cases[] = {
      {"E60 at row 0, E62 at row 2: rows 0..2 three times",
       {{0, 0, {0, 0, 0xE, 0x60}}, {2, 0, {0, 0, 0xE, 0x62}}},
       {{0, 0}, {0, 1}, {0, 2}, {0, 0}, {0, 1}, {0, 2}, {0, 0}, {0, 1}, {0, 2}, {0, 3}}},
      {"E60 at row 1, E61 at row 3",
       {{1, 2, {0, 0, 0xE, 0x60}}, {3, 2, {0, 0, 0xE, 0x61}}},
       {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 1}, {0, 2}, {0, 3}, {0, 4}}},
      {"E61 without E60 goes back to row 0",
       {{2, 1, {0, 0, 0xE, 0x61}}},
       {{0, 0}, {0, 1}, {0, 2}, {0, 0}, {0, 1}, {0, 2}, {0, 3}}},
      {"a loop ended comes round again when its row is read again",
       {{0, 0, {0, 0, 0xE, 0x60}}, {1, 0, {0, 0, 0xE, 0x61}}, {2, 0, {0, 0, 0xB, 0x00}}},
       {{0, 0}, {0, 1}, {0, 0}, {0, 1}, {0, 2}, {0, 0}, {0, 1}, {0, 0}, {0, 1}, {0, 2}}},
      // The loop's jump takes the row the break set (both set one), and the break then
      // finds none left: the next pattern from row 0.
      {"a loop and a break in one row: the next pattern at row 0",
       {{0, 0, {0, 0, 0xE, 0x60}}, {1, 0, {0, 0, 0xE, 0x61}}, {1, 1, {0, 0, 0xD, 0x05}}},
       {{0, 0}, {0, 1}, {1, 0}, {1, 1}}},
      {"a break before the loop in the channels: the same",
       {{0, 1, {0, 0, 0xE, 0x60}}, {1, 1, {0, 0, 0xE, 0x61}}, {1, 0, {0, 0, 0xD, 0x05}}},
       {{0, 0}, {0, 1}, {1, 0}, {1, 1}}},
      {"EE1 on row 1: row 1 twice as long, then row 2", {{1, 1, {0, 0, 0xE, 0xE1}}}, {{0, 0}, {0, 1}, {0, 1}, {0, 2}}},
      {"a break's two digits: D0A is row 10", {{0, 0, {0, 0, 0xD, 0x0A}}}, {{0, 0}, {1, 10}, {1, 11}}},
      {"D64 is past the last row: row 0", {{0, 0, {0, 0, 0xD, 0x64}}}, {{0, 0}, {1, 0}, {1, 1}}},
      {"a jump after a break in the row's channels clears the break's row",
       {{0, 0, {0, 0, 0xD, 0x05}}, {0, 1, {0, 0, 0xB, 0x01}}},
       {{0, 0}, {1, 0}, {1, 1}}},
      {"a break after a jump keeps its row", {{0, 0, {0, 0, 0xB, 0x01}}, {0, 1, {0, 0, 0xD, 0x05}}}, {{0, 0}, {1, 5}}},
      // The repeats after a break play on from the break's row: the row after it comes next.
      {"EE1 with D10: row 10 is passed",
       {{0, 0, {0, 0, 0xD, 0x10}}, {0, 1, {0, 0, 0xE, 0xE1}}},
       {{0, 0}, {0, 0}, {1, 11}, {1, 12}}},
      // The loop's jump on row 2 sends the position back while the delay repeats; the
      // repeat counts the loop down, and its end moves the position on to row 1. Round
      // again, the count starts afresh: the song never leaves the loop.
      {"EE1 with E61 in its row",
       {{0, 0, {0, 0, 0xE, 0x60}}, {2, 0, {0, 0, 0xE, 0x61}}, {2, 1, {0, 0, 0xE, 0xE1}}},
       {{0, 0}, {0, 1}, {0, 2}, {0, 2}, {0, 1}, {0, 2}, {0, 2}, {0, 1}, {0, 2}}},
      // Channel 1's loop is inside channel 0's.
      {"nested loops in two channels",
       {{0, 0, {0, 0, 0xE, 0x60}}, {5, 0, {0, 0, 0xE, 0x61}}, {2, 1, {0, 0, 0xE, 0x60}}, {3, 1, {0, 0, 0xE, 0x61}}},
       {{0, 0},
        {0, 1},
        {0, 2},
        {0, 3},
        {0, 2},
        {0, 3},
        {0, 4},
        {0, 5},
        {0, 0},
        {0, 1},
        {0, 2},
        {0, 3},
        {0, 2},
        {0, 3},
        {0, 4},
        {0, 5},
        {0, 6}}},
      {"EE0 is no delay", {{1, 1, {0, 0, 0xE, 0xE0}}}, {{0, 0}, {0, 1}, {0, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(rows_read(song_of(c.cells, 4, 2), static_cast<int>(c.read.size())), c.read);
  }
}

TEST_F(FullSetTest, LoopsEndingOnTheLastRow) {
  const auto span = [](int order, int from, int to) {
    Rows r;
    for (int row = from; row <= to; ++row) r.emplace_back(order, row);
    return r;
  };
  const auto join = [](std::initializer_list<Rows> parts) {
    Rows r;
    for (const Rows& p : parts) r.insert(r.end(), p.begin(), p.end());
    return r;
  };
  struct Case {
    const char* what;
    std::vector<Placed> cells;
    Rows read;
  };
  const Case cases[] = {
      {"E60 on row 0, E61 on row 63: the pattern twice",
       {{0, 0, {0, 0, 0xE, 0x60}}, {63, 0, {0, 0, 0xE, 0x61}}},
       join({span(0, 0, 63), span(0, 0, 63), span(1, 0, 1)})},
      {"E60 on row 32, E61 on row 63: rows 32 to 63 twice",
       {{32, 0, {0, 0, 0xE, 0x60}}, {63, 0, {0, 0, 0xE, 0x61}}},
       join({span(0, 0, 63), span(0, 32, 63), span(1, 0, 1)})},
      // The loop's start is the channel's own: channel 1 has none set, so row 0.
      {"E60 on row 63 in another channel",
       {{63, 0, {0, 0, 0xE, 0x60}}, {63, 1, {0, 0, 0xE, 0x61}}},
       join({span(0, 0, 63), span(0, 0, 63), span(1, 0, 1)})},
      {"E62 on row 63 of the second pattern",
       {{62, 0, {0, 0, 0xE, 0x60}, 1}, {63, 0, {0, 0, 0xE, 0x62}, 1}},
       join({span(0, 0, 63), span(1, 0, 63), span(1, 62, 63), span(1, 62, 63), span(0, 0, 1)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(rows_read(song_of(c.cells, 4, 2), static_cast<int>(c.read.size())), c.read);
  }
}

TEST_F(FullSetTest, TheShowsSetIgnoresLoopsAndDelays) {
  const std::vector<Tick> ticks =
      play(song_of({{0, 0, {0, 0, 0xE, 0x60}}, {1, 0, {0, 0, 0xE, 0x61}}, {1, 1, {0, 0, 0xE, 0xE3}}}, 4, 1), 18);
  ASSERT_EQ(ticks.size(), 18u);
  for (int t = 0; t < 18; ++t) EXPECT_EQ(ticks[static_cast<std::size_t>(t)].row, t / 6) << "tick " << t;
}

TEST_F(FullSetTest, Arpeggio) {
  // Ticks 0, 1, 2 of every three: the note, + x, + y semitones, from the finetune's row.
  // Past B-3 the notes run on through a silent step into the next finetune's row: +1's
  // C-1 is 850.
  const SongCase cases[] = {
      {"037 from C-2; an empty row after it sounds the note again",
       {{0, 0, {1, 428, 0x0, 0x37}}},
       {{Col::Pitch, std::vector<int>{428, 360, 285, 428, 360, 285} + per_row({428})},
        {Col::Period, per_row({428, 428})}}},
      {"a row of another effect sounds the note from its second tick",
       {{0, 0, {1, 428, 0x0, 0x37}}, {1, 0, {0, 0, 0xC, 0x20}}},
       {{Col::Pitch, std::vector<int>{428, 360, 285, 428, 360, 285} + std::vector<int>{285, 428, 428, 428, 428, 428}}}},
      {"a row of an E effect keeps the last pitch",
       {{0, 0, {1, 428, 0x0, 0x37}}, {1, 0, {0, 0, 0xE, 0xA1}}},
       {{Col::Pitch, std::vector<int>{428, 360, 285, 428, 360, 285} + per_row({285})}}},
      {"012 from B-3: a silent step, then C-1 of the next finetune",
       {{0, 0, {1, 113, 0x0, 0x12}}},
       {{Col::Pitch, std::vector<int>{113, 0, 850, 113, 0, 850}}}},
  };
  for (const SongCase& c : cases) check_all(c);
}

TEST_F(FullSetTest, TonePortamentoTarget) {
  const SongCase cases[] = {
      // The note of row 2 leaves the target: 300 on row 3 slides on toward 381.
      {"a new note keeps the target",
       {{0, 0, {1, 428, 0x0, 0x00}},
        {1, 0, {0, 381, 0x3, 0x08}},
        {2, 0, {0, 428, 0x0, 0x00}},
        {3, 0, {0, 0, 0x3, 0x00}}},
       {{Col::Period, per_row({428}) + std::vector<int>{428, 420, 412, 404, 396, 388} + per_row({428}) +
                          std::vector<int>{428, 420, 412, 404, 396, 388}},
        {Col::Target, per_row({0, 381, 381, 381})}}},
      // Reached on tick 2 of row 1, the target is gone: 300 on row 3 does nothing.
      {"the target is cleared once reached",
       {{0, 0, {1, 428, 0x0, 0x00}},
        {1, 0, {0, 404, 0x3, 0x10}},
        {2, 0, {0, 428, 0x0, 0x00}},
        {3, 0, {0, 0, 0x3, 0x00}}},
       {{Col::Period, per_row({428}) + std::vector<int>{428, 412, 404, 404, 404, 404} + per_row({428, 428})},
        {Col::Target, per_row({0}) + std::vector<int>{404, 404, 0, 0, 0, 0} + per_row({0, 0})}}},
  };
  for (const SongCase& c : cases) check_all(c);
}

TEST_F(FullSetTest, SampleOffset) {
  // Sample 2 ends its first pass at its loop's end, 1200; sample 1 (no loop) at 2000. An
  // offset moves the start of the sample's later notes on, before the note starts and
  // once more after; a sample number takes the start back to 0.
  const SongCase cases[] = {
      {"900 takes the last offset again",
       {{0, 0, {2, 428, 0x9, 0x01}}, {1, 0, {2, 428, 0x9, 0x00}}},
       {{Col::Offset, std::vector<int>{256, 0, 0, 0, 0, 0} + std::vector<int>{256, 0, 0, 0, 0, 0}}}},
      {"added twice: the next note without a sample number starts at 512",
       {{0, 0, {2, 428, 0x9, 0x01}}, {1, 0, {0, 428, 0x0, 0x00}}},
       {{Col::Offset, std::vector<int>{256, 0, 0, 0, 0, 0} + std::vector<int>{512, 0, 0, 0, 0, 0}}}},
      {"without a note it moves the next note's start",
       {{0, 0, {2, 428, 0x0, 0x00}}, {1, 0, {0, 0, 0x9, 0x01}}, {2, 0, {0, 428, 0x0, 0x00}}},
       {{Col::Offset, std::vector<int>{0, 0, 0, 0, 0, 0} + per_row({0}) + std::vector<int>{256, 0, 0, 0, 0, 0}}}},
      {"past the end of a looped sample: its loop plays",
       {{0, 0, {2, 428, 0x9, 0x05}}},
       {{Col::Sounding, per_row({2})}, {Col::Offset, std::vector<int>{200, 0, 0, 0, 0, 0}}}},
      {"past the end of a sample without a loop: nothing",
       {{0, 0, {1, 428, 0x9, 0x08}}},
       {{Col::Sounding, per_row({0})}, {Col::Trigger, std::vector<int>{2, 0, 0, 0, 0, 0}}}},
      // 1024 from 2000 leaves 976, less than the second add needs: the next note of sample
      // 1 without a sample number is past the end.
      {"the second add past the end silences the next note",
       {{0, 0, {1, 428, 0x9, 0x04}}, {1, 0, {0, 428, 0x0, 0x00}}},
       {{Col::Sounding, per_row({1, 0})}}},
  };
  for (const SongCase& c : cases) check_all(c);
}

TEST_F(FullSetTest, NoteCutAndDelay) {
  const SongCase cases[] = {
      {"EC2 silences the volume on tick 2; C20 brings the note back",
       {{0, 0, {1, 428, 0xE, 0xC2}}, {1, 0, {0, 0, 0xC, 0x20}}},
       {{Col::Volume, std::vector<int>{63, 63, 0, 0, 0, 0} + per_row({32})}, {Col::Pitch, per_row({428, 428})}}},
      {"EC0 cuts on tick 0", {{0, 0, {1, 428, 0xE, 0xC0}}}, {{Col::Volume, per_row({0})}}},
      {"a slide brings it back",
       {{0, 0, {1, 428, 0xE, 0xC1}}, {1, 0, {0, 0, 0xA, 0x20}}},
       {{Col::Volume, std::vector<int>{63, 0, 0, 0, 0, 0} + std::vector<int>{0, 2, 4, 6, 8, 10}}}},
      {"ED without a note does nothing",
       {{0, 0, {1, 428, 0x0, 0x00}}, {1, 0, {0, 0, 0xE, 0xD3}}},
       {{Col::Trigger, std::vector<int>{2, 0, 0, 0, 0, 0} + per_row({0})}}},
      {"ED3: the old pitch until tick 3, then the note",
       {{0, 0, {1, 428, 0x0, 0x00}}, {1, 0, {0, 381, 0xE, 0xD3}}},
       {{Col::Trigger, std::vector<int>{2, 0, 0, 0, 0, 0} + std::vector<int>{0, 0, 0, 2, 0, 0}},
        {Col::Pitch, per_row({428}) + std::vector<int>{428, 428, 428, 381, 381, 381}},
        {Col::Period, per_row({428, 381})}}},
      {"ED8 at speed 6: the next row without a note sounds its pitch, not restarted",
       {{0, 0, {1, 428, 0x0, 0x00}}, {1, 0, {0, 381, 0xE, 0xD8}}},
       {{Col::Trigger, std::vector<int>{2, 0, 0, 0, 0, 0} + per_row({0, 0})}, {Col::Pitch, per_row({428, 428, 381})}}},
  };
  for (const SongCase& c : cases) check_all(c);
}

TEST_F(FullSetTest, Retrigger) {
  const SongCase cases[] = {
      {"E93 with a note: the note, then tick 3",
       {{0, 0, {1, 428, 0xE, 0x93}}},
       {{Col::Trigger, std::vector<int>{2, 0, 0, 2, 0, 0}}}},
      {"E93 without one: ticks 0 and 3",
       {{0, 0, {1, 428, 0x0, 0x00}}, {1, 0, {0, 0, 0xE, 0x93}}},
       {{Col::Trigger, std::vector<int>{2, 0, 0, 0, 0, 0} + std::vector<int>{2, 0, 0, 2, 0, 0}}}},
      {"E93 beside a lone sample number restarts with it at once",
       {{0, 0, {1, 428, 0x0, 0x00}}, {1, 0, {2, 0, 0xE, 0x93}}},
       {{Col::Sounding, per_row({1, 2})}, {Col::Volume, per_row({63, 32})}}},
      {"E92 counts from each pass of a delayed row",
       {{0, 0, {1, 428, 0xE, 0x92}}, {0, 1, {0, 0, 0xE, 0xE1}}},
       {{Col::Trigger, std::vector<int>{2, 0, 2, 0, 2, 0} + std::vector<int>{0, 0, 2, 0, 2, 0}}}},
      {"E92 without a note in a delayed row: tick 0 of each pass too",
       {{0, 0, {1, 428, 0x0, 0x00}}, {1, 0, {0, 0, 0xE, 0x92}}, {1, 1, {0, 0, 0xE, 0xE1}}},
       {{Col::Trigger, std::vector<int>{2, 0, 0, 0, 0, 0} + std::vector<int>{2, 0, 2, 0, 2, 0} +
                           std::vector<int>{2, 0, 2, 0, 2, 0}}}},
  };
  for (const SongCase& c : cases) check_all(c);
}

TEST_F(FullSetTest, SampleSwap) {
  // A sample number without a note sets the volume at once; the voice takes the new
  // sample up once the playing one has ended, and plays its loop, or stops without one.
  // Tick k's start pass comes 26 + 20 k ms after the install. Sample 1 at C-2 runs 2000
  // bytes at about 8,287 a second: 241 ms from tick 0's pass, ended for the pass of tick
  // 13. Sample 2 at C-2 ends its loop (200..1200) 145 ms after its start, then every
  // 121 ms: the pass of tick 6 looks first, that of tick 8 finds it back at the loop's
  // start. What a start pass did shows in the next tick's record.
  const SongCase cases[] = {
      {"into a looped sample at the playing one's end",
       {{0, 0, {1, 428, 0x0, 0x00}}, {1, 0, {2, 0, 0x0, 0x00}}},
       {{Col::Volume, per_row({63, 32, 32})},
        {Col::Sounding, std::vector<int>(14, 1) + std::vector<int>(4, 2)},
        {Col::Trigger, std::vector<int>{2} + std::vector<int>(17, 0)}}},
      {"into a sample without a loop at the loop's end: the voice stops",
       {{0, 0, {2, 428, 0x0, 0x00}}, {1, 0, {1, 0, 0x0, 0x00}}},
       {{Col::Volume, per_row({32, 63})}, {Col::Sounding, std::vector<int>(9, 2) + std::vector<int>(3, 0)}}},
      {"from a sample that has stopped: at once",
       {{0, 0, {1, 428, 0x0, 0x00}}, {3, 0, {2, 0, 0x0, 0x00}}},
       {{Col::Sounding, std::vector<int>(19, 1) + std::vector<int>(5, 2)}}},
      {"from an empty slot: at once",
       {{0, 0, {5, 428, 0x0, 0x00}}, {1, 0, {2, 0, 0x0, 0x00}}},
       {{Col::Sounding, std::vector<int>(7, 0) + std::vector<int>(5, 2)}}},
      {"a voice that never started stays silent", {{0, 0, {2, 0, 0x0, 0x00}}}, {{Col::Sounding, per_row({0, 0})}}},
      {"a note takes the latched sample at once",
       {{0, 0, {1, 856, 0x0, 0x00}}, {1, 0, {2, 0, 0x0, 0x00}}, {2, 0, {0, 856, 0x0, 0x00}}},
       {{Col::Sounding, per_row({1, 1, 2})}}},
  };
  for (const SongCase& c : cases) check_all(c);
}

TEST_F(FullSetTest, InvertLoop) {
  // EFF adds 128 a tick: one byte of sample 2's loop (bytes 200 to 1199) inverted on every
  // tick, twice on the row's first (before EF sets the speed, and after), from the loop's
  // second byte on; the speed holds on rows without EF. The card's copy stays changed.
  const auto bytes = [](int from, int to) {
    std::vector<int> out;
    const std::uint32_t start = player.SampleTable.dram_address[1];
    for (int i = from; i <= to; ++i)
      out.push_back(gf1_peek(Gf1Access{player, gf1_state}, start + static_cast<std::uint32_t>(i)));
    return out;
  };
  const TestModule m = song_of({{0, 0, {2, 428, 0xE, 0xFF}}});
  ASSERT_EQ(play(m, 1, EffectSet::show).size(), 1u);
  const std::vector<int> before = bytes(199, 214);
  struct Case {
    EffectSet set;
    int ticks;
    int last;  // the last byte inverted, 200 none
  };
  for (const Case& c : {Case{EffectSet::show, 12, 200}, Case{EffectSet::all, 6, 206}, Case{EffectSet::all, 12, 212}}) {
    SCOPED_TRACE(c.ticks);
    ASSERT_EQ(play(m, c.ticks, c.set).size(), static_cast<std::size_t>(c.ticks));
    std::vector<int> want = before;
    for (int i = 201; i <= c.last; ++i) want[static_cast<std::size_t>(i - 199)] ^= 0xFF;
    EXPECT_EQ(bytes(199, 214), want);
  }
}

TEST_F(FullSetTest, ExactTempo) {
  // Every tempo against the tick rate it stands for: tempo / 2.5 ticks a second over
  // 1,193,182 / 1193 interrupts a second, as a fraction of 2^32 per interrupt.
  for (int tempo = 32; tempo <= 255; ++tempo) {
    const double want = tempo / 2.5 / (1'193'182.0 / 1193.0) * 4294967296.0;
    EXPECT_NEAR(static_cast<double>(exact_tempo_increment(static_cast<std::uint8_t>(tempo))), want, 1.0)
        << "tempo " << tempo;
  }
  // The full set starts at tempo 125 exactly; F 0x7E then gives 126, no longer the same as 125.
  const std::vector<Tick> ticks = play(song_of({{0, 2, {0, 0, 0xF, 0x7E}}}), 2, EffectSet::all);
  ASSERT_EQ(ticks.size(), 2u);
  // The new tempo counts from the tick after the row's first: that tick comes at the old one.
  EXPECT_EQ(ticks[0].tick_increment, exact_tempo_increment(125));
  EXPECT_EQ(ticks[1].tick_increment, exact_tempo_increment(126));
  EXPECT_EQ(ticks[1].interrupt - ticks[0].interrupt, 20);
  EXPECT_NE(exact_tempo_increment(125), exact_tempo_increment(126));
  const std::vector<Tick> plain = play(song_of({}), 2, EffectSet::all);
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(plain[1].tick_increment, exact_tempo_increment(125));
  EXPECT_EQ(plain[1].interrupt - plain[0].interrupt, 20);
}

}  // namespace
}  // namespace player
