#pragma once
// The player page's program: modules the page hands over, each looked at offline (what
// --info says, its piano roll, its offline render as WAV), then played live to its song's
// end with the terminal's keys and status; a file it cannot play gets the command line's
// message and the next one plays.

#include <cstddef>
#include <string>

namespace web {

[[noreturn]] void run_player_page();

// From the page's thread.
void player_add(const std::string& path);
// The file at index (among those given) plays next, the one playing ends; past the last
// index, nothing more plays.
void player_choose(std::size_t index);
// A byte of what a terminal sends for a key (an arrow is ESC [ C or D).
void player_key(char key);
// How many characters the page's status line holds.
void player_columns(int columns);
// The keys the page takes, one line each, in the terminal's words.
std::string player_key_help();
// The status as one JSON object.
std::string player_status();
// The file's offline render as WAV, written to out; run between songs.
void player_render(const std::string& file, const std::string& out);
// play --trace's records for `ticks` ticks of the file, written to out; run between songs.
void player_trace(const std::string& file, const std::string& out, unsigned ticks);

}  // namespace web
