#pragma once
// Where the loader puts a module's samples in the card's memory: one after another from
// the first free address, each with a copy of its last byte. The loader does not know how
// much memory the card has, so samples past its end wrap round over the first ones; this
// finds which.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tools {

struct CardSample {
  int number = 0;              // 1-based, as the module numbers it
  std::uint32_t address = 0;   // as the loader counts, before the card's wrap
  std::uint32_t bytes = 0;     // on the card, the copy byte included
};

struct CardOverlap {
  int sample = 0;  // laid later
  int over = 0;    // the earlier sample it lies over
};

// Every pair of samples sharing a card address, in the card's memory of memory_bytes.
std::vector<CardOverlap> card_overlaps(std::span<const CardSample> samples, std::uint32_t memory_bytes);

// "sample 20 lies over 1, 2; sample 21 lies over 2"
std::string describe_overlaps(const std::vector<CardOverlap>& overlaps);

// The layout of a module file's samples as the loader would make it from card address 0,
// on the current machine; empty when the file cannot be opened.
std::vector<CardSample> module_card_layout(const std::string& file);

// One line on stderr when the module's samples overlap in the card's memory; nothing
// otherwise, nor for a file that is missing or no module.
void note_card_overlaps(const std::string& file);

}  // namespace tools
