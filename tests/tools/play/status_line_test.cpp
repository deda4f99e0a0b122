// The live status line at every width, and the keys read from a terminal's bytes.

#include "tools/play/status_line.h"

#include <gtest/gtest.h>

#include <limits>

#include "tools/play/play_keys.h"

namespace {

using tools::Key;

// One fixed state behind the expected lines below; a change to any value shown there changes those
// texts too. Gain, looping and paused keep their defaults, so a test sets them itself.
tools::StatusFields fields(const std::string& file) {
  tools::StatusFields s;
  s.file = file;
  s.title = "A Title";
  // Counted from 0 but shown from 1: order 11 of 33 reads 12/33, while row 5 reads as 5.
  s.order = 11;
  s.orders = 33;
  s.pattern = 7;
  s.row = 5;
  s.speed = 6;
  s.bpm = 125;
  // The clock drops the fraction: 65.9 s reads 1:05, not 1:06.
  s.position_s = 65.9;
  s.total_s = 273;
  s.volume = 52;
  s.volume_db = -4;
  // One glyph for each of four channels, the third silent: 4 columns but 10 bytes, so a width
  // counted in bytes would go wrong.
  s.meters = "\u2581\u2588 \u2584";
  return s;
}

TEST(StatusLine, GivesUpTheMetersThenTheTitleThenDetailThenTheName) {
  const std::string full = "song.mod  12/33  pat 7  row  5  spd 6  bpm 125  1:05/4:33  vol -4 dB";
  // The short form leaves out pattern, speed and tempo, and takes 43 columns where the full one
  // takes 68.
  const std::string brief = "song.mod  12/33 row 5  1:05/4:33  vol -4 dB";
  const std::string meters = "  [\u2581\u2588 \u2584]";
  // A wide terminal widens each channel's meter, the channels apart, up to eight columns.
  const auto wide = [](std::size_t n) {
    std::string m = "  [";
    for (const char* glyph : {"\u2581", "\u2588", " ", "\u2584"}) {
      // The opening is 3 bytes long, so only the first channel goes without a space before it.
      // Meters one column wide have no such gaps, which is why they are written out on their own
      // above.
      if (m.size() > 3) m += ' ';
      for (std::size_t k = 0; k < n; ++k) m += glyph;
    }
    return m + "]";
  };
  // The narrowest terminal that still shows the line: one column more than the text, as the last
  // column stays free. The full form of 68 columns needs 69.
  const auto width = [](const std::string& line) { return static_cast<int>(tools::columns_of(line)) + 1; };
  struct Case {
    std::string file;
    int columns;
    std::string line;
  };
  // Each form is tried at the width where it just fits and, for most, one column below, where the
  // next must take over. With the long name, the rest of the short form takes 35 columns: a
  // terminal of 53 leaves 52 - 35 = 17 for the name, its ellipsis included. At 33 nothing is left
  // for it, and the whole line is cut to 32 columns.
  const Case cases[] = {
      {"song.mod", 200, full + wide(8) + "  A Title"},
      {"song.mod", width(full + wide(8) + "  A Title"), full + wide(8) + "  A Title"},
      {"song.mod", width(full + wide(8) + "  A Title") - 1, full + wide(7) + "  A Title"},
      {"song.mod", width(full + wide(3) + "  A Title") - 1, full + wide(2) + "  A Title"},
      {"song.mod", width(full + wide(2) + "  A Title") - 1, full + meters + "  A Title"},
      {"song.mod", width(full + meters + "  A Title"), full + meters + "  A Title"},
      {"song.mod", width(full + meters + "  A Title") - 1, full + "  A Title"},
      {"song.mod", width(full + "  A Title"), full + "  A Title"},
      {"song.mod", width(full + "  A Title") - 1, full},
      {"song.mod", width(full), full},
      {"song.mod", width(full) - 1, brief},
      {"song.mod", width(brief), brief},
      {"a-long-name-of-a-module.mod", 63, "a-long-name-of-a-module.mod  12/33 row 5  1:05/4:33  vol -4 dB"},
      {"a-long-name-of-a-module.mod", 53, "a-long-name-of-a\u2026  12/33 row 5  1:05/4:33  vol -4 dB"},
      {"a-long-name-of-a-module.mod", 44, "a-long-\u2026  12/33 row 5  1:05/4:33  vol -4 dB"},
      {"a-long-name-of-a-module.mod", 33, "a-long-name-of-a-module.mod  12/"},
      {"song.mod", 1, ""},
      {"song.mod", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " " + c.file);
    const std::string line = tools::status_line(fields(c.file), c.columns);
    EXPECT_EQ(line, c.line);
    // At 0 columns the bound is still 1, so the line has to be empty.
    EXPECT_LT(tools::columns_of(line), static_cast<std::size_t>(std::max(c.columns, 1)));
  }
}

TEST(StatusLine, SaysTheVolumeTheGainTheLoopAndThePause) {
  struct Case {
    double volume_db, gain_db;
    bool looping, paused;
    std::string end;
  };
  // The volume always carries a sign, minus infinity reads as off, and a gain of 0 is not
  // mentioned.
  const Case cases[] = {
      {0, 0, false, false, "vol +0 dB"},
      {12, 0, false, false, "vol +12 dB"},
      {-std::numeric_limits<double>::infinity(), 0, false, false, "vol off"},
      {-4, 6, false, false, "vol -4 dB gain +6"},
      {2, -3.5, true, false, "vol +2 dB gain -3.5  loop"},
      {0, 0, true, true, "vol +0 dB  loop  paused"},
  };
  for (const Case& c : cases) {
    tools::StatusFields s = fields("song.mod");
    s.volume_db = c.volume_db;
    s.gain_db = c.gain_db;
    s.looping = c.looping;
    s.paused = c.paused;
    // 60 columns keep every case in the short form: even with "vol off" the full one would need
    // 67. The longest ending, 25 columns after the 34 before it, just fits with 59.
    EXPECT_EQ(tools::status_line(s, 60), "song.mod  12/33 row 5  1:05/4:33  " + c.end);
  }
}

// The block glyph is 3 bytes but one column, so a cut must fall before or after it. Clock minutes
// run on past the hour (3671 s is 61:11), and a negative time reads as zero.
TEST(StatusLine, CutsAtCharactersNotBytes) {
  EXPECT_EQ(tools::columns_of("a\u2588b"), 3u);
  EXPECT_EQ(tools::cut_to_columns("a\u2588b", 2), "a\u2588");
  EXPECT_EQ(tools::cut_to_columns("a\u2588b", 1), "a");
  EXPECT_EQ(tools::cut_to_columns("ab", 5), "ab");
  EXPECT_EQ(tools::clock_text(0), "0:00");
  EXPECT_EQ(tools::clock_text(59.99), "0:59");
  EXPECT_EQ(tools::clock_text(3671), "61:11");
  EXPECT_EQ(tools::clock_text(-2), "0:00");
}

// The eight keys of a channel key's kind, channel 1 to 8.
std::vector<Key> channel_keys(Key first) {
  std::vector<Key> keys;
  for (int c = 0; c < 8; ++c) {
    // Relies on the eight keys of a kind standing next to each other in the enum, in channel
    // order; the check below catches a reordering. Channels count from 0 here.
    keys.push_back(static_cast<Key>(static_cast<int>(first) + c));
    EXPECT_EQ(tools::key_channel(keys.back()), c);
  }
  return keys;
}

TEST(KeyReader, EveryKeyOfABurstAndSequencesSplitBetweenReads) {
  struct Case {
    std::vector<std::string> reads;
    std::vector<Key> keys;
  };
  // The keys are those of all the reads together. Bytes of a sequence are keys in their own right
  // as well: a "[" taken too early would go back 10 seconds, and the 1 and 5 of a modified arrow
  // would mute channels.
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
      {{"\033[1;5C"}, {}},          // with a modifier: not the plain key, nor its digits
      {{"12345678"}, channel_keys(Key::Mute1)},
      {{"!@#$%^&*"}, channel_keys(Key::Solo1)},
      {{"0iImMlL"},
       {Key::HearAll, Key::Samples, Key::Samples, Key::Message, Key::Message, Key::LoopSong, Key::LoopSong}},
      // Esc alone quits once two reads have brought nothing after it; a sequence's rest
      // may still come after one.
      {{"\033", ""}, {}},
      {{"\033", "", ""}, {Key::Quit}},
      {{"\033", "", "[C"}, {Key::NextOrder}},
  };
  for (const Case& c : cases) {
    // A new reader for each case, since it holds an unfinished sequence from one read to the next.
    tools::KeyReader reader;
    std::vector<Key> keys;
    for (const auto& bytes : c.reads) {
      // Empty reads are fed too: they are how the reader learns that nothing followed an Esc.
      const auto got = reader.feed(bytes);
      keys.insert(keys.end(), got.begin(), got.end());
    }
    EXPECT_EQ(keys, c.keys) << c.reads.front();
  }
}

TEST(KeyReader, TheHelpFitsANarrowTerminal) {
  for (const std::string& line : tools::key_help()) EXPECT_LE(tools::columns_of(line), 40u) << line;
}

}  // namespace
