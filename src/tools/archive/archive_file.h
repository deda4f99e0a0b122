#pragma once
// The picture archive as the tools see it: a whole file in memory, checked through before
// anything is taken from it. The show has its own reader (archive/archive.h), which trusts
// the file and ends the program on a fault; the tools report the fault and go on.

#include <cstddef>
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
inline constexpr std::uint64_t kArchiveMaxFileBytes = 0xFFFF'FFFF;  // positions are 32-bit
// Far past any real archive (the show's has 34 records), short of costing real memory.
inline constexpr std::uint64_t kArchiveMaxDirectoryBytes = std::uint64_t{kArchiveRecordBytes} << 20;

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

// The parts of parse_archive, for a reader that holds only the head and the directory:
// where the directory starts by the head's 4 bytes; whether it fits a file of that size
// (false with the reason); the records, each entry checked against the file's size.
std::uint64_t archive_directory_at(std::span<const std::uint8_t> head);
bool directory_fits(std::uint64_t directory, std::uint64_t file_bytes, std::string& error);
bool parse_directory(std::span<const std::uint8_t> directory, std::uint64_t file_bytes, std::vector<ArchiveItem>& items,
                     std::string& error);

// An archive file as the tools read it: its head and directory, checked; an entry's bytes
// only when asked for, so that a large file costs what its directory costs.
struct ArchiveFile {
  std::string path;
  std::uint64_t file_bytes = 0;
  std::vector<ArchiveItem> items;
};
// False, with the reason naming the file, for anything parse_archive refuses, a file past
// 32-bit positions or a directory longer than the tools read.
bool open_archive(const std::string& path, ArchiveFile& archive, std::string& error);
bool read_entry(const ArchiveFile& archive, const ArchiveItem& item, std::vector<std::uint8_t>& out,
                std::string& error);

// The first entry of that exact name, or nullptr.
const ArchiveItem* find_item(const std::vector<ArchiveItem>& items, const std::string& name);

// Lays out an archive: data size, the entries' bytes in order, then the directory. Fails on
// an empty or too long name, a repeated name or an entry over 65,535 bytes.
bool build_archive(std::span<const NamedBytes> entries, std::vector<std::uint8_t>& out, std::string& error);

// Whole files in and out; error names the file and the cause. Only a regular file is read:
// a device or a pipe could go on for ever. A file over limit bytes is refused before it is
// read, with "PATH is N bytes; " and over_limit. A file written appears whole or not at all.
bool read_file_bytes(const std::string& path, std::vector<std::uint8_t>& out, std::string& error,
                     std::size_t limit = SIZE_MAX, std::string_view over_limit = "too large to read");
bool write_file_bytes(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error);

// A name as it may be printed: control characters, bytes above 0x7E and the backslash
// escaped (\x1b, \\), so that a name can never drive the terminal.
std::string escaped_name(std::string_view name);

}  // namespace tools
