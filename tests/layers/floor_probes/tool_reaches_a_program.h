// A subcommand reaching up into the browser's player.
#include "web/web_player.h"
