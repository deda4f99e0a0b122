// vostrel play --effects: song lengths under both effect sets for modules with pattern
// loops, pattern delays and tempo changes, worked out by hand; what --info says about the
// effects the show's player leaves out; the one note live play prints about them.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "player/module_builder.h"
#include "player/song_builder.h"
#include "tools/tool_test_util.h"

namespace {

using tooltest::run_vostrel;
using tooltest::ScratchDir;

constexpr double kInterruptMs = 1193.0 / 1'193'182.0 * 1000.0;

// One pattern with a looped tone on channel 0 every 4th row, and the cells given.
std::string write_song(const ScratchDir& dir, const std::string& name,
                       const std::vector<std::pair<std::pair<int, int>, test::Note>>& cells) {
  test::TestModule m = test::song(4, 1, {{"tone", 512, 0, 40, 0, 512, {}}});
  test::Patterns p(1, 4);
  for (int r = 0; r < 64; r += 4) p.put(0, r, 0, test::Note{1, 428, 0, 0});
  for (const auto& [at, note] : cells) p.put(0, at.first, at.second, note);
  m.patterns = p.bytes();
  return dir.write(name, test::build_module(m));
}

// Rows 0..15 looped four times (E60 at row 0, E63 at row 15), row 20 held five rows long (EE4).
std::string loop_and_delay(const ScratchDir& dir) {
  return write_song(dir, "loops.mod",
                    {{{0, 1}, {0, 0, 0xE, 0x60}}, {{15, 1}, {0, 0, 0xE, 0x63}}, {{20, 2}, {0, 0, 0xE, 0xE4}}});
}

// Speed 3 and tempo 100 from row 0; row 32 held four rows long (EE3); rows 40..47 twice (E60, E61).
std::string tempo_loop_and_delay(const ScratchDir& dir) {
  return write_song(dir, "tempo.mod",
                    {{{0, 2}, {0, 0, 0xF, 0x03}},
                     {{0, 3}, {0, 0, 0xF, 0x64}},
                     {{32, 1}, {0, 0, 0xE, 0xE3}},
                     {{40, 1}, {0, 0, 0xE, 0x60}},
                     {{47, 1}, {0, 0, 0xE, 0x61}}});
}

// Under the show's set, where duration_ms is the show's length and the full set's stays
// in duration_all_ms.
nlohmann::json info_json(const std::string& file, const ScratchDir& dir) {
  const auto r = run_vostrel({"play", "--info", "--json", "--effects", "show", file}, dir);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return nlohmann::json::parse(r.out, nullptr, false);
}

TEST(PlayEffects, LengthsUnderBothSetsAreTheHandWorkedOnes) {
  ScratchDir dir;
  // The song ends when the wrap brings back row 0, on the tick after the last row's.
  //
  // loops.mod, show's set: E6 and EE do nothing. 64 rows of 6 ticks; the player's tick
  // is 20 interrupts (50 whole ticks a second at 1000 interrupts a second), the first
  // comes on the 21st: the end is at interrupt 21 + 384 * 20 = 7701.
  // Full set: 16 rows four times, 48 rows once, row 20 four more times: 116 rows of 6
  // ticks. Ticks of exactly 20 ms, the first after 20 ms: tick 697 at 13,940 ms, on the
  // first interrupt at or after it.
  {
    const nlohmann::json j = info_json(loop_and_delay(dir), dir);
    ASSERT_TRUE(j.is_object());
    EXPECT_NEAR(j["duration_ms"].get<double>(), 7701 * kInterruptMs, 0.01);
    const double all = j["duration_all_ms"].get<double>();
    EXPECT_GE(all, 13'940.0);
    EXPECT_LT(all, 13'940.0 + kInterruptMs);
  }
  // tempo.mod, show's set: tempo 100 is 40 whole ticks a second, 25 interrupts a tick
  // after the first tick (whose tempo-125 remainder makes the next come one interrupt
  // early): 192 ticks, the end at 21 + 192 * 25 - 1 = 4820 interrupts.
  // Full set: 64 + 3 + 8 = 75 rows of 3 ticks; the first tick after 20 ms. The tempo
  // counts from the tick after the next, so the second comes 20 ms later too, then 224
  // ticks of 2.5 / 100 s: 20 + 20 + 5,600 = 5,640 ms, within an interrupt.
  {
    const nlohmann::json j = info_json(tempo_loop_and_delay(dir), dir);
    ASSERT_TRUE(j.is_object());
    EXPECT_NEAR(j["duration_ms"].get<double>(), 4820 * kInterruptMs, 0.01);
    EXPECT_NEAR(j["duration_all_ms"].get<double>(), 5'640.0, kInterruptMs);
  }
  // The table gives both lengths rounded to the ms, as minutes and as seconds alike:
  // 7,699.85 ms is 7.700 s both ways, 4,819.28 ms 4.819 s.
  {
    struct Case {
      std::string file, line;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {loop_and_delay(dir),       "duration        0:07.700 (7.700 s)\n"},
        {loop_and_delay(dir),       "duration (all)  0:13.941 (13.941 s)  with --effects all\n"},
        {tempo_loop_and_delay(dir), "duration        0:04.819 (4.819 s)\n"},
        {tempo_loop_and_delay(dir), "duration (all)  0:05.640 (5.640 s)  with --effects all\n"},
    };
    // clang-format on
    for (const Case& c : cases) {
      const auto table = run_vostrel({"play", "--info", "--effects", "show", c.file}, dir);
      EXPECT_NE(table.out.find(c.line), std::string::npos) << c.line << table.out;
    }
  }
  // Two loops over rows 0..3, E61 on channel 1 and E62 on channel 2: back after passes
  // 1 to 5 (counts 1/2, 0/1, 1/0, 0/2, 1/1), on after the sixth, where both run out.
  // 6 * 4 + 60 = 84 rows of 6 ticks: tick 505 at 10,100 ms.
  {
    const nlohmann::json j =
        info_json(write_song(dir, "two.mod", {{{3, 1}, {0, 0, 0xE, 0x61}}, {{3, 2}, {0, 0, 0xE, 0x62}}}), dir);
    ASSERT_TRUE(j.is_object());
    const double all = j["duration_all_ms"].get<double>();
    EXPECT_GE(all, 10'100.0);
    EXPECT_LT(all, 10'100.0 + kInterruptMs);
  }
}

TEST(PlayEffects, RenderedWithAllEffectsAsLongAsInfoSays) {
  ScratchDir dir;
  const std::string file = loop_and_delay(dir);
  const double ms = info_json(file, dir)["duration_all_ms"].get<double>();
  const auto r = run_vostrel({"play", file, "--effects", "all", "--render", dir / "all.wav"}, dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  SF_INFO info{};
  SNDFILE* f = sf_open((dir / "all.wav").c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr);
  sf_close(f);
  EXPECT_NEAR(static_cast<double>(info.frames), ms / 1000 * info.samplerate, 1.0);
}

TEST(PlayEffects, AllIsTheDefaultByteForByte) {
  ScratchDir dir;
  const std::string file = loop_and_delay(dir);
  const std::vector<std::vector<std::string>> runs = {{}, {"--effects", "all"}, {"--effects", "show"}};
  std::vector<std::string> wavs;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    std::vector<std::string> args = {"play", file, "--render", dir / ("out" + std::to_string(i) + ".wav")};
    args.insert(args.end(), runs[i].begin(), runs[i].end());
    const auto r = run_vostrel(args, dir);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    wavs.push_back(tooltest::read_text(args[3]));
  }
  EXPECT_EQ(wavs[0], wavs[1]);
  EXPECT_NE(wavs[0], wavs[2]);
}

TEST(PlayEffects, InfoNamesTheEffectsLeftOut) {
  ScratchDir dir;
  const std::string file = write_song(dir, "mixed.mod",
                                      {{{1, 1}, {0, 0, 0x7, 0x44}},
                                       {{2, 1}, {0, 0, 0xE, 0xF1}},
                                       {{3, 1}, {0, 0, 0xE, 0x01}},
                                       {{5, 2}, {0, 0, 0xE, 0x60}},
                                       {{6, 2}, {0, 0, 0xE, 0xE1}}});
  const nlohmann::json j = info_json(file, dir);
  ASSERT_TRUE(j.is_object());
  std::vector<std::string> codes;
  for (const auto& e : j["effects_left_out"]) {
    codes.push_back(e["effect"].get<std::string>());
    EXPECT_EQ(e["played_by_all"].get<bool>(), e["effect"] != "E0") << e.dump();
  }
  EXPECT_EQ(codes, (std::vector<std::string>{"7", "E0", "E6", "EE", "EF"}));

  struct Case {
    const char* set;
    std::vector<std::string> lines;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"show", {"effects         show: the show's player's\n",
                "left out        7 tremolo, E6 pattern loop, EE pattern delay, EF invert loop (--effects all plays them)\n",
                "never played    E0 filter\n",
                "duration (all)  "}},
      {"all",  {"effects         all: every ProTracker effect, the tempo exact\n",
                "left out        none (--effects show leaves out 7 tremolo, E6 pattern loop, EE pattern delay, EF invert loop)\n",
                "never played    E0 filter\n",
                "duration (show) "}},
  };
  // clang-format on
  for (const Case& c : cases) {
    const auto table = run_vostrel({"play", "--info", "--effects", c.set, file}, dir);
    for (const std::string& line : c.lines) EXPECT_NE(table.out.find(line), std::string::npos) << line << table.out;
    // A song with the show's effects only leaves nothing out.
    const auto plain = run_vostrel({"play", "--info", "--effects", c.set, write_song(dir, "plain.mod", {})}, dir);
    EXPECT_NE(plain.out.find("left out        none\n"), std::string::npos) << plain.out;
  }
}

TEST(PlayEffects, LivePlayNotesTheLeftOutEffectsOnce) {
  ScratchDir dir;
  const std::string file = loop_and_delay(dir);
  const auto live = [&](const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"play", file, "--seconds", "0.2"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_vostrel(args, dir,
                       "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + std::string(dir / "device.raw") + "' </dev/null");
  };
  const auto show = live({"--effects", "show"});
  ASSERT_EQ(show.exit_code, 0) << show.err;
  const std::string note = "--effects show leaves out effects it uses: E6 pattern loop, EE pattern delay";
  const auto at = show.err.find(note);
  ASSERT_NE(at, std::string::npos) << show.err;
  EXPECT_EQ(show.err.find(note, at + 1), std::string::npos) << "once: " << show.err;

  // The default plays them all, and says nothing of them.
  for (const std::vector<std::string>& all : {std::vector<std::string>{}, {"--effects", "all"}}) {
    const auto r = live(all);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("leaves out"), std::string::npos) << r.err;
  }
}

TEST(PlayEffects, AnUnknownSetIsRefusedInPlainWords) {
  ScratchDir dir;
  const auto r = run_vostrel({"play", write_song(dir, "plain.mod", {}), "--effects", "most"}, dir);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("--effects wants show or all, not 'most'"), std::string::npos) << r.err;
}

}  // namespace
