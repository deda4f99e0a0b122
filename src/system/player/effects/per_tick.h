#pragma once
// Per-tick effects: what a channel's effect does on each later tick of its row. Chosen
// like the row-start handlers: a table of 16 by effect number, a second for effect E.
//
//   effect_per_tick  runs the per-tick handler of the channel's effect

#include "player/engine/player_state.h"

namespace player {

void effect_per_tick(ChannelState& channel);

}  // namespace player
