// Any bytes as a module file: the loader takes what it can and never reads or writes out
// of bounds, in memory or on the card.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "platform/machine.h"
#include "player/engine/player_state.h"
#include "player/loader/loader.h"
#include "player/synth/reset.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool in_scratch = [] {
    const auto dir = std::filesystem::temp_directory_path() / ("vostrel-fuzz-module-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    return true;
  }();
  (void)in_scratch;
  if (FILE* f = std::fopen("fuzz.mod", "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  platform::Machine m;
  platform::MachineScope scope(m);
  player::reset_player_state();
  player::gf1_reset();
  if (player::load_module("fuzz.mod")) player::free_pattern_memory();
  return 0;
}
