#include "player/effects/tempo.h"

#include "platform/pc_types.h"

namespace player {
namespace {

constexpr std::uint32_t kInterruptsPerSecond = 1000;
constexpr std::uint64_t kTempoTicksNumerator = 2;  // a tempo's ticks a second are 2/5 of it
constexpr std::uint64_t kTempoTicksDenominator = 5;

}  // namespace

std::uint32_t tick_increment_for(std::uint16_t ticks_per_second) {
  const std::uint32_t upper_dividend = static_cast<std::uint32_t>(ticks_per_second) << 16;
  const std::uint32_t upper = upper_dividend / kInterruptsPerSecond;
  const std::uint32_t lower = ((upper_dividend % kInterruptsPerSecond) << 16) / kInterruptsPerSecond;
  return (upper << 16) | (lower & 0xFFFF);
}

std::uint32_t show_tempo_increment(std::uint8_t tempo) {
  return tick_increment_for(static_cast<std::uint16_t>(2 * tempo / 5));
}

// tempo * 2/5 ticks a second over the interrupts' pc::kPitInputHz / kPitDivisor a second.
std::uint32_t exact_tempo_increment(std::uint8_t tempo) {
  const std::uint64_t ticks = std::uint64_t{tempo} * kTempoTicksNumerator * kPitDivisor;
  return static_cast<std::uint32_t>((ticks << 32) /
                                    (kTempoTicksDenominator * static_cast<std::uint64_t>(pc::kPitInputHz)));
}

}  // namespace player
