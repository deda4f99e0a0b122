// Loading a module whose samples fill most of the card's memory into the machine's card:
// every sample byte costs five port writes (two register selects, the two address
// registers, the data byte), handed to the card in runs. Reported as time per sample byte.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/port_bus.h"
#include "player/loader/loader.h"
#include "player/loader/module.h"
#include "player/state/player_state.h"
#include "player/synth/gf1.h"

namespace {

constexpr int kSamples = 15;
constexpr std::uint16_t kSampleWords = 32'767;  // the longest sample loaded whole
constexpr std::uint32_t kSampleBytes = 2u * kSampleWords;

// A module of one pattern and 15 samples of 65,534 bytes: 983,010 sample bytes.
std::string write_module() {
  std::vector<std::uint8_t> bytes(1084, 0);
  for (int k = 0; k < kSamples; ++k) {
    const std::size_t at = 20 + 30 * static_cast<std::size_t>(k);
    bytes[at + 22] = static_cast<std::uint8_t>(kSampleWords >> 8);
    bytes[at + 23] = static_cast<std::uint8_t>(kSampleWords & 0xFF);
    bytes[at + 25] = 64;
  }
  bytes[950] = 1;
  bytes[1080] = 'M', bytes[1081] = '.', bytes[1082] = 'K', bytes[1083] = '.';
  bytes.resize(bytes.size() + 1024 + static_cast<std::size_t>(kSamples) * kSampleBytes);
  for (std::size_t i = 1084; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  const std::string path = (std::filesystem::temp_directory_path() / "vostrel-loader-bench.mod").string();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

void BM_LoadModuleThroughPorts(benchmark::State& state) {
  const std::string path = write_module();
  platform::Machine machine;
  const platform::MachineScope scope(machine);
  for (auto _ : state) {
    player::PlayerState block{};
    player::Gf1State gf1{};
    if (!player::load_module(block, gf1, path.c_str())) state.SkipWithError("load failed");
    player::free_pattern_memory(block);
    benchmark::DoNotOptimize(player::gf1_peek({block, gf1}, 12345));
  }
  const double bytes = static_cast<double>(kSamples) * kSampleBytes;
  state.counters["sample_bytes"] = bytes;
  // Seconds per sample byte (shown with an SI prefix, e.g. 37n).
  state.counters["time_per_sample_byte"] =
      benchmark::Counter(bytes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
  std::filesystem::remove(path);
}
BENCHMARK(BM_LoadModuleThroughPorts)->Unit(benchmark::kMillisecond);

// The same module made out from its bytes alone, as the tools look at a file: no machine.
void BM_ParseModule(benchmark::State& state) {
  const std::string path = write_module();
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  for (auto _ : state) benchmark::DoNotOptimize(player::parse_module(bytes).card_bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes.size()) * state.iterations());
  std::filesystem::remove(path);
}
BENCHMARK(BM_ParseModule)->Unit(benchmark::kMillisecond);

}  // namespace
