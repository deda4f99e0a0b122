// Any bytes as the picture archive: every lookup ends in a block, a missing-picture exit
// or a run-time error, never outside the file's bytes.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "archive/archive.h"
#include "platform/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool in_scratch = [] {
    const auto dir = std::filesystem::temp_directory_path() / ("vostrel-fuzz-archive-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    return true;
  }();
  (void)in_scratch;
  if (FILE* f = std::fopen(archive::kArchiveName, "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  platform::Machine m;
  platform::MachineScope scope(m);
  std::ostringstream sink;
  m.dos().set_console(&sink);
  for (const char* name : {"gravis.pcx", "crew.pcx", "a"}) {
    try {
      archive::PictureBlock b = archive::read_archive_entry(name);
      archive::release_picture_block(b);
    } catch (const platform::ProgramExit&) {}
  }
  return 0;
}
