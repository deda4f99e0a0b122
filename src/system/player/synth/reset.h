#pragma once
// Card reset and voice set-up: brings the GF1 to 20 active voices, no interrupt sources,
// every voice stopped, output on, and voices 0..19 resting at VolumeTable[0] with the
// fastest ramp rate. Runs while the timer handler is not installed.
//
//   gf1_reset       the whole reset, the state's FrequencyTable rebuilt first
//   silence_voices  stops voices n - 1 down to 0 and their volume ramps

#include <cstdint>

#include "player/state/player_state.h"

namespace player {

inline constexpr std::uint8_t kActiveVoices = 20;  // 8 music voices, 12 sound-effect voices
inline constexpr std::uint8_t kAllVoices = 32;
inline constexpr std::uint8_t kFastestRampRate = 63;

void gf1_reset(PlayerState& player);
void silence_voices(const PlayerState& player, std::uint8_t n);

}  // namespace player
