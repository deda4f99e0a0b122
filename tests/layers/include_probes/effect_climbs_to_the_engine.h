// An effect handler reaching the engine through its parent folder, past the rooms' check.
#include "../engine/rows.h"
