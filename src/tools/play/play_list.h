#pragma once
// The files a play command plays, from what its command line names: a file as it is, a
// folder as every file under it, a playlist (.m3u, .m3u8, .pls) as the entries it lists;
// the natural order of names every command sorts by; and a shuffle that a seed repeats.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

struct PlayList {
  std::vector<std::string> files;     // in playing order
  std::vector<std::string> problems;  // one line each, naming the list or folder and the entry
};

// Each argument in turn: a folder gives its files (every subfolder's too, hidden ones and
// playlists left out) in natural order of their paths; a playlist gives its entries in its
// order, relative ones read against the list's folder, an entry that is itself a folder or
// a list expanded in place; anything else is kept as it is, so the player judges it. An
// entry that names nothing, a list that cannot be read and a folder with no files are
// problems; the rest still plays.
PlayList expand_play_list(const std::vector<std::string>& args);

// Whether the file's name ends in a playlist's extension (any case).
bool is_play_list(std::string_view file);

// Names as a person orders them: runs of digits by their value ("track2" before
// "track10"), letters without regard to case ("beta" before "Gamma"), and where that
// finds no difference, by bytes, so that the order is total.
bool natural_less(std::string_view a, std::string_view b);

// Paths in natural order, folder by folder: each path's parts compared in turn.
bool natural_path_less(std::string_view a, std::string_view b);

// The files in an order drawn from the seed, the same on every machine.
void shuffle_play_list(std::vector<std::string>& files, std::uint64_t seed);

}  // namespace tools
