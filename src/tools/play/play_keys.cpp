/*
 * Decodes terminal bytes into player keys and holds the help text for them. Each feed puts the
 * bytes kept from the last one in front of the new ones, then reads single characters through a
 * switch and cursor keys as three-byte sequences; an incomplete sequence at the end is kept again.
 * Bytes that match nothing are dropped without a key.
 */
#include "tools/play/play_keys.h"

#include <optional>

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
    default:
      return std::nullopt;
  }
}

}  // namespace

std::vector<Key> KeyReader::feed(const std::string& bytes) {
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
      // A lone Esc waits here too: a q in the next feed then drops the Esc and gives Quit.
      pending_ = text.substr(i);
      break;
    }
    if (text[i + 1] != '[' && text[i + 1] != 'O') continue;  // Esc alone: what follows is a key of its own
    if (i + 2 == text.size()) {
      pending_ = text.substr(i);
      break;
    }
    if (text[i + 2] == 'C') keys.push_back(Key::NextOrder);
    if (text[i + 2] == 'D') keys.push_back(Key::PreviousOrder);
    // With the loop's own increment this passes all three bytes, so ESC [ A gives no key and its
    // letter is not read as one.
    i += 2;
  }
  return keys;
}

const std::vector<std::string>& key_help() {
  static const std::vector<std::string> lines = {
      "space       pause, or go on",
      "left right  the previous or next order",
      "[ ]         10 seconds back or on",
      ", .         1 second back or on",
      "+ -         master volume up or down",
      "p n         the previous or next file",
      "h ?         these keys",
      "q           quit (Ctrl-C: exit code 130)",
  };
  return lines;
}

}  // namespace tools
