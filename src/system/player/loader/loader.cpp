#include "player/loader/loader.h"

#include <span>
#include <string_view>

#include "platform/pc.h"
#include "player/engine/player_state.h"
#include "player/loader/module_format.h"
#include "player/synth/gf1.h"

namespace player {
namespace {

constexpr std::uint32_t kPieceBytes = 0x10000;
constexpr std::uint32_t kLargestRead = 0xFFFF;  // one read request carries at most this
constexpr std::uint32_t kStagingBytes = 0x10000;

std::uint32_t paragraphs_for(std::uint32_t bytes) { return (bytes + pc::kParagraphBytes - 1) / pc::kParagraphBytes; }

// Pattern data in 64 KB pieces: 65,535 bytes and then the piece's last byte, the rest at
// the start of the next piece (a read of 0 bytes when there is none).
void read_patterns(std::span<std::uint8_t> block, std::uint32_t size) {
  const std::uint32_t whole = size / kPieceBytes;
  for (std::uint32_t i = 0; i < whole; ++i) {
    const std::size_t at = static_cast<std::size_t>(i) * kPieceBytes;
    pc::file_read(player.file_handle, block.subspan(at, kLargestRead));
    pc::file_read(player.file_handle, block.subspan(at + kLargestRead, 1));
  }
  pc::file_read(player.file_handle, block.subspan(static_cast<std::size_t>(whole) * kPieceBytes, size % kPieceBytes));
}

void load_samples(std::span<std::uint8_t> staging) {
  const int count = player.has_31_samples != 0 ? kMaxSamples : kSamples15;
  auto& table = player.SampleTable;
  for (int k = 0; k < count; ++k) {
    const auto i = static_cast<std::size_t>(k);
    const SampleHeader header = read_sample_header(k);
    const SettledSample s = settle_sample(header, player.has_31_samples != 0);
    table.length[i] = s.length;
    if (!s.loaded) {
      // Too short to play: passed over in the file, the card and the address untouched.
      pc::file_seek(player.file_handle, s.file_bytes, pc::SeekFrom::Current);
    } else {
      // A short read leaves in the buffer what an earlier sample left there.
      pc::file_read(player.file_handle, staging.first(s.length));
      if (s.file_bytes > s.length) pc::file_seek(player.file_handle, s.file_bytes - s.length, pc::SeekFrom::Current);
      table.dram_address[i] = player.dram_top;
      gf1_poke_bytes(player.dram_top, staging.first(s.length));
      gf1_poke(player.dram_top + s.length, staging[s.length - 1u]);
      player.dram_top += s.length + 1u;
    }
    table.finetune[i] = header.finetune;
    table.volume[i] = header.volume;
    table.loop_start[i] = s.loop_start;
    table.loop_length[i] = s.loop_length;
  }
}

void set_pans() {
  const auto& row = player.PanTable[static_cast<std::size_t>(player.channel_count / 2 - 2)];
  for (std::uint8_t v = 0; v < kPannedVoices; ++v) gf1_set_pan(v, row[v]);
}

}  // namespace

bool load_module(const char* name) {
  const auto opened = pc::file_open(std::string_view(name), pc::OpenMode::Read);
  if (!opened.ok()) {
    player.error_code = kLoadOpenFailed;
    return false;
  }
  player.file_handle = opened.value;
  const std::uint32_t pattern_count = read_module_head();

  bool loaded = false;
  const std::uint32_t pattern_bytes = module_pattern_bytes(pattern_count, player.channel_count);
  const auto patterns = pc::mem_alloc(paragraphs_for(pattern_bytes));
  if (!patterns.ok()) {
    player.error_code = kLoadNoMemory;
  } else {
    const pc::Segment earlier_patterns = player.pattern_seg;
    player.pattern_seg = patterns.value;
    read_patterns(pc::mem_block(patterns.value), pattern_bytes);

    const auto staging = pc::mem_alloc(paragraphs_for(kStagingBytes));
    if (!staging.ok()) {
      // Fails like a pattern shortage, and gives the new pattern block straight back,
      // since a failed load leaves nothing for player_stop to release.
      player.error_code = kLoadNoMemory;
      pc::mem_free(patterns.value);
      player.pattern_seg = earlier_patterns;
    } else {
      player.sample_buffer_seg = staging.value;
      player.dram_top = player.dram_base;
      load_samples(pc::mem_block(staging.value).first(kStagingBytes));
      pc::mem_free(staging.value);
      player.error_code = 0;
      loaded = true;
    }
  }

  set_pans();
  pc::file_close(player.file_handle);
  return loaded;
}

void free_pattern_memory() { pc::mem_free(player.pattern_seg); }

}  // namespace player
