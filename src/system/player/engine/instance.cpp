#include "player/state/instance.h"

#include "player/engine/row_sequence.h"

namespace player {

// The player's whole state. Constant-initialised, so it holds its start values before any
// code runs.
constinit PlayerState player{};
constinit Gf1State gf1_state{};
constinit ControlState player_control{};
constinit EffectMode effect_mode = effect_mode_for(EffectSet::show);

void reset_player_state() {
  player = PlayerState{};
  gf1_state = Gf1State{};
  player_control = ControlState{};
  effect_mode = effect_mode_for(EffectSet::show);
}

}  // namespace player
