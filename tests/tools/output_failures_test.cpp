// Outputs that cannot be written, outputs that name inputs, and inputs that are no files,
// through the built program: the exit code, the one line that says why, and that nothing is
// left under the target's name (nor a temporary file beside it), the inputs untouched.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "player/song_builder.h"
#include "tools/tool_test_util.h"
#include "tools/tools.h"

namespace {

using tooltest::run_vostrel;
using tooltest::ScratchDir;
using tooltest::fs::exists;

// dash counts 512-byte blocks: 8 is 4 KB, less than any output below.
const std::string kSmallDisk = "ulimit -f 8;";

struct Case {
  const char* what;
  std::vector<std::string> args;
  std::string shell;  // run before the program: a full disk
  int code;
  const char* message;
};

// What the folder holds besides the runner's own files.
std::set<std::string> files_in(const ScratchDir& dir) {
  std::set<std::string> names;
  for (const auto& e : tooltest::fs::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    if (name != "run.out" && name != "run.err") names.insert(name);
  }
  return names;
}

std::string write_module(const ScratchDir& dir, const std::string& name) {
  test::TestModule m = test::song(4, 1, {{"tone", 512, 0, 64, 0, 512, std::vector<std::uint8_t>(1024, 40)}});
  test::Patterns p(1, 4);
  p.put(0, 0, 0, test::Note{1, 428, 0, 0});
  m.patterns = p.bytes();
  const std::string path = dir / name;
  tooltest::write_bytes(path, test::build_module(m));
  return path;
}

// Runs each case in a folder holding the show's files, a module, a picture, a sound
// "s.wav", the folders "sub" and "dir.png", "full.png" and "full.flac" naming /dev/full, "archive.png" and
// "tune.wav" other names of the archive and the module; afterwards the folder must hold
// exactly that again.
void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(tools::assets(dir.path().string()), 0);
    ::testing::internal::GetCapturedStdout();
    write_module(dir, "song.mod");
    tooltest::write_bytes(dir / "x.pcx", {10, 5, 1, 8});
    tooltest::write_sound(dir / "s.wav");
    const auto sound = tooltest::read_bytes(dir / "s.wav");
    tooltest::fs::create_directory(dir / "sub");
    tooltest::fs::create_directory(dir / "dir.png");
    tooltest::fs::create_symlink("/dev/full", dir / "full.png");
    tooltest::fs::create_symlink("/dev/full", dir / "full.flac");
    tooltest::fs::create_hard_link(dir / "vostrelk.dat", dir / "archive.png");
    tooltest::fs::create_hard_link(dir / "song.mod", dir / "tune.wav");
    const std::set<std::string> before = files_in(dir);
    const auto archive = tooltest::read_bytes(dir / "vostrelk.dat");
    const auto module = tooltest::read_bytes(dir / "song.mod");

    const auto r = run_vostrel(c.args, dir, c.shell);
    EXPECT_EQ(r.exit_code, c.code) << r.err;
    // The failure is one line, the last: nothing follows it.
    const std::size_t last_line = r.err.rfind('\n', r.err.size() >= 2 ? r.err.size() - 2 : 0);
    const std::string last = r.err.substr(last_line == std::string::npos ? 0 : last_line + 1);
    EXPECT_NE(last.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(c.message), r.err.rfind(c.message)) << r.err;
    EXPECT_EQ(files_in(dir), before);
    EXPECT_TRUE(tooltest::fs::is_empty(dir / "sub"));
    EXPECT_TRUE(tooltest::fs::is_empty(dir / "dir.png"));
    EXPECT_EQ(tooltest::read_bytes(dir / "vostrelk.dat"), archive);
    EXPECT_EQ(tooltest::read_bytes(dir / "song.mod"), module);
    EXPECT_EQ(tooltest::read_bytes(dir / "x.pcx"), (std::vector<std::uint8_t>{10, 5, 1, 8}));
    EXPECT_EQ(tooltest::read_bytes(dir / "s.wav"), sound);
  }
}

