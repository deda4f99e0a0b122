#pragma once
// The timer interrupt that drives the music. timer_install speeds PIT channel 0 up to
// about 1000 interrupts a second and hooks interrupt 8; player_isr turns those interrupts
// into ticks at the song's tempo, runs the row or the per-tick work on each tick, the
// volume pass on the 4th and the start pass on the 5th interrupt after it, and hands every
// 55th interrupt to the saved handler so that the system clock keeps counting.
//
// The interrupt's vector is a plain function, so the handler keeps the one state it plays:
// timer_install gives it, and player_isr passes it to interrupt_step, which, with
// everything below it, works on the state given. One state is hooked at a time.
//
//   timer_install       hooks the handler on a state and programs the timer for tempo 125
//   timer_remove        restores the timer and the vector, silences the music voices
//   release_hook        the handler lets go of a state that goes away; it then does nothing
//   player_isr          the interrupt 8 handler: interrupt_step on the state hooked
//   interrupt_step      one interrupt's work on a state
//   count_interrupt     its tick counting, with the row or per-tick work: the passes are the caller's
//   process_tick        the per-tick frame of every channel on a tick without a row

#include <cstdint>

#include "player/effects/tempo.h"
#include "player/state/player_state.h"

namespace player {

inline constexpr std::uint16_t kChainPeriod = 55;     // interrupts per call of the saved handler
inline constexpr std::uint8_t kInstallTempo = 125;    // 50 ticks a second
inline constexpr std::uint16_t kInstallSubtick = 20;  // no pass before the first tick
inline constexpr std::uint16_t kVolumePassSubtick = 4;
inline constexpr std::uint16_t kStartPassSubtick = 5;

void timer_install(PlayerState& state, Gf1State& card, EffectMode& mode);
void timer_remove(PlayerState& state, Gf1State& card);
void release_hook(const PlayerState& state);
void player_isr();
void interrupt_step(PlayerState& player, EffectMode& mode);
void process_tick(PlayerState& player, EffectMode& mode);

// What an interrupt did beyond its count, or leaves to its caller.
enum class InterruptWork : std::uint8_t { none, tick, volume_pass, start_pass };

// The interrupt's place among the ticks: on a tick the row step or the per-tick work runs
// here; the passes it comes to are the caller's to run, on the card or on the records only.
inline InterruptWork count_interrupt(PlayerState& state, EffectMode& mode) {
  ++state.subtick;
  const std::uint32_t before = state.tick_accumulator;
  state.tick_accumulator += state.tick_increment;
  if (state.tick_accumulator < before) {
    // A tick: a new row when the countdown runs out, the per-tick effects otherwise.
    state.subtick = 0;
    // The steps are the effect set's: process_row and process_tick for the show's.
    if (--state.tick_countdown == 0) {
      mode.row_step(state, mode);
    } else {
      mode.tick_step(state, mode);
    }
    return InterruptWork::tick;
  }
  if (state.subtick == kVolumePassSubtick) return InterruptWork::volume_pass;
  if (state.subtick == kStartPassSubtick) return InterruptWork::start_pass;
  return InterruptWork::none;
}

}  // namespace player
