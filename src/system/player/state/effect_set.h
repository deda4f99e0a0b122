#pragma once
// Which effects the player plays: the show's own set, or every effect of the module
// format as the tracker plays it, with the tempo exact.

#include <cstdint>

namespace player {

enum class EffectSet : std::uint8_t { show, all };

}  // namespace player
