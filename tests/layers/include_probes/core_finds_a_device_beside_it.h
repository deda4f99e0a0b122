// The machine's core reaching a device by a path from its own folder, past the rooms' check.
#include "devices/dos.h"
