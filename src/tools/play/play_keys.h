#pragma once
// The live player's keys: the bytes a terminal sends, read as keys, every key of a burst
// kept; and the list of them, for the help screen and --help.

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

enum class Key : std::uint8_t {
  Pause,
  PreviousOrder,
  NextOrder,
  Back10s,
  On10s,
  Back1s,
  On1s,
  Louder,
  Softer,
  NextFile,
  PreviousFile,
  Help,
  Quit,
  Samples,   // the sample list
  Message,   // the module's text: its title and sample names
  LoopSong,  // the song plays round instead of ending, or ends again
  HearAll,   // every channel heard again
  Mute1,     // Mute1 + c: channel c (0 to 7) muted, or heard again
  Mute8 = Mute1 + 7,
  Solo1,  // Solo1 + c: channel c alone, or every channel again
  Solo8 = Solo1 + 7,
};

// The channel (0 to 7) of a mute or solo key; -1 for any other.
int key_channel(Key k);

// Turns bytes into keys. An escape sequence split between two reads is kept for the next;
// Esc alone, with nothing after it by the next read but one, is Quit.
class KeyReader {
 public:
  std::vector<Key> feed(const std::string& bytes);

 private:
  std::string pending_;
  int lone_escape_reads_ = 0;
};

// One line a key, each at most 40 columns.
const std::vector<std::string>& key_help();

}  // namespace tools
