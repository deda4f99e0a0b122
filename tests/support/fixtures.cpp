/*
 * Builds PCX pictures and picture archives as bytes, moves bytes to and from files, and runs shell
 * commands. archive() gathers the entries' data and asks archive_record() for each directory
 * record, while pcx() wraps image data such as rle() produces. ScratchDir changes the current
 * directory of the whole process, so relative paths, also those of commands started by run(), land
 * in its folder. Numbers wider than a byte are stored low byte first.
 */
#include "support/fixtures.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>

namespace fixtures {

Bytes pcx(std::uint16_t xmin, std::uint16_t ymin, std::uint16_t xmax, std::uint16_t ymax, const Bytes& image,
          const Bytes& palette) {
  // The PCX header is 128 bytes; fields not set below stay zero.
  Bytes b(128, 0);
  b[0] = 0x0A;
  b[1] = 5;
  b[2] = 1;
  b[3] = 8;
  auto put16 = [&](std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  put16(4, xmin);
  put16(6, ymin);
  put16(8, xmax);
  put16(10, ymax);
  b[65] = 1;
  b.insert(b.end(), image.begin(), image.end());
  // 0x0C announces the 256-colour palette, which readers look for 769 bytes before the end, so
  // palette must be 768 bytes and nothing may follow it.
  b.push_back(0x0C);
  b.insert(b.end(), palette.begin(), palette.end());
  return b;
}

// row_length must not be 0: row * row_length would never reach the end of the pixels.
Bytes rle(const Bytes& pixels, std::size_t row_length) {
  Bytes out;
  for (std::size_t row = 0; row * row_length < pixels.size(); ++row) {
    std::size_t i = row * row_length;
    const std::size_t end = std::min(pixels.size(), i + row_length);
    while (i < end) {
      std::size_t n = 1;
      while (i + n < end && n < 63 && pixels[i + n] == pixels[i]) ++n;
      // A byte of 0xC0 or more would read as a run count, so even a single one gets a count: C5
      // becomes C1 C5, a lone 05 stays 05, and 05 05 05 becomes C3 05.
      if (n > 1 || pixels[i] >= 0xC0) {
        out.push_back(static_cast<std::uint8_t>(0xC0 | n));
      }
      out.push_back(pixels[i]);
      i += n;
    }
  }
  return out;
}

Bytes archive_record(const std::string& name, std::uint32_t offset, std::uint16_t size, int name_length) {
  Bytes r(19, 0);
  // A name_length of 0 or more replaces the true length, so a test can write a length byte that
  // disagrees with the name.
  r[0] = static_cast<std::uint8_t>(name_length >= 0 ? name_length : static_cast<int>(name.size()));
  for (std::size_t i = 0; i < name.size() && i < 12; ++i) r[1 + i] = static_cast<std::uint8_t>(name[i]);
  for (int i = 0; i < 4; ++i) r[static_cast<std::size_t>(13 + i)] = static_cast<std::uint8_t>(offset >> (8 * i));
  r[17] = static_cast<std::uint8_t>(size & 0xFF);
  r[18] = static_cast<std::uint8_t>(size >> 8);
  return r;
}

Bytes archive(const std::vector<Entry>& entries, const Bytes& extra_directory) {
  Bytes data;
  Bytes dir;
  for (const auto& e : entries) {
    // Offsets count from the start of the archive, past the 4-byte size: after a 3-byte first
    // entry the second is at 7.
    const auto rec =
        archive_record(e.name, static_cast<std::uint32_t>(4 + data.size()), static_cast<std::uint16_t>(e.data.size()));
    dir.insert(dir.end(), rec.begin(), rec.end());
    data.insert(data.end(), e.data.begin(), e.data.end());
  }
  Bytes out(4);
  const auto n = static_cast<std::uint32_t>(data.size());
  for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
  out.insert(out.end(), data.begin(), data.end());
  out.insert(out.end(), dir.begin(), dir.end());
  out.insert(out.end(), extra_directory.begin(), extra_directory.end());
  return out;
}

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ScratchDir::ScratchDir() : previous_(std::filesystem::current_path()) {
  std::random_device rd;
  path_ = std::filesystem::temp_directory_path() /
          ("vostrel-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(path_);
  std::filesystem::current_path(path_);
}

ScratchDir::~ScratchDir() {
  // The error_code overloads keep the destructor from throwing, and the folder is left before it
  // is removed.
  std::error_code ec;
  std::filesystem::current_path(previous_, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string ScratchDir::write(const std::string& name, const Bytes& bytes) const {
  const std::string file = *this / name;
  write_file(file, bytes);
  return file;
}

std::pair<int, std::string> run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return {-1, out};
  std::array<char, 4096> buf{};
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  const int status = ::pclose(p);
  // A command ended by a signal gives -1, as does a failed popen.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

}  // namespace fixtures
