#include "player/loader/loader.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <vector>

#include "platform/pc.h"
#include "player/state/player_state.h"
#include "player/synth/gf1.h"

namespace player {
namespace {

constexpr std::uint32_t kPieceBytes = 0x10000;
constexpr std::uint32_t kLargestRead = 0xFFFF;  // one read request carries at most this
constexpr std::uint32_t kStagingBytes = 0x10000;

std::uint32_t paragraphs_for(std::uint32_t bytes) { return (bytes + pc::kParagraphBytes - 1) / pc::kParagraphBytes; }

// n bytes from the file's position, put at the same offset of the image.
void read_here(pc::FileHandle f, std::vector<std::uint8_t>& image, std::uint32_t n) {
  const std::size_t at = pc::file_tell(f).value;
  if (image.size() < at + n) image.resize(at + n);
  pc::file_read(f, std::span(image).subspan(at, n));
}

// The file read with the requests the loader has always made: the head (again as 600
// bytes in the 15-sample form), the patterns in 64 KB pieces of 65,535 bytes and one, each
// loaded sample whole, passing over what is not loaded. What was passed over reads as 0;
// a file that ends early gives what it holds, and one that goes on past the module is held
// only as far as the module goes.
std::vector<std::uint8_t> read_module_file(pc::FileHandle f, const HeadBuffer& earlier) {
  const std::uint32_t size = pc::file_size(f).value;
  std::vector<std::uint8_t> image;
  read_here(f, image, kHead31Bytes);
  const Module layout = parse_module(std::span(image).first(std::min<std::size_t>(size, kHead31Bytes)), earlier);
  // Room for all of it at once: grown a read at a time, the image would pass through a
  // dozen ever larger buffers, every one of them touched.
  const std::uint64_t module_end = std::uint64_t{layout.head_bytes} + layout.pattern_bytes + layout.sample_bytes;
  image.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(size, module_end)));
  if (!layout.has_31_samples) {
    pc::file_seek(f, 0);
    read_here(f, image, kHead15Bytes);
  }
  for (std::uint32_t i = 0; i < layout.pattern_bytes / kPieceBytes; ++i) {
    read_here(f, image, kLargestRead);
    read_here(f, image, 1);
  }
  read_here(f, image, layout.pattern_bytes % kPieceBytes);
  for (const ModuleSample& s : layout.samples) {
    const SettledSample& settled = s.settled;
    if (settled.loaded) read_here(f, image, settled.length);
    const std::uint32_t passed = settled.file_bytes - settled.length;
    if (passed > 0) pc::file_seek(f, passed, pc::SeekFrom::Current);
  }
  // The image ends where the file does or where the module its head describes does,
  // whichever comes first: what lies past the module is never read, so it is not held.
  image.resize(std::min<std::uint64_t>(size, std::max<std::uint64_t>(image.size(), module_end)));
  return image;
}

void load_samples(const Gf1Access& card, PlayerState& player, const Module& m, std::span<std::uint8_t> staging) {
  auto& table = player.SampleTable;
  for (const ModuleSample& s : m.samples) {
    const auto i = static_cast<std::size_t>(s.number - 1);
    const SettledSample& settled = s.settled;
    table.length[i] = settled.length;
    if (settled.loaded) {
      // Staged as the file's read left it: bytes a short file lacks keep what an earlier
      // sample left in the buffer.
      std::copy(s.data.begin(), s.data.end(), staging.begin());
      const std::uint32_t address = player.dram_base + s.card_offset;
      table.dram_address[i] = address;
      gf1_poke_bytes(card, address, staging.first(settled.length));
      gf1_poke(card, address + settled.length, staging[settled.length - 1u]);
      player.dram_top = address + settled.length + 1u;
    }
    table.finetune[i] = s.header.finetune;
    table.volume[i] = s.header.volume;
    table.loop_start[i] = settled.loop_start;
    table.loop_length[i] = settled.loop_length;
  }
}

void set_pans(const Gf1Access& card) {
  const PlayerState& player = card.player;
  const auto& row = player.PanTable[static_cast<std::size_t>(player.channel_count / 2 - 2)];
  for (std::uint8_t v = 0; v < kPannedVoices; ++v) gf1_set_pan(card, v, row[v]);
}

}  // namespace

void take_song_data(PlayerState& player, const Module& m) {
  player.header_buffer = m.head;
  player.has_31_samples = m.has_31_samples ? 1 : 0;
  player.channel_count = m.channel_count;
  player.master_volume = m.master_volume;
  player.song_length = m.song_length;
  player.restart_pos = m.restart_pos;
  player.orders = m.orders;
}

bool upload_module(PlayerState& player, Gf1State& gf1, const Module& module) {
  const Gf1Access card{player, gf1};
  take_song_data(player, module);
  bool loaded = false;
  const auto patterns = pc::mem_alloc(paragraphs_for(module.pattern_bytes));
  if (!patterns.ok()) {
    player.error_code = kLoadNoMemory;
  } else {
    const pc::Segment earlier_patterns = player.pattern_seg;
    player.pattern_seg = patterns.value;
    // What the file lacks of them keeps what the block held.
    std::copy(module.patterns.begin(), module.patterns.end(), pc::mem_block(patterns.value).begin());

    const auto staging = pc::mem_alloc(paragraphs_for(kStagingBytes));
    if (!staging.ok()) {
      // Fails like a pattern shortage, and gives the new pattern block straight back,
      // since a failed load leaves nothing for the player's stop to release.
      player.error_code = kLoadNoMemory;
      pc::mem_free(patterns.value);
      player.pattern_seg = earlier_patterns;
    } else {
      player.sample_buffer_seg = staging.value;
      player.dram_top = player.dram_base;  // stays there when no sample is loaded
      load_samples(card, player, module, pc::mem_block(staging.value).first(kStagingBytes));
      pc::mem_free(staging.value);
      player.error_code = 0;
      loaded = true;
    }
  }
  set_pans(card);
  return loaded;
}

bool load_module(PlayerState& player, Gf1State& gf1, const char* name) {
  const auto opened = pc::file_open(std::string_view(name), pc::OpenMode::Read);
  if (!opened.ok()) {
    player.error_code = kLoadOpenFailed;
    return false;
  }
  player.file_handle = opened.value;
  const Module module = parse_module(read_module_file(player.file_handle, player.header_buffer), player.header_buffer);
  const bool loaded = upload_module(player, gf1, module);
  pc::file_close(player.file_handle);
  return loaded;
}

void free_pattern_memory(const PlayerState& player) { pc::mem_free(player.pattern_seg); }

}  // namespace player
