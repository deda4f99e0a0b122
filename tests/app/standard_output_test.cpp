// What the program prints on standard output is checked at the end: a full disk or a
// closed output fails the run with one line, whatever the command.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/tool_test_util.h"
#include "tools/tools.h"

namespace {

using tooltest::ScratchDir;

TEST(StandardOutput, AFullOrClosedOutputFailsTheCommand) {
  ScratchDir dir;
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(tools::assets(dir.path().string()), 0);
  ::testing::internal::GetCapturedStdout();
  const std::vector<std::string> commands{
      "play --info vostrel1.dat",
      "play --info --json vostrel1.dat",
      "archive list vostrelk.dat",
      "--help",
      "play --help",
      "--version",
  };
  struct Output {
    const char* redirect;
    const char* reason;
  };
  const Output outputs[] = {{">/dev/full", "cannot write the standard output"},
                            {">&-", "cannot write the standard output: it is closed"}};
  for (const std::string& command : commands) {
    for (const Output& o : outputs) {
      SCOPED_TRACE(command + " " + o.redirect);
      const std::string err = dir / "err.txt";
      const std::string cmd = "cd '" + dir.path().string() + "' && '" + VOSTREL_EXE + "' " + command + " " +
                              o.redirect + " 2>'" + err + "'";
      const int status = std::system(cmd.c_str());
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 1);
      const std::string text = tooltest::read_text(err);
      EXPECT_EQ(text.rfind("vostrel: ", 0), 0u) << text;
      EXPECT_NE(text.find(o.reason), std::string::npos) << text;
      EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
    }
    // Written to a file, the same command succeeds.
    const std::string cmd = "cd '" + dir.path().string() + "' && '" + VOSTREL_EXE + "' " + command + " >/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << command;
  }
}

}  // namespace
