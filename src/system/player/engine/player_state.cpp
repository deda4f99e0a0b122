#include "player/engine/player_state.h"

#include "player/control/player_links.h"

namespace player {

// The player's whole state. Constant-initialised, so it holds its start values before any
// code runs.
constinit PlayerState player{};
constinit Gf1State gf1_state{};
constinit ControlState player_control{};
constinit PlayerLinks player_links{};

void reset_player_state() {
  player = PlayerState{};
  gf1_state = Gf1State{};
  player_control = ControlState{};
  player_links = PlayerLinks{};
}

}  // namespace player
