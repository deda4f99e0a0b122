// A file or folder name made to drive a terminal (set its title, clear its screen) is
// shown harmlessly wherever the program prints it to a terminal's streams, and exactly
// in JSON, whose writer escapes it.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "player/module_builder.h"
#include "tools/tool_test_util.h"

namespace {

using tooltest::run_vostrel;
using tooltest::ScratchDir;

const std::string kHostile = "x\033]0;PWN\a\033[2Jy";
const std::string kShown = "x.]0;PWN..[2Jy";

// No control byte but the line ends.
bool harmless(const std::string& text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && c != '\n') || b == 0x7F;
  });
}

TEST(HostileNames, AreShownHarmlesslyOnTheTerminalAndExactlyInJson) {
  ScratchDir dir;
  const std::string song = dir.write(kHostile + ".mod", test::build_module(test::TestModule{}));
  const std::string bad = dir.write(kHostile + ".bad.mod", std::vector<std::uint8_t>(10, 0));
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int code;
    std::string out;  // expected in standard output, or
    std::string err;  // in standard error
  };
  // clang-format off
  const Case cases[] = {
      {"--info's file line", {"play", "--info", song}, 0, "file            " + (dir / kShown) + ".mod\n", ""},
      {"a module refused", {"play", "--info", bad}, 1, "", kShown + ".bad.mod: not a module"},
      {"a file that is not there", {"play", "--info", dir / (kHostile + ".none.mod")}, 1, "",
       kShown + ".none.mod: cannot open"},
      {"an output refused", {"play", song, "--render", song}, 2, "", "--render " + (dir / kShown) + ".mod: the name must"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = run_vostrel(c.args, dir);
    EXPECT_EQ(r.exit_code, c.code) << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_TRUE(harmless(r.out)) << r.out;
    EXPECT_TRUE(harmless(r.err)) << r.err;
  }
  const auto json = run_vostrel({"play", "--info", "--json", song}, dir);
  ASSERT_EQ(json.exit_code, 0) << json.err;
  EXPECT_TRUE(harmless(json.out)) << json.out;
  EXPECT_EQ(nlohmann::json::parse(json.out).at("file"), song);
}

TEST(HostileNames, TheShowsNoteNamesItsFolderHarmlessly) {
  ScratchDir dir;
  const std::filesystem::path folder = dir.path() / kHostile;
  std::filesystem::create_directory(folder);
  std::filesystem::current_path(folder);
  const auto r = run_vostrel({"--headless"}, dir);
  std::filesystem::current_path(dir.path());
  EXPECT_NE(r.err.find("there is no vostrelk.dat or vostrel1.dat in " + (dir / kShown) + ":"), std::string::npos)
      << r.err;
  EXPECT_TRUE(harmless(r.err)) << r.err;
}

}  // namespace
