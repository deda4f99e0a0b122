// Offline rendering with the whole player and card: the timer interrupt at about 1000 a
// second driving rows, effects and the two voice passes through the ports, and the card
// mixing its 20 voices. Measured as "x real time", seconds of song per second of CPU on
// one core, for a 4- and an 8-channel module, beside libxmp rendering the same module to
// memory. Targets: at least 2,000x for 4 channels, and faster than libxmp. The whole
// offline show with its sound, as a ratio to its own length: at least 300x.

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <xmp.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/audio_rates.h"
#include "platform/machine.h"
#include "player/control/player.h"
#include "show/program.h"
#include "tools/tools.h"

namespace {

constexpr std::size_t kSampleBytes = 8192;
constexpr int kPatterns = 4;

void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}

// Four patterns in which every channel plays: a note every second row, each channel on
// its own looped sample (a tone with some noise in it), its own pitch and volume.
std::vector<std::uint8_t> make_module(int channels) {
  std::vector<std::uint8_t> b(1084, 0);
  const int samples = 8;
  for (int k = 0; k < samples; ++k) {
    const std::size_t at = 20 + 30 * static_cast<std::size_t>(k);
    put16(b, at + 22, kSampleBytes / 2);
    b[at + 25] = static_cast<std::uint8_t>(40 + 3 * k);
    put16(b, at + 26, static_cast<std::uint16_t>(512 * k));
    put16(b, at + 28, static_cast<std::uint16_t>(kSampleBytes / 2 - 512 * k));
  }
  b[950] = kPatterns;
  b[951] = 0;
  for (int i = 0; i < kPatterns; ++i) b[952 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  const char* sig = channels == 8 ? "8CHN" : "M.K.";
  std::copy_n(sig, 4, b.begin() + 1080);

  static constexpr std::uint16_t kPeriods[] = {856, 678, 570, 428, 381, 320, 285, 254, 214, 190, 160, 143};
  for (int p = 0; p < kPatterns; ++p)
    for (int r = 0; r < 64; ++r)
      for (int c = 0; c < channels; ++c) {
        std::uint8_t cell[4] = {0, 0, 0, 0};
        if ((r + c) % 2 == 0) {
          const int s = (c + p) % samples + 1;
          const std::uint16_t period = kPeriods[static_cast<std::size_t>(r / 2 + c * 3 + p) % 12];
          cell[0] = static_cast<std::uint8_t>((s & 0xF0) | (period >> 8));
          cell[1] = static_cast<std::uint8_t>(period & 0xFF);
          cell[2] = static_cast<std::uint8_t>((s & 0x0F) << 4);
        }
        b.insert(b.end(), cell, cell + 4);
      }
  std::uint32_t noise = 1;
  for (int k = 0; k < samples; ++k)
    for (std::size_t i = 0; i < kSampleBytes; ++i) {
      noise = noise * 1'103'515'245u + 12'345u;
      const double tone = 80.0 * std::sin(static_cast<double>(i) * 2 * M_PI / (32.0 + 8 * k));
      b.push_back(static_cast<std::uint8_t>(static_cast<int>(tone) + static_cast<int>((noise >> 16) & 0x0F) - 8));
    }
  return b;
}

std::string write_module(int channels) {
  const std::string path =
      (std::filesystem::temp_directory_path() /
       ("vostrel-player-bench-" + std::to_string(::getpid()) + "-" + std::to_string(channels) + ".mod"))
          .string();
  const auto bytes = make_module(channels);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// The sound stays in memory, where the card made it; as with libxmp's buffer, one value
// of each stretch is kept so that nothing is optimised away.
class MemorySink final : public platform::AudioSink {
 public:
  void on_audio(std::span<const std::int16_t> stereo, std::uint32_t) override {
    if (!stereo.empty()) sum_ += static_cast<std::uint16_t>(stereo[stereo.size() / 2]);
    frames_ += stereo.size() / 2;
  }
  std::uint64_t sum_ = 0;
  std::uint64_t frames_ = 0;
};

void BM_PlayerRender(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  const std::string path = write_module(channels);
  player::Player music;
  platform::Machine m;
  platform::MachineScope scope(m);
  MemorySink sink;
  m.add_audio_sink(&sink);
  music.init();
  music.load(path);
  if (!music.module_loaded()) state.SkipWithError("the module did not load");
  music.start();
  platform::Nanos t = m.now();
  for (auto _ : state) {
    t += platform::kNanosPerSecond;
    m.wait_until(t);
  }
  benchmark::DoNotOptimize(sink.sum_);
  music.stop();
  std::filesystem::remove(path);
  state.counters["x_real_time"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlayerRender)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_LibxmpRender(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  auto bytes = make_module(channels);
  xmp_context ctx = xmp_create_context();
  if (xmp_load_module_from_memory(ctx, bytes.data(), static_cast<long>(bytes.size())) != 0) {
    state.SkipWithError("libxmp did not load the module");
    xmp_free_context(ctx);
    return;
  }
  constexpr int kRate = static_cast<int>(platform::kShowCardRateHz);
  xmp_start_player(ctx, kRate, 0);
  std::vector<std::int16_t> buffer(static_cast<std::size_t>(kRate) * 2);
  std::uint64_t sum = 0;
  for (auto _ : state) {
    xmp_play_buffer(ctx, buffer.data(), static_cast<int>(buffer.size() * sizeof(std::int16_t)), 0);
    sum += static_cast<std::uint16_t>(buffer[buffer.size() / 2]);
  }
  benchmark::DoNotOptimize(sum);
  xmp_end_player(ctx);
  xmp_release_module(ctx);
  xmp_free_context(ctx);
  state.counters["x_real_time"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LibxmpRender)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

// The whole show offline with the default content and its sound, from the black screen
// to the exit. Without a default module a 4-channel one stands in.
void BM_ShowOfflineWithSound(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / ("vostrel-show-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  if (tools::assets(dir.string()) != 0) state.SkipWithError("no default content");
  if (!std::filesystem::exists(dir / "vostrel1.dat")) {
    const auto bytes = make_module(4);
    std::ofstream(dir / "vostrel1.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  double show_seconds = 0;
  for (auto _ : state) {
    platform::Machine m;
    platform::MachineScope scope(m);
    MemorySink sink;
    m.add_audio_sink(&sink);
    show::show_main();
    show_seconds += static_cast<double>(m.now()) / platform::kNanosPerSecond;
    benchmark::DoNotOptimize(sink.sum_);
  }
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir);
  state.counters["x_real_time"] = benchmark::Counter(show_seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ShowOfflineWithSound)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
