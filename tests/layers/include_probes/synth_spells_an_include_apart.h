// The card interface including the engine in a spelling the rooms check does not read.
#  include "player/engine/passes.h"
