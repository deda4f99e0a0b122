/*
 * Checks how play --info describes a module and how it refuses what is none. Most tests build a
 * module in memory, sometimes cut its bytes short, write it to the fixture's scratch folder and
 * pass the path to info(), which calls the tool's function in this process and hands back exit
 * code, stdout and stderr. They then look for pieces of the printed table, spacing included, so a
 * change of column widths breaks them. One test runs the built program through a shell instead,
 * and the last calls the reading and checking functions directly.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "player/module_builder.h"
#include "support/fixtures.h"
#include "tools/play/card_layout.h"
#include "tools/play/play_module.h"
#include "tools/tools.h"

namespace {

using test::TestModule;
using test::TestSample;

struct InfoRun {
  int code;
  std::string out, err;
};

// Both streams are captured around the call, and fetching each one ends its capture, so both must
// be fetched before the next run can start its own.
InfoRun info(const std::string& file) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int code = tools::play_info({file}, false);
  InfoRun r{code, testing::internal::GetCapturedStdout(), {}};
  r.err = testing::internal::GetCapturedStderr();
  return r;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// GoogleTest makes a new fixture object for each test, so no test sees files another one wrote.
class PlayInfoTest : public ::testing::Test {
 protected:
  fixtures::ScratchDir dir_;
};

TEST_F(PlayInfoTest, ShowsWhatASixChannelModuleHolds) {
  TestModule m;
  m.signature = "6CHN";
  m.channels = 6;
  m.song_length = 4;
  m.restart = 2;
  m.orders[0] = 0;
  m.orders[1] = 2;
  m.orders[2] = 1;
  m.orders[3] = 2;
  // The pattern count is the highest number in the whole order list plus one: 3 + 1 = 4. The four
  // orders of the song alone would give 3.
  m.orders[100] = 3;  // beyond the song, still counted
  m.samples = {TestSample{"bass drum", 1000, 0x0F, 48, 100, 400}, TestSample{"tiny", 2}, TestSample{},
               TestSample{"lead", 33000, 0x03, 64, 0, 0}};
  const InfoRun r = info(dir_.write("six.mod", test::build_module(m)));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(has(r.out, "31 samples, signature \"6CHN\"")) << r.out;
  EXPECT_TRUE(has(r.out, "channels        6")) << r.out;
  EXPECT_TRUE(has(r.out, "master volume   48")) << r.out;
  EXPECT_TRUE(has(r.out, "song length     4\n")) << r.out;
  EXPECT_TRUE(has(r.out, "restart         2\n")) << r.out;
  EXPECT_TRUE(has(r.out, "orders          0 2 1 2\n")) << r.out;
  EXPECT_TRUE(has(r.out, "patterns        4\n")) << r.out;
  // Lengths and loops in bytes as the player keeps them, finetune signed.
  EXPECT_TRUE(has(r.out, "  1  bass drum                 2000         200          800      48        -1\n")) << r.out;
  // Two words are 4 bytes, which the player lists as length 0 with a note.
  EXPECT_TRUE(has(r.out, "  2  tiny                         0           0            0      64         0  (too short"))
      << r.out;
  EXPECT_TRUE(
      has(r.out, "  4  lead                     65534           0            0      64         3  (cut from 66000"))
      << r.out;
  EXPECT_TRUE(has(r.out, " 31  ")) << r.out;
}

TEST_F(PlayInfoTest, ASongLengthPastTheOrderListIsHeldToIt) {
  TestModule m;
  // The order list has 128 entries; the table gives the length used and the one the file claims.
  m.song_length = 200;
  m.samples = {TestSample{"one", 10, 0, 64, 4, 8}};
  const InfoRun r = info(dir_.write("long.mod", test::build_module(m)));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(has(r.out, "song length     128 (the file says 200)")) << r.out;
}

TEST_F(PlayInfoTest, FifteenSampleModuleHasNoSignature) {
  TestModule m;
  m.signature = "";
  m.song_length = 3;
  m.samples = {TestSample{"one", 10, 0, 64, 4, 8}};
  const InfoRun r = info(dir_.write("old.mod", test::build_module(m)));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(has(r.out, "15 samples, no signature")) << r.out;
  EXPECT_TRUE(has(r.out, "song length     3\n")) << r.out;
  // The length is doubled to bytes as before, but the loop given as 4 and 8 is listed as 4 and 8,
  // where the 31-sample module above turns 100 and 400 into 200 and 800.
  EXPECT_TRUE(has(r.out, "  1  one                         20           4            8      64         0\n")) << r.out;
  EXPECT_TRUE(has(r.out, " 15  ")) << r.out;
  EXPECT_FALSE(has(r.out, " 16  ")) << r.out;
}

TEST_F(PlayInfoTest, MissingSampleDataIsNoted) {
  TestModule m;
  m.samples = {TestSample{"cut", 100}};
  auto bytes = test::build_module(m);
  // Sample data ends the file, so dropping 50 bytes takes them from the sample: 200 - 50 = 150.
  // The module still counts as playable, with exit code 0.
  bytes.resize(bytes.size() - 50);
  const InfoRun r = info(dir_.write("cut.mod", bytes));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(has(r.out, "150 of 200 bytes")) << r.out;
}

TEST_F(PlayInfoTest, FilesThePlayerCannotPlayAreNotModules) {
  // Too short for any head; text whose order list asks for patterns it does not hold.
  const InfoRun tiny = info(dir_.write("tiny.bin", std::vector<std::uint8_t>(599, 0)));
  // 599 bytes is one short of the smallest module head.
  EXPECT_NE(tiny.code, 0);
  EXPECT_TRUE(has(tiny.err, "not a module")) << tiny.err;
  const InfoRun text = info(dir_.write("text.txt", std::vector<std::uint8_t>(5000, 'a')));
  EXPECT_NE(text.code, 0);
  EXPECT_TRUE(has(text.err, "not a module")) << text.err;
  EXPECT_TRUE(text.out.empty());
  const InfoRun none = info(dir_ / "absent.mod");
  EXPECT_NE(none.code, 0);
  EXPECT_TRUE(has(none.err, "cannot open")) << none.err;
}

TEST_F(PlayInfoTest, CommandLine) {
  TestModule m;
  m.signature = "OCTA";
  m.channels = 8;
  const std::string file = dir_.write("octa.mod", test::build_module(m));
  // The error stream is joined to the output so that a failure message shows what the program
  // said.
  const std::string cmd = std::string(VOSTREL_EXE) + " play --info '" + file + "' 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
  // pclose() gives a wait status, not an exit code, and is called only once the output has been
  // read to its end.
  const int status = ::pclose(p);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_TRUE(has(out, "signature \"OCTA\"")) << out;
  EXPECT_TRUE(has(out, "channels        8")) << out;
}

// Looking at a file builds no machine: with none in scope, a look that reached for the
// machine's files or ports would fail.
TEST_F(PlayInfoTest, AFileIsJudgedWithoutAMachine) {
  TestModule m;
  m.samples = {TestSample{"cut", 100}};
  auto bytes = test::build_module(m);
  bytes.resize(bytes.size() - 50);
  const std::string file = dir_.write("cut.mod", bytes);
  player::Module module;
  // An empty string means success; otherwise the returned text is the error, as for absent.mod at
  // the end.
  EXPECT_EQ(tools::read_module(file, module), "");
  EXPECT_EQ(module.samples[0].data.size(), 150u);
  EXPECT_EQ(tools::missing_parts(module), "sample 1 in part (150 of 200 bytes)");
  testing::internal::CaptureStderr();
  // A sample present only in part is no reason to refuse the file; the shortfall is reported on
  // stderr, which is captured across both calls.
  EXPECT_EQ(tools::check_playable(file), "");
  tools::note_card_overlaps(file);
  EXPECT_TRUE(has(testing::internal::GetCapturedStderr(), "cut.mod: cut short"));
  EXPECT_TRUE(has(tools::read_module(dir_ / "absent.mod", module), "absent.mod: cannot open"));
}

}  // namespace
