// What the program says and how it ends when it is used wrongly or has to say why it
// does what it does: command-line mistakes, refused outputs, and the host's notes.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "tools/tool_test_util.h"

namespace {

namespace fs = std::filesystem;
using tooltest::run_vostrel;
using tooltest::RunResult;

// The lines a terminal would show: a carriage return starts the line again and the
// erase-line sequence clears it.
std::vector<std::string> visible_lines(const std::string& text) {
  // Cuts the text at each newline and reduces every piece to what is left on screen, in order and
  // with repeats kept. A last piece without a newline counts too, and pieces that end up blank are
  // dropped.
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    // Carriage returns at the end of the piece come off first, since a terminal ends its lines
    // with \r\n. Left in place, that last \r would be the one found below and the whole line would
    // be thrown away.
    std::string line = text.substr(at, end - at);
    while (!line.empty() && line.back() == '\r') line.pop_back();
    // Keeps what follows the last carriage return: "3 s\rwrote a.wav" becomes "wrote a.wav". This
    // treats the later text as covering all of the earlier text, even where it is shorter.
    if (const auto cr = line.rfind('\r'); cr != std::string::npos) line = line.substr(cr + 1);
    // Takes out only the three bytes of ESC [ K. The text they clear needs no work here, because
    // the step above has already dropped whatever stood before the carriage return.
    for (std::size_t k; (k = line.find("\033[K")) != std::string::npos;) line.erase(k, 3);
    if (!line.empty()) lines.push_back(line);
    // When no newline was found, end is the size of the text, so this steps past it and ends the
    // loop.
    at = end + 1;
  }
  return lines;
}

