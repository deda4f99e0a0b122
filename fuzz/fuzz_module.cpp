// Any bytes as a module file: the parse, with no machine, keeps only bytes the file holds
// and lays the samples one after another; the loader takes what it can and never reads or
// writes out of bounds, in memory or on the card; what loads is played for a few thousand
// ticks (a hundred under the fuzzer) with the song position and the card addresses checked
// after every interrupt.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_player.h"

namespace {

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "parse invariant broken: %s\n", what);
  std::abort();
}

void check_parse(const std::vector<std::uint8_t>& file) {
  const player::Module m = player::parse_module(file);
  if (m.channel_count != 4 && m.channel_count != 6 && m.channel_count != 8) broken("channel count");
  if (m.patterns.size() > m.pattern_bytes) broken("more pattern bytes than asked for");
  if (!m.patterns.empty() && m.head_bytes + m.patterns.size() > file.size()) broken("patterns past the file");
  std::uint32_t card = 0;
  for (const player::ModuleSample& s : m.samples) {
    if (s.data.size() > s.settled.length) broken("more sample bytes than its length");
    if (!s.data.empty() && s.file_offset + s.data.size() > file.size()) broken("sample past the file");
    if (!s.settled.loaded) continue;
    if (s.card_offset != card) broken("card place");
    card += s.settled.length + 1u;
  }
  if (card != m.card_bytes) broken("card bytes");
}

}  // namespace

// Called by the fuzzer only, never by the corpus replay.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzing::absolute_paths(argc, argv);
  fuzzing::bound_work_under_fuzzer();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> file(data, data + size);
  check_parse(file);
  fuzzing::bound_claimed_samples(file);
  fuzzing::play_module(file, 2000);
  return 0;
}
