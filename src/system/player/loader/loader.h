#pragma once
// Loading a module: its patterns into one block of conventional memory, its samples into
// the card's memory from dram_base up (each followed by a copy of its last byte, for the
// card's interpolation), a SampleTable entry per sample, and the pans of voices 0..15 for
// its channel count. Runs while the timer handler is not installed, so it owns the card's
// select ports and masks no interrupts.
//
//   load_module          loads a file by its zero-terminated name; false on failure, see error_code
//   free_pattern_memory  gives the pattern block back

namespace player {

inline constexpr unsigned kLoadOpenFailed = 1;
inline constexpr unsigned kLoadNoMemory = 3;

bool load_module(const char* name);
void free_pattern_memory();

}  // namespace player
