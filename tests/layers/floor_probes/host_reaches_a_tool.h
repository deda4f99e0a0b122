// The browser's side of the page using a subcommand, as the programs did while they sat in
// the host: a loop between the two folders.
#include "tools/tools.h"
