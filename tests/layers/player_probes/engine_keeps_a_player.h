// The engine keeping a state of its own for the handler, instead of the one it is hooked on.
#include "player/state/player_state.h"

namespace player {
constinit PlayerState kept{};
}
