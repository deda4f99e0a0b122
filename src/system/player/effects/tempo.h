#pragma once
// How ticks a second become the timer handler's accumulator step: the speed effect sets
// it from a tempo, the timer hook from the tempo it starts at. The handler runs about
// 1000 times a second (the PIT at kPitDivisor) and ticks each time its 32-bit
// accumulator wraps.
//
//   tick_increment_for     the accumulator step for a number of ticks per second
//   show_tempo_increment   the step for a tempo as the show's player takes it: whole ticks a second
//   exact_tempo_increment  the step for a tempo as the tracker's timer gives it: 2/5 of it a second

#include <cstdint>

namespace player {

inline constexpr std::uint16_t kPitDivisor = 0x04A9;  // 1,193,182 Hz / 1193: about 1000.15 a second

// floor(n * 2^32 / 1000), in two 16-bit long-division steps.
std::uint32_t tick_increment_for(std::uint16_t ticks_per_second);
std::uint32_t show_tempo_increment(std::uint8_t tempo);
std::uint32_t exact_tempo_increment(std::uint8_t tempo);

}  // namespace player
