#include "player/state/tables.h"

namespace player {
namespace {

// Samples per second to frequency control, scaled by 100 to keep the division integral:
// 30.30 Hz per step at 20 active voices.
constexpr std::uint32_t kRateScale = 100;
constexpr std::uint32_t kScaledHzPerStep = 3030;

}  // namespace

void build_frequency_table(FrequencyRow& table) {
  for (std::uint32_t p = kLowestTabledPeriod; p < kFrequencyTableSize; ++p) {
    const std::uint16_t rate = static_cast<std::uint16_t>(kPeriodClock / p);  // at most 33142
    const std::uint32_t scaled = static_cast<std::uint32_t>(rate) * kRateScale;
    std::uint32_t q = scaled / kScaledHzPerStep;
    if (scaled % kScaledHzPerStep >= kScaledHzPerStep / 2) ++q;  // halves round up
    table[p] = static_cast<std::uint16_t>(q);
  }
}

}  // namespace player
