#include "player/loader/module.h"

#include <algorithm>
#include <cstring>

namespace player {
namespace {

// Channel count and master volume of each signature, in kSignatures' order.
constexpr std::array<std::uint16_t, kSignatureCount> kSignatureChannels = {4, 4, 6, 8, 8};
constexpr std::array<std::uint16_t, kSignatureCount> kSignatureMasterVolume = {64, 64, 48, 32, 32};

// The part of [at, at + n) that the file holds.
std::vector<std::uint8_t> held(std::span<const std::uint8_t> file, std::uint64_t at, std::uint64_t n) {
  if (at >= file.size()) return {};
  const auto first = file.begin() + static_cast<std::ptrdiff_t>(at);
  return {first, first + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(n, file.size() - at))};
}

void read_head(Module& m) {
  const auto* sig = std::find_if(kSignatures.begin(), kSignatures.end(), [&m](const auto& s) {
    return std::memcmp(m.head.data() + kSignatureOffset, s.data(), kSignatureBytes) == 0;
  });
  std::size_t song_data = kSongData15Offset;
  m.head_bytes = kHead15Bytes;
  if (sig != kSignatures.end()) {
    const auto i = static_cast<std::size_t>(sig - kSignatures.begin());
    m.has_31_samples = true;
    m.channel_count = kSignatureChannels[i];
    m.master_volume = kSignatureMasterVolume[i];
    song_data = kSongData31Offset;
    m.head_bytes = kHead31Bytes;
  }
  // Any other four bytes, a lower-case signature too, mean the 15-sample form, whose head
  // is read again as 600 bytes: the same bytes, the rest of the buffer as it was.
  m.song_length_in_file = m.head[song_data];
  // The order list has 128 entries; a longer song is held there.
  m.song_length = std::min<std::uint8_t>(m.song_length_in_file, kOrderEntries);
  m.restart_pos = m.head[song_data + 1];
  std::copy_n(m.head.begin() + static_cast<std::ptrdiff_t>(song_data + 2), kOrderEntries, m.orders.begin());
  // Counted past 8 bits: an order entry of 255 asks for 256 patterns, and they are loaded.
  m.pattern_count = static_cast<std::uint16_t>(*std::max_element(m.orders.begin(), m.orders.end()) + 1);
  m.pattern_bytes = module_pattern_bytes(m.pattern_count, m.channel_count);
}

}  // namespace

bool Module::samples_whole() const {
  return std::all_of(samples.begin(), samples.end(), [](const ModuleSample& s) { return s.whole(); });
}

Module parse_module(std::span<const std::uint8_t> file, const HeadBuffer& earlier) {
  Module m;
  m.file_bytes = static_cast<std::uint32_t>(file.size());
  m.head = earlier;
  std::copy_n(file.begin(), std::min(file.size(), m.head.size()), m.head.begin());
  read_head(m);
  m.patterns = held(file, m.head_bytes, m.pattern_bytes);

  const int count = m.has_31_samples ? kMaxSamples : kSamples15;
  std::uint64_t at = std::uint64_t{m.head_bytes} + m.pattern_bytes;
  std::vector<CardSpan> layout;
  for (int k = 0; k < count; ++k) {
    ModuleSample s;
    s.number = k + 1;
    s.header = read_sample_header(m.head, k);
    s.settled = settle_sample(s.header, m.has_31_samples);
    s.file_offset = static_cast<std::uint32_t>(std::min<std::uint64_t>(at, UINT32_MAX));
    if (s.settled.loaded) {
      // The copy of the last byte follows each sample, for the card's interpolation.
      s.card_offset = m.card_bytes;
      s.data = held(file, at, s.settled.length);
      layout.push_back({s.number, m.card_bytes, std::uint32_t{s.settled.length} + 1});
      m.card_bytes += s.settled.length + 1u;
    }
    at += s.settled.file_bytes;
    m.sample_bytes += s.settled.file_bytes;
    m.samples.push_back(std::move(s));
  }
  m.overlaps = sample_overlaps(layout, kCardAddressSpace);
  return m;
}

namespace {

struct Stretch {
  std::uint64_t first, end;  // [first, end) within the card's memory
};

// A sample's bytes on the card: one stretch, or two when it runs past the end and wraps.
std::vector<Stretch> stretches_of(const CardSpan& s, std::uint32_t memory) {
  if (s.bytes == 0) return {};
  if (s.bytes >= memory) return {{0, memory}};
  const std::uint64_t first = s.address % memory;
  const std::uint64_t end = first + s.bytes;
  if (end <= memory) return {{first, end}};
  return {{first, memory}, {0, end - memory}};
}

bool meet(const std::vector<Stretch>& a, const std::vector<Stretch>& b) {
  for (const Stretch& x : a)
    for (const Stretch& y : b)
      if (x.first < y.end && y.first < x.end) return true;
  return false;
}

}  // namespace

std::vector<SampleOverlap> sample_overlaps(std::span<const CardSpan> samples, std::uint32_t memory_bytes) {
  std::vector<SampleOverlap> out;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto later = stretches_of(samples[i], memory_bytes);
    for (std::size_t j = 0; j < i; ++j)
      if (meet(later, stretches_of(samples[j], memory_bytes))) out.push_back({samples[i].number, samples[j].number});
  }
  return out;
}

}  // namespace player
