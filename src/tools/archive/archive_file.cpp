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
  const std::uint64_t data_size = static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16) |
                                  static_cast<std::uint32_t>(bytes[3]) << 24;
  const std::uint64_t directory = data_size + kArchiveDataSizeBytes;
  if (directory > bytes.size()) {
    error = "data size " + std::to_string(directory - kArchiveDataSizeBytes) + " points past the end of the file (" +
            std::to_string(bytes.size()) + " bytes)";
    return false;
  }
  const std::uint64_t directory_bytes = bytes.size() - directory;
  if (directory_bytes % kArchiveRecordBytes != 0) {
    error = "the directory ends in a partial record (" + std::to_string(directory_bytes % kArchiveRecordBytes) +
            " of " + std::to_string(kArchiveRecordBytes) + " bytes)";
    return false;
  }
  for (std::uint64_t at = directory; at < bytes.size(); at += kArchiveRecordBytes) {
    // The record is decoded the way the show's own reader decodes it.
    std::uint8_t raw[archive::kEntryBytes];
    std::memcpy(raw, bytes.data() + at, archive::kEntryBytes);
    const archive::ArchiveEntry entry = archive::parse_archive_entry(raw);
    const std::size_t index = items.size();
    if (entry.name_length > kArchiveMaxName) {
      error = "record " + std::to_string(index) + ": name length " + std::to_string(entry.name_length) + " is over " +
              std::to_string(kArchiveMaxName);
      return false;
    }
    ArchiveItem item;
    item.name = std::string(entry.name_view());
    item.offset = entry.offset;
    item.size = entry.size;
    if (std::uint64_t{item.offset} + item.size > bytes.size()) {
      error = "entry '" + escaped_name(item.name) + "' (offset " + std::to_string(item.offset) + ", " + std::to_string(item.size) +
              " bytes) runs past the end of the file";
      return false;
    }
    items.push_back(std::move(item));
  }
  return true;
}

const ArchiveItem* find_item(const std::vector<ArchiveItem>& items, const std::string& name) {
  for (const auto& item : items)
    if (item.name == name) return &item;
  return nullptr;
}

bool build_archive(std::span<const NamedBytes> entries, std::vector<std::uint8_t>& out, std::string& error) {
  std::set<std::string> seen;
  std::uint64_t data_size = 0;
  for (const auto& e : entries) {
    if (e.name.empty() || e.name.size() > kArchiveMaxName) {
      error = "entry name '" + escaped_name(e.name) + "' must be 1 to " + std::to_string(kArchiveMaxName) + " characters, not " +
              std::to_string(e.name.size());
      return false;
    }
    if (e.data.size() > kArchiveMaxEntryBytes) {
      error = "entry '" + escaped_name(e.name) + "' is " + std::to_string(e.data.size()) + " bytes; an entry holds at most " +
              std::to_string(kArchiveMaxEntryBytes);
      return false;
    }
    if (!seen.insert(e.name).second) {
      error = "entry name '" + escaped_name(e.name) + "' appears twice; the second could never be found";
      return false;
    }
    data_size += e.data.size();
  }
  if (data_size + kArchiveDataSizeBytes + entries.size() * kArchiveRecordBytes > 0xFFFF'FFFFu) {
    error = "the entries do not fit a 32-bit archive";
    return false;
  }

  out.clear();
  put32(out, static_cast<std::uint32_t>(data_size));
  for (const auto& e : entries) out.insert(out.end(), e.data.begin(), e.data.end());
  std::uint32_t offset = kArchiveDataSizeBytes;
  for (const auto& e : entries) {
    out.push_back(static_cast<std::uint8_t>(e.name.size()));
    for (std::size_t i = 0; i < kArchiveMaxName; ++i)
      out.push_back(i < e.name.size() ? static_cast<std::uint8_t>(e.name[i]) : std::uint8_t{0});
    put32(out, offset);
    out.push_back(static_cast<std::uint8_t>(e.data.size() & 0xFF));
    out.push_back(static_cast<std::uint8_t>(e.data.size() >> 8));
    offset += static_cast<std::uint32_t>(e.data.size());
  }
  return true;
}

bool read_file_bytes(const std::string& path, std::vector<std::uint8_t>& out, std::string& error) {
  out.clear();
  // Not blocking, so that a pipe with no writer is refused rather than waited for.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  if (!ok) {
    error = "cannot read " + path + ": " + std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    platform::is_regular_input(path, error);
    if (error.empty()) error = path + " is not a regular file";
    ok = false;
  }
  // Read to the end rather than to the size, which may change under the reader.
  std::uint8_t piece[1 << 16];
  while (ok) {
    const ssize_t n = ::read(fd, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read " + path + ": " + std::strerror(errno);
      ok = false;
    }
    if (n <= 0) break;
    out.insert(out.end(), piece, piece + n);
  }
  ::close(fd);
  if (!ok) out.clear();
  return ok;
}

bool write_file_bytes(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error) {
  platform::OutputFile out;
  if (out.open(path) && out.write(bytes) && out.commit()) return true;
  error = out.error();
  return false;
}

std::string escaped_name(std::string_view name) {
  std::string out;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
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
