// vostrel play --info FILE: the module's head as the player reads it, as a table.

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/machine.h"
#include "platform/pc.h"
#include "player/engine/player_state.h"
#include "player/loader/module_format.h"
#include "tools/play/play_module.h"
#include "tools/tools.h"

namespace tools {
namespace {

std::string printable_name(const std::array<char, player::kSampleNameBytes>& raw) {
  std::string name;
  for (const char c : raw) {
    if (c == '\0') break;
    name += (c >= 0x20 && c < 0x7F) ? c : '.';
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

int finetune_value(std::uint8_t nibble) { return nibble < 8 ? nibble : nibble - 16; }

// What the loader's first step made of a file, and the sizes its head implies.
struct ModuleHead {
  std::uint32_t file_bytes = 0;
  std::uint32_t pattern_count = 0;
  std::uint32_t head_bytes = 0;
  std::uint32_t pattern_bytes = 0;
  bool has31 = false;
};

// Reads the head through the loader's own first step, so this shows exactly what the
// player would play. False (with the message written) for a file that is no module.
bool read_head(const std::string& file, ModuleHead& m) {
  auto& p = player::player;
  const auto opened = pc::file_open(file, pc::OpenMode::Read);
  if (!opened.ok()) {
    std::fprintf(stderr, "vostrel: cannot open %s (DOS error %u)\n", file.c_str(), static_cast<unsigned>(opened.error));
    return false;
  }
  p.file_handle = opened.value;
  m.file_bytes = pc::file_size(p.file_handle).value;
  m.pattern_count = player::read_module_head();
  pc::file_close(p.file_handle);

  // The player plays whatever it finds, but a file that cannot hold its head and its
  // patterns is nothing it could play: its song would be made of bytes that are not there.
  m.has31 = p.has_31_samples != 0;
  m.head_bytes = m.has31 ? player::kHead31Bytes : player::kHead15Bytes;
  if (m.file_bytes < m.head_bytes) {
    std::fprintf(stderr, "vostrel: %s is not a module: %u bytes, shorter than a %u-byte module head\n", file.c_str(),
                 m.file_bytes, m.head_bytes);
    return false;
  }
  m.pattern_bytes = player::module_pattern_bytes(m.pattern_count, p.channel_count);
  if (m.file_bytes - m.head_bytes < m.pattern_bytes) {
    std::fprintf(stderr,
                 "vostrel: %s is not a module: its order list asks for %u patterns (%u bytes), the file holds %u after "
                 "its head\n",
                 file.c_str(), m.pattern_count, m.pattern_bytes, m.file_bytes - m.head_bytes);
    return false;
  }
  return true;
}

void print_song(const std::string& file, const ModuleHead& m) {
  const auto& p = player::player;
  const std::size_t song_data = m.has31 ? player::kSongData31Offset : player::kSongData15Offset;
  std::printf("file            %s\n", file.c_str());
  if (m.has31) {
    const char* sig = reinterpret_cast<const char*>(p.header_buffer.data() + player::kSignatureOffset);
    std::printf("form            31 samples, signature \"%.4s\"\n", sig);
  } else {
    std::printf("form            15 samples, no signature\n");
  }
  std::printf("channels        %u\n", p.channel_count);
  std::printf("master volume   %u\n", p.master_volume);
  if (p.header_buffer[song_data] != p.song_length)
    std::printf("song length     %u (the file says %u)\n", p.song_length, p.header_buffer[song_data]);
  else
    std::printf("song length     %u\n", p.song_length);
  std::printf("restart         %u%s\n", p.restart_pos, p.restart_pos >= 120 ? " (from the start)" : "");
  std::printf("orders         ");
  for (int i = 0; i < p.song_length; ++i) std::printf(" %u", p.orders[static_cast<std::size_t>(i)]);
  std::printf("\npatterns        %u\n", m.pattern_count);
}

void print_samples(const ModuleHead& m) {
  const int samples = m.has31 ? player::kMaxSamples : player::kSamples15;
  std::uint32_t sample_bytes = 0;
  std::printf("\n  #  %-22s  %6s  %10s  %11s  %6s  %8s\n", "name", "length", "loop start", "loop length", "volume",
              "finetune");
  for (int k = 0; k < samples; ++k) {
    const auto h = player::read_sample_header(k);
    const auto s = player::settle_sample(h, m.has31);
    sample_bytes += s.file_bytes;
    std::string note;
    if (!s.loaded && h.length_words != 0) note = "  (too short, not loaded)";
    if (s.file_bytes > s.length && s.loaded) note = "  (cut from " + std::to_string(s.file_bytes) + " bytes)";
    std::printf(" %2d  %-22s  %6u  %10u  %11u  %6u  %8d%s\n", k + 1, printable_name(h.name).c_str(), s.length,
                s.loop_start, s.loop_length, h.volume, finetune_value(h.finetune), note.c_str());
  }
  const std::uint32_t present = m.file_bytes - m.head_bytes - m.pattern_bytes;
  if (present < sample_bytes)
    std::printf("\nsample data     %u of %u bytes in the file; the rest is missing\n", present, sample_bytes);
}

}  // namespace

bool check_module(const std::string& file, std::uint32_t& pattern_count) {
  ModuleHead m;
  if (!read_head(file, m)) return false;
  pattern_count = m.pattern_count;
  return true;
}

int play_info(const std::string& file) {
  platform::Machine machine;
  const platform::MachineScope scope(machine);
  player::reset_player_state();
  ModuleHead head;
  if (!read_head(file, head)) return 1;
  print_song(file, head);
  print_samples(head);
  return 0;
}

}  // namespace tools
