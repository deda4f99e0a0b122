// A file in a folder of src/ that is no floor of the house.
#include "platform/pc.h"
