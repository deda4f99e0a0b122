#pragma once
// The player's face toward the program that uses it. The operations run in the
// foreground and only decide, from the two flags, which workers to call and in which
// order: the card reset, the loader, the timer hook and the mix-control write. Nothing is
// loaded, reset or released while the timer handler is installed.
//
//   player_unit_init  once at program start: PlayerLinks, then the base port from "ULTRASND"
//   read_ultrasnd     base_port from the 2nd character of "ULTRASND" when its 4th is a comma
//   player_init       stops playing, resets the card, writes the remembered mix control
//   player_stop       unhooks the timer handler, releases the patterns, clears both flags
//   player_load       stops, then loads a module by name (refused at 255 characters)
//   player_start      hooks the timer handler when a module is loaded and nothing plays
//   player_set_mix    remembers the mix control and writes its low byte to the card
//   load_song         reset_song_state, then the loader; 0 or error_code
//   reset_song_state  row 64, order 0, speed 6, countdown 1 in a block: its next tick starts order 0

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "player/state/player_state.h"

namespace player {

inline constexpr std::size_t kRefusedNameLength = 255;
inline constexpr std::uint16_t kStartSpeed = 6;

void player_unit_init();
void read_ultrasnd();
void player_init();
void player_stop();
void player_load(std::string_view name);
void player_start();
void player_set_mix(std::uint16_t value);
std::uint16_t load_song(const char* name);
void reset_song_state(PlayerState& state);

}  // namespace player