TEST(OutputFailures, TheShowsOutputsThatCannotBeWrittenEndTheRunWithOne) {
  // clang-format off
  run_cases({
      {"trace to a full device", {"--headless", "--trace", "/dev/full"}, "", 1, "cannot write /dev/full: No space"},
      {"snapshot to a full device", {"--headless", "--snapshot", "5000:full.png"}, "", 1,
       "snapshot: cannot write full.png: No space left on device"},
      {"snapshot into a missing folder", {"--headless", "--snapshot", "5000:none/s.png"}, "", 2,
       "there is no folder 'none'"},
      {"snapshot onto a folder", {"--headless", "--snapshot", "5000:dir.png"}, "", 1,
       "snapshot: cannot write dir.png: it is a folder"},
      {"a recording and a trace that cannot be made", {"--record", "x.wav", "--trace", "none/t.jsonl"}, "", 1,
       "cannot write none/t.jsonl"},
      {"a recording into a missing folder", {"--record", "none/x.mkv"}, "", 1, "cannot write none/x.mkv"},
      {"a recording onto a full disk", {"--record", "x.wav"}, kSmallDisk, 1, "cannot write x.wav"},
      {"a video onto a full disk", {"--record", "x.mkv"}, kSmallDisk, 1, "cannot write x.mkv: File too large"},
      {"a trace onto a full disk", {"--headless", "--trace", "t.jsonl"}, kSmallDisk, 1,
       "cannot write t.jsonl: File too large"},
      {"a snapshot onto a full disk", {"--headless", "--snapshot", "3000:s.png"}, "ulimit -f 2;", 1,
       "cannot write s.png: File too large"},
  });
  // clang-format on
}

TEST(OutputFailures, TheShowRefusesOutputsThatNameItsInputsOrEachOther) {
  // clang-format off
  run_cases({
      {"trace over the archive", {"--headless", "--trace", "vostrelk.dat"}, "", 1,
       "--trace vostrelk.dat would overwrite the input vostrelk.dat"},
      {"snapshot over the archive", {"--headless", "--snapshot", "5000:vostrelk.dat"}, "", 2, "must end in .png"},
      {"snapshot over the archive by another name", {"--headless", "--snapshot", "5000:sub/../archive.png"}, "", 1,
       "--snapshot sub/../archive.png would overwrite the input vostrelk.dat"},
      {"trace over the module", {"--headless", "--trace", "vostrel1.dat"}, "", 1,
       "--trace vostrel1.dat would overwrite the input vostrel1.dat"},
      {"two outputs of one name", {"--headless", "--trace", "t.png", "--snapshot", "1:t.png"}, "", 1,
       "--trace and --snapshot both name t.png"},
      {"a snapshot time past the show", {"--headless", "--snapshot", "86400000:s.png"}, "", 2, "past the show's end"},
      {"a snapshot time past the clock's range", {"--headless", "--snapshot", "9300000000000:s.png"}, "", 2,
       "--snapshot wants MS:FILE.png"},
  });
  // clang-format on
}

