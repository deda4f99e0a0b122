#include "player/loader/module_format.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "platform/pc.h"
#include "player/engine/player_state.h"

namespace player {
namespace {

// Channel count and master volume of each signature, in kSignatures' order.
constexpr std::array<std::uint16_t, kSignatureCount> kSignatureChannels = {4, 4, 6, 8, 8};
constexpr std::array<std::uint16_t, kSignatureCount> kSignatureMasterVolume = {64, 64, 48, 32, 32};
constexpr std::uint16_t kChannels15 = 4;

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

}  // namespace

std::uint16_t read_module_head() {
  auto& head = player.header_buffer;
  player.master_volume = kFullScale;
  // A short read leaves the rest of the buffer as it was: nothing in the head is checked.
  pc::file_read(player.file_handle, std::span(head.data(), kHead31Bytes));
  player.channel_count = kChannels15;

  std::size_t song_data = kSongData15Offset;
  const auto* sig = player.signatures.begin();
  for (; sig != player.signatures.end(); ++sig)
    if (std::memcmp(head.data() + kSignatureOffset, sig->data(), kSignatureBytes) == 0) break;
  if (sig != player.signatures.end()) {
    const auto i = static_cast<std::size_t>(sig - player.signatures.begin());
    player.channel_count = kSignatureChannels[i];
    player.master_volume = kSignatureMasterVolume[i];
    player.has_31_samples = 1;
    song_data = kSongData31Offset;
  } else {
    // Any other four bytes, a lower-case signature too, mean the 15-sample form.
    pc::file_seek(player.file_handle, 0);
    pc::file_read(player.file_handle, std::span(head.data(), kHead15Bytes));
    player.has_31_samples = 0;
  }

  // The order list has 128 entries; a longer song is held there.
  player.song_length = std::min<std::uint8_t>(head[song_data], kOrderEntries);
  player.restart_pos = head[song_data + 1];
  std::copy_n(head.begin() + static_cast<std::ptrdiff_t>(song_data + 2), kOrderEntries, player.orders.begin());

  // Counted past 8 bits: an order entry of 255 asks for 256 patterns, and they are loaded.
  return static_cast<std::uint16_t>(*std::max_element(player.orders.begin(), player.orders.end()) + 1);
}

SampleHeader read_sample_header(int k) {
  const std::uint8_t* h = player.header_buffer.data() + kTitleBytes + kSampleHeaderBytes * static_cast<std::size_t>(k);
  SampleHeader s{};
  std::memcpy(s.name.data(), h, kSampleNameBytes);
  s.length_words = be16(h + 22);
  s.finetune = static_cast<std::uint8_t>(h[24] & 0x0F);
  s.volume = h[25];
  s.loop_start = be16(h + 26);
  s.loop_length = be16(h + 28);
  return s;
}

SettledSample settle_sample(const SampleHeader& header, bool has_31_samples) {
  SettledSample s{};
  s.file_bytes = 2u * header.length_words;
  s.loaded = header.length_words >= kShortestLoadedWords;
  s.length = s.loaded ? static_cast<std::uint16_t>(std::min(s.file_bytes, kMaxSampleBytes)) : 0;
  const std::uint32_t unit = has_31_samples ? 2 : 1;

  if (s.file_bytes > kMaxSampleBytes) {
    // A cut sample: its loop is held inside the bytes that were kept.
    const std::uint32_t ls = std::min<std::uint32_t>(unit * header.loop_start, s.length);
    const std::uint32_t ll = std::min<std::uint32_t>(unit * header.loop_length, s.length - ls);
    s.loop_start = static_cast<std::uint16_t>(ls);
    s.loop_length = static_cast<std::uint16_t>(ll);
    return s;
  }

  // 16-bit arithmetic throughout: a loop that runs past the end is shortened to end there.
  const auto ls = static_cast<std::uint16_t>(unit * header.loop_start);
  const auto ll = static_cast<std::uint16_t>(unit * header.loop_length);
  s.loop_start = ls;
  s.loop_length = ll;
  // A loop that starts past the end would wrap into a loop through other samples' memory.
  if (ls > s.length)
    s.loop_length = 0;
  else if (static_cast<std::uint16_t>(ls + ll) > s.length)
    s.loop_length = static_cast<std::uint16_t>(s.length - ls);
  return s;
}

}  // namespace player
