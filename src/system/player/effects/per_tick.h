#pragma once
// Per-tick effects: what a channel's effect does on each later tick of its row. Chosen
// like the row-start handlers: a table of 16 by effect number, a second for effect E.
//
// The stage's tables are those of the effect set chosen for playing.
//
//   effect_per_tick  runs the per-tick handler of a channel's effect
//   kPerTickShow     the show's own handlers
//   kPerTickAll      every effect of the format

#include <cstddef>

#include "player/effects/effect_handler.h"
#include "player/state/player_state.h"

namespace player {

extern const EffectStage kPerTickShow;
extern const EffectStage kPerTickAll;

// Channel c (held to the eight) of the state, with its extras in the effect mode.
void effect_per_tick(PlayerState& player, EffectMode& mode, std::size_t c);

}  // namespace player
