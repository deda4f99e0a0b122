#pragma once
// The effects a loaded module uses that the show's player leaves out: those that the full
// effect set plays (--effects all), and those no set plays.

#include <string>
#include <vector>

#include "player/loader/module.h"

namespace tools {

struct LeftOutEffect {
  std::string code;    // "7", "E6", ...
  std::string name;    // "tremolo", "pattern loop", ...
  bool played_by_all;  // the full effect set plays it
};

// In the patterns of the module's song, in order of effect number.
std::vector<LeftOutEffect> effects_left_out(const player::Module& module);

// "7 tremolo, E6 pattern loop"
std::string effect_list(const std::vector<LeftOutEffect>& effects, bool played_by_all);

// The one line the player prints before a song starts when the show's set was asked for
// and leaves out effects the module uses that the full set plays; empty otherwise.
std::string left_out_note(const std::string& file, const std::vector<LeftOutEffect>& effects, bool all_effects);

}  // namespace tools
