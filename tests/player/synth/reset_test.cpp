/*
 * Drives gf1_reset and silence_voices against a modelled machine and checks the port traffic they
 * produce. The fixture enters the machine's scope and records accesses on its bus; run_reset
 * empties the recording, runs the reset and hands back the events. Tests look at raw port events
 * where delay reads, port numbers or register reads matter, and at decoded register writes where
 * the order of voices and values matters.
 */
#include "player/synth/reset.h"

#include <gtest/gtest.h>

#include "platform/machine.h"
#include "player/gf1_traffic.h"
#include "player/state/player_state.h"

namespace player {
namespace {

using platform::Access;
using platform::PortEvent;
using test::RegisterWrite;

constexpr std::uint16_t kBase = 0x220;
constexpr platform::Port kMix = kBase;
constexpr platform::Port kRegSelect = kBase + 0x103;
constexpr platform::Port kData8 = kBase + 0x105;

class ResetTest : public ::testing::Test {
 protected:
  ResetTest() : scope_(machine_) {}

  std::vector<PortEvent> run_reset() {
    recorder_.clear();
    gf1_reset(player);
    return recorder_.events();
  }

  // Declaration order matters: scope_ and recorder_ are built from machine_, so it comes first and
  // is destroyed last.
  platform::Machine machine_;
  platform::MachineScope scope_;
  platform::PortRecorder recorder_{machine_.bus()};
  PlayerState player{};
};

TEST_F(ResetTest, EachResetWriteIsFollowedBySixReadsOfTheMixPort) {
  const auto events = run_reset();
  int reset_writes = 0;
  for (std::size_t i = 1; i < events.size(); ++i) {
    const bool reset_data = events[i].access == Access::Write8 && events[i].port == kData8 &&
                            events[i - 1].access == Access::Write8 && events[i - 1].port == kRegSelect &&
                            events[i - 1].value == 0x4C;
    // The later write of 3 to the same register is passed over; the six-read rule is checked for 0
    // and 1.
    if (!reset_data || events[i].value == 3) continue;
    ++reset_writes;
    // The checks reach seven events past the write, six reads and the event after them, so the
    // index is bounded first.
    ASSERT_LT(i + 7, events.size());
    for (std::size_t k = 1; k <= 6; ++k) {
      EXPECT_EQ(events[i + k].access, Access::Read8) << "after reset value " << events[i].value;
      EXPECT_EQ(events[i + k].port, kMix);
    }
    EXPECT_NE(events[i + 7].port, kMix) << "a seventh read";
  }
  EXPECT_EQ(reset_writes, 2);  // 0 (hold) and 1 (run)
}

TEST_F(ResetTest, RegisterWritesInOrder) {
  const auto events = run_reset();
  ASSERT_FALSE(events.empty());
  // Mix port writes do not appear in the decoded list below, so the opening 3 and closing 0 are
  // checked on the raw events.
  EXPECT_EQ(events.front(), (PortEvent{Access::Write8, kMix, 3}));
  EXPECT_EQ(events.back(), (PortEvent{Access::Write8, kMix, 0}));

  const auto t = test::decode_card(events);
  std::vector<RegisterWrite> expected = {{0, 0x4C, 0, false}, {0, 0x4C, 1, false}, {0, 0x41, 0, false},
                                         {0, 0x45, 0, false}, {0, 0x49, 0, false}, {0, 0x0E, 0xD3, false}};
  for (int v = 31; v >= 0; --v) {
    expected.push_back({v, 0x00, 3, false});
    expected.push_back({v, 0x0D, 3, false});
  }
  expected.push_back({0, 0x4C, 3, false});
  // Stopping covers 32 voices downwards, but this setup covers 20 upwards. With the six opening
  // writes that makes 6 + 64 + 1 + 40 = 111 writes, compared in exact order.
  for (int v = 0; v < 20; ++v) {
    expected.push_back({v, 0x06, 63, false});
    expected.push_back({v, 0x09, 0x4E20, true});
  }
  EXPECT_EQ(t.writes, expected);
  EXPECT_TRUE(t.memory_writes.empty());
}

TEST_F(ResetTest, ClearsPendingInterruptsBeforeAndAfterSilencing) {
  const auto events = run_reset();
  std::vector<int> reads;  // register selected before each 3X5 read, -1 for 2X6
  int selected = -1;
  for (const auto& e : events) {
    if (e.access == Access::Write8 && e.port == kRegSelect) selected = e.value;
    // A data read carries no register number; the last value written to the select port tells
    // which register it reads.
    if (e.access == Access::Read8 && e.port == kData8) reads.push_back(selected);
    if (e.access == Access::Read8 && e.port == kBase + 6) reads.push_back(-1);
  }
  EXPECT_EQ(reads, (std::vector<int>{-1, 0x41, 0x49, 0x8F, 0x41, 0x49, 0x8F}));
}

TEST_F(ResetTest, RunsWithInterruptsMaskedAndRestoresThem) {
  std::vector<bool> masked;
  // The observer samples the interrupt state during the reset itself. It holds a reference to
  // masked, so it is removed before that vector goes out of scope.
  const auto id =
      machine_.bus().add_observer([&](const PortEvent&) { masked.push_back(machine_.interrupts_disabled()); });
  gf1_reset(player);
  machine_.bus().remove_observer(id);
  // all_of is true for an empty range, so a reset without port traffic would otherwise pass.
  ASSERT_FALSE(masked.empty());
  EXPECT_TRUE(std::all_of(masked.begin(), masked.end(), [](bool m) { return m; }));
  EXPECT_FALSE(machine_.interrupts_disabled());
}

TEST_F(ResetTest, ASecondResetRepeatsTheFirst) {
  const auto first = run_reset();
  const auto table = player.FrequencyTable;
  // Two runs that left the table untouched would also match; pinning one entry shows that the
  // first reset filled it.
  EXPECT_EQ(table[108], 1094);
  const auto second = run_reset();
  EXPECT_EQ(second, first);
  EXPECT_EQ(player.FrequencyTable, table);
}

TEST_F(ResetTest, UsesTheBasePort) {
  player.base_port = 0x240;
  const auto events = run_reset();
  // The two windows are base to base + 7 and base + 0x100 to base + 0x107, so an access still
  // using 0x220 or 0x320 falls outside both.
  EXPECT_TRUE(std::all_of(events.begin(), events.end(), [](const PortEvent& e) {
    return (e.port >= 0x240 && e.port <= 0x247) || (e.port >= 0x340 && e.port <= 0x347);
  }));
}

TEST_F(ResetTest, SilenceVoicesStopsFromTheTopVoiceDown) {
  recorder_.clear();
  silence_voices(player, 4);
  const auto t = test::decode_card(recorder_.events());
  EXPECT_EQ(t.writes, (std::vector<RegisterWrite>{{3, 0x00, 3, false},
                                                  {3, 0x0D, 3, false},
                                                  {2, 0x00, 3, false},
                                                  {2, 0x0D, 3, false},
                                                  {1, 0x00, 3, false},
                                                  {1, 0x0D, 3, false},
                                                  {0, 0x00, 3, false},
                                                  {0, 0x0D, 3, false}}));
  // A register write takes two port accesses, select and data, so a voice costs 1 + 2 * 2 = 5
  // events.
  EXPECT_EQ(recorder_.events().size(), 4u * 5);  // a voice select and two register writes each
}

}  // namespace
}  // namespace player
