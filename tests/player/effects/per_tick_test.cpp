/*
 * Checks the handler that runs on a row's ticks after the first, by driving it on a single channel
 * record with no song behind it. A test sets up the record, then run_ticks writes the effect and
 * parameter, clears the row's counters and, for each tick, moves the counters on, calls per_tick
 * and hands the tick number to the test's check. Expected values are lists indexed by tick - 1,
 * and in the table tests that carry such lists their length also sets how many ticks run. The row
 * start is not run here, so arpeggio periods, targets and remembered speeds are written into the
 * record by hand.
 */
#include "player/effects/per_tick.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "player/effects/effect_fixture.h"

namespace player {
namespace {

class PerTickTest : public EffectTest {
 protected:
  // Runs ticks 1..n of a row that began with row_tick and arp_phase at 0.
  void run_ticks(ChannelState& c, std::uint8_t effect, std::uint8_t param, int n,
                 const std::function<void(int)>& check);
};

// The tick counting that the tick frame does before it calls the handler.
void next_tick(ChannelState& c) {
  c.row_tick = static_cast<std::uint16_t>(c.row_tick + 1);
  // The phase moves in steps of 2 and wraps at 6, so ticks 1, 2, 3, 4 see 2, 4, 0, 2. The counters
  // must move before the handler is called, or tick 1 would see phase 0 and play entry 0 instead
  // of entry 1.
  c.arp_phase = static_cast<std::uint16_t>(c.arp_phase + 2 >= 6 ? 0 : c.arp_phase + 2);
}

// The check runs after each call, so it sees the record exactly as that tick left it. It may also
// write to the record, as the retrigger and note delay checks do when they clear the trigger, and
// the next tick starts from what it wrote.
void PerTickTest::run_ticks(ChannelState& c, std::uint8_t effect, std::uint8_t param, int n,
                            const std::function<void(int)>& check) {
  c.effect = effect;
  c.effect_param = param;
  // Zero stands for the row's first tick, which never reaches the handler; the first pass of the
  // loop then runs with row_tick 1.
  c.row_tick = 0;
  c.arp_phase = 0;
  for (int tick = 1; tick <= n; ++tick) {
    next_tick(c);
    per_tick(c);
    // The trace lasts to the end of the loop body, so a failure inside the check is reported with
    // its tick.
    SCOPED_TRACE("tick " + std::to_string(tick));
    check(tick);
  }
}

TEST_F(PerTickTest, ArpeggioPlaysEntries120120) {
  ChannelState& c = channel_at(0, 428);
  c.arp_period[0] = 428;
  c.arp_period[1] = 339;
  c.arp_period[2] = 285;
  // Seven ticks take the phase past its wrap twice, on ticks 3 and 6. The period must stay 428
  // throughout, since only the frequency follows the arpeggio.
  const int expected[] = {339, 285, 428, 339, 285, 428, 339};
  run_ticks(c, 0x0, 0x47, 7, [&](int tick) {
    EXPECT_EQ(c.freq_ctl, freq(expected[tick - 1]));
    EXPECT_EQ(c.period, 428);
  });
}

TEST_F(PerTickTest, ArpeggioWithParameter0KeepsWhatSounds) {
  ChannelState& c = channel_at(0, 428);
  // The entries hold 428 while the frequency is that of 285, so a handler that played an entry in
  // spite of parameter 0 would be caught on its first tick.
  c.arp_period[0] = c.arp_period[1] = c.arp_period[2] = 428;
  c.freq_ctl = freq(285);  // the last step of an earlier arpeggio
  run_ticks(c, 0x0, 0x00, 5, [&](int) { EXPECT_EQ(c.freq_ctl, freq(285)); });
}

TEST_F(PerTickTest, PortamentoUpAndDownStopAtTheRow) {
  struct Case {
    const char* what;
    int finetune_row;
    std::uint16_t period;
    std::uint8_t effect;
    std::uint8_t param;
    std::vector<std::uint16_t> periods;  // after ticks 1, 2, ...
  };
  // Up holds at the finetune row's shortest period: 160 goes 144, 128, then 112 is held to 113.
  // From 0 the subtraction falls below zero and must also give 113, not a wrapped 16-bit value.
  // Down holds only at the longest: 880 + 16 = 896, then 912 is held to 907. A small period going
  // down is not raised to the shortest, so a cut channel climbs 40, 80, 120.
  const Case cases[] = {
      {"up 0x10 from 120", 0, 120, 0x1, 0x10, {113, 113}},
      {"up 0x10 from 160", 0, 160, 0x1, 0x10, {144, 128, 113}},
      {"up from 0 after a cut", 0, 0, 0x1, 0x01, {113, 113}},
      {"up at finetune +7", 7, 112, 0x1, 0x03, {109, 108, 108}},
      {"up 0xFF from 300", 0, 300, 0x1, 0xFF, {113}},
      {"down 0x20 from 840", 0, 840, 0x2, 0x20, {856, 856}},
      {"down 0x10 at finetune -8", 8, 880, 0x2, 0x10, {896, 907}},
      {"down after a cut: silent below 108", 0, 0, 0x2, 0x28, {40, 80, 120, 160}},
      {"down 0x00 stays", 0, 400, 0x2, 0x00, {400, 400}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ChannelState& c = channel_at(k.finetune_row, k.period);
    run_ticks(c, k.effect, k.param, static_cast<int>(k.periods.size()), [&](int tick) {
      const std::uint16_t p = k.periods[static_cast<std::size_t>(tick - 1)];
      EXPECT_EQ(c.period, p);
      // 108 is the shortest period of finetune +7. Below it no frequency is set, so the climb from
      // a cut is silent at 40 and 80 and heard from 120.
      EXPECT_EQ(c.freq_ctl, p < 108 ? 0 : freq(p));
    });
  }
}

TEST_F(PerTickTest, TonePortamentoNeverPassesTheTarget) {
  struct Case {
    const char* what;
    int finetune_row;
    std::uint16_t period;
    std::uint16_t target;
    std::uint8_t effect;
    std::uint8_t param;
    std::uint16_t porta_speed;
    std::vector<std::uint16_t> periods;
  };
  // The last step lands on the target instead of passing it: 200, 208, then 216 becomes 214. Going
  // down, 20 - 255 is below zero and must give the target 10, not wrap. The target is the only
  // limit, so 882 and 900 are reached although slides on row 0 stop at 856. For 3 the parameter
  // equals the remembered speed, as the row start leaves them; for 5 they differ, because its
  // parameter is a volume slide.
  const Case cases[] = {
      {"200 up to 214 at 8", 0, 200, 214, 0x3, 0x08, 8, {208, 214, 214}},
      {"230 down to 214 at 8", 0, 230, 214, 0x3, 0x08, 8, {222, 214, 214}},
      {"speed 0 stays", 0, 230, 214, 0x3, 0x00, 0, {230, 230}},
      {"down by more than the period", 0, 20, 10, 0x3, 0xFF, 0xFF, {10}},
      {"from a cut, past the row's shortest", 0, 0, 100, 0x3, 0x40, 0x40, {64, 100, 100}},
      {"not held to the row", 0, 850, 900, 0x3, 0x20, 0x20, {882, 900}},
      {"5 takes the remembered speed, not its parameter", 0, 200, 214, 0x5, 0x00, 4, {204, 208, 212, 214}},
      {"5 with a remembered 0 stays", 0, 200, 214, 0x5, 0x10, 0, {200, 200}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ChannelState& c = channel_at(k.finetune_row, k.period);
    c.porta_target = k.target;
    c.porta_speed = k.porta_speed;
    // A value that no case expects, so a tick that moves nothing, as at speed 0, still has to
    // write the frequency.
    c.freq_ctl = 0x1234;
    run_ticks(c, k.effect, k.param, static_cast<int>(k.periods.size()), [&](int tick) {
      const std::uint16_t p = k.periods[static_cast<std::size_t>(tick - 1)];
      EXPECT_EQ(c.period, p);
      EXPECT_EQ(c.freq_ctl, freq(p)) << "recomputed also when the period stands";
    });
  }
}

TEST_F(PerTickTest, VibratoMovesItsPhaseFirst) {
  struct Case {
    const char* what;
    int finetune_row;
    std::uint16_t period;
    std::uint16_t vibrato_pos;  // before the first tick
    std::uint8_t effect;
    std::uint8_t param;                    // for 6: the remembered speed and depth are these nibbles
    std::vector<std::uint16_t> sounded;    // the period heard on ticks 1, 2, ...
    std::vector<std::uint16_t> positions;  // vibrato_pos after ticks 1, 2, ...
  };
  // The phase moves by four times the speed nibble, and the sine step is the phase over 4. For
  // 0x48 from 0 the phase becomes 16, step 4, where the sine is 98; 98 * 8 / 128 = 6, so 428
  // sounds as 422. From phase 128 on the offset lengthens the period instead. The sum is held to
  // the finetune row: 115 - 11 = 104 gives 113. From period 0, an offset of -6 wraps in 16 bits to
  // a huge value and so gives the longest, 856.
  const Case cases[] = {
      {"0x48 after a note start", 0, 428, 0, 0x4, 0x48, {422, 417, 414, 413}, {16, 32, 48, 64}},
      {"0x48 into the second half", 0, 428, 96, 0x4, 0x48, {422, 428, 434, 439}, {112, 128, 144, 160}},
      {"depth 15 at step 16", 0, 428, 60, 0x4, 0x1F, {399}, {64}},
      {"depth 15 at step 16 of the second half", 0, 428, 188, 0x4, 0x1F, {457}, {192}},
      {"the phase wraps in 8 bits", 0, 428, 0xF0, 0x4, 0x48, {428, 422}, {0x00, 0x10}},
      {"speed 0 stands at its step", 0, 428, 64, 0x4, 0x04, {421, 421, 421}, {64, 64, 64}},
      {"speed 0 after a note start", 0, 428, 0, 0x4, 0x0F, {428, 428}, {0, 0}},
      {"depth 0 plays the period", 0, 428, 0, 0x4, 0x80, {428, 428}, {32, 64}},
      {"held at the row's shortest", 0, 115, 0, 0x4, 0x4F, {113}, {16}},
      {"held at the row's longest", 0, 850, 128, 0x4, 0x4F, {856}, {144}},
      {"period 0, offset up: the shortest", 0, 0, 0x8C, 0x4, 0x18, {113}, {0x90}},
      {"period 0, offset 0: the shortest", 0, 0, 0, 0x4, 0x08, {113}, {0}},
      {"period 0, offset down wraps: the longest", 0, 0, 0x0C, 0x4, 0x18, {856}, {0x10}},
      {"6 uses the remembered speed and depth", 0, 428, 0, 0x6, 0x48, {422, 417}, {16, 32}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ChannelState& c = channel_at(k.finetune_row, k.period);
    c.vibrato_pos = k.vibrato_pos;
    std::uint8_t param = k.param;
    if (k.effect == 0x6) {
      // The speed is remembered as the high nibble left in place, 0x40 and not 4, and the depth as
      // the plain low nibble. The row start test expects the same layout.
      c.vibrato_speed = k.param & 0xF0;
      c.vibrato_depth = k.param & 0x0F;
      param = 0;  // its parameter is a volume slide
    }
    run_ticks(c, k.effect, param, static_cast<int>(k.sounded.size()), [&](int tick) {
      const auto i = static_cast<std::size_t>(tick - 1);
      EXPECT_EQ(c.freq_ctl, freq(k.sounded[i])) << "period " << k.sounded[i];
      EXPECT_EQ(c.vibrato_pos, k.positions[i]);
      EXPECT_EQ(c.period, k.period) << "the offset is recomputed from the period each tick";
    });
  }
}

TEST_F(PerTickTest, VolumeSlides) {
  struct Case {
    std::uint8_t effect;
    std::uint8_t param;
    std::uint16_t volume;
    std::vector<std::uint16_t> volumes;
  };
  // A takes the high nibble if it is set and then ignores the low one: 0x21 from 10 gives 12. 5
  // and 6 apply both: 10 + 2 - 1 = 11. They hold the result only once, at the end: 60 + 15 - 1 =
  // 74 gives 63, whereas holding after the addition would give 62.
  const Case cases[] = {
      {0xA, 0x21, 10, {12, 14, 16}}, {0xA, 0x01, 10, {9, 8}},   {0xA, 0xF0, 62, {63, 63}}, {0xA, 0x0F, 3, {0, 0}},
      {0xA, 0x00, 10, {10}},         {0x5, 0x21, 10, {11, 12}}, {0x6, 0x21, 10, {11, 12}}, {0x5, 0x12, 10, {9, 8}},
      {0x6, 0x12, 10, {9, 8}},       {0x5, 0xF0, 62, {63}},     {0x6, 0x0F, 3, {0}},       {0x5, 0x1F, 10, {0}},
      {0x6, 0xF1, 60, {63}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("effect " + std::to_string(k.effect) + " parameter " + std::to_string(k.param));
    ChannelState& c = channel_at(0, 428);
    c.volume = k.volume;
    run_ticks(c, k.effect, k.param, static_cast<int>(k.volumes.size()),
              [&](int tick) { EXPECT_EQ(c.volume, k.volumes[static_cast<std::size_t>(tick - 1)]); });
  }
}

// Which ticks of a row of `speed` ticks the sub-effect acts on.
struct TickCase {
  std::uint8_t param;
  int speed;
  std::vector<int> ticks;
};

TEST_F(PerTickTest, RetriggerEveryXTicks) {
  // The restart falls on multiples of x within the row: 3 and 6 of ticks 1..8 for 0x93 at speed 9.
  // An x equal to the speed or above it is never reached, and x = 0 never restarts.
  const TickCase cases[] = {{0x93, 9, {3, 6}}, {0x91, 4, {1, 2, 3}}, {0x95, 6, {5}},
                            {0x90, 6, {}},     {0x96, 6, {}},        {0x9F, 6, {}}};
  for (const TickCase& k : cases) {
    SCOPED_TRACE("E" + std::to_string(k.param) + " at speed " + std::to_string(k.speed));
    ChannelState& c = channel_at(0, 428);
    // A retrigger leaves the vibrato phase alone, unlike the delayed note, which sets it back to
    // 0.
    c.vibrato_pos = 40;
    std::vector<int> restarts;
    run_ticks(c, 0xE, k.param, k.speed - 1, [&](int tick) {
      if (c.trigger == 2) restarts.push_back(tick);
      // Without this the 2 would stand, and every later tick would be counted as a restart.
      c.trigger = 0;  // the start pass after the tick
      EXPECT_EQ(c.period, 428);
      EXPECT_EQ(c.freq_ctl, freq(428));
      EXPECT_EQ(c.volume, 40);
      EXPECT_EQ(c.vibrato_pos, 40);
    });
    EXPECT_EQ(restarts, k.ticks);
  }
}

TEST_F(PerTickTest, NoteCutStopsThePitchOnTickX) {
  const TickCase cases[] = {{0xC2, 6, {2}}, {0xC1, 3, {1}}, {0xC0, 6, {}}, {0xC6, 6, {}}};
  for (const TickCase& k : cases) {
    SCOPED_TRACE("E" + std::to_string(k.param) + " at speed " + std::to_string(k.speed));
    ChannelState& c = channel_at(0, 428);
    // 99 lies past every tick run here, so an empty list means that the cut never comes.
    const int cut = k.ticks.empty() ? 99 : k.ticks[0];
    run_ticks(c, 0xE, k.param, k.speed - 1, [&](int tick) {
      // The cut zeroes the period as well as the frequency and nothing in the row brings them
      // back, so the check holds from tick x to the end. The volume stays, ready for the next
      // note.
      EXPECT_EQ(c.period, tick >= cut ? 0 : 428);
      EXPECT_EQ(c.freq_ctl, tick >= cut ? 0 : freq(428));
      EXPECT_EQ(c.volume, 40);
      EXPECT_EQ(c.trigger, 0);
    });
  }
}

TEST_F(PerTickTest, NoteDelayStartsTheHeldNoteOnTickX) {
  const TickCase cases[] = {{0xD2, 6, {2}}, {0xD1, 2, {1}}, {0xD0, 6, {}}, {0xD6, 6, {}}};
  for (const TickCase& k : cases) {
    SCOPED_TRACE("E" + std::to_string(k.param) + " at speed " + std::to_string(k.speed));
    ChannelState& c = channel_at(0, 428);
    // The target field carries the held note, so until tick x the old period 428 goes on sounding.
    // On tick x the period and frequency take 320, the phase returns to 0 and the trigger is set,
    // all together.
    c.porta_target = 320;  // the row's note, held back
    c.vibrato_pos = 40;
    const int start = k.ticks.empty() ? 99 : k.ticks[0];
    run_ticks(c, 0xE, k.param, k.speed - 1, [&](int tick) {
      EXPECT_EQ(c.trigger, tick == start ? 2 : 0);
      c.trigger = 0;
      EXPECT_EQ(c.period, tick >= start ? 320 : 428);
      EXPECT_EQ(c.freq_ctl, freq(tick >= start ? 320 : 428));
      EXPECT_EQ(c.vibrato_pos, tick >= start ? 0 : 40);
    });
  }
}

// The slots without per-tick work leave the record as it was.
TEST_F(PerTickTest, UnimplementedNumbersDoNothing) {
  std::vector<std::pair<std::uint8_t, std::uint8_t>> cells;
  for (int e : {0x7, 0x8, 0x9, 0xB, 0xC, 0xD, 0xF}) cells.emplace_back(static_cast<std::uint8_t>(e), 0x5A);
  for (int sub = 0; sub < 16; ++sub) {
    // These three sub-effects do act on ticks and have their own tests above.
    if (sub == 0x9 || sub == 0xC || sub == 0xD) continue;
    // The low nibble 1 matches the row_tick of 1 set below, so a sub-effect that compared the two
    // would act and be seen.
    cells.emplace_back(0xE, static_cast<std::uint8_t>(sub << 4 | 0x1));
  }
  for (auto [effect, param] : cells) {
    SCOPED_TRACE("effect " + std::to_string(effect) + " parameter " + std::to_string(param));
    ChannelState& c = channel_at(0, 428);
    c.effect = effect;
    c.effect_param = param;
    c.row_tick = 1;
    c.arp_phase = 2;
    c.porta_target = 300;
    c.arp_period[1] = 200;
    c.vibrato_speed = 0x40;
    c.vibrato_depth = 8;
    // Taken after all the fields are set, so the byte comparison below sees only what the handler
    // itself changed.
    const ChannelState before = c;
    const auto row = player.row;
    const auto speed = player.speed;
    per_tick(c);
    EXPECT_EQ(std::memcmp(&before, &c, sizeof c), 0);
    EXPECT_EQ(player.row, row);
    EXPECT_EQ(player.speed, speed);
  }
}

// The record is the caller's to write too: odd values never index past a table.
TEST_F(PerTickTest, OddRecordValuesStayInsideTheTables) {
  ChannelState& c = channel_at(0, 0xFFFF);
  c.finetune_row = 0xFFFF;
  // per_tick is called directly here, because run_ticks would reset this phase to 0.
  c.arp_phase = 0xFFFE;
  c.arp_period[0] = c.arp_period[1] = c.arp_period[2] = 0xFFFF;
  c.porta_target = 0xFFFF;
  c.effect = 0x0;
  c.effect_param = 0x37;
  per_tick(c);
  EXPECT_EQ(c.freq_ctl, 0) << "no frequency for a period past the table";
  c.period = 0xFFF0;
  c.effect = 0x3;
  c.effect_param = 0x08;
  per_tick(c);
  // 0xFFF0 + 8 stays below the target 0xFFFF, so the period moves as usual even far outside the
  // table; only the frequency is 0.
  EXPECT_EQ(c.period, 0xFFF8);
  EXPECT_EQ(c.freq_ctl, 0);
  c.effect = 0x4;
  c.effect_param = 0x4F;
  per_tick(c);
  // A shorter period has a higher frequency, so this bound says that the sounded period was
  // brought down to 907 or less.
  EXPECT_GE(c.freq_ctl, freq(907)) << "held to a row of the table";
}

}  // namespace
}  // namespace player
