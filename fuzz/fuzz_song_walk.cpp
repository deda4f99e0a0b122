// Any bytes as a module, walked on a state of its own with either effect set as --info
// walks it: the walk ends at the song's end or at one of its caps, never reads outside the
// module's bytes, and leaves the position inside its tables. The first byte picks the
// form: the bytes as they are, or a head for 4, 6 or 8 channels with the rest as its song
// data and patterns (with pattern loops and delays wherever the bytes put them), so that
// most inputs walk. Run with a time limit per input (scripts/fuzz.sh sets one): a walk
// without bounds takes minutes on a few nested loops.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz_paths.h"
#include "player/loader/module.h"
#include "tools/play/song_walk.h"

namespace {

constexpr std::size_t kHeadBytes = 1084;
constexpr std::size_t kSongDataAt = 950;
constexpr int kPatterns = 2;

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

// A 31-sample head with one looped sample; the song's length and restart, then its
// patterns, from the input.
std::vector<std::uint8_t> with_head(const std::uint8_t* data, std::size_t size, int channels) {
  std::vector<std::uint8_t> out(kHeadBytes, 0);
  out[20 + 22] = 0x01;  // 256 words, looped from 16 for 64
  out[20 + 25] = 64;
  out[20 + 27] = 16;
  out[20 + 29] = 64;
  const std::size_t song_bytes = std::min<std::size_t>(size, 2);
  out[kSongDataAt] = song_bytes > 0 ? data[0] : 1;
  out[kSongDataAt + 1] = song_bytes > 1 ? data[1] : 0;
  for (std::size_t i = 0; i < 128; ++i) out[kSongDataAt + 2 + i] = static_cast<std::uint8_t>(i % kPatterns);
  const char* sig = channels == 8 ? "8CHN" : channels == 6 ? "6CHN" : "M.K.";
  std::copy_n(sig, 4, out.begin() + 1080);
  const std::size_t pattern_bytes = kPatterns * static_cast<std::size_t>(channels) * 256;
  for (std::size_t i = 0; i < pattern_bytes; ++i) {
    const std::size_t from = song_bytes + i;
    out.push_back(from < size ? data[from] : 0);
  }
  out.resize(out.size() + 512, 0);
  return out;
}

void walk(const player::Module& module, player::EffectSet set) {
  tools::SongWalk walk(module, set);
  const tools::SongWalkResult r = walk.run(tools::WalkRule{});
  // A tick is at most 100 interrupts of about 1 ms: the cap is met within one of it.
  if (r.length < 0 || r.length > tools::kWalkLongest + platform::kNanosPerSecond / 5) broken("length past the cap");
  if (r.rows > tools::kWalkMostRows) broken("rows past the cap");
  const auto& p = walk.state();
  if (p.row > 64) broken("row past 64");
  if (p.order_pos > 256) broken("order past any a jump can name");
}

}  // namespace

// Called by the fuzzer only, never by the corpus replay.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzing::absolute_paths(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int form = data[0] % 4;
  const std::vector<std::uint8_t> file =
      form == 0 ? std::vector<std::uint8_t>(data + 1, data + size) : with_head(data + 1, size - 1, 2 + 2 * form);
  const player::Module module = player::parse_module(file);
  if (!module.head_whole()) return 0;
  walk(module, player::EffectSet::show);
  walk(module, player::EffectSet::all);
  return 0;
}
