#pragma once
// Loading a module into a state block: its file read, made out (module.h) and put where
// the timer handler plays it from: the song data into the block, the patterns into one block of
// conventional memory, the samples into the card's memory from dram_base up (each
// followed by a copy of its last byte, for the card's interpolation), a SampleTable entry
// per sample, and the pans of voices 0..15 for its channel count. Runs while the timer
// handler is not installed, so it owns the card's select ports and masks no interrupts.
//
//   load_module          loads a file by its zero-terminated name; false on failure, see error_code
//   upload_module        puts a module made out already where the handler plays it from
//   free_pattern_memory  gives the pattern block back
//   take_song_data       the song's own fields into a block, as a load puts them

#include "player/loader/module.h"
#include "player/state/player_state.h"

namespace player {

inline constexpr unsigned kLoadOpenFailed = 1;
inline constexpr unsigned kLoadNoMemory = 3;

bool load_module(PlayerState& player, Gf1State& gf1, const char* name);
// False, with error_code 3, when the pattern block or the staging buffer cannot be had.
bool upload_module(PlayerState& player, Gf1State& gf1, const Module& module);
void free_pattern_memory(const PlayerState& player);
// The module's head, form, channels, master volume and song into the block.
void take_song_data(PlayerState& player, const Module& m);

}  // namespace player
