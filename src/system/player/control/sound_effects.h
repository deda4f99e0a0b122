#pragma once
// The sound-effect bank (player/bank/bank.h) as a program calls it: on the player's one
// instance, from the foreground, also while the music plays.
//
//   bank_add_sample   uploads a sample and registers it: its index, or -1 with the bank full
//   bank_play         starts a registered sample on the next bank voice; others do nothing
//   bank_remove_last  forgets the newest sample and gives its card memory back

#include <cstdint>

#include "player/bank/bank.h"

namespace player {

std::int16_t bank_add_sample(const std::uint8_t* data, std::uint16_t length, std::uint16_t volume,
                             std::uint16_t loop_start, std::uint16_t loop_length, std::uint8_t conversion);
void bank_play(std::uint16_t index, std::uint16_t rate_hz, std::uint16_t pan, std::uint16_t control);
void bank_remove_last();

}  // namespace player