// All cases share one scratch folder, so the check after the loop covers every run at once.
TEST(CommandLine, MistakesExit2WithAOneLineReasonAndTheNearestRightWord) {
  tooltest::ScratchDir dir;
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Numeric cases sit just outside their ranges where they can: 0 and 17 around 1 to 16, 1001
  // above 1000, 104286 ms one past 104285. 641 is an odd side, and 4096x4096 is 16,777,216 pixels
  // although each side alone is allowed. --colour is near no known option, so its message makes no
  // suggestion.
  const Case cases[] = {
      {{"lpay", "x.mod"}, "vostrel: 'vostrel' has no command lpay; did you mean play? (see vostrel --help)\n"},
      {{"asset", "."}, "vostrel: 'vostrel' has no command asset; did you mean assets? (see vostrel --help)\n"},
      {{"--hedless"}, "vostrel: 'vostrel' has no option --hedless; did you mean --headless? (see vostrel --help)\n"},
      {{"--colour"}, "vostrel: 'vostrel' has no option --colour (see vostrel --help)\n"},
      {{"archive", "lst", "a.dat"},
       "vostrel: 'vostrel archive' has no command lst; did you mean list? (see vostrel archive --help)\n"},
      {{"play", "x.mod", "--rendr", "x.wav"},
       "vostrel: 'vostrel play' has no option --rendr; did you mean --render? (see vostrel play --help)\n"},
      {{"play"}, "vostrel: FILE is required (see vostrel play --help)\n"},
      {{"--scale", "0"}, "vostrel: --scale wants a whole number from 1 to 16, not '0' (see vostrel --help)\n"},
      {{"--scale", "17"}, "vostrel: --scale wants a whole number from 1 to 16, not '17' (see vostrel --help)\n"},
      {{"--scale", "2.5"}, "vostrel: --scale wants a whole number from 1 to 16, not '2.5' (see vostrel --help)\n"},
      {{"play", "x.mod", "--loops", "abc"},
       "vostrel: --loops wants a whole number from 0 to 1000, not 'abc' (see vostrel play --help)\n"},
      {{"play", "x.mod", "--loops", "1001"},
       "vostrel: --loops wants a whole number from 0 to 1000, not '1001' (see vostrel play --help)\n"},
      {{"play", "x.mod", "--seconds", "-1"},
       "vostrel: --seconds wants a number above 0 and at most 86400 seconds (a day), not '-1' (see vostrel play "
       "--help)\n"},
      {{"play", "x.mod", "--seconds", "0"},
       "vostrel: --seconds wants a number above 0 and at most 86400 seconds (a day), not '0' (see vostrel play "
       "--help)\n"},
      {{"play", "x.mod", "--seconds", "1e9"},
       "vostrel: --seconds wants a number above 0 and at most 86400 seconds (a day), not '1e9' (see vostrel play "
       "--help)\n"},
      {{"play", "x.mod", "--render", "x.wav", "--rate", "5"},
       "vostrel: --rate wants a whole number from 8000 to 192000 Hz, not '5' (see vostrel play --help)\n"},
      {{"play", "x.mod", "--trace", "x.tsv", "--ticks", "abc"},
       "vostrel: --ticks wants a whole number from 1 to 10000000, not 'abc' (see vostrel play --help)\n"},
      {{"--record", "show.ogg"},
       "vostrel: --record: 'show.ogg' must end in .wav (sound), .mp4 or .mkv (picture and sound) (see vostrel "
       "--help)\n"},
      {{"card-test", "card.ogg"},
       "vostrel: OUT: 'card.ogg' must end in .wav (sound), .mp4 or .mkv (picture and sound) (see vostrel card-test "
       "--help)\n"},
      {{"--snapshot", "soon.png"}, "vostrel: --snapshot wants MS:FILE.png, not 'soon.png' (see vostrel --help)\n"},
      {{"--snapshot", "100:a.jpg"},
       "vostrel: --snapshot writes PNG pictures: 'a.jpg' must end in .png (see vostrel --help)\n"},
      {{"--snapshot", "104286:late.png"},
       "vostrel: --snapshot at 104286 ms is past the show's end at 104285 ms (see vostrel --help)\n"},
      {{"--snapshot", "100:no/such/a.png"},
       "vostrel: --snapshot: there is no folder 'no/such' for no/such/a.png (see vostrel --help)\n"},
      {{"--video-size", "640x480"}, "vostrel: --video-size is for .mp4 recordings (see vostrel --help)\n"},
      {{"--record", "a.mp4", "--video-size", "641x480"},
       "vostrel: --video-size wants WxH (even sides, 16 to 4096) or native, not '641x480' (see vostrel --help)\n"},
      {{"--record", "a.mp4", "--video-size", "4096x4096"},
       "vostrel: --video-size 4096x4096 is larger than an H.264 picture players take: at most 9,437,184 pixels "
       "(4096x2304, or 3200x2400 at 4:3) (see vostrel --help)\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = run_vostrel(c.args, dir);
    // Labels a failure with the first one or two arguments. The size check is needed because some
    // cases, such as --hedless, have only one.
    SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
    EXPECT_EQ(r.exit_code, 2);
    // The whole of the error output is compared, newline included, so a second line or a usage
    // text after the reason would fail.
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // Refused before anything ran: nothing was written.
  std::vector<std::string> left;
  // run.out and run.err are passed over by name, so any other entry in the folder counts as
  // something a refused command wrote.
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.path().filename() != "run.out" && e.path().filename() != "run.err") left.push_back(e.path().filename());
  // The message after << is evaluated only when the expectation fails, so front() is not called on
  // an empty list.
  EXPECT_TRUE(left.empty()) << left.front();
}

TEST(CommandLine, HelpShowsNoneOfTheParsersOwnNotes) {
  tooltest::ScratchDir dir;
  // The program's own page, its commands and the archive subcommands each have help to check.
  const std::vector<std::vector<std::string>> pages = {{"--help"},
                                                       {"play", "--help"},
                                                       {"assets", "--help"},
                                                       {"card-test", "--help"},
                                                       {"archive", "--help"},
                                                       {"archive", "list", "--help"},
                                                       {"archive", "extract", "--help"},
                                                       {"archive", "create", "--help"},
                                                       {"archive", "render", "--help"}};
  for (const auto& args : pages) {
    const RunResult r = run_vostrel(args, dir);
    SCOPED_TRACE(args.front());
    EXPECT_EQ(r.exit_code, 0);
    // " INT" carries a leading space so that it matches the type name standing alone and not the
    // tail of a longer word in capitals.
    for (const char* noise : {"TEXT", "REQUIRED", "Excludes:", "Needs:", " INT", "UINT", "FLOAT"})
      EXPECT_EQ(r.out.find(noise), std::string::npos) << noise << " in\n" << r.out;
  }
  const RunResult play = run_vostrel({"play", "--help"}, dir);
  // The spaces around the name are part of the match: the entry must be indented by two and the
  // name must end there, with nothing glued to it.
  EXPECT_NE(play.out.find("  FILE... "), std::string::npos) << play.out;
  EXPECT_NE(play.out.find("  --sfx-at MS[,MS...] "), std::string::npos) << play.out;
  // The live player's keys, as its help screen shows them.
  for (const char* key : {"Keys, live on a terminal:", "  space       pause, or go on", "  [ ]         10 seconds back",
                          "  , .         1 second back", "  p n         the previous or next file",
                          "  1 to 8      mute or unmute a channel", "  l           loop this song, or not",
                          "  h ?         these keys", "  q Esc       quit"})
    EXPECT_NE(play.out.find(key), std::string::npos) << key;
}

TEST(CommandLine, HelpSaysWhatTheOptionsTake) {
  tooltest::ScratchDir dir;
  const RunResult show = run_vostrel({"--help"}, dir);
  EXPECT_EQ(show.exit_code, 0);
  // Looks for pieces of text rather than the whole page, so wording and layout around them can
  // change without breaking the test.
  for (const char* text :
       {"--scale N", "1 to 16", "--record FILE", "--snapshot MS:FILE.png", "--video-size WxH|native", "--quiet"})
    EXPECT_NE(show.out.find(text), std::string::npos) << text;
  const RunResult render = run_vostrel({"archive", "render", "--help"}, dir);
  EXPECT_NE(render.out.find("Usage: vostrel archive render ARCHIVE NAME OUT.png | FILE.pcx OUT.png"), std::string::npos)
      << render.out;
  const RunResult card = run_vostrel({"card-test", "--help"}, dir);
  EXPECT_NE(card.out.find(".wav (sound), .mp4 or .mkv"), std::string::npos) << card.out;
}

TEST(Notes, AShowWithoutItsFilesSaysWhereItLookedAndWhatToDo) {
  tooltest::ScratchDir dir;
  const RunResult r = run_vostrel({"--headless"}, dir);
  EXPECT_EQ(r.exit_code, 2);
  // regex_match must cover the whole output, so the runtime error has to be the only thing on the
  // console. The address may be any two groups of four hex digits.
  EXPECT_TRUE(std::regex_match(r.out, std::regex("Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n"))) << r.out;
  // The test's own working directory is the one the notes must name. The relative file names used
  // further down depend on it in the same way.
  const std::string here = fs::current_path().string();
  EXPECT_EQ(visible_lines(r.err),
            (std::vector<std::string>{
                "vostrel: there is no vostrelk.dat or vostrel1.dat in " + here +
                    ": the show stops at its first picture; make the default content with 'vostrel assets DIR' and "
                    "run there, or run 'bash scripts/show.sh'",
                "vostrel: running offline with nothing to keep: add --record FILE.mp4 or --snapshot MS:FILE.png"}));
  // What is missing is said before the show starts, and so before its own line.
  const auto [code, both] = fixtures::run(std::string(VOSTREL_EXE) + " --headless 2>&1");
  EXPECT_EQ(code, 2);
  // Both streams go into one text here, so positions show the order. If the note were absent, find
  // would give npos, the largest value, and the comparison would fail.
  EXPECT_LT(both.find("there is no vostrelk.dat"), both.find("Runtime error 002"));
  // The pictures alone missing: the same advice, for them only.
  tooltest::write_bytes("vostrel1.dat", std::vector<std::uint8_t>(8, 0));
  // vostrel1.dat now exists, if only as eight zero bytes, so the note has to name vostrelk.dat
  // alone.
  const RunResult pictures = run_vostrel({"--headless"}, dir);
  EXPECT_EQ(pictures.exit_code, 2);
  // Equal to the first run's output, address included, which the pattern above left open: the
  // error must not vary from run to run.
  EXPECT_EQ(pictures.out, r.out);
  EXPECT_EQ(visible_lines(pictures.err).front(),
            "vostrel: there is no vostrelk.dat in " + here +
                ": the show stops at its first picture; make the default content with 'vostrel assets DIR' and run "
                "there, or run 'bash scripts/show.sh'");
  // Puts the folder back to having neither file, so the quiet run meets the same conditions as the
  // first one.
  fs::remove("vostrel1.dat");
  // Quiet: the show's console and exit code only.
  const RunResult quiet = run_vostrel({"--headless", "--quiet"}, dir);
  EXPECT_EQ(quiet.exit_code, 2);
  EXPECT_EQ(quiet.out, r.out);
  EXPECT_EQ(quiet.err, "");
}

// Under the show's names anything but a regular file is missing to the show, which does
// what it does without the file; the note says what was found there instead.
TEST(Notes, TheShowTakesOnlyRegularFilesAndSaysWhatItFound) {
  struct Case {
    const char* name;
    const char* make;  // a shell command that puts something else under the name
    // The expected exit code. When it is not 0, it is also the number in the runtime error, so it
    // has to be a single digit to fit after the "00" put before it below.
    int code;
    const char* found;
  };
  // A missing or odd vostrel1.dat costs only the music and the show exits 0, while vostrelk.dat
  // stops it. Opening a pipe nobody writes to blocks, and /dev/zero never comes to an end, so a
  // program that simply read these entries would hang instead of reaching the checks.
  const Case cases[] = {
      {"vostrel1.dat", "mkfifo vostrel1.dat", 0, "is a pipe, not a regular file: the show runs without music"},
      {"vostrel1.dat", "mkdir vostrel1.dat", 0, "is a folder, not a regular file: the show runs without music"},
      {"vostrel1.dat", "ln -s vostrel1.dat vostrel1.dat", 0,
       "is a loop of symbolic links, not a regular file: the show runs without music"},
      {"vostrel1.dat", "ln -s /dev/zero vostrel1.dat", 0, "is a device, not a regular file"},
      {"vostrelk.dat", "mkfifo vostrelk.dat", 2, "is a pipe, not a regular file: the show cannot read its pictures"},
      {"vostrelk.dat", "ln -s /dev/zero vostrelk.dat", 2, "is a device, not a regular file"},
      {"vostrelk.dat", "ln -s vostrelk.dat vostrelk.dat", 3, "is a loop of symbolic links"},
      {"vostrelk.dat", "mkdir vostrelk.dat", 5, "is a folder, not a regular file"},
      {"vostrelk.dat", "ln -s gone.dat vostrelk.dat", 2, "is a symbolic link to a file that is not there"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.make);
    tooltest::ScratchDir dir;
    // Makes a complete set of content in a fresh folder for each case, so the entry replaced below
    // is the only thing wrong.
    ASSERT_EQ(run_vostrel({"assets", "."}, dir).exit_code, 0);
    // The real file has to go first: mkfifo, mkdir and ln -s would all fail on a name already
    // taken.
    fs::remove(c.name);
    ASSERT_EQ(std::system(c.make), 0);
    const RunResult r = run_vostrel({"--headless"}, dir);
    EXPECT_EQ(r.exit_code, c.code) << r.err;
    const std::string here = fs::current_path().string();
    // The text in found follows the folder directly, so a match ties the file, the place and the
    // kind of entry together. Some cases give only the start of the sentence.
    const std::string note = "vostrel: " + std::string(c.name) + " in " + here + " " + c.found;
    EXPECT_NE(r.err.find(note), std::string::npos) << r.err;
    // The notes for an absent file contain "no vostrel", as in "there is no vostrelk.dat", so this
    // makes sure the entry is not also reported as absent.
    EXPECT_EQ(r.err.find("no vostrel"), std::string::npos) << r.err;
    // A run that exits 0 has no runtime error to match. For code 3 the pattern begins "Runtime
    // error 003 at".
    if (c.code != 0) {
      EXPECT_TRUE(std::regex_match(
          r.out, std::regex("Runtime error 00" + std::to_string(c.code) + " at [0-9A-F]{4}:[0-9A-F]{4}\\.\n")))
          << r.out;
    }
  }
}

// The lines of err that begin with prefix.
std::vector<std::string> lines_starting(const std::string& err, const std::string& prefix) {
  std::vector<std::string> out;
  // Works on the visible lines, so a note drawn over a progress line is still found at the start
  // of its line. The search is held to position 0, which makes it a test for the beginning only.
  for (const std::string& line : visible_lines(err))
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

TEST(Notes, OptionsThatDoNothingInTheModeChosenSaySo) {
  tooltest::ScratchDir dir;
  // Every run below must exit 0, which the show cannot do without its pictures.
  ASSERT_EQ(run_vostrel({"assets", "."}, dir).exit_code, 0);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> notes;
  };
  // The second case gives --fullscreen before --scale but expects the --scale note first: the
  // order of the notes does not follow the command line. The last two expect none, one because its
  // options are all of use and one because of --quiet.
  const Case cases[] = {
      {{"--headless", "--scale", "3", "--snapshot", "10:a.png"},
       {"vostrel: --scale does nothing with --headless: there is no window"}},
      {{"--record", "a.wav", "--fullscreen", "--scale", "2"},
       {"vostrel: --scale does nothing with --record: there is no window",
        "vostrel: --fullscreen does nothing with --record: there is no window"}},
      {{"--headless", "play", "vostrel1.dat", "--info"},
       {"vostrel: --headless is an option of the show: 'vostrel play' does not use it"}},
      {{"--scale", "2", "archive", "list", "vostrelk.dat"},
       {"vostrel: --scale is an option of the show: 'vostrel archive' does not use it"}},
      {{"--headless", "--snapshot", "10:a.png"}, {}},
      {{"--quiet", "--headless", "--scale", "3", "--snapshot", "10:a.png"}, {}},
  };
  for (const Case& c : cases) {
    // Every case has at least three arguments, which these indexes rely on.
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
    const RunResult r = run_vostrel(c.args, dir);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The prefix picks out notes that open with an option's name, so others, such as what was
    // written, do not count. Comparing whole lists also catches a note that is missing, repeated
    // or out of order.
    EXPECT_EQ(lines_starting(r.err, "vostrel: --"), c.notes) << r.err;
  }
}

TEST(Notes, AMalformedUltrasndIsSaidOnceAndChangesNothing) {
  tooltest::ScratchDir dir;
  // The order of the redirections matters: errors are sent to the captured output first and only
  // then is normal output thrown away, so err holds the errors alone.
  const auto card_test = [](const std::string& env) {
    return fixtures::run(env + " '" + std::string(VOSTREL_EXE) + "' card-test card.wav 2>&1 >/dev/null");
  };
  // env -u removes the variable, so a value set on the machine running the tests cannot affect the
  // reference.
  ASSERT_EQ(card_test("env -u ULTRASND").first, 0);
  // Read now because each later run writes card.wav again.
  const auto reference = fixtures::read_file("card.wav");
  struct Case {
    const char* value;
    bool noted;
  };
  // 270 fails because X is 7, beyond 6, and "2" because it stops short of three digits. 220 and
  // 240 have X of 2 and 4, and more fields may follow after a comma.
  const Case cases[] = {{"270", true}, {"garbage", true}, {"2", true}, {"220", false}, {"240,1,1,5,5", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const auto [code, err] = card_test(std::string("ULTRASND='") + c.value + "'");
    EXPECT_EQ(code, 0);
    const auto notes = lines_starting(err, "vostrel: ULTRASND=");
    if (c.noted) {
      // Compared with a list of exactly one line, so a note given twice would fail.
      EXPECT_EQ(notes, std::vector<std::string>{std::string("vostrel: ULTRASND=") + c.value +
                                                " names no setting of the card (2X0,... with X from 1 to 6): it sits "
                                                "at 0x220, as when ULTRASND is unset"});
      // Taken as unset, as before: the same sound.
      EXPECT_TRUE(fixtures::read_file("card.wav") == reference);
    } else {
      EXPECT_TRUE(notes.empty()) << err;
    }
  }
  const auto [code, err] =
      fixtures::run("ULTRASND=270 '" + std::string(VOSTREL_EXE) + "' --quiet card-test card.wav 2>&1 >/dev/null");
  EXPECT_EQ(code, 0);
  // A malformed value is not an error, so --quiet silences even this note.
  EXPECT_EQ(err, "");
}

TEST(Notes, ARecordingEndsWithWhatItHoldsAndTheProgressLineNeverGlues) {
  tooltest::ScratchDir dir;
  // The first picture alone and no music: the show ends at the second picture, with its
  // own line on the console.
  ASSERT_EQ(run_vostrel({"assets", "all"}, dir).exit_code, 0);
  // The full content was made in the folder all, not here, so the show finds only the cut-down
  // vostrelk.dat built from this one picture, and no vostrel1.dat.
  ASSERT_EQ(run_vostrel({"archive", "extract", "all/vostrelk.dat", "gravis.pcx", "gravis.pcx"}, dir).exit_code, 0);
  ASSERT_EQ(run_vostrel({"archive", "create", "vostrelk.dat", "gravis.pcx"}, dir).exit_code, 0);
  // Through a terminal, where the progress line is drawn.
  const auto [code, both] = fixtures::run("script -qec '" + std::string(VOSTREL_EXE) +
                                          " --record show.mp4 --video-size native --snapshot 3000:a.png' /dev/null");
  // The e in -qec makes script return the exit code of the program it ran; without it this would
  // see script's own.
  EXPECT_EQ(code, 1);  // the show's, for the missing picture
  // The terminal merges both streams, so the notes and the show's console line appear together in
  // the order they were printed, with the overwritten progress text gone.
  const auto lines = visible_lines(both);
  // Has to stop the test on failure, because the lines are indexed next.
  ASSERT_EQ(lines.size(), 3u) << both;
  EXPECT_EQ(lines[0], "vostrel: no vostrel1.dat in " + fs::current_path().string() + ": the show runs without music");
  EXPECT_EQ(lines[1], "Fatal error, crew.pcx is missing!");
  // 862 frames over 12.3 s is about 70 frames a second.
  EXPECT_EQ(lines[2], "vostrel: wrote show.mp4 (12.3 s, 862 frames)");
  // Searches the raw text, because the progress line is just what visible_lines removes. Without
  // this the test could pass with no progress line drawn at all.
  EXPECT_NE(both.find("s of the show"), std::string::npos) << "no progress line was drawn";
}

TEST(Notes, ASnapshotThatCannotBeWrittenFailsTheRunEvenWhenQuiet) {
  tooltest::ScratchDir dir;
  fs::create_directory("taken.png");  // a folder where the picture should go
  // The picture's file is made before the show starts, so it fails before the show can.
  const RunResult r = run_vostrel({"--headless", "--quiet", "--snapshot", "100:taken.png"}, dir);
  // There is no content here, and the show alone would end with 2 as in the test without its
  // files, so 1 shows that the snapshot failed first.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("vostrel: snapshot: cannot write taken.png: it is a folder"), std::string::npos) << r.err;
  ASSERT_EQ(run_vostrel({"assets", "."}, dir).exit_code, 0);
  const RunResult whole = run_vostrel({"--headless", "--quiet", "--snapshot", "100:taken.png"}, dir);
  EXPECT_EQ(whole.exit_code, 1);  // the show ended well, the snapshot did not
  EXPECT_NE(whole.err.find("vostrel: snapshot: "), std::string::npos) << whole.err;
  // One newline means one line: the failure is not reported again at the end, and no other note
  // gets past --quiet.
  EXPECT_EQ(std::count(whole.err.begin(), whole.err.end(), '\n'), 1) << whole.err;
}

TEST(Notes, AssetsMakeOneFolderAtMost) {
  tooltest::ScratchDir dir;
  const RunResult r = run_vostrel({"assets", "no/such/place"}, dir);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "vostrel: assets: cannot make the folder no/such/place: no/such does not exist\n");
  // The refusal must come before anything is made, so not even the first part of the path may be
  // left behind.
  EXPECT_FALSE(fs::exists("no"));
  // One new folder is allowed, and the slash at the end does not count as a further level.
  EXPECT_EQ(run_vostrel({"assets", "new/"}, dir).exit_code, 0);
  EXPECT_TRUE(fs::exists("new/vostrelk.dat"));
}

TEST(Notes, CardTestSaysWhatItPlaysAndStopsAtOnceWithoutASoundDevice) {
  tooltest::ScratchDir dir;
  const RunResult rec = run_vostrel({"card-test", "card.wav"}, dir);
  EXPECT_EQ(rec.exit_code, 0);
  // The note comes before the sound and the result after it, and both must give the same length.
  EXPECT_EQ(rec.err,
            "vostrel: card-test: three sines, a plucked string, a square wave ramped down and up, a pan sweep: 10.2 s, "
            "into card.wav\nvostrel: wrote card.wav (10.2 s)\n");

  // A steady clock cannot be moved by a change to the system time, so the limit below holds.
  const auto start = std::chrono::steady_clock::now();
  // The variable names a driver SDL does not have, so opening the sound device fails on any
  // machine, even one with a sound card.
  const auto [code, err] =
      fixtures::run("SDL_AUDIODRIVER=nonexistent " + std::string(VOSTREL_EXE) + " card-test 2>&1 >/dev/null");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(code, 1);
  EXPECT_NE(err.find("on the sound device\n"), std::string::npos) << err;
  EXPECT_NE(err.find("vostrel: no sound device ("), std::string::npos) << err;
  EXPECT_NE(err.find("there is nothing to play it on\n"), std::string::npos) << err;
  // The test sound lasts 10.2 s, so ending within 3 s shows that the program did not sit through
  // it in silence.
  EXPECT_LT(took, std::chrono::seconds(3));
}

TEST(Notes, QuietLeavesOutTheToolsNotesButNeverTheirErrors) {
  tooltest::ScratchDir dir;
  const RunResult card = run_vostrel({"--quiet", "card-test", "card.wav"}, dir);
  EXPECT_EQ(card.exit_code, 0);
  // The same command without --quiet prints two lines, as the test before this one shows.
  EXPECT_EQ(card.err, "");
  const RunResult render = run_vostrel({"--quiet", "play", "none.mod", "--render", "o.wav"}, dir);
  EXPECT_EQ(render.exit_code, 1);
  // The full text is compared, so the error must come alone and in its usual wording.
  EXPECT_EQ(render.err, "vostrel: none.mod: cannot open: no such file\n");
  const RunResult list = run_vostrel({"--quiet", "archive", "list", "none.dat"}, dir);
  EXPECT_EQ(list.exit_code, 1);
  // Only the beginning is checked here, which leaves the reason after the file name open.
  EXPECT_NE(list.err.find("vostrel: cannot open none.dat"), std::string::npos) << list.err;
}

}  // namespace
