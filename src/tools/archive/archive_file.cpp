/*
 * Reads, checks and writes the picture archive: a 4-byte data size, the entries' bytes, then a
 * directory of fixed-length records up to the end of the file. parse_archive works on bytes in
 * memory and open_archive on a file; both go through archive_directory_at, directory_fits and
 * parse_directory in that order, since each step relies on the checks before it. read_entry later
 * fetches one entry's bytes from the file by its path, and build_archive produces the same layout.
 * Failures come back as false with a text in error.
 */
#include "tools/archive/archive_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "platform/output_file.h"

namespace tools {
namespace {

// Appends v low byte first, whatever the host's byte order: 0x0102 becomes 02 01 00 00.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

bool parse_archive(std::span<const std::uint8_t> bytes, std::vector<ArchiveItem>& items, std::string& error) {
  items.clear();
  if (bytes.size() < kArchiveDataSizeBytes) {
    error = "too short to be an archive (" + std::to_string(bytes.size()) + " bytes)";
    return false;
  }
  const std::uint64_t directory = archive_directory_at(bytes.first(kArchiveDataSizeBytes));
  if (!directory_fits(directory, bytes.size(), error)) return false;
  return parse_directory(bytes.subspan(directory), bytes.size(), items, error);
}

// head must hold at least 4 bytes; both callers check the file's length first. The stored size
// does not count its own 4 bytes, hence the addition, done in 64 bits so that a size of 0xFFFFFFFF
// cannot wrap to a small position.
std::uint64_t archive_directory_at(std::span<const std::uint8_t> head) {
  const std::uint64_t data_size =
      static_cast<std::uint32_t>(head[0] | head[1] << 8 | head[2] << 16) | static_cast<std::uint32_t>(head[3]) << 24;
  return data_size + kArchiveDataSizeBytes;
}

// A directory that starts exactly at the end of the file passes: it has no records, and the
// archive is empty. The position is compared first because the subtraction below would wrap if it
// lay past the end.
bool directory_fits(std::uint64_t directory, std::uint64_t file_bytes, std::string& error) {
  if (directory > file_bytes) {
    error = "data size " + std::to_string(directory - kArchiveDataSizeBytes) + " points past the end of the file (" +
            std::to_string(file_bytes) + " bytes)";
    return false;
  }
  const std::uint64_t directory_bytes = file_bytes - directory;
  if (directory_bytes % kArchiveRecordBytes != 0) {
    error = "the directory ends in a partial record (" + std::to_string(directory_bytes % kArchiveRecordBytes) +
            " of " + std::to_string(kArchiveRecordBytes) + " bytes)";
    return false;
  }
  return true;
}

// On failure items keeps the records that came before the bad one, so use it only after a true
// result.
bool parse_directory(std::span<const std::uint8_t> directory, std::uint64_t file_bytes, std::vector<ArchiveItem>& items,
                     std::string& error) {
  items.clear();
  for (std::size_t at = 0; at + kArchiveRecordBytes <= directory.size(); at += kArchiveRecordBytes) {
    // The record is decoded the way the show's own reader decodes it.
    std::uint8_t raw[archive::kEntryBytes];
    std::memcpy(raw, directory.data() + at, archive::kEntryBytes);
    const archive::ArchiveEntry entry = archive::parse_archive_entry(raw);
    const std::size_t index = items.size();
    // Checked before name_view is called, so that no name is built from a length over the limit.
    if (entry.name_length > kArchiveMaxName) {
      error = "record " + std::to_string(index) + ": name length " + std::to_string(entry.name_length) + " is over " +
              std::to_string(kArchiveMaxName);
      return false;
    }
    ArchiveItem item;
    item.name = std::string(entry.name_view());
    item.offset = entry.offset;
    item.size = entry.size;
    // Added in 64 bits, as offset + size could wrap in 32. Data that ends exactly at the end of
    // the file is accepted.
    if (std::uint64_t{item.offset} + item.size > file_bytes) {
      error = "entry '" + escaped_name(item.name) + "' (offset " + std::to_string(item.offset) + ", " +
              std::to_string(item.size) + " bytes) runs past the end of the file";
      return false;
    }
    items.push_back(std::move(item));
  }
  return true;
}

// The pointer leads into items and goes stale once that vector is changed or destroyed.
const ArchiveItem* find_item(const std::vector<ArchiveItem>& items, const std::string& name) {
  for (const auto& item : items)
    if (item.name == name) return &item;
  return nullptr;
}

// Every entry is checked before out is touched, so a refusal leaves out as it was. The second half
// then writes the data size, all the data and the records, in that order.
bool build_archive(std::span<const NamedBytes> entries, std::vector<std::uint8_t>& out, std::string& error) {
  std::set<std::string> seen;
  std::uint64_t data_size = 0;
  for (const auto& e : entries) {
    if (e.name.empty() || e.name.size() > kArchiveMaxName) {
      error = "entry name '" + escaped_name(e.name) + "' must be 1 to " + std::to_string(kArchiveMaxName) +
              " characters, not " + std::to_string(e.name.size());
      return false;
    }
    if (e.data.size() > kArchiveMaxEntryBytes) {
      error = "entry '" + escaped_name(e.name) + "' is " + std::to_string(e.data.size()) +
              " bytes; an entry holds at most " + std::to_string(kArchiveMaxEntryBytes);
      return false;
    }
    if (!seen.insert(e.name).second) {
      error = "entry name '" + escaped_name(e.name) + "' appears twice; the second could never be found";
      return false;
    }
    data_size += e.data.size();
  }
  // Counts the whole file, head and directory included, so the 32-bit casts and offsets below
  // cannot overflow.
  if (data_size + kArchiveDataSizeBytes + entries.size() * kArchiveRecordBytes > 0xFFFF'FFFFu) {
    error = "the entries do not fit a 32-bit archive";
    return false;
  }

  out.clear();
  put32(out, static_cast<std::uint32_t>(data_size));
  for (const auto& e : entries) out.insert(out.end(), e.data.begin(), e.data.end());
  // Offsets count from the start of the file, so the first entry lies at 4. Entries of 10 and 5
  // bytes get offsets 4 and 14, with a data size of 15 and the directory at 19.
  std::uint32_t offset = kArchiveDataSizeBytes;
  for (const auto& e : entries) {
    out.push_back(static_cast<std::uint8_t>(e.name.size()));
    // Short names are filled up with zeros, which keeps the records equal in length; the length
    // byte tells where the name ends.
    for (std::size_t i = 0; i < kArchiveMaxName; ++i)
      out.push_back(i < e.name.size() ? static_cast<std::uint8_t>(e.name[i]) : std::uint8_t{0});
    put32(out, offset);
    // Two bytes, low first: 300 is written as 2C 01. The entry limit of 65,535 makes two bytes
    // enough.
    out.push_back(static_cast<std::uint8_t>(e.data.size() & 0xFF));
    out.push_back(static_cast<std::uint8_t>(e.data.size() >> 8));
    offset += static_cast<std::uint32_t>(e.data.size());
  }
  return true;
}

namespace {

// Opened without blocking, so that a pipe with no writer is refused rather than waited
// for; -1 with the reason in error for anything but a regular file.
int open_regular(const std::string& path, std::uint64_t& size, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Saved at once, because the calls that build the message may change errno.
    const int e = errno;
    error = "cannot open " + path + ": " + std::strerror(e);
    if (e == ELOOP) error = path + " " + platform::not_a_regular_file(path);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = "cannot read " + path + ": " + std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    // Called for the reason it puts in error; the general wording steps in if it gives none.
    platform::is_regular_input(path, error);
    if (error.empty()) error = path + " is not a regular file";
  } else {
    size = static_cast<std::uint64_t>(st.st_size);
    return fd;
  }
  ::close(fd);
  return -1;
}

// Exactly bytes bytes from the position, or false with the reason.
bool read_at(int fd, const std::string& path, std::uint64_t at, std::uint8_t* into, std::size_t bytes,
             std::string& error) {
  // pread may return fewer bytes than asked for, so the loop goes on from got until the request is
  // filled.
  std::size_t got = 0;
  while (got < bytes) {
    const ssize_t n = ::pread(fd, into + got, bytes - got, static_cast<off_t>(at + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read " + path + ": " + std::strerror(errno);
      return false;
    }
    if (n == 0) {
      error = "cannot read " + path + ": it ended after " + std::to_string(at + got) + " bytes";
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool open_archive(const std::string& path, ArchiveFile& archive, std::string& error) {
  // Clears what an earlier archive left, so that a failed open cannot show old items.
  archive = ArchiveFile{};
  archive.path = path;
  const int fd = open_regular(path, archive.file_bytes, error);
  if (fd < 0) return false;
  const auto fail = [&](const std::string& why) {
    error = path + ": " + why;
    ::close(fd);
    return false;
  };
  // Positions in an archive are 32-bit: a larger file is no archive, whatever it starts with.
  if (archive.file_bytes > kArchiveMaxFileBytes)
    return fail("it is " + std::to_string(archive.file_bytes) + " bytes, more than an archive can be (" +
                std::to_string(kArchiveMaxFileBytes) + ")");
  if (archive.file_bytes < kArchiveDataSizeBytes)
    return fail("too short to be an archive (" + std::to_string(archive.file_bytes) + " bytes)");
  std::uint8_t head[kArchiveDataSizeBytes];
  std::string why;
  // read_at's message already names the path, so it does not go through fail, which would add the
  // path again.
  if (!read_at(fd, path, 0, head, sizeof head, error)) {
    ::close(fd);
    return false;
  }
  const std::uint64_t directory = archive_directory_at(head);
  if (!directory_fits(directory, archive.file_bytes, why)) return fail(why);
  const std::uint64_t directory_bytes = archive.file_bytes - directory;
  // The limit, 1,048,576 records, is applied before the buffer is allocated, as the length comes
  // from the file's own head.
  if (directory_bytes > kArchiveMaxDirectoryBytes)
    return fail("its directory is " + std::to_string(directory_bytes) + " bytes (" +
                std::to_string(directory_bytes / kArchiveRecordBytes) + " records), more than the tools read (" +
                std::to_string(kArchiveMaxDirectoryBytes) + ")");
  std::vector<std::uint8_t> records(static_cast<std::size_t>(directory_bytes));
  if (!read_at(fd, path, directory, records.data(), records.size(), error)) {
    ::close(fd);
    return false;
  }
  ::close(fd);
  if (!parse_directory(records, archive.file_bytes, archive.items, why)) {
    error = path + ": " + why;
    return false;
  }
  return true;
}

// Opens the file again by its path, so the bytes are those there now, not those open_archive saw.
// If the file has since become too short for the item, read_at fails and out is left empty.
bool read_entry(const ArchiveFile& archive, const ArchiveItem& item, std::vector<std::uint8_t>& out,
                std::string& error) {
  out.clear();
  std::uint64_t size = 0;
  const int fd = open_regular(archive.path, size, error);
  if (fd < 0) return false;
  out.resize(item.size);
  const bool ok = read_at(fd, archive.path, item.offset, out.data(), out.size(), error);
  ::close(fd);
  if (!ok) out.clear();
  return ok;
}

bool read_file_bytes(const std::string& path, std::vector<std::uint8_t>& out, std::string& error, std::size_t limit,
                     std::string_view over_limit) {
  out.clear();
  std::uint64_t size = 0;
  const int fd = open_regular(path, size, error);
  if (fd < 0) return false;
  const auto too_big = [&](std::uint64_t bytes) {
    error = path + " is " + std::to_string(bytes) + " bytes; " + std::string(over_limit);
    out.clear();
    ::close(fd);
    return false;
  };
  // Refused by its size before a byte is read; then read to the end rather than to the
  // size, which may change under the reader.
  if (size > limit) return too_big(size);
  bool ok = true;
  std::uint8_t piece[1 << 16];
  while (true) {
    const ssize_t n = ::read(fd, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read " + path + ": " + std::strerror(errno);
      ok = false;
    }
    if (n <= 0) break;
    // Tested before the piece is added, so out never grows past limit even if the file grew after
    // the size check. With a limit of 100 and 60 bytes held, a piece of 50 is refused as 110.
    if (out.size() + static_cast<std::size_t>(n) > limit) return too_big(out.size() + static_cast<std::size_t>(n));
    out.insert(out.end(), piece, piece + n);
  }
  ::close(fd);
  if (!ok) out.clear();
  return ok;
}

bool write_file_bytes(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error) {
  platform::OutputFile out;
  // The chain stops at the first failure, so commit runs only after a complete write.
  if (out.open(path) && out.write(bytes) && out.commit()) return true;
  error = out.error();
  return false;
}

std::string escaped_name(std::string_view name) {
  std::string out;
  for (const char ch : name) {
    // A plain char may be signed, which would make bytes from 0x80 up negative; as unsigned, 0xE9
    // comes out as \xe9.
    const auto c = static_cast<unsigned char>(ch);
    // Doubling the backslash keeps the output unambiguous: a name that contains the four
    // characters \x1b prints differently from one that holds the byte 0x1B.
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c > 0x7E) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace tools
