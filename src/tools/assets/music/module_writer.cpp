/*
 * Turns a song held in memory into the bytes of a module file. The header is a fixed-size zeroed
 * block filled in place, then pattern cells and sample data are appended in that order. Song-wide
 * limits are checked first, each sample and cell just before it is encoded; a failure throws, so
 * no partial module reaches the caller.
 */
#include "tools/assets/music/module_writer.h"

#include <algorithm>
#include <stdexcept>

#include "player/loader/module_format.h"
#include "player/state/player_state.h"

namespace tools::music {
namespace {

// The format's places and sizes, as the player reads them.
using player::kHead31Bytes;
using player::kMaxSampleBytes;
using player::kMaxSamples;
using player::kSampleHeaderBytes;
using player::kSampleNameBytes;
using player::kSignatureOffset;
using player::kSongData31Offset;
using player::kTitleBytes;
constexpr std::uint8_t kMaxVolume = 64;
// A cell has twelve bits for the period.
constexpr std::uint16_t kMaxPeriod = 0x0FFF;

// Stores the low 16 bits of v, high byte first, over bytes that must already exist in out.
void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<std::uint8_t>(v >> 8);
  out[at + 1] = static_cast<std::uint8_t>(v);
}

void check_sample(const Sample& s) {
  const auto fail = [&](const char* why) { throw std::invalid_argument("sample \"" + s.name + "\": " + why); };
  if (s.data.size() % 2 != 0 || s.data.size() > kMaxSampleBytes) fail("length odd or over 65,534 bytes");
  // The header stores loops in words, so an odd byte count would be lost in the halving.
  if (s.loop_start % 2 != 0 || s.loop_length % 2 != 0) fail("loop not on whole words");
  // A length of 2 is refused because a one-word loop is how the header marks a sample without one.
  if (s.loop_length != 0 && (s.loop_length <= 2 || s.loop_start + s.loop_length > s.data.size()))
    fail("loop outside the sample");
  if (s.volume > kMaxVolume) fail("volume over 64");
}

}  // namespace

std::vector<std::uint8_t> write_module(const Module& m) {
  if (m.samples.size() > kMaxSamples) throw std::invalid_argument("more than 31 samples");
  if (m.orders.empty() || m.orders.size() > kMaxOrders) throw std::invalid_argument("order list empty or over 128");
  if (m.patterns.empty() || m.patterns.size() > kMaxPatterns) throw std::invalid_argument("pattern count out of range");
  if (m.restart >= m.orders.size()) throw std::invalid_argument("restart position past the song");
  for (const std::uint8_t p : m.orders)
    if (p >= m.patterns.size()) throw std::invalid_argument("order names a missing pattern");

  std::vector<std::uint8_t> out(kHead31Bytes, 0);
  // Longer titles are cut; shorter ones keep the zeros already there.
  std::copy_n(m.title.begin(), std::min(m.title.size(), kTitleBytes), out.begin());
  for (std::size_t k = 0; k < m.samples.size(); ++k) {
    const Sample& s = m.samples[k];
    check_sample(s);
    const std::size_t at = kTitleBytes + kSampleHeaderBytes * k;
    std::copy_n(s.name.begin(), std::min(s.name.size(), kSampleNameBytes),
                out.begin() + static_cast<std::ptrdiff_t>(at));
    put16(out, at + 22, static_cast<std::uint32_t>(s.data.size() / 2));
    out[at + 24] = 0;  // finetune 0: every sample is tuned in its data
    out[at + 25] = s.volume;
    // A sample without a loop keeps the customary loop of one word at its start.
    put16(out, at + 26, s.loop_length ? s.loop_start / 2 : 0);
    put16(out, at + 28, s.loop_length ? s.loop_length / 2 : 1);
  }
  // Unused headers get the same one-word loop; their other fields stay zero.
  for (std::size_t k = m.samples.size(); k < kMaxSamples; ++k) put16(out, kTitleBytes + kSampleHeaderBytes * k + 28, 1);
  out[kSongData31Offset] = static_cast<std::uint8_t>(m.orders.size());
  out[kSongData31Offset + 1] = m.restart;
  std::copy(m.orders.begin(), m.orders.end(), out.begin() + kSongData31Offset + 2);
  std::copy_n("M.K.", 4, out.begin() + kSignatureOffset);

  for (const Pattern& p : m.patterns)
    for (const Row& row : p)
      for (const Cell& c : row) {
        if (c.sample > kMaxSamples || c.sample > m.samples.size())
          throw std::invalid_argument("cell names a missing sample");
        if (c.period > kMaxPeriod || c.effect > 0x0F) throw std::invalid_argument("cell out of range");
        // The sample number is split around the period: sample 0x12, period 0x1AC, effect 0xC and
        // param 0x20 become 11 AC 2C 20.
        out.push_back(static_cast<std::uint8_t>((c.sample & 0xF0) | (c.period >> 8)));
        out.push_back(static_cast<std::uint8_t>(c.period));
        out.push_back(static_cast<std::uint8_t>((c.sample & 0x0F) << 4 | c.effect));
        out.push_back(c.param);
      }
  // Sample data carries no markers, so it must follow header order for the lengths to locate it.
  for (const Sample& s : m.samples)
    for (const std::int8_t v : s.data) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

}  // namespace tools::music
