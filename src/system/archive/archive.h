#pragma once
// The picture archive "vostrelk.dat": a 32-bit data size, the entries' bytes, then a
// directory of 19-byte records (name length, 12 name bytes, offset, size) to the end of
// the file. read_archive_entry finds a name and hands back its bytes in a new block;
// a missing name or a failed file operation ends the program.

#include <cstdint>
#include <string_view>

namespace archive {

inline constexpr const char* kArchiveName = "vostrelk.dat";
inline constexpr std::size_t kEntryBytes = 19;
inline constexpr std::size_t kMaxNameLength = 12;

// A loaded entry, owned by the caller, who gives it back with release_picture_block.
struct PictureBlock {
  std::uint8_t* data = nullptr;
  std::uint16_t size = 0;
};

struct ArchiveEntry {
  std::uint8_t name_length = 0;
  char name[kMaxNameLength] = {};
  std::uint32_t offset = 0;
  std::uint16_t size = 0;

  std::string_view name_view() const;  // empty when the length byte is out of range
};

ArchiveEntry parse_archive_entry(const std::uint8_t (&record)[kEntryBytes]);

// Finds name in the archive and loads its bytes; does not return on failure.
PictureBlock read_archive_entry(std::string_view name);
void release_picture_block(PictureBlock& block);

}  // namespace archive
