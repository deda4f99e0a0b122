#pragma once
// The timer interrupt that drives the music. timer_install speeds PIT channel 0 up to
// about 1000 interrupts a second and hooks interrupt 8; player_isr turns those interrupts
// into ticks at the song's tempo, runs the row or the per-tick work on each tick, the
// volume pass on the 4th and the start pass on the 5th interrupt after it, and hands every
// 55th interrupt to the saved handler so that the system clock keeps counting.
//
//   timer_install       hooks the handler and programs the timer for tempo 125
//   timer_remove        restores the timer and the vector, silences the music voices
//   player_isr          the interrupt 8 handler
//   process_tick        the per-tick frame of every channel on a tick without a row
//   tick_increment_for  the accumulator step for a number of ticks per second
//   show_tempo_increment   the step for a tempo as the show's player takes it: whole ticks a second
//   exact_tempo_increment  the step for a tempo as the tracker's timer gives it: 2/5 of it a second

#include <cstdint>

namespace player {

inline constexpr std::uint16_t kPitDivisor = 0x04A9;  // 1,193,182 Hz / 1193: about 1000.15 a second
inline constexpr std::uint16_t kChainPeriod = 55;     // interrupts per call of the saved handler
inline constexpr std::uint8_t kInstallTempo = 125;    // 50 ticks a second
inline constexpr std::uint16_t kInstallSubtick = 20;  // no pass before the first tick
inline constexpr std::uint16_t kVolumePassSubtick = 4;
inline constexpr std::uint16_t kStartPassSubtick = 5;

void timer_install();
void timer_remove();
void player_isr();
void process_tick();

// floor(n * 2^32 / 1000), in two 16-bit long-division steps.
std::uint32_t tick_increment_for(std::uint16_t ticks_per_second);
std::uint32_t show_tempo_increment(std::uint8_t tempo);
std::uint32_t exact_tempo_increment(std::uint8_t tempo);

}  // namespace player
