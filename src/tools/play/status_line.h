#pragma once
// The live player's one status line, fitted to the terminal: what plays, where the song
// stands and how loud. When the terminal is too narrow the channel meters go first, then
// the title, then the pattern, speed and tempo, then the file name is shortened; the line
// is never wider than the terminal less one column, so it never wraps and each redraw
// overwrites it in place.

#include <string>
#include <string_view>

namespace tools {

struct StatusFields {
  std::string file;   // the file's name
  std::string title;  // the module's title; may be empty
  unsigned order = 0, orders = 0, pattern = 0, row = 0, speed = 0;
  double bpm = 0;
  double position_s = 0;  // the time of the song position, as the song's length counts it
  double total_s = 0;
  bool total_known = true;  // false while the song is still being walked
  bool total_over = false;  // the walk stopped at its cap: the song is longer
  unsigned volume = 0;      // the module's master volume, 0 to 64
  double volume_db = 0;     // the listener's, over the module's own level; -infinity: silent
  double gain_db = 0;       // --gain, on top of it
  std::string meters;       // one column a channel
  bool paused = false;
  bool looping = false;  // the song goes round
};

// The line for a terminal of that many columns.
std::string status_line(const StatusFields& s, int columns);

// How many columns text takes: one a character (UTF-8 continuation bytes take none).
std::size_t columns_of(std::string_view text);

// The text cut to at most that many columns, at a character's boundary.
std::string cut_to_columns(std::string_view text, std::size_t columns);

// The width of the terminal on fd, asked anew each time (it follows a resize); 80 when
// fd is no terminal or does not say.
int terminal_columns(int fd);

// m:ss
std::string clock_text(double seconds);

}  // namespace tools
