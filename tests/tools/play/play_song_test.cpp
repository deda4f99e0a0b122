// vostrel play on whole songs: where a song ends, what --info says of it, and the files
// that are no modules among those that are.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "player/module_builder.h"
#include "player/song_builder.h"
#include "tools/tool_test_util.h"

namespace {

using tooltest::run_vostrel;
using tooltest::ScratchDir;

// The PC timer's 1,193,182 Hz input divided by 1193 gives about 0.99985 ms an interrupt, not a
// full millisecond. Over the 23,061 interrupts of a 192-row song the difference adds up to some
// 3.5 ms, far beyond the 0.01 ms the length checks allow.
constexpr double kInterruptMs = 1193.0 / 1'193'182.0 * 1000.0;
// At speed 6 and tempo 125 a row is 6 ticks of 20 interrupts; the first row starts on the
// 21st interrupt after the player starts.
constexpr int kRowInterrupts = 120;
constexpr int kFirstRowInterrupt = 21;

// The lead-in is counted once, however many rows follow. For 192 rows: 21 + 192 * 120 = 23,061
// interrupts, about 23,057.5 ms, which the table prints as 0:23.057. It holds only for songs that
// keep speed 6 and tempo 125 and are timed with the show's effects.
double song_ms(int rows) { return (kFirstRowInterrupt + rows * kRowInterrupts) * kInterruptMs; }

// A song of `orders` patterns played in order, a looped tone on channel 0 of every row.
test::TestModule tone_song(int orders, std::uint8_t restart) {
  test::TestModule m = test::song(4, orders, {{"tone", 512, 0, 40, 0, 512, {}}});
  m.restart = restart;
  test::Patterns p(orders, 4);
  // Each pattern gets 16 notes, on rows 0, 4 and so on to 60, with effect and parameter 0. Nothing
  // here changes speed, tempo or position, so song_ms() holds for the whole song.
  for (int o = 0; o < orders; ++o)
    for (int r = 0; r < 64; r += 4) p.put(o, r, 0, test::Note{1, 428, 0, 0});
  m.patterns = p.bytes();
  return m;
}

// The lengths below are the show's set's, on its whole ticks of interrupts.
nlohmann::json info_json(const std::string& file, const ScratchDir& dir, const std::string& effects = "show") {
  const auto r = run_vostrel({"play", "--info", "--json", "--effects", effects, file}, dir);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // With exceptions off, output that is no JSON comes back as a discarded value, for which
  // is_object() is false. Callers assert that before reading keys, so a broken run shows up as a
  // failed check and not as an exception.
  return nlohmann::json::parse(r.out, nullptr, false);
}

struct EndCase {
  const char* what;
  test::TestModule module;
  int rows;  // rows played before the position comes back
};

// The two cases in the middle replace the patterns of tone_song() by ones holding a single effect
// and no notes. That is enough, since the length depends on the positions passed and not on what
// sounds.
std::vector<EndCase> end_cases() {
  std::vector<EndCase> cases;
  cases.push_back({"straight through, restart from the start", tone_song(2, 127), 128});
  {
    // Order 2, row 10: back to order 1.
    test::TestModule m = tone_song(3, 127);
    test::Patterns p(3, 4);
    p.put(2, 10, 1, test::Note{0, 0, 0xB, 1});
    m.patterns = p.bytes();
    // Orders 0 and 1 play whole, 64 rows each, then rows 0 to 10 of order 2. The row with the jump
    // is itself played, hence 11 and 139 in all; order 1 has been heard by then, so the song ends
    // there.
    cases.push_back({"a position jump backwards", m, 64 + 64 + 11});
  }
  {
    // Order 1, row 5: a break past the song's end wraps to order 0, at row 20.
    test::TestModule m = tone_song(2, 0);
    test::Patterns p(2, 4);
    // The parameter of a pattern break is read as two decimal digits, so 0x20 means row 20 and not
    // row 32. Either row of order 0 has been played already; the length is the 64 rows of order 0
    // and rows 0 to 5 of order 1, 70 in all.
    p.put(1, 5, 2, test::Note{0, 0, 0xD, 0x20});
    m.patterns = p.bytes();
    cases.push_back({"a pattern break into an earlier order", m, 64 + 6});
  }
  // All three orders are played before the wrap to order 1 meets a position already heard, so the
  // length is 3 * 64 = 192 rows, whatever order the restart names.
  cases.push_back({"the wrap to the restart position", tone_song(3, 1), 192});
  return cases;
}

TEST(SongEnd, FoundWhereThePositionComesBack) {
  for (const EndCase& c : end_cases()) {
    ScratchDir dir;
    const std::string file = dir.write("song.mod", test::build_module(c.module));
    const nlohmann::json j = info_json(file, dir);
    ASSERT_TRUE(j.is_object()) << c.what;
    EXPECT_NEAR(j["duration_ms"].get<double>(), song_ms(c.rows), 0.01) << c.what;
  }
}

TEST(SongEnd, RenderedFilesAreAsLongAsInfoSaysAndLoopsAddPasses) {
  ScratchDir dir;
  const std::string file = dir.write("song.mod", test::build_module(tone_song(2, 0)));
  const double ms = info_json(file, dir)["duration_ms"].get<double>();
  // Renders to the same out.wav each time and returns its length in frames. The zeroed SF_INFO is
  // what libsndfile asks for when reading, and it leaves 0 frames if the file cannot be opened, so
  // the comparison fails instead of using a stale length.
  const auto frames_of = [&](const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"play", file, "--effects", "show", "--render", dir / "out.wav"};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto r = run_vostrel(args, dir);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    SF_INFO info{};
    SNDFILE* f = sf_open((dir / "out.wav").c_str(), SFM_READ, &info);
    if (f != nullptr) sf_close(f);
    return static_cast<double>(info.frames);
  };
  // 30,870 frames a second. One frame of tolerance is about 0.03 ms, so a single interrupt too
  // many or too few, some 31 frames, is caught.
  constexpr double kRate = 617'400.0 / 20;
  EXPECT_NEAR(frames_of({}), ms / 1000 * kRate, 1.0);
  // Each further pass is the whole song again, the lead-in to the first row not.
  EXPECT_NEAR(frames_of({"--loops", "1"}), song_ms(256) / 1000 * kRate, 1.0);
  // Two further passes make three of 128 rows, 384 in all, with the 21 interrupts of lead-in still
  // counted once.
  EXPECT_NEAR(frames_of({"--loops", "2"}), song_ms(384) / 1000 * kRate, 1.0);
  // Whichever comes first.
  EXPECT_NEAR(frames_of({"--loops", "2", "--seconds", "1.5"}), 1.5 * kRate, 1.0);
}

