// A row step reaching a device by climbing out of the system's folders.
#include "../../../machine/platform/devices/dos.h"
