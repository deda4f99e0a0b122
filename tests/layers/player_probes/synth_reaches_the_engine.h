// The card interface asking the engine for something: an include that runs back up.
#include "player/engine/passes.h"