TEST(PlayInfo, JsonHoldsTheSameAsTheTable) {
  ScratchDir dir;
  // Lengths and loops are given here in words of two bytes, while the output is in bytes: 1000,
  // 100 and 400 become 2000, 200 and 800. The finetune is a signed nibble, so 0x0F is 15 - 16 =
  // -1.
  test::TestModule m = test::song(8, 3, {{"bass drum", 1000, 0x0F, 48, 100, 400, {}}, {"hat", 300, 0, 64, 0, 0, {}}});
  m.signature = "8CHN";
  // The quotes have to be escaped in the JSON and come back unchanged after parsing.
  m.title = "eight \"quoted\"";
  m.restart = 1;
  const std::string file = dir.write("eight.mod", test::build_module(m));
  const nlohmann::json j = info_json(file, dir);
  ASSERT_TRUE(j.is_object());
  EXPECT_EQ(j["file"], file);
  EXPECT_EQ(j["title"], "eight \"quoted\"");
  EXPECT_EQ(j["signature"], "8CHN");
  EXPECT_EQ(j["samples_in_form"], 31);
  EXPECT_EQ(j["channels"], 8);
  EXPECT_EQ(j["song_length"], 3);
  EXPECT_EQ(j["restart"], 1);
  EXPECT_EQ(j["orders"], (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(j["patterns"], 3);
  // Every sample slot of the form is listed, also the 29 this module leaves unused. The assertion
  // stops the test before index 0 is read from a list that might be empty.
  ASSERT_EQ(j["samples"].size(), 31u);
  const auto& s = j["samples"][0];
  EXPECT_EQ(s["number"], 1);
  EXPECT_EQ(s["name"], "bass drum");
  EXPECT_EQ(s["length"], 2000);
  EXPECT_EQ(s["loop_start"], 200);
  EXPECT_EQ(s["loop_length"], 800);
  EXPECT_EQ(s["volume"], 48);
  EXPECT_EQ(s["finetune"], -1);
  EXPECT_NEAR(j["duration_ms"].get<double>(), song_ms(192), 0.01) << "three orders, then back to order 1";
  EXPECT_EQ(j["effects"], "show");
  EXPECT_EQ(j["duration_show_ms"], j["duration_ms"]);
  // By default the full set's length leads: 1,152 ticks of exactly 20 ms after the first
  // tick's 20 ms, on the first interrupt at or after it; the show's stays in its own key.
  const nlohmann::json all = info_json(file, dir, "all");
  const nlohmann::json plain = nlohmann::json::parse(run_vostrel({"play", "--info", "--json", file}, dir).out);
  // Asking for the full set and naming no set must give the same answer, which pins the default.
  for (const nlohmann::json& k : {all, plain}) {
    EXPECT_EQ(k["effects"], "all");
    EXPECT_EQ(k["duration_ms"], k["duration_all_ms"]);
    EXPECT_GE(k["duration_ms"].get<double>(), 23'060.0);
    EXPECT_LT(k["duration_ms"].get<double>(), 23'060.0 + kInterruptMs);
    EXPECT_EQ(k["duration_show_ms"], j["duration_ms"]);
  }

  // The table says the same, the length included, and the other set's where it differs.
  const auto table = run_vostrel({"play", "--info", "--effects", "show", file}, dir);
  EXPECT_NE(table.out.find("effects         show: the show's player's\n"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("duration        0:23.057"), std::string::npos) << table.out;
  // The text stops at the hundredths on purpose: the exact value lies between 23.060 and 23.061 s,
  // as the bounds above allow.
  EXPECT_NE(table.out.find("duration (all)  0:23.06"), std::string::npos) << table.out;
  const auto table_all = run_vostrel({"play", "--info", file}, dir);
  EXPECT_NE(table_all.out.find("effects         all: every ProTracker effect"), std::string::npos) << table_all.out;
  EXPECT_NE(table_all.out.find("duration        0:23.06"), std::string::npos) << table_all.out;
  EXPECT_NE(table_all.out.find("duration (show) 0:23.057 (23.057 s)  with --effects show"), std::string::npos)
      << table_all.out;

  // One object a line for several files; the failed one says why on stderr.
  const auto two = run_vostrel({"play", "--info", "--json", file, dir / "none.mod", file}, dir);
  EXPECT_EQ(two.exit_code, 1);
  std::istringstream lines(two.out);
  int objects = 0;
  for (std::string line; std::getline(lines, line); ++objects) EXPECT_TRUE(nlohmann::json::parse(line).is_object());
  EXPECT_EQ(objects, 2);
  EXPECT_NE(two.err.find("none.mod: cannot open: no such file"), std::string::npos) << two.err;
}

TEST(PlayBadInput, EachFileGetsOneLineAndTheNextStillPlays) {
  ScratchDir dir;
  const std::vector<std::uint8_t> good = test::build_module(tone_song(1, 127));
  std::filesystem::create_directory(dir / "folder.mod");
  // The format is told by its magic text at the very start, although the file is named .mod; the
  // rest is zeros.
  std::vector<std::uint8_t> xm(2000, 0);
  const std::string xm_magic = "Extended Module: renamed";
  std::copy(xm_magic.begin(), xm_magic.end(), xm.begin());
  std::vector<std::uint8_t> s3m(2000, 0);
  // Scream Tracker 3 keeps its SCRM mark at offset 44.
  std::copy_n("SCRM", 4, s3m.begin() + 44);
  std::vector<std::uint8_t> sixteen = good;
  // The signature of a 31-sample module lies at offset 1080, after the title, the sample heads and
  // the order list. All else in this file stays as in the good one, so only the signature can be
  // the cause of the refusal.
  std::copy_n("16CH", 4, sixteen.begin() + 1080);
  std::vector<std::uint8_t> short_head(good.begin(), good.begin() + 500);
  std::vector<std::uint8_t> text(5000, 'a');  // 15 samples of volume 97

  struct Bad {
    std::string name, reason;
  };
  // The order matters: the files are passed in this order and line i of stderr is compared with
  // entry i. missing.mod is never written below.
  const std::vector<Bad> bad = {
      {"folder.mod", "no files in the folder"},
      {"missing.mod", "cannot open: no such file"},
      {"song.xm.mod", "it is a FastTracker 2 module (XM)"},
      {"song.s3m.mod", "it is a Scream Tracker 3 module (S3M)"},
      {"sixteen.mod", "its signature \"16CH\""},
      {"empty.mod", "not a module: 0 bytes"},
      {"short_head.mod", "not a module: 500 bytes, shorter than a 600-byte module head"},
      {"text.mod", "not a module: no signature, and sample 1's volume is 97"},
  };
  dir.write("song.xm.mod", xm);
  dir.write("song.s3m.mod", s3m);
  dir.write("sixteen.mod", sixteen);
  dir.write("empty.mod", {});
  dir.write("short_head.mod", short_head);
  dir.write("text.mod", text);
  dir.write("good.mod", good);

  std::vector<std::string> args = {"play", "--render", dir / "out-{name}.wav"};
  for (const Bad& b : bad) {
    args.push_back(dir / b.name);
    // A good module follows each bad one, so the player has to carry on after every kind of
    // failure. All eight good runs write the same out-good.wav.
    args.push_back(dir / "good.mod");
  }
  const auto r = run_vostrel(args, dir);
  EXPECT_EQ(r.exit_code, 1);
  std::istringstream lines(r.err);
  std::vector<std::string> said;
  for (std::string line; std::getline(lines, line);) said.push_back(line);
  // Exactly one line for each bad file and none for the good ones. It must be an assertion, as the
  // loop below indexes said by the entries of bad.
  ASSERT_EQ(said.size(), bad.size()) << r.err;
  for (std::size_t i = 0; i < bad.size(); ++i) {
    EXPECT_NE(said[i].find(bad[i].name + ": "), std::string::npos) << said[i];
    EXPECT_NE(said[i].find(bad[i].reason), std::string::npos) << said[i];
  }
  EXPECT_TRUE(std::filesystem::exists(dir / "out-good.wav"));
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    // No refused file may leave an output under its own name.
    if (name.rfind("out-", 0) == 0) {
      EXPECT_EQ(name, "out-good.wav");
    }
  }
  // The same through --info, which names the file the same way.
  const auto info = run_vostrel({"play", "--info", dir / "song.xm.mod", dir / "good.mod"}, dir);
  EXPECT_EQ(info.exit_code, 1);
  EXPECT_NE(info.err.find("song.xm.mod: not a module this player plays"), std::string::npos) << info.err;
  EXPECT_NE(info.out.find("good.mod"), std::string::npos);
}

TEST(PlayOutputs, SeveralModulesNeedTheirNamesInTheOutput) {
  ScratchDir dir;
  const std::string a = dir.write("a.mod", test::build_module(tone_song(1, 127)));
  const std::string b = dir.write("b.mod", test::build_module(tone_song(1, 127)));
  const auto one_name = run_vostrel({"play", a, b, "--render", dir / "out.wav"}, dir);
  // A command line that cannot work exits with 2, unlike the 1 for a file that fails, and is
  // refused before anything is written: both modules would otherwise share out.wav.
  EXPECT_EQ(one_name.exit_code, 2);
  EXPECT_NE(one_name.err.find("{name}"), std::string::npos) << one_name.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
  const auto named = run_vostrel({"play", a, b, "--render", dir / "{name}.flac", "--roll", dir / "{name}.png"}, dir);
  EXPECT_EQ(named.exit_code, 0) << named.err;
  for (const char* f : {"a.flac", "b.flac", "a.png", "b.png"}) EXPECT_TRUE(std::filesystem::exists(dir / f)) << f;
  // One module needs no {name}, so here only the extension can be at fault.
  const auto wrong = run_vostrel({"play", a, "--render", dir / "out.mp3"}, dir);
  EXPECT_EQ(wrong.exit_code, 2);
  EXPECT_NE(wrong.err.find(".wav or .flac"), std::string::npos) << wrong.err;
}

}  // namespace