TEST(OutputFailures, TheToolsOutputsFailWithOneAndLeaveNothing) {
  // clang-format off
  run_cases({
      {"extract over its archive", {"archive", "extract", "vostrelk.dat", "crew.pcx", "vostrelk.dat"}, "", 1,
       "the output vostrelk.dat is the input vostrelk.dat"},
      {"create over one of its files", {"archive", "create", "x.pcx", "x.pcx"}, "", 1,
       "the output x.pcx is the input x.pcx"},
      {"render over its picture", {"archive", "render", "x.pcx", "./x.pcx"}, "", 1, "is the input x.pcx"},
      {"render to a full device", {"archive", "render", "vostrelk.dat", "crew.pcx", "/dev/full"}, "", 1,
       "cannot write /dev/full: No space"},
      {"render into a missing folder", {"archive", "render", "vostrelk.dat", "crew.pcx", "none/c.png"}, "", 1,
       "cannot write none/c.png"},
      {"extract onto a full disk", {"archive", "extract", "vostrelk.dat", "crew.pcx", "c.pcx"}, kSmallDisk, 1,
       "cannot write c.pcx: File too large"},
      {"create onto a full disk", {"archive", "create", "a.dat", "song.mod"}, "ulimit -f 2;", 1,
       "cannot write a.dat: File too large"},
      {"assets onto a full disk", {"assets", "sub"}, kSmallDisk, 1, "cannot write sub/vostrelk.dat: File too large"},
      {"render of a module over itself", {"play", "song.mod", "--render", "tune.wav", "--seconds", "1"}, "", 2,
       "the output tune.wav is the input song.mod"},
      {"trace of a module over itself", {"play", "song.mod", "--trace", "song.mod", "--ticks", "5"}, "", 2,
       "the output song.mod is the input song.mod"},
      {"render onto a full disk", {"play", "song.mod", "--render", "o.wav", "--seconds", "2"}, kSmallDisk, 1,
       "cannot write o.wav"},
      {"FLAC to a full device", {"play", "song.mod", "--render", "full.flac", "--seconds", "1"}, "", 1,
       "cannot write full.flac: No space left on device"},
      {"trace onto a full disk", {"play", "song.mod", "--trace", "o.tsv", "--ticks", "2000"}, kSmallDisk, 1,
       "cannot write o.tsv: File too large"},
      {"render into a missing folder", {"play", "song.mod", "--render", "none/o.wav", "--seconds", "1"}, "", 1,
       "cannot write none/o.wav"},
      {"roll of a module over itself", {"play", "song.mod", "--roll", "tune.wav", "--seconds", "1"}, "", 2,
       "the output tune.wav is the input song.mod"},
      {"roll into a missing folder", {"play", "song.mod", "--roll", "none/r.png", "--seconds", "1"}, "", 1,
       "cannot write none/r.png"},
      {"roll onto a full disk", {"play", "song.mod", "--roll", "full.png", "--seconds", "1"}, "", 1,
       "cannot write full.png"},
      {"stems into a file", {"play", "song.mod", "--stems", "x.pcx", "--seconds", "1"}, "", 1,
       "cannot make the folder x.pcx"},
      {"card test onto a full disk", {"card-test", "c.wav"}, kSmallDisk, 1, "cannot write c.wav"},
  });
  // clang-format on
}

TEST(OutputFailures, ThePlayersOutputsNeverReplaceItsInputsOrEachOther) {
  // clang-format off
  run_cases({
      {"render over the sound", {"play", "song.mod", "--sfx", "s.wav", "--sfx-at", "0", "--render", "s.wav",
       "--seconds", "1"}, "", 2, "the output s.wav is the input s.wav"},
      {"roll over the sound", {"play", "song.mod", "--sfx", "s.wav", "--sfx-at", "0", "--roll", "sub/../s.wav",
       "--seconds", "1"}, "", 2, "the output sub/../s.wav is the input s.wav"},
      {"render and roll of one name", {"play", "song.mod", "--render", "o.wav", "--roll", "o.wav", "--seconds", "1"},
       "", 2, "--render and --roll both name o.wav"},
      {"render and a stem of one name", {"play", "song.mod", "--render", "channel-1.wav", "--stems", ".", "--seconds",
       "1"}, "", 2, "--render channel-1.wav and --stems ./channel-1.wav are one file"},
  });
  // clang-format on
}

