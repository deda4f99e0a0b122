// vostrel play over folders and playlists, shuffled, from a start, and rendered to a pipe:
// the built program, on modules made here.

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "player/module_builder.h"
#include "player/song_builder.h"
#include "support/tone_level.h"
#include "tools/tool_test_util.h"

namespace {

namespace fs = std::filesystem;
using tooltest::run_vostrel;
using tooltest::ScratchDir;
using Lines = std::vector<std::string>;

// Orders of a tone whose pitch is the order's own, each 64 rows at speed 1 (1.28 s).
std::vector<std::uint8_t> rising(int orders) {
  // 1024 words of a sine that repeats every 64 bytes; the cast below stores negative values as
  // two's complement bytes.
  std::vector<std::uint8_t> wave(2048);
  for (std::size_t i = 0; i < wave.size(); ++i)
    wave[i] = static_cast<std::uint8_t>(std::lround(90 * std::sin(2 * M_PI * static_cast<double>(i) / 64.0)));
  test::TestModule m = test::song(4, orders, {{"sine", 1024, 0, 64, 0, 1024, wave}});
  test::Patterns p(orders, 4);
  // A lower period is a higher pitch: four orders get 428, 388, 348 and 308. A twelfth order would
  // reach -12 and wrap in the cast, so keep the count below that.
  for (int o = 0; o < orders; ++o) p.put(o, 0, 0, test::Note{1, static_cast<std::uint16_t>(428 - 40 * o), 0xF, 1});
  m.patterns = p.bytes();
  return test::build_module(m);
}

// The "file" lines of --info: the files as the command line expanded them.
Lines files_of(const std::string& info) {
  Lines files;
  std::istringstream in(info);
  // The name runs from the first non-space after the word to the end of the line, so spaces inside
  // it survive. A line with nothing but spaces there would make substr throw.
  for (std::string line; std::getline(in, line);)
    if (line.rfind("file ", 0) == 0) files.push_back(line.substr(line.find_first_not_of(' ', 4)));
  return files;
}

TEST(PlayLists, FoldersAndListsExpandInOrderAndEachBadEntryIsNamed) {
  const ScratchDir dir;
  fs::create_directories(dir.path() / "mods/disc2");
  for (const char* name : {"mods/track10.mod", "mods/track2.mod", "mods/Intro.mod", "mods/disc2/a.mod"})
    dir.write(name, rising(1));
  // The folder passes this file on whatever its ending, and it fails only when opened: it gets an
  // error and an exit code of 1, but no "file" line.
  dir.write("mods/notes.txt", {'h', 'i'});
  std::ofstream(dir / "mods/best.m3u") << "#EXTM3U\n#EXTINF:1,two\ntrack2.mod\ngone.mod\n\ndisc2/a.mod\n";

  struct Case {
    Lines args;
    Lines files;
    int exit_code;
    std::string said;
  };
  // A bad entry does not stop the rest: the good files are still listed, and the exit code turns
  // to 1. The folder case also shows that best.m3u is not followed when only its folder is named,
  // or track2.mod would appear twice.
  const Case cases[] = {
      {{"mods"},
       {"mods/disc2/a.mod", "mods/Intro.mod", "mods/track2.mod", "mods/track10.mod"},
       1,
       "mods/notes.txt: not a module"},
      {{"mods/best.m3u"}, {"mods/track2.mod", "mods/disc2/a.mod"}, 1, "mods/best.m3u:4: gone.mod: no such file"},
      {{"mods/track10.mod", "mods/best.m3u"}, {"mods/track10.mod", "mods/track2.mod", "mods/disc2/a.mod"}, 1, ""},
      {{"mods/disc2"}, {"mods/disc2/a.mod"}, 0, ""},
  };
  for (const Case& c : cases) {
    Lines args = {"play", "--info"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = run_vostrel(args, dir);
    EXPECT_EQ(files_of(r.out), c.files) << c.args[0] << "\n" << r.err;
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args[0] << "\n" << r.err;
    // An empty text is found in any output, so the cases without one check only the files and the
    // exit code.
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
  }
  const auto none = run_vostrel({"play", "--info", dir.write("empty.m3u", {'#', '\n'})}, dir);
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_NE(none.err.find("empty.m3u: no entries in the list"), std::string::npos) << none.err;
  EXPECT_NE(none.err.find("nothing to play"), std::string::npos) << none.err;
}

TEST(PlayLists, AShuffleIsTheSameForTheSameSeedAndSaysASeedItDrew) {
  const ScratchDir dir;
  Lines plain;
  // The paths are kept as passed, since --info prints them in that form and the lists are compared
  // as they are.
  for (int i = 1; i <= 12; ++i) plain.push_back(dir.write("m" + std::to_string(i) + ".mod", rising(1)));
  Lines args = {"play", "--info", "--shuffle", "--seed", "5"};
  args.insert(args.end(), plain.begin(), plain.end());
  const auto a = run_vostrel(args, dir);
  const auto b = run_vostrel(args, dir);
  ASSERT_EQ(a.exit_code, 0) << a.err;
  EXPECT_EQ(files_of(a.out), files_of(b.out));
  // The seed is fixed, so this cannot fail by chance on some runs.
  EXPECT_NE(files_of(a.out), plain);
  Lines sorted = files_of(a.out);
  std::sort(sorted.begin(), sorted.end());
  Lines expected = plain;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sorted, expected);

  // Without a seed, the one it drew is said, and given back it plays the same order.
  args.erase(args.begin() + 3, args.begin() + 5);
  const auto drawn = run_vostrel(args, dir);
  const auto at = drawn.err.find("shuffled with --seed ");
  ASSERT_NE(at, std::string::npos) << drawn.err;
  // 21 is the length of "shuffled with --seed "; the seed is what follows, up to the end of the
  // line.
  const std::string seed = drawn.err.substr(at + 21, drawn.err.find('\n', at) - at - 21);
  // Back where the erased pair stood, so the two command lines differ only in the seed.
  args.insert(args.begin() + 3, {"--seed", seed});
  EXPECT_EQ(files_of(run_vostrel(args, dir).out), files_of(drawn.out));
}

TEST(PlayLists, RenderToAPipeIsTheFileRenderAndAStartCutsTheSameSound) {
  const ScratchDir dir;
  const std::string song = dir.write("song.mod", rising(4));
  ASSERT_EQ(run_vostrel({"play", "song.mod", "--render", "file.wav"}, dir).exit_code, 0);
  const std::string exe = VOSTREL_EXE;
  const auto [code, piped] = fixtures::run("'" + exe + "' play '" + song + "' --render -");
  EXPECT_EQ(code, 0);
  const std::vector<std::uint8_t> file = tooltest::read_bytes(dir / "file.wav");
  // Compared whole, header included: a pipe cannot be rewound, so the sizes in the header have to
  // be right when they are first written.
  EXPECT_EQ(piped, std::string(file.begin(), file.end()));
  const auto [raw_code, raw] = fixtures::run("'" + exe + "' play '" + song + "' --render - --raw");
  EXPECT_EQ(raw_code, 0);
  // The WAV header takes 44 bytes, and --raw must give just what follows it. The check also keeps
  // begin() + 44 inside the file.
  ASSERT_GT(file.size(), 44u);
  EXPECT_EQ(raw, std::string(file.begin() + 44, file.end()));

  // From order 3 (1.28 s an order, the first row a tick after the start) or from 2.56 s:
  // the whole song's sound from there.
  int rate = 0;
  const std::vector<std::int16_t> whole = tone::stereo_of(dir / "file.wav", rate);
  struct Start {
    Lines args;
    double at_s;
  };
  // Two orders of 1.28 s and one tick of 0.02 s put order 3 at 2.58 s, while a start by time is
  // taken from the very beginning of the render, without that tick.
  for (const Start& start : {Start{{"--start-order", "3"}, 2.58}, Start{{"--start", "0:02.56"}, 2.56}}) {
    Lines args = {"play", "song.mod", "--render", "start.wav"};
    args.insert(args.end(), start.args.begin(), start.args.end());
    ASSERT_EQ(run_vostrel(args, dir).exit_code, 0) << start.args[0];
    const std::vector<std::int16_t> cut = tone::stereo_of(dir / "start.wav", rate);
    // Both sizes are unsigned, so a longer cut would wrap the subtraction below.
    ASSERT_LE(cut.size(), whole.size());
    // Both renders stop at the song's end, so they are lined up from there and the difference in
    // length is where the cut began. It counts samples of two interleaved channels, hence the
    // halving before the division by the rate.
    const std::size_t from = whole.size() - cut.size();
    EXPECT_NEAR(static_cast<double>(from / 2) / rate, start.at_s, 0.001) << start.args[0];
    EXPECT_TRUE(std::equal(cut.begin(), cut.end(), whole.begin() + static_cast<std::ptrdiff_t>(from))) << start.args[0];
  }
  struct Refused {
    Lines args;
    int exit_code;
    std::string said;
  };
  // What the song cannot satisfy ends with 1, a command line that is wrong for any song with 2.
  // The end at 5.14 s is four orders of 1.28 s and the first tick.
  const Refused refused[] = {
      {{"--start", "9"}, 1, "song.mod: --start 9 s is past the song's end, at 5.14 s"},
      {{"--start-order", "5"}, 1, "song.mod: --start-order 5: the song does not play that order position"},
      {{"--start", "1:75"}, 2, "--start wants a time into the song as M:SS or seconds, not '1:75'"},
      {{"--repeat"}, 2, "--render excludes --repeat"},
  };
  for (const Refused& r : refused) {
    Lines args = {"play", "song.mod", "--render", "no.wav"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    const auto run = run_vostrel(args, dir);
    EXPECT_EQ(run.exit_code, r.exit_code) << r.args[0] << run.err;
    EXPECT_NE(run.err.find(r.said), std::string::npos) << run.err;
    // A refusal must come before the output file is created.
    EXPECT_FALSE(fs::exists(dir / "no.wav")) << r.args[0];
  }
  const auto two = run_vostrel({"play", "song.mod", "song.mod", "--render", "-"}, dir);
  EXPECT_EQ(two.exit_code, 2);
  EXPECT_NE(two.err.find("--render - writes one module as WAV"), std::string::npos) << two.err;
}

TEST(PlayLists, RenderToATerminalIsRefused) {
  int master = -1;
  // The child gets the new terminal as its standard output, which is what the program has to
  // notice.
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // none.mod is never made, so the refusal has to win over the missing file. The cast matters
    // because a variadic call needs a null of pointer type to end the list.
    execl(VOSTREL_EXE, VOSTREL_EXE, "play", "none.mod", "--render", "-", static_cast<char*>(nullptr));
    // Reached only if execl fails; the child must not go on into the rest of the tests.
    _exit(127);
  }
  std::string screen;
  char buf[256];
  // Read to the end before waiting, so the child cannot block on a full terminal. Once the child's
  // side closes, Linux reports an error rather than zero bytes, and either one ends the loop.
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) screen.append(buf, static_cast<std::size_t>(n));
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_NE(screen.find("--render -: standard output is a terminal"), std::string::npos) << screen;
}

}  // namespace
