/*
 * Finds a named picture in the archive and returns its bytes in a pool block, which the caller
 * owns and must release. The file holds a 4-byte data size, the data, then a directory of
 * fixed-size records up to the end, so the search walks the directory first and then seeks back to
 * the entry. The caller gets a complete block or no return at all: failed operations end in a
 * run-time error with their site, and a missing name ends the program with a message.
 */
#include "archive/archive.h"

#include <cstring>
#include <string>

#include "platform/pc.h"

namespace archive {
namespace {

// The places the run-time error line names, one per failing operation.
constexpr std::uint16_t kCodeSegment = 0x0A1F;
enum Site : std::uint16_t {
  kSiteOpen = 0x0012,
  kSiteReadSize = 0x0031,
  kSiteSeekDirectory = 0x0048,
  kSiteQueryPosition = 0x005E,
  kSiteQuerySize = 0x0066,
  kSiteReadRecord = 0x0081,
  kSiteSeekEntry = 0x00B4,
  kSiteAllocate = 0x00C9,
  kSiteReadEntry = 0x00DD,
  kSiteClose = 0x00F2,
};

constexpr std::uint16_t kReadShort = 100;
constexpr std::uint16_t kNoMemory = 203;

[[noreturn]] void fail(std::uint16_t code, Site site) { pc::runtime_error(code, kCodeSegment, site); }

template <typename T>
T checked(const pc::DosResult<T>& r, Site site) {
  if (!r.ok()) fail(static_cast<std::uint16_t>(r.error), site);
  return r.value;
}

void read_exact(pc::FileHandle h, std::span<std::uint8_t> into, Site site) {
  const auto got = checked(pc::file_read(h, into), site);
  // A read that succeeds but comes up short is a failure too, with its own code.
  if (got != into.size()) fail(kReadShort, site);
}

std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

std::string_view ArchiveEntry::name_view() const {
  // A length above 12 is a damaged record: it names nothing, and nothing past the
  // record's 12 name bytes is read for it.
  if (name_length > kMaxNameLength) return {};
  return {name, name_length};
}

// Byte 0 is the name length, 1 to 12 the name, 13 to 16 the offset and 17 to 18 the size, both
// little-endian. A 16-bit size limits an entry to 65,535 bytes.
ArchiveEntry parse_archive_entry(const std::uint8_t (&record)[kEntryBytes]) {
  ArchiveEntry e;
  e.name_length = record[0];
  std::memcpy(e.name, record + 1, kMaxNameLength);
  e.offset = le32(record + 13);
  e.size = static_cast<std::uint16_t>(record[17] | record[18] << 8);
  return e;
}

PictureBlock read_archive_entry(std::string_view name) {
  // The archive is only ever read, so it is opened for reading: a read-only copy works.
  const auto h = checked(pc::file_open(kArchiveName, pc::OpenMode::Read), kSiteOpen);

  std::uint8_t head[4];
  read_exact(h, head, kSiteReadSize);
  const std::uint32_t data_size = le32(head);
  // The 4 skips the size field itself: with 1,000 bytes of data the directory starts at 1004.
  checked(pc::file_seek(h, static_cast<std::int64_t>(static_cast<std::uint32_t>(data_size + 4))), kSiteSeekDirectory);

  bool found = false;
  ArchiveEntry entry;
  while (true) {
    const auto pos = checked(pc::file_tell(h), kSiteQueryPosition);
    const auto end = checked(pc::file_size(h), kSiteQuerySize);
    // The directory has no count, so it ends where the file does. A partial record at the end
    // fails in the read below.
    if (pos == end) break;
    std::uint8_t record[kEntryBytes];
    read_exact(h, record, kSiteReadRecord);
    entry = parse_archive_entry(record);
    // A damaged record shows an empty name, which would match a search for an empty name without
    // this test.
    const bool damaged = entry.name_length > kMaxNameLength;
    if (!damaged && entry.name_view() == name) {
      found = true;
      break;
    }
  }

  if (!found) {
    pc::file_close(h);
    std::string line = "Fatal error, ";
    line += name;
    line += " is missing!\n";
    pc::console_write(line);
    pc::exit_program(1);
  }

  checked(pc::file_seek(h, entry.offset), kSiteSeekEntry);
  PictureBlock block;
  block.data = pc::pool_alloc(entry.size);
  if (block.data == nullptr) fail(kNoMemory, kSiteAllocate);
  block.size = entry.size;
  const auto got = pc::file_read(h, {block.data, entry.size});
  if (!got.ok() || got.value != entry.size) {
    // The failure call does not return, so the block has to go back to the pool first.
    release_picture_block(block);
    fail(got.ok() ? kReadShort : static_cast<std::uint16_t>(got.error), kSiteReadEntry);
  }
  const auto closed = pc::file_close(h);
  if (closed != pc::DosError::None) {
    release_picture_block(block);
    fail(static_cast<std::uint16_t>(closed), kSiteClose);
  }
  pc::trace("archive_read", {{"name", name}, {"size", static_cast<std::int64_t>(entry.size)}});
  return block;
}

void release_picture_block(PictureBlock& block) {
  if (block.data != nullptr) pc::pool_free(block.data);
  // Clearing the caller's block makes a second release do nothing.
  block = PictureBlock{};
}

}  // namespace archive
