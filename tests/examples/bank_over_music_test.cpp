// The example program that uses the player as a library: its WAV holds the music and the
// two sounds, each starting when the program plays it.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "player/module_builder.h"
#include "player/song_builder.h"
#include "support/tone_level.h"
#include "tools/tool_test_util.h"

namespace {

using tone::heard_hz;
using tone::loudest;
using tone::onset_ms;

struct ExampleRun {
  int exit_code;
  std::string said;
};

// Runs the example through the shell with stdout and stderr both sent to out.txt, so a failed
// assertion can print what the program said. The paths stand in single quotes and must not contain
// one. A run that did not exit normally, such as one ended by a signal, gives -1.
ExampleRun run_example(const tooltest::ScratchDir& dir, const std::string& module) {
  const std::string cmd = std::string("'") + BANK_OVER_MUSIC_EXE + "' '" + module + "' '" + (dir / "out.wav") + "' >'" +
                          (dir / "out.txt") + "' 2>&1";
  const int status = std::system(cmd.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, tooltest::read_text(dir / "out.txt")};
}

// The addresses expected in the output fit starts on multiples of four: 0 + 4001 goes up to 4004,
// and 4004 + 3201 = 7205 goes up to 7208.
TEST(BankOverMusicExample, WavHoldsTheMusicAndBothSoundsAtTheirTimes) {
  tooltest::ScratchDir dir;
  tooltest::write_bytes(dir / "drone.mod", test::build_module(test::drone_song()));
  const ExampleRun r = run_example(dir, dir / "drone.mod");
  ASSERT_EQ(r.exit_code, 0) << r.said;
  // The sounds sit below the module in the card's memory: 4001 and 3201 bytes.
  EXPECT_EQ(r.said.rfind("sounds at card addresses 0 and 4004, the module from 7208 to ", 0), 0u) << r.said;

  int rate = 0;
  const auto s = tone::mono_of(dir / "out.wav", rate);
  ASSERT_EQ(rate, 30870);
  ASSERT_NEAR(static_cast<double>(s.size()) / rate, 2.5, 0.05);

  const auto music = tone::level_of(s, rate, test::kDroneHz);
  // The windows cover 100 to 2400 ms, clear of both ends of the 2.5 s file.
  for (double ms = 100; ms < 2400; ms += 100) EXPECT_GT(loudest(music, ms, ms + 100), 0.02) << ms;

  struct Sound {
    const char* name;
    double hz;
    std::vector<double> at_ms;
    // The moment the other sound starts, so a level that merely follows any new sound fails here.
    double absent_at_ms;
  };
  const Sound sounds[] = {{"ping", heard_hz(1000, 16000), {500, 1700}, 1100},
                          {"chime", heard_hz(2500, 16000), {1100}, 500}};
  for (const auto& sound : sounds) {
    const auto level = tone::level_of(s, rate, sound.hz);
    for (const double at : sound.at_ms) {
      const double after = loudest(level, at, at + 100);
      EXPECT_GT(after, 0.03) << sound.name << " at " << at;
      // The window before the start ends 10 ms early, matching the onset tolerance below: for 1700
      // it is 1550 to 1690.
      EXPECT_GT(after, 20 * loudest(level, at - 150, at - 10)) << sound.name << " at " << at;
      EXPECT_NEAR(onset_ms(level, at), at, 10) << sound.name << " at " << at;
    }
    EXPECT_LT(loudest(level, sound.absent_at_ms, sound.absent_at_ms + 100), 0.01) << sound.name;
  }
}

TEST(BankOverMusicExample, ModuleThatDoesNotLoadEndsWithItsError) {
  tooltest::ScratchDir dir;
  // Nothing wrote none.mod into the new scratch directory.
  const ExampleRun r = run_example(dir, dir / "none.mod");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.said.find("did not load (error 1)"), std::string::npos) << r.said;
}

}  // namespace
