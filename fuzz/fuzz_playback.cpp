// Any bytes as a module, loaded and then played for a few thousand ticks (a hundred under
// the fuzzer) through the timer handler: rows, effects and both voice passes never read or
// write out of bounds, with either effect set. The first byte picks the form: the bytes as they are, or a sound
// head for 4, 6 or 8 channels with the rest as its song data and patterns, so that most
// inputs play.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz_player.h"

namespace {

constexpr int kTicks = 3000;
constexpr std::size_t kHeadBytes = fuzzing::kHeadBytes;
constexpr std::size_t kSongDataAt = 950;

// A 31-sample head with four short samples, its song data and patterns from the input.
std::vector<std::uint8_t> with_head(const std::uint8_t* data, std::size_t size, int channels) {
  std::vector<std::uint8_t> out(kHeadBytes, 0);
  for (int k = 0; k < 4; ++k) {
    const std::size_t at = 20 + 30 * static_cast<std::size_t>(k);
    out[at + 22] = 0x01;                              // 256 words
    out[at + 24] = static_cast<std::uint8_t>(k * 5);  // finetunes 0, 5, -6, -1
    out[at + 25] = 64;
    out[at + 27] = static_cast<std::uint8_t>(k & 1 ? 16 : 0);  // loop start
    out[at + 29] = static_cast<std::uint8_t>(k & 1 ? 64 : 0);  // loop length
  }
  const std::size_t song_bytes = std::min<std::size_t>(size, 2);
  out[kSongDataAt] = song_bytes > 0 ? data[0] : 1;
  out[kSongDataAt + 1] = song_bytes > 1 ? data[1] : 0;
  // Orders 0..3 only, so that the file stays small; every pattern it names is present.
  for (std::size_t i = 0; i < 128; ++i) out[kSongDataAt + 2 + i] = static_cast<std::uint8_t>(i % 4);
  const char* sig = channels == 8 ? "8CHN" : channels == 6 ? "6CHN" : "M.K.";
  std::copy_n(sig, 4, out.begin() + 1080);
  const std::size_t pattern_bytes = 4 * static_cast<std::size_t>(channels) * 256;
  for (std::size_t i = 0; i < pattern_bytes; ++i) {
    const std::size_t from = song_bytes + i;
    out.push_back(from < size ? data[from] : 0);
  }
  out.resize(out.size() + 4 * 512, 0);
  return out;
}

}  // namespace

// Called by the fuzzer only, never by the corpus replay.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzing::absolute_paths(argc, argv);
  fuzzing::bound_work_under_fuzzer();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int form = data[0] % 4;
  std::vector<std::uint8_t> file =
      form == 0 ? std::vector<std::uint8_t>(data + 1, data + size) : with_head(data + 1, size - 1, 2 + 2 * form);
  fuzzing::bound_claimed_samples(file);
  fuzzing::play_module(file, kTicks, player::EffectSet::show);
  fuzzing::play_module(file, kTicks, player::EffectSet::all);
  return 0;
}
