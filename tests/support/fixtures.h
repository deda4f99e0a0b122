#pragma once
// Small builders for test inputs: PCX pictures and picture archives as bytes, a scratch
// folder that is the current directory for the test's lifetime.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace fixtures {

using Bytes = std::vector<std::uint8_t>;

// Every picture the timeline names, in the order it first shows them.
inline const std::vector<std::string> kTimelinePictures{
    "gravis.pcx",   "crew.pcx",     "start.pcx",    "pordask0.pcx", "pordask1.pcx", "pordask2.pcx", "pordask3.pcx",
    "pordask4.pcx", "pordask5.pcx", "pordask6.pcx", "brisol03.pcx", "brisol02.pcx", "brisol7.pcx",  "brisol01.pcx",
    "brisol0.pcx",  "brisol4.pcx",  "brisol5.pcx",  "brisol6.pcx",  "brisol1.pcx",  "brisol3.pcx",  "brisol2.pcx",
    "elf1.pcx",     "kerno1.pcx",   "qd1-2.pcx",    "qd1-1.pcx",    "greetz.pcx",   "wy1_01.pcx",   "wy1_02.pcx",
    "wy1_03.pcx",   "wy1_04.pcx",   "wy1_05.pcx",   "wy1_06.pcx",   "wy1_07.pcx",   "wy1_08.pcx"};

// A PCX block with the given bounds, image data and a palette of 256 (r, g, b) 8-bit triples.
Bytes pcx(std::uint16_t xmin, std::uint16_t ymin, std::uint16_t xmax, std::uint16_t ymax, const Bytes& image,
          const Bytes& palette);
// RLE data of the row bytes, each row encoded on its own, runs of up to 63.
Bytes rle(const Bytes& pixels, std::size_t row_length);
// 768 bytes: colour i = (r(i), g(i), b(i)) from a function.
template <typename F>
Bytes palette_of(F f) {
  Bytes p;
  for (int i = 0; i < 256; ++i) {
    auto [r, g, b] = f(i);
    p.push_back(static_cast<std::uint8_t>(r));
    p.push_back(static_cast<std::uint8_t>(g));
    p.push_back(static_cast<std::uint8_t>(b));
  }
  return p;
}

struct Entry {
  std::string name;
  Bytes data;
};
// An archive: data_size, the entries' data, then the directory. extra is appended raw.
Bytes archive(const std::vector<Entry>& entries, const Bytes& extra_directory = {});
Bytes archive_record(const std::string& name, std::uint32_t offset, std::uint16_t size, int name_length = -1);

void write_file(const std::filesystem::path& path, const Bytes& bytes);
Bytes read_file(const std::filesystem::path& path);

// A fresh folder, made the current directory while the object lives.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  // Writes a file into the folder; gives its path.
  std::string write(const std::string& name, const Bytes& bytes) const;

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

// Runs a command line through the shell; gives its exit code and standard output.
std::pair<int, std::string> run(const std::string& command);

// The lines of text that say there is no sound; the run's other notes pass by.
inline std::vector<std::string> no_sound_lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
    if (line.find("no sound:") != std::string::npos) out.push_back(line);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

}  // namespace fixtures
