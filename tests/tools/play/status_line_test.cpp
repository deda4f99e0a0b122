// The live status line at every width, and the keys read from a terminal's bytes.

#include "tools/play/status_line.h"

#include <gtest/gtest.h>

#include "tools/play/play_keys.h"

namespace {

using tools::Key;

// The values show how each field is printed: order 11 counts from zero and appears as 12, while
// pattern 7 and row 5 appear unchanged. 65.9 s is cut to 1:05, and 273 s is 4:33.
tools::StatusFields fields(const std::string& file) {
  tools::StatusFields s;
  s.file = file;
  s.title = "A Title";
  s.order = 11;
  s.orders = 33;
  s.pattern = 7;
  s.row = 5;
  s.speed = 6;
  s.bpm = 125;
  s.position_s = 65.9;
  s.total_s = 273;
  s.volume = 52;
  s.meters = "\u2581\u2588 \u2584";
  return s;
}

// The full line takes 65 columns, the title 9 more and the meters 8 more, and the line must stay
// under the width. So each form first fits one column above its length: 66 for the full line, 75
// with the title, 83 with the meters. The brief line's 40 columns need 41.
TEST(StatusLine, GivesUpTheMetersThenTheTitleThenDetailThenTheName) {
  const std::string full = "song.mod  12/33  pat 7  row  5  spd 6  bpm 125  1:05/4:33  vol 52";
  const std::string brief = "song.mod  12/33 row 5  1:05/4:33  vol 52";
  struct Case {
    std::string file;
    int columns;
    std::string line;
  };
  // Without its name the brief line takes 32 columns. At width 50 that leaves 49 - 32 = 17 for the
  // name, 16 characters and the ellipsis. At 30 nothing is left for it, so the line is simply cut
  // at 29 columns.
  const Case cases[] = {
      {"song.mod", 200, full + "  [\u2581\u2588 \u2584]  A Title"},
      {"song.mod", 83, full + "  [\u2581\u2588 \u2584]  A Title"},
      {"song.mod", 82, full + "  A Title"},
      {"song.mod", 80, full + "  A Title"},
      {"song.mod", 75, full + "  A Title"},
      {"song.mod", 74, full},
      {"song.mod", 66, full},
      {"song.mod", 65, brief},
      {"song.mod", 41, brief},
      {"a-long-name-of-a-module.mod", 60, "a-long-name-of-a-module.mod  12/33 row 5  1:05/4:33  vol 52"},
      {"a-long-name-of-a-module.mod", 50, "a-long-name-of-a\u2026  12/33 row 5  1:05/4:33  vol 52"},
      {"a-long-name-of-a-module.mod", 41, "a-long-\u2026  12/33 row 5  1:05/4:33  vol 52"},
      {"a-long-name-of-a-module.mod", 30, "a-long-name-of-a-module.mod  "},
      {"song.mod", 1, ""},
      {"song.mod", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " " + c.file);
    const std::string line = tools::status_line(fields(c.file), c.columns);
    EXPECT_EQ(line, c.line);
    // The last column stays free at each width. The max keeps width 0 meaningful, since an
    // unsigned length can never be below 0.
    EXPECT_LT(tools::columns_of(line), static_cast<std::size_t>(std::max(c.columns, 1)));
  }
  tools::StatusFields paused = fields("song.mod");
  paused.paused = true;
  // The mark adds 8 columns to the brief line's 40, which still fits in 60.
  EXPECT_EQ(tools::status_line(paused, 60), "song.mod  12/33 row 5  1:05/4:33  vol 52  paused");
}

TEST(StatusLine, CutsAtCharactersNotBytes) {
  // The block is three bytes in UTF-8 but one column, so the string has 5 bytes and 3 columns.
  // Cutting by bytes could split it.
  EXPECT_EQ(tools::columns_of("a\u2588b"), 3u);
  EXPECT_EQ(tools::cut_to_columns("a\u2588b", 2), "a\u2588");
  EXPECT_EQ(tools::cut_to_columns("a\u2588b", 1), "a");
  EXPECT_EQ(tools::cut_to_columns("ab", 5), "ab");
  EXPECT_EQ(tools::clock_text(0), "0:00");
  EXPECT_EQ(tools::clock_text(59.99), "0:59");
  // Minutes run on past the hour: 3671 = 61 * 60 + 11.
  EXPECT_EQ(tools::clock_text(3671), "61:11");
  EXPECT_EQ(tools::clock_text(-2), "0:00");
}

// A sequence may arrive in pieces, so the reader keeps an unfinished one until the next feed.
// Arrows come as Esc [ or Esc O, and both forms must give the same key.
TEST(KeyReader, EveryKeyOfABurstAndSequencesSplitBetweenReads) {
  struct Case {
    std::vector<std::string> reads;
    std::vector<Key> keys;
  };
  const Case cases[] = {
      {{"\033[C\033[C\033[C\033[C\033[C"}, std::vector<Key>(5, Key::NextOrder)},
      {{"\033[D\033OD"}, {Key::PreviousOrder, Key::PreviousOrder}},
      {{"\033", "[C"}, {Key::NextOrder}},
      {{"\033[", "D"}, {Key::PreviousOrder}},
      {{"[],.<>"}, {Key::Back10s, Key::On10s, Key::Back1s, Key::On1s, Key::Back1s, Key::On1s}},
      {{" +=-_"}, {Key::Pause, Key::Louder, Key::Louder, Key::Softer, Key::Softer}},
      {{"nNpP"}, {Key::NextFile, Key::NextFile, Key::PreviousFile, Key::PreviousFile}},
      {{"hH?qQ"}, {Key::Help, Key::Help, Key::Help, Key::Quit, Key::Quit}},
      {{"\033q"}, {Key::Quit}},     // Esc alone, then a key
      {{"\033[A\033[B", "x"}, {}},  // up, down and an unknown key do nothing
      {{"\033[1;5C"}, {}},          // with a modifier: not the plain key
  };
  for (const Case& c : cases) {
    // Each case gets a new reader, so a sequence left unfinished by one cannot swallow the first
    // bytes of the next.
    tools::KeyReader reader;
    std::vector<Key> keys;
    for (const auto& bytes : c.reads) {
      const auto got = reader.feed(bytes);
      // Keys are gathered over all reads, so a case fixes which keys come and in what order, not
      // which read delivers them.
      keys.insert(keys.end(), got.begin(), got.end());
    }
    EXPECT_EQ(keys, c.keys) << c.reads.front();
  }
}

TEST(KeyReader, TheHelpFitsANarrowTerminal) {
  for (const std::string& line : tools::key_help()) EXPECT_LE(tools::columns_of(line), 40u) << line;
}

}  // namespace
