// Any bytes as the picture archive: every lookup ends in a block, a missing-picture exit
// or a run-time error, never outside the file's bytes.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>

#include "archive/archive.h"
#include "fuzz_paths.h"
#include "platform/machine.h"

namespace {

// A machine costs more to build than most lookups; one serves every input while it is left
// as it was found, and a new one replaces it when a lookup leaves memory behind.
struct Bench {
  Bench() { machine.dos().set_console(&sink); }
  std::ostringstream sink;
  platform::Machine machine;
  platform::MachineScope scope{machine};
};

}  // namespace

// Called by the fuzzer only, never by the corpus replay.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzing::absolute_paths(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::unique_ptr<Bench> bench = [] {
    const auto dir = std::filesystem::temp_directory_path() / ("vostrel-fuzz-archive-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    return std::make_unique<Bench>();
  }();
  if (FILE* f = std::fopen(archive::kArchiveName, "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  platform::Machine& m = bench->machine;
  for (const char* name : {"gravis.pcx", "crew.pcx", "a"}) {
    try {
      archive::PictureBlock b = archive::read_archive_entry(name);
      archive::release_picture_block(b);
    } catch (const platform::ProgramExit&) {}
  }
  m.dos().close_all();
  bench->sink.str({});
  if (m.dos().pool_used() != 0) {
    bench.reset();
    bench = std::make_unique<Bench>();
  }
  return 0;
}
