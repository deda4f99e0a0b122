// The card interface including the engine in angle brackets, which the rooms check does not read.
#include <player/engine/passes.h>
