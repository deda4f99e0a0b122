#include "player/loader/module_format.h"

#include <algorithm>
#include <cstring>

namespace player {
namespace {

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

}  // namespace

SampleHeader read_sample_header(std::span<const std::uint8_t> head, int k) {
  const std::uint8_t* h =
      head.subspan(kTitleBytes + kSampleHeaderBytes * static_cast<std::size_t>(k), kSampleHeaderBytes).data();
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
