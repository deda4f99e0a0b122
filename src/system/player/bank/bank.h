#pragma once
// The sound-effect bank: up to 63 stand-alone samples kept in the card's memory below the
// module's, each played on demand on one of the twelve voices the music leaves free
// (8..19, taken in turn). The samples form a stack growing upward from dram_base, each
// given its length rounded down to a multiple of 4, plus 4 bytes. The operations run in
// the foreground and may be called while the music plays: every card access goes through
// the gf1_ primitives, which keep the timer handler out of each select-then-data sequence.
// Register samples before loading a module: the loader puts the module's at dram_base.
// Each operation works on the state block and card interface state it is given; a
// program calls them on its Player (control/player.h).
//
//   bank_add_sample   uploads a sample and registers it: its index, or -1 with the bank full
//   bank_play         starts a registered sample on the next bank voice; others do nothing
//   bank_remove_last  forgets the newest sample and gives its card memory back

#include <cstdint>

#include "player/state/player_state.h"

namespace player {

inline constexpr std::uint16_t kLastBankVoice = 19;
inline constexpr std::uint8_t kUnsignedToSigned = 0x80;  // the conversion byte for unsigned 8-bit data

// data holds length bytes of 8-bit samples; each is XORed with conversion on its way to the
// card. Volume is held at 63, the loop start at the length; a loop length of 0 is the length.
std::int16_t bank_add_sample(PlayerState& player, Gf1State& gf1, const std::uint8_t* data, std::uint16_t length,
                             std::uint16_t volume, std::uint16_t loop_start, std::uint16_t loop_length,
                             std::uint8_t conversion);
// rate in Hz, pan 0..15, voice control 0 (once) or 8 (repeat the loop).
void bank_play(PlayerState& player, Gf1State& gf1, std::uint16_t index, std::uint16_t rate_hz, std::uint16_t pan,
               std::uint16_t control);
void bank_remove_last(PlayerState& player);

}  // namespace player
