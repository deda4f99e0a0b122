/*
 * Binds the bank operations to the one player and gf1_state, leaving every limit and result to the
 * overloads that take them.
 */
#include "player/control/sound_effects.h"

#include "player/state/instance.h"

namespace player {

std::int16_t bank_add_sample(const std::uint8_t* data, std::uint16_t length, std::uint16_t volume,
                             std::uint16_t loop_start, std::uint16_t loop_length, std::uint8_t conversion) {
  // The two extra leading arguments select the longer overload, so this does not call itself.
  return bank_add_sample(player, gf1_state, data, length, volume, loop_start, loop_length, conversion);
}

void bank_play(std::uint16_t index, std::uint16_t rate_hz, std::uint16_t pan, std::uint16_t control) {
  bank_play(player, gf1_state, index, rate_hz, pan, control);
}

void bank_remove_last() { bank_remove_last(player); }

}  // namespace player
