#pragma once
// A module as the player makes it out of a file's bytes, before anything of it is on a
// card: the head as the loader's buffer holds it, the song data, the patterns, every
// sample with its settled limits and its bytes, where each sample goes in the card's
// memory and which of them meet there, and what a file cut short lacks. Made from the
// bytes alone, with no machine and no ports: the tools look at a file through it, and the
// loader puts it on the card (loader.h).
//
//   parse_module     the module a file's bytes make
//   sample_overlaps  the pairs of samples sharing card memory in a memory of a given size

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "player/loader/module_format.h"
#include "player/state/player_state.h"
#include "player/synth/gf1.h"

namespace player {

using HeadBuffer = std::array<std::uint8_t, kHead31Bytes>;

// Card addresses are 20 bits: a sample laid past the top wraps over the first ones.
inline constexpr std::uint32_t kCardAddressSpace = kDramAddressMask + 1;

struct ModuleSample {
  int number = 0;  // 1-based, as the module numbers it
  SampleHeader header{};
  SettledSample settled{};
  std::uint32_t file_offset = 0;   // where its data begin in the file
  std::uint32_t card_offset = 0;   // from the first sample's card address, when loaded
  std::vector<std::uint8_t> data;  // what the file holds of its settled.length bytes
  bool whole() const { return data.size() == settled.length; }
};

struct SampleOverlap {
  int sample = 0;  // laid later
  int over = 0;    // the earlier sample it lies over
};

struct Module {
  HeadBuffer head{};
  std::uint32_t file_bytes = 0;
  bool has_31_samples = false;
  std::uint16_t channel_count = 4;
  std::uint16_t master_volume = kFullScale;
  std::uint8_t song_length = 0;  // held to the order list's 128 entries
  std::uint8_t song_length_in_file = 0;
  std::uint8_t restart_pos = 0;
  std::array<std::uint8_t, kOrderEntries> orders{};
  std::uint16_t pattern_count = 0;      // 1 + the largest order entry, counted past 8 bits
  std::uint32_t head_bytes = 0;         // 1084 or 600, by the form
  std::uint32_t pattern_bytes = 0;      // what the order list asks for
  std::vector<std::uint8_t> patterns;   // what the file holds of them
  std::vector<ModuleSample> samples;    // 31 or 15, by the form
  std::uint32_t sample_bytes = 0;       // what the sample headers ask of the file
  std::uint32_t card_bytes = 0;         // the card memory the loaded samples take
  std::vector<SampleOverlap> overlaps;  // in the card's 20-bit address space

  bool head_whole() const { return file_bytes >= head_bytes; }
  bool patterns_whole() const { return patterns.size() == pattern_bytes; }
  bool samples_whole() const;
};

// The loader reads the head into a buffer that keeps what it held: a file shorter than a
// head takes the rest from earlier (zeros before any load, as a tool's first look sees it).
Module parse_module(std::span<const std::uint8_t> file, const HeadBuffer& earlier = {});

struct CardSpan {
  int number = 0;
  std::uint32_t address = 0;  // as the loader counts, before the card's wrap
  std::uint32_t bytes = 0;    // on the card, the copy byte included
};

// Every pair of samples sharing a card address, in a card memory of memory_bytes.
std::vector<SampleOverlap> sample_overlaps(std::span<const CardSpan> samples, std::uint32_t memory_bytes);

}  // namespace player
