// vostrel play: output names made from a module's name, and option values that must be
// refused before anything is played or written.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "player/song_builder.h"
#include "tools/tool_test_util.h"

namespace {

using tooltest::run_vostrel;
using tooltest::ScratchDir;

void write_module(const std::string& path) {
  test::TestModule m = test::song(4, 1, {{"tone", 512, 0, 64, 0, 512, std::vector<std::uint8_t>(1024, 40)}});
  test::Patterns p(1, 4);
  p.put(0, 0, 0, test::Note{1, 428, 0, 0});
  m.patterns = p.bytes();
  tooltest::write_bytes(path, test::build_module(m));
}

// A module whose own name holds the field: the name goes in once and is not read again.
TEST(PlayOptions, AModulesNameGoesIntoOutputNamesOnce) {
  struct Case {
    std::vector<std::string> args;
    std::set<std::string> made;
  };
  const Case cases[] = {
      {{"--render", "o-{name}.wav"}, {"o-x{name}.wav"}},
      {{"--stems", "s-{name}"},
       {"s-x{name}", "s-x{name}/channel-1.wav", "s-x{name}/channel-2.wav", "s-x{name}/channel-3.wav",
        "s-x{name}/channel-4.wav"}},
      {{"--roll", "{name}-{name}.png"}, {"x{name}-x{name}.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    ScratchDir dir;
    write_module(dir / "x{name}.mod");
    std::vector<std::string> args{"play", "x{name}.mod", "--seconds", "0.5"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // A loop in the naming would spin until the CPU limit ends it.
    const auto r = run_vostrel(args, dir, "ulimit -t 20;");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::set<std::string> want = c.made;
    want.insert("x{name}.mod");
    EXPECT_EQ(tooltest::files_below(dir), want);
  }
}

// Two modules of one name in two folders would write one file; the same module named
// twice writes the same bytes twice and is played.
TEST(PlayOptions, ModulesWhoseOutputsWouldMeetAreRefused) {
  ScratchDir dir;
  tooltest::fs::create_directory(dir / "a");
  write_module(dir / "song.mod");
  write_module(dir / "a/song.mod");
  auto r = run_vostrel({"play", "song.mod", "a/song.mod", "--render", "{name}.wav", "--seconds", "0.5"}, dir);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("--render and --render both name song.wav; nothing written"), std::string::npos) << r.err;
  EXPECT_EQ(tooltest::files_below(dir), (std::set<std::string>{"a", "a/song.mod", "song.mod"}));
  r = run_vostrel({"play", "song.mod", "./song.mod", "--render", "{name}.wav", "--seconds", "0.5"}, dir);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(tooltest::files_below(dir), (std::set<std::string>{"a", "a/song.mod", "song.mod", "song.wav"}));
}

TEST(PlayOptions, ValuesThatCannotMeanWhatTheySayAreRefused) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--trace", "t.tsv", "--ticks", "-1"}, "--ticks"},
      {{"--trace", "t.tsv", "--ticks", "99999999999999999999999"}, "--ticks"},
      {{"--trace", "t.tsv", "--ticks", "10000001"}, "--ticks"},
      {{"--trace", "", "--ticks", "5"}, "--trace wants a file name"},
      {{"--render", ""}, "--render wants a file name"},
      {{"--stems", ""}, "--stems wants a file name"},
      {{"--roll", ""}, "--roll wants a file name"},
      {{"--sfx", "", "--sfx-at", "0"}, "--sfx wants a file name"},
      {{"--render", "o.wav", "--sfx", "s.wav", "--sfx-at", "4294967295"}, "past the longest the tools play"},
      {{"--sfx", "s.wav", "--sfx-at", "4294967295"}, "past the longest the tools play"},
      // The song plays for 64 rows at six ticks of 20 ms: 7.68 s.
      {{"--render", "o.wav", "--sfx", "s.wav", "--sfx-at", "100,8000"}, "--sfx-at 8000 is past the end of song.mod"},
      {{"--render", "o.wav", "--sfx", "s.wav", "--sfx-at", "0", "--loops", "1", "--sfx-at", "16000"},
       "--sfx-at 16000 is past the end of song.mod"},
      {{"--sfx", "s.wav", "--sfx-at", "8000"}, "--sfx-at 8000 is past the end of song.mod"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    write_module(dir / "song.mod");
    tooltest::write_sound(dir / "s.wav");
    std::vector<std::string> args{"play", "song.mod"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = run_vostrel(args, dir, "SDL_AUDIODRIVER=dummy; export SDL_AUDIODRIVER; ulimit -t 20;");
    SCOPED_TRACE(r.err);
    EXPECT_EQ(r.exit_code, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos);
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1);  // one line
    EXPECT_EQ(tooltest::files_below(dir), (std::set<std::string>{"song.mod", "s.wav"}));
  }
  // Times within the song are taken.
  ScratchDir dir;
  write_module(dir / "song.mod");
  tooltest::write_sound(dir / "s.wav");
  const auto r = run_vostrel({"play", "song.mod", "--render", "o.wav", "--sfx", "s.wav", "--sfx-at", "7000"}, dir);
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

}  // namespace
