// Many files at once: --info and the renders on several cores say and write what they
// say and write one file at a time, and a signal still leaves nothing half-written.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

#include "player/song_builder.h"
#include "tools/tool_test_util.h"

namespace {

using tooltest::run_vostrel;
using tooltest::ScratchDir;

std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : tooltest::fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// A short song of its own for each n: a tone at a pitch of n's, cut after n rows by a break.
std::vector<std::uint8_t> song_bytes(int n, int channels = 4) {
  test::TestModule m = test::song(channels, 2, {{"tone", 256, 0, 64, 0, 256, {}}});
  test::Patterns p(2, channels);
  p.put(0, 0, 0, test::Note{1, static_cast<std::uint16_t>(214 + 20 * n), 0, 0});
  p.put(1, n, 1, test::Note{0, 0, 0xD, 0});
  m.patterns = p.bytes();
  return test::build_module(m);
}

// A collection in folders, with a file that is no module among them.
void write_collection(const ScratchDir& dir) {
  tooltest::fs::create_directories(dir / "mods/disc 2");
  tooltest::fs::create_directories(dir / "mods/disc 10");
  for (int n = 1; n <= 9; ++n) {
    const std::string folder = n % 3 == 0 ? "mods/disc 10/" : n % 3 == 1 ? "mods/disc 2/" : "mods/";
    tooltest::write_bytes(dir / (folder + "track" + std::to_string(n) + ".mod"), song_bytes(n, n % 2 == 0 ? 8 : 4));
  }
  tooltest::write_bytes(dir / "mods/disc 2/notes.mod", std::vector<std::uint8_t>(100, 'x'));
}

TEST(PlayJobs, InfoOnManyCoresSaysWhatItSaysOnOne) {
  ScratchDir dir;
  write_collection(dir);
  for (const bool json : {true, false}) {
    SCOPED_TRACE(json ? "--json" : "the table");
    std::vector<std::string> args{"play", "--info", "mods"};
    if (json) args.emplace_back("--json");
    std::vector<std::string> one = args, many = args;
    one.insert(one.end(), {"--jobs", "1"});
    many.insert(many.end(), {"--jobs", "4"});
    const auto a = run_vostrel(one, dir);
    const auto b = run_vostrel(many, dir);
    const auto all_cores = run_vostrel(args, dir);
    EXPECT_EQ(a.exit_code, 1);
    EXPECT_EQ(b.exit_code, 1);
    EXPECT_EQ(all_cores.exit_code, 1);
    EXPECT_EQ(b.out, a.out);
    EXPECT_EQ(all_cores.out, a.out);
    EXPECT_EQ(b.err, a.err);
    EXPECT_NE(a.err.find("notes.mod: not a module"), std::string::npos) << a.err;
    if (!json) continue;
    // One object a line, in the folders' natural order.
    std::vector<std::string> files;
    std::size_t from = 0;
    for (std::size_t at; (at = a.out.find('\n', from)) != std::string::npos; from = at + 1) {
      const auto object = nlohmann::json::parse(a.out.substr(from, at - from));
      files.push_back(tooltest::fs::path(object["file"].get<std::string>()).filename().string());
    }
    EXPECT_EQ(files, (std::vector<std::string>{"track1.mod", "track4.mod", "track7.mod", "track3.mod", "track6.mod",
                                               "track9.mod", "track2.mod", "track5.mod", "track8.mod"}));
  }
}

TEST(PlayJobs, RendersOnManyCoresWriteTheBytesOfOne) {
  ScratchDir dir;
  write_collection(dir);
  tooltest::fs::create_directories(dir / "one");
  tooltest::fs::create_directories(dir / "many");
  const auto a =
      run_vostrel({"play", "mods", "--render", "one/{name}.wav", "--roll", "one/{name}.png", "--jobs", "1"}, dir);
  const auto b =
      run_vostrel({"play", "mods", "--render", "many/{name}.wav", "--roll", "many/{name}.png", "--jobs", "3"}, dir);
  EXPECT_EQ(a.exit_code, 1);
  EXPECT_EQ(b.exit_code, 1);
  EXPECT_EQ(b.err, a.err);
  const std::set<std::string> written = names_in(dir / "one");
  EXPECT_EQ(written.size(), 18u);
  EXPECT_EQ(names_in(dir / "many"), written);
  for (const std::string& name : written) {
    SCOPED_TRACE(name);
    EXPECT_EQ(tooltest::read_bytes(dir / ("many/" + name)), tooltest::read_bytes(dir / ("one/" + name)));
  }
}

TEST(PlayJobs, ASignalStopsEveryRenderAndLeavesNoFile) {
  ScratchDir dir;
  for (int n = 1; n <= 6; ++n) tooltest::write_bytes(dir / ("song" + std::to_string(n) + ".mod"), song_bytes(n));
  tooltest::fs::create_directory(dir / "out");
  std::vector<std::string> args{"play"};
  for (int n = 1; n <= 6; ++n) args.push_back("song" + std::to_string(n) + ".mod");
  args.insert(args.end(), {"--render", "out/{name}.wav", "--loops", "1000", "--jobs", "3"});
  // Only the command is sent the signal; it passes it on.
  const auto r = run_vostrel(args, dir,
                             "(until [ $(ls out/.*.part 2>/dev/null | wc -l) -ge 3 ]; do sleep 0.01; done; "
                             "sleep 0.1; kill -TERM $$) 2>/dev/null & ");
  EXPECT_EQ(r.exit_code, 143) << r.err;
  EXPECT_EQ(r.err, "vostrel: stopped by SIGTERM; nothing half-written is kept\n");
  EXPECT_TRUE(tooltest::fs::is_empty(dir / "out"));
}

}  // namespace
