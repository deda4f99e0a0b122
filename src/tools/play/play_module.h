#pragma once
// What the play subcommands share: the judgement of a file (a module the player plays, one
// cut short, or none), the module loaded into the player, and the song's end as module
// players count it.

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "player/control/player.h"
#include "player/engine/rows.h"
#include "player/loader/module.h"

namespace tools {

// Reads a file and makes out the module in it, with no machine, as the player's loader
// does (from a fresh head buffer). Empty when the player can play it, a module cut short
// included; otherwise one line saying why not, naming the file. Only what cannot be a
// module is refused: no regular file, another format, a head the file does not hold, or
// (with no signature to vouch for it) sample volumes no module has.
std::string read_module(const std::string& file, player::Module& module);

// What a module cut short lacks, in the words every play command uses ("pattern 3 in
// part, patterns 4 to 7, samples 1 to 4"); empty for a whole module.
std::string missing_parts(const player::Module& module);

// What every play command asks before it plays a file: read_module, then a module cut
// short before any sample's sound refused, and one cut later noted once on stderr naming
// what it lacks; the module made out into *module when asked for.
std::string check_playable(const std::string& file, player::Module* module = nullptr);

struct SfxSound;

// The module loaded into a fresh player on the current machine, ready to start, with the
// sound effect (if any) in the bank below it; the reason (one line, naming the file) when
// it is no module the player plays. Says nothing of what a cut module lacks.
std::string load_for_playing(player::Player& music, const std::string& file, const SfxSound* sfx = nullptr);

// The loaded module's title, its non-printing characters shown as dots.
std::string module_title(const player::Player& music);
std::string module_title(const player::HeadBuffer& head);

// What a listener reads of a module: its samples one a line (number, name, length in
// bytes, volume), and its text: the title and every sample's name, where module authors
// write their messages, each line as stored, non-printing characters as dots.
void module_texts(const player::Module& module, std::vector<std::string>& samples, std::vector<std::string>& text);

// Ends the music the way the show does, so the machine is left silent.
void stop_playing(player::Player& music);

// The most SongEnd keeps of the ways back; past it every way back counts as new, so that
// the song plays on.
inline constexpr std::size_t kWayBackMostBytes = std::size_t{64} << 20;

// A set of 64-bit hashes in one table: 8 bytes a slot, at most three quarters taken.
class HashSet {
 public:
  // False when it was there already.
  bool insert(std::uint64_t hash);
  void clear();
  std::size_t size() const { return used_; }
  std::size_t bytes() const { return slots_.size() * sizeof(std::uint64_t); }
  // What it takes while it grows next: the table and one twice its size.
  std::size_t growing_bytes() const { return 3 * bytes(); }

 private:
  std::vector<std::uint64_t> slots_;  // 0: empty
  std::size_t used_ = 0;
};

// The song ends when its position comes back to a row it has already played: a jump or
// break backwards, or the wrap to the restart position. With loops, that many returns
// are played through first, each pass counted afresh from where it came back. A pattern
// loop's way back (with the full effect set) is no end: the rows it plays again count as
// not yet played, unless the player stands exactly as at an earlier way back of the same
// pass (the position, every channel's loop start and count, the delay, speed and tempo),
// which makes it go round for ever. Those ways back are kept as hashes.
class SongEnd {
 public:
  SongEnd(int loops, const player::PlayerState& state, const player::EffectMode& mode);
  explicit SongEnd(const player::Player& music, int loops = 0) : SongEnd(loops, music.state(), music.effects()) {}
  // A row starts at order position order; true when it ends the song.
  bool on_row(unsigned order, unsigned row);
  // Forgets what was played, as after a jump the listener asked for.
  void forget() {
    played_.reset();
    ways_back_.clear();
  }
  // The most it will hold of the ways back, when the table next grows.
  std::size_t memory_bytes() const { return ways_back_.growing_bytes(); }

 private:
  std::uint64_t way_back(unsigned order, unsigned row) const;

  const player::PlayerState* state_;
  const player::EffectMode* mode_;
  std::bitset<static_cast<std::size_t>(player::kOrderEntries) * player::kRowsInPattern> played_;
  int loops_left_;
  std::uint32_t loop_jumps_seen_;  // the player's count of pattern-loop jumps
  HashSet ways_back_;              // of this pass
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
