// vostrel archive list|extract|create|render: the picture archive from the outside.
// Everything read is checked first; a fault is one line on stderr and exit code 1.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "display/display.h"
#include "host/record/png.h"
#include "platform/console.h"
#include "platform/frame.h"
#include "platform/output_file.h"
#include "platform/stop_signals.h"
#include "tools/archive/archive_file.h"
#include "tools/tools.h"

namespace tools {
namespace {

constexpr int kExitFault = 1;

int fault(const std::string& what) {
  // Stopped, the tool's one line says why instead.
  if (platform::caught_signal() == 0) platform::console::error(what);
  return kExitFault;
}

// An output that is one of the inputs would destroy it before it is read in full.
bool names_an_input(const std::string& out, const std::vector<std::string>& inputs, std::string& error) {
  for (const auto& input : inputs) {
    if (!platform::same_file(out, input)) continue;
    error = "the output ";
    error.append(out).append(" is the input ").append(input).append("; nothing written");
    return true;
  }
  return false;
}

// The bytes of entry name, or an error naming what is missing.
bool entry_bytes(const std::string& path, const std::string& name, std::vector<std::uint8_t>& out, std::string& error) {
  ArchiveFile archive;
  if (!open_archive(path, archive, error)) return false;
  const ArchiveItem* item = find_item(archive.items, name);
  if (item == nullptr) {
    error = path + " has no entry '" + escaped_name(name) + "'";
    return false;
  }
  return read_entry(archive, *item, out, error);
}

}  // namespace

int archive_list(const std::string& path) {
  ArchiveFile archive;
  std::string error;
  if (!open_archive(path, archive, error)) return fault(error);
  const std::vector<ArchiveItem>& items = archive.items;
  std::printf("%-12s  %10s  %6s\n", "name", "offset", "size");
  std::uint64_t total = 0;
  for (const auto& item : items) {
    std::printf("%-12s  %10u  %6u\n", escaped_name(item.name).c_str(), static_cast<unsigned>(item.offset),
                static_cast<unsigned>(item.size));
    total += item.size;
  }
  std::printf("%zu entries, %llu bytes\n", items.size(), static_cast<unsigned long long>(total));
  return 0;
}

int archive_extract(const std::string& archive, const std::string& name, const std::string& out) {
  std::vector<std::uint8_t> data;
  std::string error;
  if (names_an_input(out, {archive}, error)) return fault(error);
  if (!entry_bytes(archive, name, data, error)) return fault(error);
  if (!write_file_bytes(out, data, error)) return fault(error);
  return 0;
}

int archive_create(const std::string& archive, const std::vector<std::string>& files) {
  // Every file is read and every name checked before the archive is opened, so a refusal
  // leaves nothing behind.
  std::vector<NamedBytes> entries;
  std::string error;
  if (names_an_input(archive, files, error)) return fault(error);
  for (const auto& file : files) {
    NamedBytes e;
    e.name = std::filesystem::path(file).filename().string();
    if (e.name.size() > kArchiveMaxName)
      return fault("'" + escaped_name(e.name) + "' is " + std::to_string(e.name.size()) +
                   " characters; an entry name holds at most " + std::to_string(kArchiveMaxName) +
                   " (nothing written)");
    if (!read_file_bytes(file, e.data, error, kArchiveMaxEntryBytes,
                         "an entry holds at most " + std::to_string(kArchiveMaxEntryBytes)))
      return fault(error + " (nothing written)");
    entries.push_back(std::move(e));
  }
  std::vector<std::uint8_t> bytes;
  if (!build_archive(entries, bytes, error)) return fault(error + " (nothing written)");
  if (!write_file_bytes(archive, bytes, error)) return fault(error);
  return 0;
}

int archive_render(const std::string& source, const std::string& name, const std::string& out_png) {
  std::vector<std::uint8_t> block;
  std::string error;
  if (names_an_input(out_png, {source}, error)) return fault(error);
  if (name.empty()) {
    // The show loads a picture as one archive entry.
    if (!read_file_bytes(source, block, error, kArchiveMaxEntryBytes,
                         "a picture the show loads holds at most " + std::to_string(kArchiveMaxEntryBytes)))
      return fault(error);
  } else if (!entry_bytes(source, name, block, error)) {
    return fault(error);
  }
  const std::string what = name.empty() ? source : escaped_name(name);
  if (block.size() < display::kPcxHeaderBytes + display::kPaletteBytes)
    return fault(what + " is " + std::to_string(block.size()) + " bytes, too short for a PCX header and palette");

  // The show's way: its own decoder into a cleared frame, the last 768 bytes as the palette.
  platform::Frame frame{};
  display::decode_pcx(block, 0, 0, frame);
  platform::Palette palette{};
  const std::size_t at = block.size() - display::kPaletteBytes;
  for (std::size_t i = 0; i < palette.size(); ++i)
    palette[i] = {static_cast<std::uint8_t>(block[at + 3 * i] >> 2),
                  static_cast<std::uint8_t>(block[at + 3 * i + 1] >> 2),
                  static_cast<std::uint8_t>(block[at + 3 * i + 2] >> 2)};
  if (!platform::write_frame_png(out_png, frame, palette, &error)) return fault(error);
  return 0;
}

}  // namespace tools
