#pragma once
// What the effects beyond the show's set share: the waveforms' names and their size at a
// phase, where the tracker's slides stop, and the full set's restart of a note.
//
//   wave_magnitude  a waveform's size 0..255 at a phase step
//   restart_note    starts the latched sample again, where the offsets left its start

#include <array>
#include <cstddef>
#include <cstdint>

#include "player/effects/effect_handler.h"
#include "player/state/player_state.h"

namespace player {

inline constexpr int kWaveSine = 0;
inline constexpr int kWaveRampDown = 1;  // 2 and 3 are square
inline constexpr int kWaveMask = 0x03;
inline constexpr int kWaveKeepsPhase = 0x04;  // a new note leaves the phase where it is
inline constexpr int kWaveTop = 255;
inline constexpr int kRampRise = 8;  // 32 steps of 8 make the ramp's half cycle
inline constexpr std::uint8_t kPhaseSecondHalf = 0x80;
inline constexpr std::uint16_t kTrackerShortest = 113;  // where the tracker's slides stop, at any finetune
inline constexpr std::uint16_t kTrackerLongest = 856;

// The tracker's half sine, a step or two from the show's in places.
inline constexpr std::array<std::uint8_t, kVibratoSteps> kTrackerSine = {
    0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253,
    255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

// step is the phase's position 0..31 within its half cycle; second_half says which half
// the ramp is in (by the vibrato's phase, for the tremolo's too), which sets its direction.
inline int wave_magnitude(int wave, int step, bool second_half) {
  switch (wave & kWaveMask) {
    case kWaveSine:
      return kTrackerSine[static_cast<std::size_t>(step & (kVibratoSteps - 1))];
    case kWaveRampDown:
      return second_half ? kWaveTop - step * kRampRise : step * kRampRise;
    default:
      return kWaveTop;
  }
}

// The voice starts the latched sample at the start pass, from sample_offset; a start past
// the end plays the loop, or nothing without one. A swap waiting for the old sample's end is off.
inline void restart_note(const EffectScope& at, ChannelState& channel) {
  ChannelExtras& e = at.extras;
  channel.trigger = kTriggerNote;
  channel.sample_offset = e.past_end ? channel.loop_start : static_cast<std::uint16_t>(e.start_advance);
  e.start_past_end = e.past_end;
  e.swap_to = 0;
  e.started = true;
  const bool silent = channel.play_end == 0 || (e.past_end && channel.loop_mode == 0);
  e.sounding_sample = silent ? 0 : static_cast<std::uint8_t>(channel.sample_number);
}

}  // namespace player
