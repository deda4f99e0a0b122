// The offline play tools stopped by a signal: the exit a shell reports for it, and no file
// left behind, finished or temporary, also when the output's folder was moved meanwhile.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "player/song_builder.h"
#include "tools/tool_test_util.h"

namespace {

using tooltest::run_vostrel;
using tooltest::ScratchDir;

TEST(PlaySignals, ASignalEndsTheToolAndLeavesNoFile) {
  struct Case {
    std::vector<std::string> args;  // after the module; long enough to be stopped midway
    const char* part;               // the temporary file to wait for
    const char* signal;
    int code;
    const char* after;                    // a shell command run before the signal (a folder moved)
    std::string note = "";                // the line before the signal's, naming what is complete
    std::set<std::string> complete = {};  // what stays of it
  };
  const std::vector<std::string> render{"--render", "out/o.wav", "--loops", "1000"};
  const Case cases[] = {
      {render, "out/.o.wav.*.part", "INT", 130, ""},
      {render, "out/.o.wav.*.part", "TERM", 143, ""},
      {render, "out/.o.wav.*.part", "HUP", 129, ""},
      {render, "out/.o.wav.*.part", "INT", 130, "mv out moved;"},
      {{"--render", "out/o.flac", "--loops", "1000"}, "out/.o.flac.*.part", "TERM", 143, "mv out moved;"},
      {{"--stems", "out", "--loops", "1000"},
       "out/.channel-1.wav.*.part",
       "INT",
       130,
       "",
       "--stems out: none complete; channel-1.wav removed unfinished, channel-2.wav to channel-4.wav not begun"},
      {{"--stems", "out", "--loops", "150"},
       "out/.channel-3.wav.*.part",
       "TERM",
       143,
       "",
       "--stems out: channel-1.wav to channel-2.wav complete; channel-3.wav removed unfinished, channel-4.wav not "
       "begun",
       {"out/channel-1.wav", "out/channel-2.wav"}},
      {{"--roll", "out/r.png", "--loops", "1000"}, "out/.r.png.*.part", "TERM", 143, ""},
      {{"--trace", "out/t.tsv", "--ticks", "10000000"}, "out/.t.tsv.*.part", "HUP", 129, ""},
      {{"--trace", "out/t.tsv", "--ticks", "10000000"}, "out/.t.tsv.*.part", "INT", 130, "mv out moved;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.signal + " " + c.after);
    ScratchDir dir;
    test::TestModule m = test::song(4, 1, {{"tone", 512, 0, 64, 0, 512, std::vector<std::uint8_t>(1024, 40)}});
    test::Patterns p(1, 4);
    p.put(0, 0, 0, test::Note{1, 428, 0, 0});
    m.patterns = p.bytes();
    tooltest::write_bytes(dir / "song.mod", test::build_module(m));
    tooltest::fs::create_directory(dir / "out");
    std::vector<std::string> args{"play", "song.mod"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // $$ is the program, which the shell became.
    const auto r = run_vostrel(args, dir,
                               "(until ls " + std::string(c.part) + " >/dev/null 2>&1; do sleep 0.01; done; " +
                                   "sleep 0.1; " + c.after + " kill -" + c.signal + " $$) 2>/dev/null & ");
    EXPECT_EQ(r.exit_code, c.code) << r.err;
    const std::string note = c.note.empty() ? "" : "vostrel: " + c.note + "\n";
    EXPECT_EQ(r.err, note + "vostrel: stopped by SIG" + std::string(c.signal) + "; nothing half-written is kept\n");
    const std::set<std::string> left = tooltest::files_below(dir);
    const std::string folder = std::string(c.after).empty() ? "out" : "moved";
    std::set<std::string> want{"song.mod", folder};
    if (c.args[0] == "--stems") want = {"song.mod", "out"};  // the folder it made stays, with the complete stems
    want.insert(c.complete.begin(), c.complete.end());
    EXPECT_EQ(left, want);
  }
}

}  // namespace

namespace {

// Live, Ctrl-C's signal ends the player with 130 as before, the others with 128 + theirs;
// one line names it.
TEST(PlaySignals, TheLivePlayerEndsAsTheShellReportsTheSignal) {
  struct Case {
    const char* signal;
    int code;
  };
  for (const Case c : {Case{"INT", 130}, Case{"TERM", 143}, Case{"HUP", 129}}) {
    SCOPED_TRACE(c.signal);
    ScratchDir dir;
    test::TestModule m = test::song(4, 1, {{"tone", 512, 0, 64, 0, 512, std::vector<std::uint8_t>(1024, 40)}});
    test::Patterns p(1, 4);
    p.put(0, 0, 0, test::Note{1, 428, 0, 0});
    m.patterns = p.bytes();
    tooltest::write_bytes(dir / "song.mod", test::build_module(m));
    // The song plays 7.7 s; the signal comes a second in, when the player is under way.
    const auto r = run_vostrel({"play", "song.mod", "--loops", "5"}, dir,
                               "SDL_AUDIODRIVER=dummy; export SDL_AUDIODRIVER; (sleep 1; kill -" +
                                   std::string(c.signal) + " $$) 2>/dev/null & ");
    EXPECT_EQ(r.exit_code, c.code) << r.err;
    EXPECT_NE(r.err.find("vostrel: stopped by SIG" + std::string(c.signal) + "\n"), std::string::npos) << r.err;
  }
}

}  // namespace
