// "ULTRASND" moves the card's jumpers and the player's reading together.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace {

TEST(Ultrasnd, CardTestSoundsTheSameAtEveryJumperSetting) {
  fixtures::ScratchDir dir;
  // Any ULTRASND inherited from the caller's environment is removed, so the reference is the sound
  // with no setting at all.
  ASSERT_EQ(fixtures::run("env -u ULTRASND " + std::string(VOSTREL_EXE) + " card-test default.wav").first, 0);
  const auto reference = fixtures::read_file("default.wav");
  // Two empty or truncated files would compare equal below; the size check rules that out.
  ASSERT_GT(reference.size(), 100'000u);
  // "230,1" and "250," stop early: the port and its comma are enough.
  for (const std::string value : {"210,1,1,5,5", "220,3,3,7,7", "230,1", "240,5,5,11,7", "250,", "260,1,1,5,5"}) {
    ASSERT_EQ(fixtures::run("ULTRASND=" + value + " " + VOSTREL_EXE + " card-test at.wav").first, 0) << value;
    EXPECT_TRUE(fixtures::read_file("at.wav") == reference) << value;
  }
}

TEST(Ultrasnd, APortWhereNoCardSitsIsSilenceAndOneLine) {
  fixtures::ScratchDir dir;
  struct Case {
    const char* value;
    const char* line;
  };
  // 2A0 and 270 leave the card at 0x220 and move only where the program looks; 240 without a comma
  // does the reverse.
  const Case cases[] = {
      {"2A0,1,1",
       "vostrel: no sound: the program looks for the card at 0x310, but it sits at 0x220 (ULTRASND=2A0,1,1)\n"},
      {"270,1", "vostrel: no sound: the program looks for the card at 0x270, but it sits at 0x220 (ULTRASND=270,1)\n"},
      {"240", "vostrel: no sound: the program looks for the card at 0x220, but it sits at 0x240 (ULTRASND=240)\n"},
  };
  for (const auto& c : cases) {
    // The order of redirections matters: stderr takes over the captured stdout first, then stdout
    // is dropped.
    const auto [code, err] =
        fixtures::run("ULTRASND=" + std::string(c.value) + " " + VOSTREL_EXE + " card-test quiet.wav 2>&1 >/dev/null");
    EXPECT_EQ(code, 0) << c.value;
    EXPECT_EQ(fixtures::no_sound_lines(err), std::vector<std::string>{c.line});
    const auto wav = fixtures::read_file("quiet.wav");
    // This must stop the test, since begin() + 44 needs a file at least that long.
    ASSERT_GT(wav.size(), 100'000u);
    // Past the 44-byte header, every sample is 0.
    EXPECT_TRUE(std::all_of(wav.begin() + 44, wav.end(), [](std::uint8_t b) { return b == 0; })) << c.value;
  }
}

}  // namespace
