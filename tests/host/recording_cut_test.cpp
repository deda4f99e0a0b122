// The show's recording ended by a signal: kept, and said to be cut, where, and what it holds.

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tools/tool_test_util.h"
#include "tools/tools.h"

namespace {

using tooltest::run_vostrel;
using tooltest::ScratchDir;

TEST(RecordingCut, ASignalCutsTheRecordingAtOnceAndTheLineSaysWhere) {
  ScratchDir dir;
  ASSERT_EQ(tools::assets(dir.path().string()), 0);
  for (const char* signal : {"INT", "TERM"}) {
    SCOPED_TRACE(signal);
    // The shell sends the signal a moment after the recording has begun; $$ is the program,
    // which the shell became.
    const auto r = run_vostrel({"--record", "cut.mp4", "--video-size", "native"}, dir,
                               std::string("(until ls .cut.mp4.*.part >/dev/null 2>&1; do sleep 0.01; done; "
                                           "sleep 0.3; kill -") +
                                   signal + " $$) 2>/dev/null & ");
    EXPECT_EQ(r.exit_code, 255) << r.err;
    std::smatch m;
    const std::regex line(
        R"(vostrel: recording cut at ([0-9]+\.[0-9]) s by the break: cut\.mp4 holds \1 s, ([0-9]+) frames)");
    ASSERT_TRUE(std::regex_search(r.err, m, line)) << r.err;
    EXPECT_EQ(r.err.find("wrote cut.mp4"), std::string::npos) << r.err;
    const double seconds = std::stod(m[1].str());
    const int frames = std::stoi(m[2].str());
    // Well before the show's end at 104.3 s, and a picture every retrace up to the cut.
    EXPECT_LT(seconds, 90.0);
    EXPECT_NEAR(frames, seconds * 70.086, 0.05 * 70.086 + 1);
    EXPECT_GT(tooltest::read_bytes(dir / "cut.mp4").size(), 0u);
  }
}

}  // namespace
