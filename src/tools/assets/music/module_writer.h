#pragma once
// A 4-channel "M.K." module as the composer builds it: sample headers with their data,
// an order list and 64-row patterns of cells. write_module lays it out as the file format
// has it, big-endian, and refuses anything a player could not take.
//
//   write_module  the module's bytes; throws std::invalid_argument on a module out of format

#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace tools::music {

inline constexpr int kChannels = 4;
inline constexpr int kRows = 64;
inline constexpr int kMaxOrders = 128;
// Four-channel players commonly hold 64 patterns for "M.K.".
inline constexpr int kMaxPatterns = 64;

struct Cell {
  std::uint8_t sample = 0;   // 1..31, 0 none
  std::uint16_t period = 0;  // 0 no note
  std::uint8_t effect = 0;
  std::uint8_t param = 0;
  bool operator==(const Cell&) const = default;
  bool operator<(const Cell& o) const {
    return std::tie(sample, period, effect, param) < std::tie(o.sample, o.period, o.effect, o.param);
  }
};

using Row = std::array<Cell, kChannels>;
using Pattern = std::array<Row, kRows>;

struct Sample {
  std::string name;
  std::vector<std::int8_t> data;  // even length
  std::uint8_t volume = 64;
  std::uint32_t loop_start = 0;   // bytes, even
  std::uint32_t loop_length = 0;  // bytes, even; 0 no loop
};

struct Module {
  std::string title;
  std::vector<Sample> samples;  // sample number k + 1
  std::vector<std::uint8_t> orders;
  std::uint8_t restart = 0;
  std::vector<Pattern> patterns;
};

std::vector<std::uint8_t> write_module(const Module& m);

}  // namespace tools::music
