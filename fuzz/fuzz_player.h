#pragma once
// What the module harnesses share: one machine for every input, reset between them, and a
// module loaded, played through the timer handler and checked as it plays.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "fuzz_paths.h"
#include "platform/devices/gf1_card.h"
#include "platform/devices/timer.h"
#include "platform/machine.h"
#include "player/control/player.h"
#include "player/engine/row_sequence.h"
#include "player/loader/module.h"
#include "player/state/tables.h"

namespace fuzzing {

inline constexpr int kInterruptsPerTickAtMost = 100;  // tempo 32 takes 84
inline constexpr std::size_t kHeadBytes = 1084;
inline constexpr std::uint32_t kUploadPastTheEndAtMost = 4096;

[[noreturn]] inline void broken(const char* what, int channel) {
  std::fprintf(stderr, "invariant broken: %s (channel %d)\n", what, channel);
  std::abort();
}

// The song position stays in its tables, and every card address the passes program lies in
// the card's memory or inside the sample it belongs to.
inline void check_invariants(const player::PlayerState& p) {
  if (p.channel_count != 4 && p.channel_count != 6 && p.channel_count != 8) broken("channel count", -1);
  if (p.row > 64) broken("row past 64", -1);
  // A position jump may name any order up to 255; the list is read modulo its length.
  if (p.order_pos > 256) broken("order past any a jump can name", -1);
  for (int c = 0; c < p.channel_count; ++c) {
    const auto& ch = p.channels[static_cast<std::size_t>(c)];
    if (ch.sample_number > player::kMaxSamples) broken("sample number", c);
    if (ch.sample_number == 0) continue;
    const auto s = static_cast<std::size_t>(ch.sample_number - 1);
    const std::uint32_t length = p.SampleTable.length[s];
    for (const std::uint32_t offset :
         {std::uint32_t{ch.sample_offset}, std::uint32_t{ch.play_end}, std::uint32_t{ch.loop_start}}) {
      const std::uint64_t address = std::uint64_t{ch.sample_start} + offset;
      if (address >= platform::kGf1MemoryBytes && offset > length) broken("card address outside memory and sample", c);
    }
  }
}

// Under the fuzzer each input plays this many ticks at most and uploads this many sample
// bytes at most: rows, effects and passes are reached within the first rows, and a long
// play or a long upload costs a hundred short ones. Replayed without the fuzzer, the
// corpus plays and uploads as much as each harness asks. VOSTREL_FUZZ_TICKS and
// VOSTREL_FUZZ_UPLOAD set other bounds.
inline constexpr int kTicksUnderFuzzer = 100;
inline constexpr std::uint32_t kUploadUnderFuzzer = 2048;  // the sound head's four samples
inline int ticks_at_most = 0;                              // 0: no bound
inline std::uint64_t upload_at_most = ~std::uint64_t{0};

inline void bound_work_under_fuzzer() {
  const char* ticks = std::getenv("VOSTREL_FUZZ_TICKS");
  const char* upload = std::getenv("VOSTREL_FUZZ_UPLOAD");
  ticks_at_most = ticks != nullptr ? std::atoi(ticks) : kTicksUnderFuzzer;
  upload_at_most = upload != nullptr ? std::strtoull(upload, nullptr, 10) : kUploadUnderFuzzer;
}

// The machine every input runs on, made once: building one per input costs more than
// most inputs do.
struct Bench {
  platform::Machine machine;
  platform::MachineScope scope{machine};
};

inline platform::Machine& machine() {
  static Bench* bench = [] {
    const auto dir = std::filesystem::temp_directory_path() / ("vostrel-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    auto* made = new Bench;
    // The card's sound is not listened to; its registers still take every write.
    made->machine.set_audio_source(nullptr);
    return made;
  }();
  return bench->machine;
}

// Headers may claim far more sample bytes than the file holds, and the loader uploads them
// all, byte by byte through the ports; beyond a bound the rest teaches nothing. The form
// and the lengths are the parse's, as the loader makes them out from a fresh head buffer.
inline void bound_claimed_samples(std::vector<std::uint8_t>& file) {
  const player::Module module = player::parse_module(file);
  const std::uint64_t allowed = std::min<std::uint64_t>(file.size() + kUploadPastTheEndAtMost, upload_at_most);
  std::uint64_t claimed = 0;
  for (const player::ModuleSample& s : module.samples) {
    const std::size_t at =
        player::kTitleBytes + player::kSampleHeaderBytes * static_cast<std::size_t>(s.number - 1) + 22;
    if (at >= file.size()) break;  // past the end the head buffer's zeros stand in
    const std::uint32_t words = s.header.length_words;
    std::uint32_t keep = words;
    if (claimed + 2ull * words > allowed) keep = static_cast<std::uint32_t>((allowed - std::min(allowed, claimed)) / 2);
    // A file that ends inside the length holds only its high byte.
    const bool whole = at + 1 < file.size();
    if (!whole && keep != words) keep = 0;
    file[at] = static_cast<std::uint8_t>(keep >> 8);
    if (whole) file[at + 1] = static_cast<std::uint8_t>(keep & 0xFF);
    claimed += 2ull * keep;
  }
}

// Loads the file as the show does and plays it for ticks ticks, checking as it goes; leaves
// the machine as it found it.
inline void play_module(std::span<const std::uint8_t> file, int ticks,
                        player::EffectSet effects = player::EffectSet::show) {
  platform::Machine& m = machine();
  if (ticks_at_most > 0) ticks = std::min(ticks, ticks_at_most);
  if (FILE* f = std::fopen("fuzz.mod", "wb")) {
    if (!file.empty()) std::fwrite(file.data(), 1, file.size(), f);  // an empty span's data() may be null
    std::fclose(f);
  }
  player::Player music;
  music.init();
  music.load("fuzz.mod");
  music.select_effects(effects);
  music.start();
  if (music.playing()) {
    // The timer's interrupts one after another: their exact instants on the clock have no
    // part in what the music does, and cost more than the handler.
    int done = 0;
    for (int k = 0; done < ticks && k < ticks * kInterruptsPerTickAtMost; ++k) {
      m.timer().fire();
      check_invariants(music.state());
      if (music.state().subtick == 0) ++done;
    }
  }
  music.stop();
  music.init();
  m.dos().close_all();
}

}  // namespace fuzzing
