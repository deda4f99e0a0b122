#pragma once
// Row-start effects: what a channel's effect does on the first tick of its row, after the
// row's sample and note are taken up. Each handler is chosen from a table of 16 by the
// effect number, or for effect E from a second table by the parameter's upper nibble.
//
//   effect_row_start  runs the row-start handler of the channel's effect

#include "player/engine/player_state.h"

namespace player {

void effect_row_start(ChannelState& channel);

}  // namespace player
