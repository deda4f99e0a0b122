#pragma once
// Row-start effects: what a channel's effect does on the first tick of its row, after the
// row's sample and note are taken up. Each handler is chosen from a table of 16 by the
// effect number, or for effect E from a second table by the parameter's upper nibble.
//
// The stage's tables are those of the effect set chosen for playing.
//
//   effect_row_start  runs the row-start handler of a channel's effect
//   kRowStartShow     the show's own handlers
//   kRowStartAll      every effect of the format

#include <cstddef>

#include "player/effects/effect_handler.h"
#include "player/state/player_state.h"

namespace player {

extern const EffectStage kRowStartShow;
extern const EffectStage kRowStartAll;

// Channel c (held to the eight) of the state, with its extras in the effect mode.
void effect_row_start(PlayerState& player, EffectMode& mode, std::size_t c);

}  // namespace player
