/*
 * Drives a Player through load, start, stop and init in different orders, and checks what it
 * leaves in the machine and in its own state. A successful load puts the patterns in a DOS memory
 * block, and start then takes over the timer vector and programs the timer. Loading or
 * initialising while playing has to undo both before going on. Every test gets its own fixture, so
 * tests share no state, but order within a test matters: start has no effect until a load has
 * succeeded.
 */
#include "player/control/player.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/devices/timer.h"
#include "platform/pc.h"
#include "player/control/player_links.h"
#include "player/engine/isr.h"
#include "player/song_builder.h"

namespace player {
namespace {

class ControlTest : public test::PlayerFixture {
 protected:
  test::TestModule module(int channels = 4) { return test::song(channels, 1, {{"a", 100}}); }
  // Counts writes to 0x43, the timer chip's mode port, and not the divisor bytes sent to its data
  // port, so one programming counts once.
  int pit_programmings(const std::vector<platform::PortEvent>& events) {
    int n = 0;
    for (const auto& e : events) n += e.port == 0x43 && e.access == platform::Access::Write8 ? 1 : 0;
    return n;
  }
  bool pattern_block_held(platform::Segment seg) { return !machine_.dos().block(seg).empty(); }
};

TEST_F(ControlTest, StartValues) {
  EXPECT_FALSE(music_.playing());
  EXPECT_FALSE(music_.module_loaded());
  EXPECT_EQ(music_.mix_control(), 1);
}

TEST_F(ControlTest, StartTwiceInstallsOnce) {
  ASSERT_TRUE(load(module()));
  platform::PortRecorder recorder(machine_.bus());
  music_.start();
  music_.start();
  EXPECT_TRUE(music_.playing());
  EXPECT_EQ(pit_programmings(recorder.events()), 1);
  EXPECT_EQ(pc::get_timer_vector(), &player_isr);
  // A second start that saved the vector again would store player_isr here, and the system handler
  // would be lost.
  EXPECT_EQ(music_.state().old_timer_vector, platform::Timer::system_handler());
}

TEST_F(ControlTest, StartWithoutAModuleDoesNothing) {
  music_.init();
  music_.start();
  EXPECT_FALSE(music_.playing());
  EXPECT_EQ(pc::get_timer_vector(), platform::Timer::system_handler());
}

TEST_F(ControlTest, StopWithNothingLoadedOnlyClearsTheFlags) {
  platform::PortRecorder recorder(machine_.bus());
  music_.stop();
  EXPECT_TRUE(recorder.events().empty());
  EXPECT_FALSE(music_.playing());
  EXPECT_FALSE(music_.module_loaded());
}

TEST_F(ControlTest, LoadWhilePlayingStopsAndReleasesTheOldModuleFirst) {
  ASSERT_TRUE(load(module()));
  const platform::Segment first = music_.state().pattern_seg;
  music_.start();
  interrupts(100);
  const std::string second = dir_.write("second.mod", test::build_module(module(8)));
  music_.load(second);
  EXPECT_TRUE(music_.module_loaded());
  EXPECT_FALSE(music_.playing());
  EXPECT_EQ(pc::get_timer_vector(), platform::Timer::system_handler());
  EXPECT_EQ(machine_.timer().divisor(), 65536u);
  EXPECT_EQ(music_.state().channel_count, 8);
  EXPECT_TRUE(pattern_block_held(music_.state().pattern_seg));
  // The new patterns may land in the block just released; the old segment is then rightly held, so
  // it is checked only when the two differ.
  if (music_.state().pattern_seg != first) {
    EXPECT_FALSE(pattern_block_held(first));
  }
  // It waits for player_start.
  const std::uint32_t count = music_.state().interrupt_count;
  pc::pause_ms(50);
  EXPECT_EQ(music_.state().interrupt_count, count);
  EXPECT_EQ(music_.state().row, 64);
  music_.start();
  EXPECT_TRUE(music_.playing());
}

TEST_F(ControlTest, InitWhileLoadedKeepsTheModule) {
  ASSERT_TRUE(load(module()));
  music_.init();
  EXPECT_TRUE(music_.module_loaded());
  EXPECT_TRUE(pattern_block_held(music_.state().pattern_seg));
  // Playing, it stops first: the patterns go.
  music_.start();
  // Read before init, so the last check asks about the block that was in use, whatever init leaves
  // in the field.
  const platform::Segment seg = music_.state().pattern_seg;
  music_.init();
  EXPECT_FALSE(music_.playing());
  EXPECT_FALSE(music_.module_loaded());
  EXPECT_FALSE(pattern_block_held(seg));
}

TEST_F(ControlTest, InitEndsWithTheRememberedMixControl) {
  music_.set_mix(0x0105);
  EXPECT_EQ(music_.mix_control(), 0x0105);
  platform::PortRecorder recorder(machine_.bus());
  music_.init();
  const auto& e = recorder.events();
  ASSERT_FALSE(e.empty());
  EXPECT_EQ(e.back().port, 0x220);
  EXPECT_EQ(e.back().access, platform::Access::Write8);
  // Only the low byte of 0x0105 is expected at the port, and as the last access of init.
  EXPECT_EQ(e.back().value, 0x05);
}

TEST_F(ControlTest, FailedLoadsLeaveThePlayerIdle) {
  struct Case {
    std::string name;
    std::uint16_t error_code;
  };
  const Case cases[] = {{"", 1}, {"missing.mod", 1}, {std::string(255, 'a'), 77}, {std::string(300, 'a'), 77}};
  for (const auto& c : cases) {
    // 77 is a marker: names of 255 characters or more leave it untouched, while a failed open
    // replaces it with 1.
    music_.state().error_code = 77;
    music_.load(c.name);
    EXPECT_FALSE(music_.module_loaded()) << c.name.size();
    EXPECT_EQ(music_.state().error_code, c.error_code) << c.name.size() << " characters";
    music_.start();
    EXPECT_FALSE(music_.playing());
  }
  // 254 characters still reach the loader.
  music_.state().error_code = 77;
  music_.load(std::string(254, 'a'));
  EXPECT_EQ(music_.state().error_code, 1);
}

TEST_F(ControlTest, LoadResetsTheSongPositionOnly) {
  // Values unlike those a load sets, so that a reset field can be told from one left alone.
  music_.state().row = 5;
  music_.state().order_pos = 9;
  music_.state().speed = 2;
  music_.state().tick_countdown = 7;
  music_.state().break_row = 3;
  music_.state().channels[0].volume = 33;
  ASSERT_TRUE(load(module()));
  EXPECT_EQ(music_.state().row, 64);
  EXPECT_EQ(music_.state().order_pos, 0);
  EXPECT_EQ(music_.state().speed, 6);
  EXPECT_EQ(music_.state().tick_countdown, 1);
  EXPECT_EQ(music_.state().break_row, 3);
  EXPECT_EQ(music_.state().channels[0].volume, 33);
  EXPECT_EQ(music_.state().error_code, 0);
}

TEST_F(ControlTest, UltrasndGivesTheBasePort) {
  struct Case {
    std::optional<std::string> value;
    std::uint16_t port;
  };
  // The port is 0x200 plus 16 times the second character less '0', provided the fourth is a comma.
  // 'A' gives 17, so 0x200 + 0x110 = 0x310; a space gives -16, so 0x100. The first and third
  // characters are not checked.
  const Case cases[] = {
      {std::nullopt, 0x220},  {"", 0x220},     {"240", 0x220},   {"2400", 0x220},
      {"240,1,1,5,5", 0x240}, {"260,", 0x260}, {"210,3", 0x210}, {"2A0,1", 0x310},
      {"xA?,", 0x310},        {"2 0,", 0x100}, {"250 ,", 0x220},
  };
  for (const auto& c : cases) {
    // Put back each time, so that a port from the previous case, such as 0x100, cannot carry over.
    music_.state().base_port = 0x220;
    machine_.dos().setenv_override("ULTRASND", c.value);
    music_.unit_init();
    EXPECT_EQ(music_.state().base_port, c.port) << c.value.value_or("(unset)");
    EXPECT_EQ(music_.links().base_port, &music_.state().base_port);
  }
}

}  // namespace
}  // namespace player
