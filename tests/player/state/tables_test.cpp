#include "player/state/tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "player/state/player_state.h"

namespace player {
namespace {

class TablesTest : public ::testing::Test {
 protected:
  std::uint16_t period(int row, int note) const {
    return player.PeriodTable[static_cast<std::size_t>(row * kNotes + note)];
  }

  PlayerState player{};
};

TEST_F(TablesTest, NoteOfPeriodAtItsEdges) {
  const std::pair<int, int> cases[] = {{0, 70},   {113, 70}, {114, 68}, {428, 24}, {429, 22},
                                       {453, 22}, {454, 20}, {808, 2},  {809, 0},  {856, 0}};
  for (auto [p, note] : cases) EXPECT_EQ(player.NoteOfPeriod[static_cast<std::size_t>(p)], note) << "period " << p;
}

TEST_F(TablesTest, NoteOfPeriodIsTheLowerNoteForEveryPeriod) {
  // Counted upward from note 0: the last note whose finetune-0 period still reaches p.
  for (int p = 0; p < kNoteOfPeriodSize; ++p) {
    int n = 0;
    while (n + 1 < kNotes && period(0, n + 1) >= p) ++n;
    ASSERT_EQ(player.NoteOfPeriod[static_cast<std::size_t>(p)], 2 * n) << "period " << p;
  }
}

TEST_F(TablesTest, FrequencyTableIsZeroUntilBuilt) {
  EXPECT_TRUE(std::all_of(player.FrequencyTable.begin(), player.FrequencyTable.end(), [](auto v) { return v == 0; }));
}

TEST_F(TablesTest, FrequencyTableAtKnownPeriods) {
  build_frequency_table(player.FrequencyTable);
  const std::pair<int, int> cases[] = {{107, 0}, {108, 1094}, {113, 1045}, {428, 276}, {856, 138}, {907, 130}};
  for (auto [p, fc] : cases) EXPECT_EQ(player.FrequencyTable[static_cast<std::size_t>(p)], fc) << "period " << p;
}

TEST_F(TablesTest, FrequencyTableIsTheNearestStepForEveryPeriod) {
  build_frequency_table(player.FrequencyTable);
  // A frequency-control step is 30.30 Hz at 20 voices. No period's rate lies within 0.001 of
  // a half step, so the nearest step, taken in doubles, is the one the table must hold.
  constexpr double kHzPerStep = 30.30;
  for (int p = 0; p < kFrequencyTableSize; ++p) {
    const auto fc = player.FrequencyTable[static_cast<std::size_t>(p)];
    if (p < 108) {
      ASSERT_EQ(fc, 0) << "period " << p;
      continue;
    }
    const double steps = std::floor(3'579'364.0 / p) / kHzPerStep;
    ASSERT_LT(std::abs(fc - steps), 0.5) << "period " << p << ": " << steps << " steps";
    ASSERT_GT(std::abs(std::abs(fc - steps) - 0.5), 0.001) << "period " << p << " is too near a half step to tell";
    if (p > 108) {
      ASSERT_LE(fc, player.FrequencyTable[static_cast<std::size_t>(p - 1)]) << "period " << p;
    }
  }
}

TEST_F(TablesTest, PeriodTableRows) {
  const std::uint16_t row0[kNotes] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                                      428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                                      214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};
  for (int n = 0; n < kNotes; ++n) EXPECT_EQ(period(0, n), row0[n]) << "note " << n;
  // Finetune -8 is finetune 0 a semitone lower.
  EXPECT_EQ(period(8, 0), 907);
  for (int n = 1; n < kNotes; ++n) EXPECT_EQ(period(8, n), row0[n - 1]) << "note " << n;
  EXPECT_EQ(period(7, 35), 108);
  EXPECT_EQ(*std::max_element(player.PeriodTable.begin(), player.PeriodTable.end()), 907);
  EXPECT_EQ(*std::min_element(player.PeriodTable.begin(), player.PeriodTable.end()), 108);
}

TEST_F(TablesTest, PeriodTableFollowsTheEqualTemperedScale) {
  // Rows in pitch order -8 .. +7; each row falls strictly, each note falls with finetune,
  // and every period lies within 0.6 % of 856 * 2^-(note + finetune / 8) / 12.
  for (int row = 0; row < kFinetunes; ++row) {
    const int finetune = row < 8 ? row : row - 16;
    for (int n = 0; n < kNotes; ++n) {
      const double ideal = 856.0 * std::pow(2.0, -(n * 8 + finetune) / 96.0);
      EXPECT_NEAR(period(row, n), ideal, ideal * 0.006) << "row " << row << " note " << n;
      if (n > 0) {
        EXPECT_LT(period(row, n), period(row, n - 1)) << "row " << row << " note " << n;
      }
    }
  }
  const int pitch_order[kFinetunes] = {8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7};
  for (int i = 1; i < kFinetunes; ++i)
    for (int n = 0; n < kNotes; ++n) EXPECT_LE(period(pitch_order[i], n), period(pitch_order[i - 1], n));
}

TEST_F(TablesTest, VibratoSineIsTheHalfSine) {
  for (int i = 0; i < kVibratoSteps; ++i)
    EXPECT_EQ(player.VibratoSine[static_cast<std::size_t>(i)], std::lround(255 * std::sin(std::numbers::pi * i / 32)))
        << "entry " << i;
  EXPECT_EQ(std::count(player.VibratoSine.begin(), player.VibratoSine.end(), 255), 1);
  EXPECT_EQ(player.VibratoSine[16], 255);
}

TEST_F(TablesTest, VolumeTableRisesInWholeSteps) {
  EXPECT_EQ(player.VolumeTable[0], 0x4E20);
  EXPECT_EQ(player.VolumeTable[32], 0xD1A0);
  EXPECT_EQ(player.VolumeTable[47], 0xD890);
  EXPECT_EQ(player.VolumeTable[63], 0xDF80);
  for (int v = 0; v < kVolumeSteps; ++v) {
    EXPECT_EQ(player.VolumeTable[static_cast<std::size_t>(v)] & 0x0F, 0) << "volume " << v;
    if (v > 0) {
      EXPECT_GT(player.VolumeTable[static_cast<std::size_t>(v)], player.VolumeTable[static_cast<std::size_t>(v - 1)]);
    }
  }
}

TEST_F(TablesTest, PanTableRows) {
  // Row r is for 4 + 2r channels: its music voices sit just left (6) and right (8) of the
  // centre, as many on each side, and the voices past them at the centre, 7.
  for (int row = 0; row < 3; ++row) {
    const int channels = 4 + 2 * row;
    const auto& pans = player.PanTable[static_cast<std::size_t>(row)];
    int left = 0, right = 0;
    for (int v = 0; v < kPannedVoices; ++v) {
      const int pan = pans[static_cast<std::size_t>(v)];
      if (v >= channels) {
        EXPECT_EQ(pan, 7) << "row " << row << " voice " << v;
        continue;
      }
      EXPECT_TRUE(pan == 6 || pan == 8) << "row " << row << " voice " << v << " at " << pan;
      (pan == 6 ? left : right) += 1;
    }
    EXPECT_EQ(left, right) << "row " << row;
  }
  // The 6-channel row as the pan set-up describes it.
  using Row = std::array<std::uint8_t, kPannedVoices>;
  EXPECT_EQ(player.PanTable[1], (Row{6, 6, 8, 8, 8, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}));
}

}  // namespace
}  // namespace player
