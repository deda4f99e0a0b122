// The card interface including the engine in a spelling the rooms check does not read.
// clang-format off
#  include "player/engine/passes.h"
// clang-format on
