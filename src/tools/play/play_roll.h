#pragma once
// The whole song as a piano roll: time left to right, one lane per channel, each note a
// bar at its pitch and length coloured by its sample, the order positions marked and
// their pattern numbers along the top.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/output_file.h"
#include "player/loader/module.h"
#include "tools/play/play_walk.h"

namespace tools {

struct RollNote {
  platform::Nanos start = 0, end = 0;
  int channel = 0;
  double pitch = 0;  // semitones above period 856 (the lowest note of the period table)
  int sample = 0;    // 1..31
};

struct RollOrder {
  platform::Nanos start = 0;
  unsigned order = 0, pattern = 0;
};

struct RollSong {
  platform::Nanos length = 0;
  int channels = 4;
  std::vector<RollNote> notes;
  std::vector<RollOrder> orders;
};

// Walks the module's song (song_walk.h) and notes every note the player starts, as it
// starts it; over, when the walk stopped at a cap, says why.
RollSong follow_song(const player::Module& module, const WalkRule& rule,
                     const std::function<void(const SongPlace&)>& on_tick = {}, std::string* over = nullptr);

struct RollImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};

RollImage draw_roll(const RollSong& song);
// Into a file opened beforehand, left to be committed; false with the reason in out.error().
bool write_roll(platform::OutputFile& out, const RollImage& image);

}  // namespace tools
