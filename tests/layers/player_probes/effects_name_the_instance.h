// An effect handler reaching the player's one instance instead of the state it is given.
#include "player/state/instance.h"
