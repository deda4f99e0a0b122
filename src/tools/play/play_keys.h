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
};

// Turns bytes into keys. An escape sequence split between two reads is kept for the next.
class KeyReader {
 public:
  std::vector<Key> feed(const std::string& bytes);

 private:
  std::string pending_;
};

// One line a key, each at most 40 columns.
const std::vector<std::string>& key_help();

}  // namespace tools
