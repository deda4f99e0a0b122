#pragma once
// The show's default module, "vostrel1.dat": an original 4-channel song composed here,
// scored to the show's fixed timeline. Each scene of the show begins a new order position,
// planned with the player's own tick arithmetic so that its first row plays as the scene's
// first picture step begins.
//
//   compose_default_song    the module's bytes and where each scene's music begins
//   compose_default_module  the bytes alone
//   write_default_module    writes them as "vostrel1.dat" into a folder

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tools::music {

// The order position at which the music of a timeline step begins, and when the composer
// planned that first row to play (ms after the player starts).
struct SceneCue {
  std::string scene;
  int step = 0;
  int order = 0;
  double target_ms = 0;
  double planned_ms = 0;
};

struct ComposedSong {
  std::vector<std::uint8_t> bytes;
  std::vector<SceneCue> cues;
};

ComposedSong compose_default_song();
std::vector<std::uint8_t> compose_default_module();
// false with the reason in error when the file cannot be written.
bool write_default_module(const std::filesystem::path& dir, std::string& error);

}  // namespace tools::music
