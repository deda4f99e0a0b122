// vostrel assets DIR: the show's default files, made from code.

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "archive/archive.h"
#include "platform/console.h"
#include "platform/pc_types.h"
#include "platform/stop_signals.h"
#include "tools/archive/archive_file.h"
#include "tools/assets/art/pictures.h"
#include "tools/assets/music/music.h"
#include "tools/assets/pcx_writer.h"
#include "tools/tools.h"

namespace tools {
namespace {

namespace fs = std::filesystem;

bool write_default_pictures(const fs::path& dir, std::string& error) {
  std::vector<NamedBytes> entries;
  for (const art::Picture& p : art::default_pictures()) {
    NamedBytes e{p.name, encode_pcx(art::kWidth, art::kHeight, p.canvas.px, p.canvas.pal)};
    // The show loads a picture into its pool, so no entry may be larger.
    if (e.data.size() > pc::kPicturePoolBytes) {
      error = p.name + " encodes to " + std::to_string(e.data.size()) + " bytes, more than the show's picture pool";
      return false;
    }
    entries.push_back(std::move(e));
  }
  std::vector<std::uint8_t> bytes;
  if (!build_archive(entries, bytes, error)) return false;
  const fs::path path = dir / archive::kArchiveName;
  if (!write_file_bytes(path.string(), bytes, error)) return false;
  std::printf("wrote %s: %zu pictures, %zu bytes\n", platform::console::printable(path.string()).c_str(),
              entries.size(), bytes.size());
  return true;
}

// Each default file is made by one writer; the module's writer joins this list.
using AssetWriter = bool (*)(const fs::path& dir, std::string& error);
constexpr AssetWriter kAssetWriters[] = {
    write_default_pictures,
    music::write_default_module,
};

}  // namespace

int assets(const std::string& dir) {
  std::error_code ec;
  const fs::path target(dir);
  if (fs::exists(target, ec) && !fs::is_directory(target, ec)) {
    platform::console::error("assets: " + dir + " is not a folder");
    return 1;
  }
  // One new folder at most: a mistyped path should not become a tree of folders.
  const fs::path named = target.has_filename() ? target : target.parent_path();  // "out/" is "out"
  const fs::path parent = named.parent_path().empty() ? fs::path(".") : named.parent_path();
  if (!fs::exists(target, ec) && !fs::is_directory(parent, ec)) {
    const char* why = fs::exists(parent, ec) ? "is not a folder" : "does not exist";
    platform::console::error("assets: cannot make the folder " + dir + ": " + parent.string() + " " + why);
    return 1;
  }
  fs::create_directory(target, ec);
  if (ec) {
    platform::console::error("assets: cannot make the folder " + dir + ": " + ec.message());
    return 1;
  }
  for (const AssetWriter write : kAssetWriters) {
    std::string error;
    if (!write(target, error)) {
      if (platform::caught_signal() == 0) platform::console::error("assets: " + error);
      return 1;
    }
  }
  return 0;
}

}  // namespace tools
