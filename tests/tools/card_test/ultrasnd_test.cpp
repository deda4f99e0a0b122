// "ULTRASND" moves the card's jumpers and the player's reading together.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixtures.h"

namespace {

TEST(Ultrasnd, CardTestSoundsTheSameAtEveryJumperSetting) {
  fixtures::ScratchDir dir;
  ASSERT_EQ(fixtures::run("env -u ULTRASND " + std::string(VOSTREL_EXE) + " card-test default.wav").first, 0);
  const auto reference = fixtures::read_file("default.wav");
  ASSERT_GT(reference.size(), 100'000u);
  for (const std::string value : {"210,1,1,5,5", "220,3,3,7,7", "230,1", "240,5,5,11,7", "250,", "260,1,1,5,5"}) {
    ASSERT_EQ(fixtures::run("ULTRASND=" + value + " " + VOSTREL_EXE + " card-test at.wav").first, 0) << value;
    EXPECT_TRUE(fixtures::read_file("at.wav") == reference) << value;
  }
}

}  // namespace
