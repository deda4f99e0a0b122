#pragma once
// The player's one instance: the state block the timer handler plays and PlayerLinks
// publishes, and what the card interface, the control operations and the effect set keep
// beside it. Only the handler's entry, the hook that installs it and the control
// operations name these; the code below them gets the state it works on as parameters.
//
//   reset_player_state  puts the block, the control variables, the card interface's state
//                       and the effect set back to their start values

#include "player/state/player_state.h"

namespace player {

extern PlayerState player;
extern Gf1State gf1_state;
extern ControlState player_control;
extern EffectMode effect_mode;

void reset_player_state();

}  // namespace player
