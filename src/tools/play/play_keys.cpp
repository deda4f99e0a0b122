#include "tools/play/play_keys.h"

#include <optional>
#include <string_view>

namespace tools {
namespace {

std::optional<Key> plain_key(char c) {
  switch (c) {
    case ' ':
      return Key::Pause;
    case '+':
    case '=':
      return Key::Louder;
    case '-':
    case '_':
      return Key::Softer;
    case '[':
      return Key::Back10s;
    case ']':
      return Key::On10s;
    case ',':
    case '<':
      return Key::Back1s;
    case '.':
    case '>':
      return Key::On1s;
    case 'n':
    case 'N':
      return Key::NextFile;
    case 'p':
    case 'P':
      return Key::PreviousFile;
    case 'h':
    case 'H':
    case '?':
      return Key::Help;
    case 'q':
    case 'Q':
      return Key::Quit;
    case 'i':
    case 'I':
      return Key::Samples;
    case 'm':
    case 'M':
      return Key::Message;
    case 'l':
    case 'L':
      return Key::LoopSong;
    case '0':
      return Key::HearAll;
    default:
      break;
  }
  if (c >= '1' && c <= '8') return static_cast<Key>(static_cast<int>(Key::Mute1) + (c - '1'));
  // Shift and the digit on a common keyboard.
  static constexpr std::string_view kShifted = "!@#$%^&*";
  if (const auto at = kShifted.find(c); at != std::string_view::npos)
    return static_cast<Key>(static_cast<int>(Key::Solo1) + static_cast<int>(at));
  return std::nullopt;
}

// Reads of nothing after a lone Esc before it counts as a key: a sequence's bytes come
// together, a person's next key does not.
constexpr int kLoneEscapeReads = 2;
// Longer than any key's sequence: what is still unfinished then is dropped.
constexpr std::size_t kLongestSequence = 16;

}  // namespace

int key_channel(Key k) {
  const int n = static_cast<int>(k);
  if (n >= static_cast<int>(Key::Mute1) && n <= static_cast<int>(Key::Mute8)) return n - static_cast<int>(Key::Mute1);
  if (n >= static_cast<int>(Key::Solo1) && n <= static_cast<int>(Key::Solo8)) return n - static_cast<int>(Key::Solo1);
  return -1;
}

std::vector<Key> KeyReader::feed(const std::string& bytes) {
  if (pending_ == "\033" && bytes.empty()) {
    if (++lone_escape_reads_ < kLoneEscapeReads) return {};
    pending_.clear();
    lone_escape_reads_ = 0;
    return {Key::Quit};
  }
  lone_escape_reads_ = 0;
  const std::string text = pending_ + bytes;
  pending_.clear();
  std::vector<Key> keys;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\033') {
      if (const auto k = plain_key(text[i])) keys.push_back(*k);
      continue;
    }
    // ESC [ C or ESC O C (the cursor keys, in either of the terminal's modes).
    if (i + 1 == text.size()) {
      pending_ = text.substr(i);
      break;
    }
    if (text[i + 1] != '[' && text[i + 1] != 'O') continue;  // Esc alone: what follows is a key of its own
    // ESC [ takes parameters before its final byte (a modifier: "1;5C"); such a key is not
    // the plain one, and none of its bytes is a key of its own.
    std::size_t end = i + 2;
    if (text[i + 1] == '[')
      while (end < text.size() && text[end] >= 0x20 && text[end] <= 0x3F) ++end;
    if (end >= text.size()) {
      if (text.size() - i <= kLongestSequence) pending_ = text.substr(i);
      break;
    }
    if (end == i + 2 && text[end] == 'C') keys.push_back(Key::NextOrder);
    if (end == i + 2 && text[end] == 'D') keys.push_back(Key::PreviousOrder);
    i = end;
  }
  return keys;
}

const std::vector<std::string>& key_help() {
  static const std::vector<std::string> lines = {
      "space       pause, or go on",
      "left right  the previous or next order",
      "[ ]         10 seconds back or on",
      ", .         1 second back or on",
      "+ -         volume 2 dB up or down",
      "p n         the previous or next file",
      "1 to 8      mute or unmute a channel",
      "! @ ... *   a channel alone (shift 1-8)",
      "0           every channel heard again",
      "l           loop this song, or not",
      "i           the sample list",
      "m           the module's text",
      "h ?         these keys",
      "q Esc       quit (Ctrl-C: exit code 130)",
  };
  return lines;
}

}  // namespace tools
