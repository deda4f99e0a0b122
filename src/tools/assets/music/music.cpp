/*
 * Composes the song in memory, writes it into the given folder and prints the path and byte count;
 * a failed write returns false before anything is printed.
 */
#include "tools/assets/music/music.h"

#include <cstdio>

#include "platform/console.h"
#include "tools/archive/archive_file.h"

namespace tools::music {

bool write_default_module(const std::filesystem::path& dir, std::string& error) {
  const std::vector<std::uint8_t> bytes = compose_default_module();
  const std::filesystem::path path = dir / "vostrel1.dat";
  if (!write_file_bytes(path.string(), bytes, error)) return false;
  std::printf("wrote %s: %zu bytes\n", platform::console::printable(path.string()).c_str(), bytes.size());
  return true;
}

}  // namespace tools::music
