#pragma once
// Songs for the engine's tests: pattern cells placed by (pattern, row, channel), packed as
// the format packs them, and two fixtures that load such a song on an offline machine: one
// through the player's own operations, one into a state of the test's own.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "player/control/player.h"
#include "player/engine/row_sequence.h"
#include "player/loader/loader.h"
#include "player/module_builder.h"
#include "player/synth/gf1.h"
#include "player/synth/reset.h"
#include "support/fixtures.h"

namespace test {

struct Note {
  std::uint8_t sample = 0;
  std::uint16_t period = 0;
  std::uint8_t effect = 0;
  std::uint8_t param = 0;
};

// The pattern data of a module: all cells empty until placed.
class Patterns {
 public:
  Patterns(int count, int channels)
      : channels_(channels), bytes_(static_cast<std::size_t>(count) * static_cast<std::size_t>(channels) * 256, 0) {}
  Patterns& put(int pattern, int row, int channel, Note n) {
    const std::size_t at = (static_cast<std::size_t>(pattern) * 64 + static_cast<std::size_t>(row)) *
                               static_cast<std::size_t>(channels_) * 4 +
                           static_cast<std::size_t>(channel) * 4;
    bytes_[at] = static_cast<std::uint8_t>((n.sample & 0xF0) | ((n.period >> 8) & 0x0F));
    bytes_[at + 1] = static_cast<std::uint8_t>(n.period & 0xFF);
    bytes_[at + 2] = static_cast<std::uint8_t>(((n.sample & 0x0F) << 4) | (n.effect & 0x0F));
    bytes_[at + 3] = n.param;
    return *this;
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  int channels_;
  std::vector<std::uint8_t> bytes_;
};

inline const char* signature_for(int channels) { return channels == 8 ? "8CHN" : channels == 6 ? "6CHN" : "M.K."; }

// A module of `patterns` patterns played in order, with the samples given.
inline TestModule song(int channels, int patterns, std::vector<TestSample> samples) {
  TestModule m;
  m.signature = signature_for(channels);
  m.channels = channels;
  m.samples = std::move(samples);
  m.song_length = static_cast<std::uint8_t>(patterns);
  for (int i = 0; i < patterns; ++i) m.orders[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  m.patterns = Patterns(patterns, channels).bytes();
  return m;
}

// A 4-channel song of one long, looped low tone on channel 0: 8287 Hz at 32 samples a cycle.
inline TestModule drone_song() {
  std::vector<std::uint8_t> wave(64);
  for (std::size_t i = 0; i < wave.size(); ++i)
    wave[i] = static_cast<std::uint8_t>(std::lround(70 * std::sin(2 * M_PI * static_cast<double>(i) / 32)));
  TestModule m = song(4, 1, {{"drone", 32, 0, 64, 0, 32, wave}});
  Patterns p(1, 4);
  p.put(0, 0, 0, Note{1, 428, 0, 0});
  m.patterns = p.bytes();
  return m;
}
inline constexpr double kDroneHz = 3'546'895.0 / 428 / 32;

// A short song: one pattern at speed 1, a tone on the first channel; 1.3 s.
inline std::vector<std::uint8_t> short_song() {
  std::vector<std::uint8_t> wave(2048);
  for (std::size_t i = 0; i < wave.size(); ++i)
    wave[i] = static_cast<std::uint8_t>(std::lround(90 * std::sin(2 * M_PI * static_cast<double>(i) / 64.0)));
  TestModule m = song(4, 1, {{"sine", 1024, 0, 64, 0, 1024, wave}});
  Patterns p(1, 4);
  p.put(0, 0, 0, Note{1, 428, 0xF, 1});
  m.patterns = p.bytes();
  return build_module(m);
}

// An offline machine with a fresh player, reset card and loaded songs.
class PlayerFixture : public ::testing::Test {
 protected:
  PlayerFixture() : scope_(machine_) {}

  // init, then load of the module; true when it loaded.
  bool load(const TestModule& m, const std::string& name = "song.mod") {
    const std::string path = dir_.write(name, build_module(m));
    music_.init();
    music_.load(path);
    return music_.module_loaded();
  }
  // Runs the interrupts up to and including the next one.
  void interrupt() { machine_.wait_until(machine_.timer().next_interrupt()); }
  void interrupts(int n) {
    for (int i = 0; i < n; ++i) interrupt();
  }

  player::Player music_;  // outlasts the machine that plays it
  platform::Machine machine_;
  platform::MachineScope scope_;
  fixtures::ScratchDir dir_;
};

// An offline machine and a player state of the test's own, for the engine's parts a test
// calls itself: the card reset and the songs loaded through that state, nothing hooked.
class StateFixture : public ::testing::Test {
 protected:
  StateFixture() : scope_(machine_) {
    player::gf1_reset(player);
    player::gf1_set_mix(player, 1);  // line out on, as player_init leaves it
  }

  // The loader into the state, from the song's start; true when it loaded.
  bool load(const TestModule& m, const std::string& name = "song.mod") {
    const std::string path = dir_.write(name, build_module(m));
    player::reset_song_state(player);
    return player::load_module(player, gf1, path.c_str());
  }

  platform::Machine machine_;
  platform::MachineScope scope_;
  fixtures::ScratchDir dir_;
  player::PlayerState player{};
  player::Gf1State gf1{};
  player::EffectMode mode = player::effect_mode_for(player::EffectSet::show);
};

}  // namespace test
