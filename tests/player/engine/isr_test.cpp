#include "player/engine/isr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/devices/timer.h"
#include "platform/pc.h"
#include "player/control/player.h"
#include "player/gf1_traffic.h"
#include "player/song_builder.h"

namespace player {
namespace {

using test::Note;
using test::Patterns;

constexpr platform::Port kCardFirst = 0x220;
constexpr platform::Port kCardLast = 0x327;

bool touches_card(const std::vector<platform::PortEvent>& events) {
  for (const auto& e : events)
    if (e.port >= kCardFirst && e.port <= kCardLast) return true;
  return false;
}

class IsrTest : public test::PlayerFixture {
 protected:
  void load_and_start(int channels = 4) {
    test::TestModule m = test::song(channels, 2, {{"a", 100, 0, 64, 0, 0}});
    Patterns p(2, channels);
    for (int r = 0; r < 64; ++r) p.put(0, r, 0, Note{1, 428, 0, 0});
    m.patterns = p.bytes();
    ASSERT_TRUE(load(m));
    music_.start();
    ASSERT_TRUE(music_.playing());
  }
  // The interrupts (counted from 1 after the install) on which a tick came.
  std::vector<int> ticks_within(int interrupts_run) {
    std::vector<int> at;
    for (int k = 1; k <= interrupts_run; ++k) {
      interrupt();
      if (music_.state().subtick == 0) at.push_back(k);
    }
    return at;
  }
};

TEST(TickIncrement, IsTheTickRateAsAFractionOfTheInterruptRate) {
  EXPECT_EQ(tick_increment_for(50), 0x0CCC'CCCCu);
  for (std::uint16_t n = 0; n <= 102; ++n)
    ASSERT_EQ(tick_increment_for(n), static_cast<std::uint32_t>((std::uint64_t{n} << 32) / 1000)) << n;
}

TEST_F(IsrTest, InstallSetsTheTimerTheVectorAndTheCounters) {
  music_.state().channels[0].freq_ctl = 99;
  music_.state().channels[0].volume = 40;
  music_.state().channels[5].volume = 40;  // beyond the song's 4 channels: kept
  music_.state().interrupt_count = 1234;
  load_and_start();
  EXPECT_EQ(machine_.timer().divisor(), kPitDivisor);
  EXPECT_EQ(pc::get_timer_vector(), &player_isr);
  EXPECT_EQ(music_.state().old_timer_vector, platform::Timer::system_handler());
  EXPECT_EQ(music_.state().tick_increment, 0x0CCC'CCCCu);
  EXPECT_EQ(music_.state().subtick, 20);
  EXPECT_EQ(music_.state().chain_countdown, 55);
  EXPECT_EQ(music_.state().interrupt_count, 0u);
  EXPECT_EQ(music_.state().channels[0].freq_ctl, 0);
  EXPECT_EQ(music_.state().channels[0].volume, 0);
  EXPECT_EQ(music_.state().channels[5].volume, 40);
}

TEST_F(IsrTest, FirstTwentyInterruptsRunNothingAndTheTwentyFirstStartsOrderZero) {
  load_and_start();
  platform::PortRecorder recorder(machine_.bus());
  interrupts(20);
  EXPECT_EQ(music_.state().row, 64);
  EXPECT_EQ(music_.state().order_pos, 0);
  EXPECT_FALSE(touches_card(recorder.events()));
  EXPECT_EQ(music_.state().subtick, 40);
  interrupt();
  EXPECT_EQ(music_.state().subtick, 0);
  EXPECT_EQ(music_.state().order_pos, 1);
  EXPECT_EQ(music_.state().row, 1);
  EXPECT_EQ(music_.state().channels[0].trigger, 2);
  EXPECT_EQ(music_.state().tick_countdown, 6);
  EXPECT_EQ(music_.state().interrupt_count, 21u);
}

// Two players on one machine: the handler plays the one started last and no other, and
// one that goes away while it plays leaves the handler nothing to reach.
TEST_F(IsrTest, TheHandlerPlaysThePlayerStartedLastAndLetsAGoneOneGo) {
  load_and_start();
  interrupts(30);
  music_.stop();
  const std::uint32_t first = music_.state().interrupt_count;
  const std::string path = dir_.write("second.mod", test::build_module(test::song(4, 1, {{"b", 100}})));
  {
    Player second;
    second.init();
    second.load(path);
    ASSERT_TRUE(second.module_loaded());
    second.start();
    interrupts(25);
    EXPECT_EQ(second.state().interrupt_count, 25u);
    EXPECT_EQ(second.state().order_pos, 1);
    EXPECT_EQ(music_.state().interrupt_count, first);
  }
  // The vector still leads to the handler, which now plays nothing.
  ASSERT_EQ(pc::get_timer_vector(), &player_isr);
  interrupts(25);
  EXPECT_EQ(music_.state().interrupt_count, first);
}

TEST_F(IsrTest, TickPeriodFollowsTheTempo) {
  struct Case {
    std::uint16_t ticks_per_second;  // floor(2 * tempo / 5)
    std::vector<int> gaps;           // interrupts between ticks that may occur
  };
  const Case cases[] = {{50, {20}}, {12, {83, 84}}, {102, {9, 10}}, {51, {19, 20}}};
  for (const auto& c : cases) {
    load_and_start();
    interrupts(21);
    music_.state().tick_increment = tick_increment_for(c.ticks_per_second);
    const auto at = ticks_within(2000);
    ASSERT_GE(at.size(), 10u);
    for (std::size_t i = 1; i < at.size(); ++i) {
      const int gap = at[i] - at[i - 1];
      EXPECT_NE(std::find(c.gaps.begin(), c.gaps.end(), gap), c.gaps.end())
          << c.ticks_per_second << " ticks/s: a gap of " << gap;
    }
    // Over many ticks the rate is the tempo's: N ticks for every 1000 interrupts.
    EXPECT_NEAR(static_cast<double>(at.size()), 2.0 * c.ticks_per_second, 1.0);
    music_.stop();
  }
}

TEST_F(IsrTest, PassesRunOnTheFourthAndFifthInterruptAfterATickOnly) {
  load_and_start();
  // At tempo 32 a tick period is long enough to see that no pass runs twice.
  music_.state().tick_increment = tick_increment_for(12);
  platform::PortRecorder recorder(machine_.bus());
  int since_tick = -1000;
  std::vector<int> card_at;
  for (int k = 1; k <= 600; ++k) {
    recorder.clear();
    interrupt();
    since_tick = music_.state().subtick == 0 ? 0 : since_tick + 1;
    if (touches_card(recorder.events())) card_at.push_back(since_tick);
  }
  ASSERT_GE(card_at.size(), 10u);
  for (std::size_t i = 0; i < card_at.size(); ++i) EXPECT_EQ(card_at[i], i % 2 == 0 ? 4 : 5) << i;
}

TEST_F(IsrTest, ANewRowReplacesThePerTickWork) {
  load_and_start();
  music_.state().speed = 6;
  interrupts(21);
  EXPECT_EQ(music_.state().channels[0].row_tick, 0);
  interrupts(20 * 5);
  EXPECT_EQ(music_.state().channels[0].row_tick, 5);
  EXPECT_EQ(music_.state().row, 1);
  interrupts(20);  // the 7th tick is the next row's first
  EXPECT_EQ(music_.state().channels[0].row_tick, 0);
  EXPECT_EQ(music_.state().row, 2);
}

TEST_F(IsrTest, ArpeggioPhaseCyclesOverTheTicksOfARow) {
  load_and_start();
  interrupts(21);
  std::vector<int> phases{music_.state().channels[0].arp_phase};
  for (int t = 0; t < 5; ++t) {
    interrupts(20);
    phases.push_back(music_.state().channels[0].arp_phase);
  }
  EXPECT_EQ(phases, (std::vector<int>{0, 2, 4, 0, 2, 4}));
}

TEST_F(IsrTest, EveryFiftyFifthInterruptIsChainedToTheSavedHandler) {
  load_and_start();
  const std::uint32_t before = machine_.timer().bios_ticks();
  std::vector<int> chained;
  for (int k = 1; k <= 55 * 4 + 10; ++k) {
    const std::uint32_t t = machine_.timer().bios_ticks();
    interrupt();
    if (machine_.timer().bios_ticks() != t) chained.push_back(k);
  }
  EXPECT_EQ(chained, (std::vector<int>{55, 110, 165, 220}));
  EXPECT_EQ(machine_.timer().bios_ticks() - before, 4u);
  // The end of interrupt comes first on every interrupt, the chained ones too.
  EXPECT_EQ(music_.state().interrupt_count, 230u);
}

TEST_F(IsrTest, RemoveRestoresTheTimerAndSilencesOnlyTheMusicVoices) {
  for (const int channels : {4, 8}) {
    load_and_start(channels);
    interrupts(50);
    platform::PortRecorder recorder(machine_.bus());
    music_.stop();
    EXPECT_EQ(machine_.timer().divisor(), 65536u);
    EXPECT_EQ(pc::get_timer_vector(), platform::Timer::system_handler());
    const auto t = test::decode_card(recorder.events());
    std::vector<test::RegisterWrite> expected;
    for (int v = channels - 1; v >= 0; --v) {
      expected.push_back({v, 0x00, 3, false});
      expected.push_back({v, 0x0D, 3, false});
    }
    EXPECT_EQ(t.writes, expected) << channels;
    // Stopped: no more interrupts reach the player.
    const std::uint32_t count = music_.state().interrupt_count;
    pc::pause_ms(200);
    EXPECT_EQ(music_.state().interrupt_count, count);
  }
}

// The handler's work on a block of its own, as interrupt_step is given it: rows, ticks and
// both passes run on that block and reach the card at its base port, and another player's
// state is left as it was.
using InterruptStepTest = test::StateFixture;

TEST_F(InterruptStepTest, WorksOnTheStateItIsGivenOnly) {
  test::TestModule m = test::song(4, 1, {{"a", 100, 0, 64, 0, 0}});
  Patterns p(1, 4);
  for (int r = 0; r < 64; ++r) p.put(0, r, 0, Note{1, 428, 0x0, 0x37});  // an arpeggio: work on every tick
  m.patterns = p.bytes();
  ASSERT_TRUE(load(m));
  player.tick_increment = show_tempo_increment(kInstallTempo);
  player.subtick = kInstallSubtick;
  player.chain_countdown = kChainPeriod;
  player.base_port = 0x260;  // the other player's stays at 0x220
  const Player other;
  const PlayerState before = other.state();
  platform::PortRecorder recorder(machine_.bus());
  for (int i = 0; i < 500; ++i) interrupt_step(player, mode);

  // A tick every 20 interrupts from the 21st: 24 ticks, a row on the 1st, 7th, 13th and
  // 19th, so rows 0 to 3 read.
  EXPECT_EQ(player.interrupt_count, 500u);
  EXPECT_EQ(player.row, 4);
  EXPECT_EQ(player.channels[0].sample_number, 1);
  bool at_its_base = false;
  bool at_the_others = false;
  for (const auto& e : recorder.events()) {
    if (e.port >= 0x360 && e.port <= 0x367) at_its_base = true;
    if (e.port >= 0x320 && e.port <= 0x327) at_the_others = true;
  }
  EXPECT_TRUE(at_its_base);
  EXPECT_FALSE(at_the_others);
  EXPECT_EQ(other.state().interrupt_count, before.interrupt_count);
  EXPECT_EQ(other.state().row, before.row);
  EXPECT_EQ(other.state().tick_accumulator, before.tick_accumulator);
  EXPECT_EQ(std::memcmp(other.state().channels.data(), before.channels.data(), sizeof before.channels), 0);
}

}  // namespace
}  // namespace player
