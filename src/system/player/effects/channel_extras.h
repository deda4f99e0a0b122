#pragma once
// What the effects beyond the show's set share: the waveforms' names and their size at a
// phase.
//
//   wave_magnitude  a waveform's size 0..255 at a phase step

#include <cstddef>
#include <cstdint>

#include "player/state/player_state.h"

namespace player {

inline constexpr int kWaveSine = 0;
inline constexpr int kWaveRampDown = 1;  // 2 and 3 are square
inline constexpr int kWaveMask = 0x03;
inline constexpr int kWaveKeepsPhase = 0x04;  // a new note leaves the phase where it is
inline constexpr int kWaveTop = 255;
inline constexpr int kRampRise = 8;  // 32 steps of 8 make the ramp's half cycle
inline constexpr std::uint8_t kPhaseSecondHalf = 0x80;

// step is the phase's position 0..31 within its half cycle; second_half says which half
// the ramp is in, which sets its direction.
inline int wave_magnitude(const PlayerState& player, int wave, int step, bool second_half) {
  switch (wave & kWaveMask) {
    case kWaveSine:
      return player.VibratoSine[static_cast<std::size_t>(step & (kVibratoSteps - 1))];
    case kWaveRampDown:
      return second_half ? kWaveTop - step * kRampRise : step * kRampRise;
    default:
      return kWaveTop;
  }
}

}  // namespace player
