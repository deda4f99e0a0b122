#pragma once
// What the play subcommands share: the check that a file is a module the player can play,
// the module loaded into the player, and the song's end as module players count it.

#include <bitset>
#include <cstdint>
#include <set>
#include <string>

#include "player/engine/player_state.h"
#include "player/engine/rows.h"

namespace tools {

// What the loader's first step made of a file, and the sizes its head implies.
struct ModuleHead {
  std::uint32_t file_bytes = 0;
  std::uint32_t pattern_count = 0;
  std::uint32_t head_bytes = 0;
  std::uint32_t pattern_bytes = 0;
  std::uint32_t sample_bytes = 0;  // what the sample headers ask for
  bool has31 = false;
};

// Reads the module's head into the player's state as the loader does, on the current
// machine. Empty when the player can play the file; otherwise one line saying why not,
// naming the file. A module whose sample data is cut short passes only when allow_cut.
std::string read_head(const std::string& file, ModuleHead& head, bool allow_cut);

struct SfxSound;

// The module loaded into a fresh player on the current machine, ready to start, with the
// sound effect (if any) in the bank below it; the reason (one line, naming the file) when
// it is no module the player plays.
std::string load_for_playing(const std::string& file, bool allow_cut = false, const SfxSound* sfx = nullptr);

// The loaded module's title, its non-printing characters shown as dots.
std::string module_title();

// Ends the music the way the show does, so the machine is left silent.
void stop_playing();

// The song ends when its position comes back to a row it has already played: a jump or
// break backwards, or the wrap to the restart position. With loops, that many returns
// are played through first, each pass counted afresh from where it came back. A pattern
// loop's way back (with the full effect set) is no end: the rows it plays again count as
// not yet played, unless the loops stand exactly as at an earlier way back of the same
// pass, which makes them go round for ever.
class SongEnd {
 public:
  explicit SongEnd(int loops = 0);
  // A row starts at order position order; true when it ends the song.
  bool on_row(unsigned order, unsigned row);
  // Forgets what was played, as after a jump the listener asked for.
  void forget() {
    played_.reset();
    loop_states_.clear();
  }

 private:
  std::bitset<static_cast<std::size_t>(player::kOrderEntries) * player::kRowsInPattern> played_;
  int loops_left_;
  std::uint32_t loop_jumps_seen_;      // the player's count of pattern-loop jumps
  std::set<std::string> loop_states_;  // of this pass's ways back
  unsigned last_order_ = 0;
  unsigned last_row_ = 0;
};

// Whether --seconds asks for a length the tools play: up to a day. False with the message
// written.
bool seconds_in_range(double seconds);

// A number as printf's %g writes it, for messages.
std::string number_text(double value);

// The base name of a file without its extension, for naming what is written from it.
std::string song_name(const std::string& file);

}  // namespace tools
