#pragma once
// The tracker module as the player reads it: a head (title, sample headers, song length,
// restart position, order list and, in the 31-sample form, a signature), then the
// patterns, then the sample data. Numbers are big-endian 16-bit words. This area settles
// every limit of a sample header, so that nothing later has to.
//
//   read_sample_header  the fields of one sample header in a head
//   settle_sample       a header's byte length and loop as the player keeps them

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace player {

inline constexpr std::size_t kHead15Bytes = 600;
inline constexpr std::size_t kSongData31Offset = 950;  // song length, restart, 128 orders
inline constexpr std::size_t kSongData15Offset = 470;
inline constexpr std::size_t kSignatureOffset = 1080;
inline constexpr std::size_t kTitleBytes = 20;
inline constexpr std::size_t kSampleHeaderBytes = 30;
inline constexpr std::size_t kSampleNameBytes = 22;
inline constexpr int kSamples15 = 15;
inline constexpr std::uint16_t kRowsInPattern = 64;
inline constexpr std::uint32_t kCellBytes = 4;
inline constexpr std::uint32_t kPatternBytesPerChannel = kRowsInPattern * kCellBytes;
// The bytes of a module's patterns, which follow its head in the file.
inline constexpr std::uint32_t module_pattern_bytes(std::uint32_t pattern_count, std::uint32_t channels) {
  return pattern_count * channels * kPatternBytesPerChannel;
}
// A sample is staged whole in a 64 KB buffer and its byte length is 16 bits: longer
// samples keep their first 65,534 bytes (a whole number of words).
inline constexpr std::uint32_t kMaxSampleBytes = 65'534;
inline constexpr std::uint16_t kShortestLoadedWords = 3;

struct SampleHeader {
  std::array<char, kSampleNameBytes> name;
  std::uint16_t length_words;
  std::uint8_t finetune;  // low 4 bits: 0..7 = 0..+7, 8..15 = -8..-1
  std::uint8_t volume;
  std::uint16_t loop_start;   // words in the 31-sample form, bytes in the 15-sample form
  std::uint16_t loop_length;  // the same unit
};

struct SettledSample {
  bool loaded;                // 3 words or more
  std::uint32_t file_bytes;   // what the sample takes in the file
  std::uint16_t length;       // bytes put on the card, 0 when not loaded
  std::uint16_t loop_start;   // bytes
  std::uint16_t loop_length;  // bytes, ending at the sample's end at the latest
};

// Header k (0-based) of a head of either form.
SampleHeader read_sample_header(std::span<const std::uint8_t> head, int k);
SettledSample settle_sample(const SampleHeader& header, bool has_31_samples);

}  // namespace player
