#pragma once
// Per-tick effects: what a channel's effect does on each later tick of its row. Chosen
// like the row-start handlers: a table of 16 by effect number, a second for effect E.
//
// The stage's tables are those of the effect set chosen for playing.
//
//   effect_per_tick  runs the per-tick handler of the channel's effect
//   kPerTickShow     the show's own handlers
//   kPerTickAll      every effect of the format

#include "player/effects/effect_handler.h"
#include "player/engine/player_state.h"

namespace player {

extern const EffectStage kPerTickShow;
extern const EffectStage kPerTickAll;

void effect_per_tick(ChannelState& channel);

}  // namespace player
