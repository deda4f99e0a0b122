// The piano roll of a long 8-channel song: the song followed offline to its end, drawn and
// written as a PNG. Target: under 0.5 s for a 5-minute song.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/output_file.h"
#include "tools/play/play_module.h"
#include "tools/play/play_roll.h"

namespace {

constexpr int kChannels = 8;
constexpr int kPatterns = 40;  // 40 x 64 rows at speed 6, tempo 125: 5 min 7 s
constexpr int kSamples = 12;
constexpr std::size_t kSampleBytes = 4096;

// Stores the high byte first, the order module files use for words: 2048 becomes 08 00. Both bytes
// must already exist in b, since nothing is grown here.
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}

// Every channel plays a note every row or two, on a sample and pitch of its own.
std::vector<std::uint8_t> long_song() {
  // 1084 bytes is the whole header, so the patterns and then the sample data can simply be
  // appended. The zeros left in place also mean loop start 0 and no effects.
  std::vector<std::uint8_t> b(1084, 0);
  for (int k = 0; k < kSamples; ++k) {
    const std::size_t at = 20 + 30 * static_cast<std::size_t>(k);
    // Lengths count two-byte words, so 4096 bytes are stored as 2048.
    put16(b, at + 22, kSampleBytes / 2);
    b[at + 25] = 48;
    if (k % 2 == 0) put16(b, at + 28, kSampleBytes / 2);  // looped from the start
  }
  b[950] = kPatterns;
  b[951] = 0;
  // Each pattern is listed once, in order, so the song's length is the sum of its patterns.
  for (int i = 0; i < kPatterns; ++i) b[952 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  std::copy_n("8CHN", 4, b.begin() + 1080);
  static constexpr std::uint16_t kPeriods[] = {856, 678, 570, 428, 381, 320, 285, 254, 214, 190, 160, 143, 113};
  for (int p = 0; p < kPatterns; ++p)
    for (int r = 0; r < 64; ++r)
      for (int c = 0; c < kChannels; ++c) {
        std::uint8_t cell[4] = {0, 0, 0, 0};
        if ((r * (c + 1) + p) % (1 + c % 2) == 0) {
          // Sample numbers start at 1, because 0 in a cell means no sample. The choice shifts by
          // one every 16 rows and with each pattern.
          const int s = (c + r / 16 + p) % kSamples + 1;
          const std::uint16_t period = kPeriods[(r * 5 + c * 3 + p) % 13];
          // The sample number is split around the 12-bit period. Sample 12 at period 856 (0x358)
          // gives 03 58 C0 00.
          cell[0] = static_cast<std::uint8_t>((s & 0xF0) | (period >> 8));
          cell[1] = static_cast<std::uint8_t>(period);
          cell[2] = static_cast<std::uint8_t>((s & 0x0F) << 4);
        }
        b.insert(b.end(), cell, cell + 4);
      }
  for (int k = 0; k < kSamples; ++k)
    for (std::size_t i = 0; i < kSampleBytes; ++i) b.push_back(static_cast<std::uint8_t>(i * (k + 3)));
  return b;
}

void BM_PlayRollLongEightChannelSong(benchmark::State& state) {
  // The process id keeps runs going on at the same time out of each other's files.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vostrel-roll-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string module = (dir / "long.mod").string();
  const std::string png = (dir / "long.png").string();
  {
    const auto bytes = long_song();
    std::ofstream(module, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Kept outside the loop so that its size can still be reported afterwards.
  tools::RollImage image;
  double seconds = 0, notes = 0;
  for (auto _ : state) {
    player::Module parsed;
    // An empty result means success. Reading and parsing the file is part of the measured time.
    if (!tools::read_module(module, parsed).empty()) {
      state.SkipWithError("the module is refused");
      break;
    }
    const tools::RollSong song = tools::follow_song(parsed, tools::WalkRule{});
    image = tools::draw_roll(song);
    platform::OutputFile out;
    // The order matters: the image is written only to an opened file, and committed only once
    // written completely.
    if (!out.open(png) || !tools::write_roll(out, image) || !out.commit()) {
      state.SkipWithError("the roll was not written");
      break;
    }
    // The song's length is in nanoseconds.
    seconds = static_cast<double>(song.length) / 1e9;
    notes = static_cast<double>(song.notes.size());
  }
  state.counters["song_s"] = seconds;
  state.counters["notes"] = notes;
  state.counters["width"] = image.width;
  state.counters["height"] = image.height;
  state.counters["png_bytes"] = static_cast<double>(std::filesystem::file_size(png));
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_PlayRollLongEightChannelSong)->Unit(benchmark::kMillisecond);

}  // namespace
