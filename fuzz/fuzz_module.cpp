// Any bytes as a module file: the loader takes what it can and never reads or writes out
// of bounds, in memory or on the card; what loads is played for a few thousand ticks (a
// hundred under the fuzzer) with the song position and the card addresses checked after
// every interrupt.

#include <cstdint>
#include <vector>

#include "fuzz_player.h"

// Called by the fuzzer only, never by the corpus replay.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::bound_work_under_fuzzer();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> file(data, data + size);
  fuzzing::bound_claimed_samples(file);
  fuzzing::play_module(file, 2000);
  return 0;
}
