#pragma once
// Where the loader puts a module's samples in the card's memory, as the module says
// (player/loader/module.h): one after another from the first free address, each with a
// copy of its last byte. The loader does not know how much memory the card has, so
// samples past its end wrap round over the first ones; this says which.

#include <string>
#include <vector>

#include "player/loader/module.h"

namespace tools {

// "sample 20 lies over 1, 2; sample 21 lies over 2"
std::string describe_overlaps(const std::vector<player::SampleOverlap>& overlaps);

// One line on stderr when the module file's samples overlap in the card's memory; nothing
// otherwise, nor for a file that is missing or no module. Builds no machine.
void note_card_overlaps(const std::string& file);

}  // namespace tools