TEST(OutputFailures, TheToolsReadRegularFilesOnly) {
  ScratchDir fifo_dir;
  ASSERT_EQ(::mkfifo((fifo_dir / "pipe").c_str(), 0600), 0);
  const std::string pipe = fifo_dir / "pipe";
  const std::string loop = fifo_dir / "loop.mod";
  tooltest::fs::create_symlink(loop, loop);
  const std::string big = fifo_dir / "big.mod";  // sparse
  tooltest::write_bytes(big, {});
  tooltest::fs::resize_file(big, 5'000'000'000);
  // clang-format off
  run_cases({
      {"module info of a loop of links", {"play", "--info", loop}, "", 1,
       "loop.mod: is a loop of symbolic links, not a regular file"},
      {"render of a loop of links", {"play", loop, "--render", "o.wav"}, "", 1, "loop.mod: is a loop of symbolic links"},
      {"list of a loop of links", {"archive", "list", loop}, "", 1, "loop.mod is a loop of symbolic links"},
      {"module info of a 5 GB file", {"play", "--info", big}, "", 1,
       "big.mod: not a module: 5000000000 bytes, more than the 4294967295"},
      {"list of a device", {"archive", "list", "/dev/zero"}, "", 1, "/dev/zero is a device, not a regular file"},
      {"list of a pipe with no writer", {"archive", "list", pipe}, "", 1, "is a pipe, not a regular file"},
      {"list of a folder", {"archive", "list", "sub"}, "", 1, "sub is a folder, not a regular file"},
      {"render of a device", {"archive", "render", "/dev/zero", "z.png"}, "", 1, "is a device"},
      {"create from a device", {"archive", "create", "a.dat", "/dev/zero"}, "", 1, "is a device"},
      {"module info of a device", {"play", "--info", "/dev/zero"}, "", 1, "/dev/zero: is a device, not a regular file"},
      {"module info of a pipe", {"play", "--info", pipe}, "", 1, "pipe: is a pipe, not a regular file"},
      {"a sound of a device", {"play", "song.mod", "--render", "o.wav", "--seconds", "1", "--sfx", "/dev/zero",
       "--sfx-at", "0"}, "", 2, "/dev/zero is a device"},
  });
  // clang-format on
}

// A lossless recording takes the show long enough to be stopped in the middle; each of
// the signals a terminal or a supervisor sends is the show's break.
TEST(OutputFailures, ARecordingEndedByABreakIsFinishedAndKept) {
  for (const char* signal : {"INT", "TERM", "HUP"}) {
    SCOPED_TRACE(signal);
    ScratchDir dir;
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(tools::assets(dir.path().string()), 0);
    ::testing::internal::GetCapturedStdout();
    // The shell sends the signal once the recording has begun; $$ is the program, which the
    // shell became.
    const auto r = run_vostrel({"--record", "x.mkv", "--trace", "t.jsonl"}, dir,
                               "(until ls .x.mkv.*.part >/dev/null 2>&1; do sleep 0.01; done; "
                               "sleep 0.2; kill -" +
                                   std::string(signal) + " $$) 2>/dev/null & ");
    EXPECT_EQ(r.exit_code, 255) << r.err;
    EXPECT_EQ(files_in(dir), (std::set<std::string>{"vostrelk.dat", "vostrel1.dat", "x.mkv", "t.jsonl"}));
    const auto mkv = tooltest::read_bytes(dir / "x.mkv");
    ASSERT_GE(mkv.size(), 4u);
    EXPECT_EQ(std::vector<std::uint8_t>(mkv.begin(), mkv.begin() + 4),
              (std::vector<std::uint8_t>{0x1A, 0x45, 0xDF, 0xA3}));
    EXPECT_NE(tooltest::read_text(dir / "t.jsonl").find("\"event\":\"exit\",\"code\":255"), std::string::npos);
  }
}

TEST(OutputFailures, EntryNamesArePrintedEscaped) {
  ScratchDir dir;
  tooltest::write_bytes(dir / "a.dat",
                        fixtures::archive({{std::string("\x1b[2Jx\\"), {1, 2}}, {std::string("ok\x9b"), {3}}}));
  const auto r = run_vostrel({"archive", "list", "a.dat"}, dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("\\x1b[2Jx\\\\ "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ok\\x9b"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  const auto missing = run_vostrel({"archive", "extract", "a.dat", "\x07", "o"}, dir);
  EXPECT_NE(missing.err.find("no entry '\\x07'"), std::string::npos) << missing.err;
}

}  // namespace

namespace {

// Runs the program under strace, each of its writes held back a while, so that a signal
// lands while the file is being written: sent to the program (the tracer's child named
// vostrel) once `part`, a temporary file, appears. The tracer runs in the foreground, as
// a program run at a terminal does: a shell's background jobs ignore Ctrl-C's signal. The
// leak checker of a sanitizer build cannot work in a traced program, so it is off there.
tooltest::RunResult run_stopped_while_writing(const std::vector<std::string>& args, const ScratchDir& dir,
                                              const std::string& part, const std::string& signal) {
  std::string cmd = "cd '" + dir.path().string() +
                    "' && ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"; export ASAN_OPTIONS; (for i "
                    "in $(seq 1000); do ls " +
                    part +
                    " >/dev/null 2>&1 && break; sleep 0.01; done; for c in $(cat /proc/$$/task/$$/children); do "
                    "[ \"$(cat /proc/$c/comm)\" = vostrel ] && kill -" +
                    signal + " $c; done) 2>/dev/null & exec strace -f -qq -o /dev/null -e trace=write " +
                    "-e inject=write:delay_enter=300000 '" + VOSTREL_EXE + "'";
  for (const auto& a : args) cmd += " '" + a + "'";
  cmd += " >run.out 2>run.err";
  const int status = std::system(cmd.c_str());
  tooltest::RunResult r;
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = tooltest::read_text(dir / "run.out");
  r.err = tooltest::read_text(dir / "run.err");
  return r;
}

// A signal in the middle of a write: the tool removes its temporary file, puts nothing in
// place, says so in one line and exits as a shell reports the signal.
TEST(OutputFailures, AToolStoppedWhileWritingLeavesNoFile) {
  if (std::system("strace -f -qq -o /dev/null true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "strace cannot trace a program here";
  struct StopCase {
    const char* what;
    std::vector<std::string> args;
    const char* part;
    const char* signal;
    int code;
    std::set<std::string> left;  // besides the inputs
  };
  // clang-format off
  const std::vector<StopCase> cases = {
      {"archive create", {"archive", "create", "new.dat", "a.pcx", "b.bin"}, ".new.dat.*.part", "INT", 130, {}},
      {"archive extract", {"archive", "extract", "in.dat", "B.BIN", "b.out"}, ".b.out.*.part", "TERM", 143, {}},
      {"archive render", {"archive", "render", "in.dat", "A.PCX", "a.png"}, ".a.png.*.part", "HUP", 129, {}},
      {"assets", {"assets", "made"}, "made/.*.part", "INT", 130, {"made"}},
  };
  // clang-format on
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    // A picture of 2x2 pixels and a palette: enough for the show's decoder.
    std::vector<std::uint8_t> pcx(128 + 768, 0);
    pcx[0] = 0x0A, pcx[1] = 5, pcx[2] = 1, pcx[3] = 8, pcx[8] = 1, pcx[10] = 1;
    tooltest::write_bytes(dir / "a.pcx", pcx);
    tooltest::write_bytes(dir / "b.bin", std::vector<std::uint8_t>(5000, 7));
    tooltest::write_bytes(dir / "in.dat", fixtures::archive({{"A.PCX", pcx}, {"B.BIN", {1, 2, 3}}}));
    std::set<std::string> want{"a.pcx", "b.bin", "in.dat"};
    want.insert(c.left.begin(), c.left.end());

    const auto r = run_stopped_while_writing(c.args, dir, c.part, c.signal);
    EXPECT_EQ(r.exit_code, c.code) << r.err;
    EXPECT_EQ(r.err, "vostrel: stopped by SIG" + std::string(c.signal) + "; nothing half-written is kept\n");
    EXPECT_EQ(tooltest::files_below(dir), want);
  }
}

// Live, the card test ends on a signal as the live player does.
TEST(OutputFailures, TheLiveCardTestEndsAsTheShellReportsTheSignal) {
  for (const auto& [signal, code] : {std::pair{"INT", 130}, std::pair{"TERM", 143}}) {
    SCOPED_TRACE(signal);
    ScratchDir dir;
    const auto r = run_vostrel({"card-test"}, dir,
                               "SDL_AUDIODRIVER=dummy; export SDL_AUDIODRIVER; (sleep 1; kill -" + std::string(signal) +
                                   " $$) 2>/dev/null & ");
    EXPECT_EQ(r.exit_code, code) << r.err;
    EXPECT_NE(r.err.find("vostrel: stopped by SIG" + std::string(signal) + "\n"), std::string::npos) << r.err;
  }
}

}  // namespace
