#pragma once
// The one shape every effect handler has: what it works on beside the channel (the
// player's state, the effect set's, the channel's extras), the channel's record and the
// parameter it gets (the whole byte, or the low nibble for an extended E effect).

#include <array>
#include <cstdint>

#include "player/state/player_state.h"

namespace player {

// The state a handler may change beside the channel's own record.
struct EffectScope {
  PlayerState& player;
  EffectMode& mode;
  ChannelExtras& extras;  // the channel's
};

using EffectFunction = void(const EffectScope& at, ChannelState& channel, std::uint8_t param);
using EffectHandler = EffectFunction*;

inline constexpr int kEffectSlots = 16;
inline constexpr std::uint8_t kEffectExtended = 0x0E;

using EffectTable = std::array<EffectHandler, kEffectSlots>;

// One stage's dispatch: a table by effect number, and one for effect E by its sub-effect.
struct EffectStage {
  const EffectTable& effects;
  const EffectTable& extended;
};

// Runs the channel's effect through a stage: effect E by its sub-effect, with the low nibble.
inline void run_effect_stage(const EffectStage& stage, const EffectScope& at, ChannelState& channel) {
  const std::uint8_t param = channel.effect_param;
  if ((channel.effect & 0x0F) == kEffectExtended) {
    stage.extended[param >> 4](at, channel, param & 0x0F);
  } else {
    stage.effects[channel.effect & 0x0F](at, channel, param);
  }
}

// x and y of a parameter: its high and low nibble.
inline int high_nibble(std::uint8_t param) { return param >> 4; }
inline int low_nibble(std::uint8_t param) { return param & 0x0F; }

// The slot that every effect without work at this stage leads to.
void effect_none(const EffectScope& at, ChannelState& channel, std::uint8_t param);

}  // namespace player
