#pragma once
// The picture archive as the tools see it: a whole file in memory, checked through before
// anything is taken from it. The show has its own reader (archive/archive.h), which trusts
// the file and ends the program on a fault; the tools report the fault and go on.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.h"

namespace tools {

inline constexpr std::size_t kArchiveDataSizeBytes = 4;
inline constexpr std::size_t kArchiveRecordBytes = archive::kEntryBytes;
inline constexpr std::size_t kArchiveMaxName = archive::kMaxNameLength;
inline constexpr std::size_t kArchiveMaxEntryBytes = 65'535;

struct ArchiveItem {
  std::string name;
  std::uint32_t offset = 0;
  std::uint16_t size = 0;
};

struct NamedBytes {
  std::string name;
  std::vector<std::uint8_t> data;
};

// Reads the directory of an archive held in bytes. Fails (false, with the reason in error)
// on a file too short for its data size, a data size past the end, a partial record, a
// name length over 12 or an entry whose data runs past the end.
bool parse_archive(std::span<const std::uint8_t> bytes, std::vector<ArchiveItem>& items, std::string& error);

// The first entry of that exact name, or nullptr.
const ArchiveItem* find_item(const std::vector<ArchiveItem>& items, const std::string& name);

// Lays out an archive: data size, the entries' bytes in order, then the directory. Fails on
// an empty or too long name, a repeated name or an entry over 65,535 bytes.
bool build_archive(std::span<const NamedBytes> entries, std::vector<std::uint8_t>& out, std::string& error);

// Whole files in and out; error names the file and the cause. Only a regular file is read:
// a device or a pipe could go on for ever. A file written appears whole or not at all.
bool read_file_bytes(const std::string& path, std::vector<std::uint8_t>& out, std::string& error);
bool write_file_bytes(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error);

// A name as it may be printed: control characters, bytes above 0x7E and the backslash
// escaped (\x1b, \\), so that a name can never drive the terminal.
std::string escaped_name(std::string_view name);

}  // namespace tools
