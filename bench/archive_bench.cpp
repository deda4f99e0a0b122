// The show's picture lookup on an archive of a million records, the one it wants last: the
// directory is read a record at a time, so each read must cost what a memory read costs.
// Target: the million-record scan in under 50 ms.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "platform/machine.h"

namespace {

constexpr std::uint32_t kRecords = 1'000'000;

// One 2-byte entry, then a million records of other names, the wanted one last.
void write_archive(const std::filesystem::path& path) {
  std::vector<std::uint8_t> bytes{2, 0, 0, 0, 0xAB, 0xCD};
  bytes.reserve(bytes.size() + std::size_t{kRecords} * archive::kEntryBytes);
  for (std::uint32_t i = 0; i < kRecords; ++i) {
    const std::string name = i + 1 == kRecords ? "wanted.pcx" : "p" + std::to_string(i) + ".pcx";
    bytes.push_back(static_cast<std::uint8_t>(name.size()));
    for (std::size_t k = 0; k < archive::kMaxNameLength; ++k)
      bytes.push_back(k < name.size() ? static_cast<std::uint8_t>(name[k]) : std::uint8_t{0});
    for (const std::uint8_t b : {4, 0, 0, 0, 2, 0}) bytes.push_back(b);
  }
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void BM_ArchiveLookupAfterAMillionRecords(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / ("vostrel-archive-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  write_archive(archive::kArchiveName);
  {
    platform::Machine machine;
    const platform::MachineScope scope(machine);
    for (auto _ : state) {
      archive::PictureBlock block = archive::read_archive_entry("wanted.pcx");
      benchmark::DoNotOptimize(block.data[1]);
      archive::release_picture_block(block);
    }
  }
  state.counters["records"] = kRecords;
  state.counters["time_per_record"] =
      benchmark::Counter(kRecords, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ArchiveLookupAfterAMillionRecords)->Unit(benchmark::kMillisecond);

}  // namespace
