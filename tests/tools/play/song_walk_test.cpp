// The song walked on a state of its own, with no machine, against the same song played on
// a machine through its timer interrupt: at every tick the same place, the same time and
// the same channel records, and the same length, under both effect sets.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/devices/gf1_card.h"
#include "platform/machine.h"
#include "player/control/player.h"
#include "player/song_builder.h"
#include "support/fixtures.h"
#include "tools/play/play_module.h"
#include "tools/play/play_walk.h"
#include "tools/play/song_walk.h"
#include "tools/tool_test_util.h"

namespace {

using test::Note;
using test::Patterns;

struct TickSeen {
  platform::Nanos at;
  unsigned order, pattern, row;
  bool row_started;
  std::uint16_t speed;
  std::uint32_t increment;
  std::array<player::ChannelState, player::kMaxChannels> channels;
};

TickSeen seen(const tools::SongPlace& place, const player::PlayerState& p) {
  return TickSeen{place.at,          place.order, place.pattern,    place.row,
                  place.row_started, p.speed,     p.tick_increment, p.channels};
}

struct Walked {
  platform::Nanos length = 0;
  std::vector<TickSeen> ticks;
};

Walked on_machine(const std::string& file, const tools::WalkRule& rule) {
  platform::Machine machine;
  const platform::MachineScope scope(machine);
  player::Player music;
  Walked w;
  EXPECT_EQ(tools::load_for_playing(music, file), "");
  machine.card().set_paused(true);
  w.length = tools::walk_song(machine, music, rule, [&](const tools::SongPlace& place) {
               w.ticks.push_back(seen(place, music.state()));
             }).length;
  return w;
}

Walked without_machine(const std::string& file, const tools::WalkRule& rule) {
  player::Module module;
  EXPECT_EQ(tools::read_module(file, module), "");
  tools::SongWalk walk(module, rule.effects);
  Walked w;
  const tools::SongWalkResult r = walk.run(
      rule, [&](const tools::SongPlace& place, const player::PlayerState& p) { w.ticks.push_back(seen(place, p)); });
  EXPECT_FALSE(r.capped());
  w.length = r.length;
  return w;
}

test::TestSample looped(const char* name, std::uint16_t words) { return {name, words, 0, 48, 0, words, {}}; }
test::TestSample once(const char* name, std::uint16_t words, std::uint8_t finetune = 0) {
  return {name, words, finetune, 64, 0, 0, {}};
}

struct WalkCase {
  const char* what;
  test::TestModule module;
  int loops = 0;
  double seconds = 0;
};

// Cells of every effect the format has, at random, over a few patterns: a song that
// meets the rows, ticks and passes in every order they can come in.
test::TestModule random_song(int channels, int patterns, std::uint32_t seed) {
  std::mt19937 random(seed);
  const auto pick = [&random](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
  static constexpr std::uint16_t kPeriods[] = {856, 808, 640, 570, 428, 381, 320, 214, 160, 113};
  test::TestModule m = test::song(channels, patterns, {once("hit", 300), looped("pad", 400), once("low", 900, 0x0F)});
  m.orders[static_cast<std::size_t>(patterns)] = 0;
  m.song_length = static_cast<std::uint8_t>(patterns + 1);
  Patterns p(patterns, channels);
  for (int pat = 0; pat < patterns; ++pat)
    for (int row = 0; row < 64; ++row)
      for (int c = 0; c < channels; ++c) {
        if (pick(3) != 0) continue;
        Note n{static_cast<std::uint8_t>(pick(4)), pick(2) == 0 ? std::uint16_t{0} : kPeriods[pick(10)],
               static_cast<std::uint8_t>(pick(16)), static_cast<std::uint8_t>(pick(256))};
        // Jumps and breaks rarely, and forward, so that the song still plays its rows.
        if ((n.effect == 0xB || n.effect == 0xD) && pick(12) != 0) n.effect = 0xC;
        if (n.effect == 0xB) n.param = static_cast<std::uint8_t>(pat + 1);
        if (n.effect == 0xD) n.param = static_cast<std::uint8_t>(pick(4) << 4);
        if (n.effect == 0xF && n.param == 0) n.param = 3;
        if (n.effect == 0xE && (n.param >> 4) == 0x6) n.param = static_cast<std::uint8_t>(0x60 | pick(3));
        if (n.effect == 0xE && (n.param >> 4) == 0xE) n.param = static_cast<std::uint8_t>(0xE0 | pick(3));
        p.put(pat, row, c, n);
      }
  m.patterns = p.bytes();
  return m;
}

std::vector<WalkCase> walk_cases() {
  std::vector<WalkCase> cases;
  {
    test::TestModule m = test::song(4, 2, {looped("tone", 256), once("hit", 300)});
    Patterns p(2, 4);
    p.put(0, 0, 0, Note{1, 428, 0, 0})
        .put(0, 4, 1, Note{2, 320, 0xF, 3})      // speed 3
        .put(0, 8, 2, Note{1, 214, 0xF, 0xB0})   // tempo 176
        .put(0, 12, 3, Note{2, 381, 0x9, 0x02})  // sample offset
        .put(0, 16, 0, Note{1, 570, 0x3, 0x08})  // tone portamento
        .put(0, 20, 1, Note{0, 0, 0xE, 0xD3})    // a note delayed
        .put(0, 24, 2, Note{2, 160, 0xE, 0x92})  // retriggered
        .put(0, 28, 3, Note{1, 254, 0xE, 0xC2})  // cut
        .put(0, 32, 0, Note{0, 0, 0xA, 0x0F})    // a volume slide
        .put(0, 36, 1, Note{1, 428, 0x4, 0x48})  // vibrato
        .put(0, 40, 2, Note{2, 428, 0x0, 0x37})  // arpeggio
        .put(1, 0, 0, Note{0, 0, 0xF, 0xFF})     // tempo 255: ticks closer than the passes
        .put(1, 30, 1, Note{0, 0, 0xF, 0x20})    // tempo 32
        .put(1, 40, 2, Note{0, 0, 0xB, 0x00});   // back to the start
    m.patterns = p.bytes();
    cases.push_back({"speeds, tempos and the effects on notes", m});
  }
  {
    test::TestModule m = test::song(4, 2, {looped("tone", 256)});
    Patterns p(2, 4);
    p.put(0, 2, 0, Note{1, 428, 0xE, 0x60})
        .put(0, 5, 1, Note{0, 0, 0xE, 0x62})    // rows 2..5 three times
        .put(0, 8, 2, Note{0, 0, 0xE, 0xE2})    // a row played three times over
        .put(0, 9, 3, Note{1, 320, 0xE, 0x61})  // back to the pattern's start once
        .put(1, 3, 0, Note{0, 0, 0xD, 0x10});   // a break to row 10 of the next order
    m.patterns = p.bytes();
    m.restart = 1;
    cases.push_back({"pattern loops and delays, a break, a restart position", m, 1});
  }
  cases.push_back({"four channels at random", random_song(4, 3, 1)});
  cases.push_back({"six channels at random", random_song(6, 3, 2)});
  cases.push_back({"eight channels at random", random_song(8, 3, 3)});
  cases.push_back({"eight channels at random, twice through", random_song(8, 2, 4), 1});
  cases.push_back({"eight channels at random, for 5 seconds", random_song(8, 4, 5), 0, 5.0});
  {
    test::TestModule m = random_song(4, 4, 6);
    m.patterns.resize(m.patterns.size() - 1500);  // the file ends in the third pattern
    cases.push_back({"a module cut short", m});
  }
  return cases;
}

TEST(SongWalk, WalksTheSongAsTheMachinePlaysIt) {
  for (const WalkCase& c : walk_cases()) {
    for (const player::EffectSet set : {player::EffectSet::show, player::EffectSet::all}) {
      SCOPED_TRACE(std::string(c.what) + (set == player::EffectSet::all ? ", every effect" : ", the show's effects"));
      fixtures::ScratchDir dir;
      const std::string file = dir.write("song.mod", test::build_module(c.module));
      tools::WalkRule rule;
      rule.effects = set;
      rule.loops = c.loops;
      rule.limit = static_cast<platform::Nanos>(c.seconds * 1e9);
      const Walked machine = on_machine(file, rule);
      const Walked walk = without_machine(file, rule);
      EXPECT_EQ(walk.length, machine.length);
      ASSERT_EQ(walk.ticks.size(), machine.ticks.size());
      EXPECT_GT(walk.ticks.size(), 100u);
      for (std::size_t i = 0; i < walk.ticks.size(); ++i) {
        const TickSeen& a = walk.ticks[i];
        const TickSeen& b = machine.ticks[i];
        SCOPED_TRACE("tick " + std::to_string(i) + ", order " + std::to_string(b.order) + " row " +
                     std::to_string(b.row));
        ASSERT_EQ(a.at, b.at);
        ASSERT_EQ(a.order, b.order);
        ASSERT_EQ(a.pattern, b.pattern);
        ASSERT_EQ(a.row, b.row);
        ASSERT_EQ(a.row_started, b.row_started);
        ASSERT_EQ(a.speed, b.speed);
        ASSERT_EQ(a.increment, b.increment);
        for (std::size_t ch = 0; ch < player::kMaxChannels; ++ch) {
          SCOPED_TRACE("channel " + std::to_string(ch));
          ASSERT_EQ(std::memcmp(&a.channels[ch], &b.channels[ch], sizeof(player::ChannelState)), 0);
        }
      }
    }
  }
}

}  // namespace

namespace {

using tooltest::run_vostrel;

// Eight channels, each with a pattern loop of 16 passes (E60 ... E6F), the first `depth`
// of them nested one inside the other: 16^depth passes of the innermost rows, with the
// loops' counters never standing twice the same way.
test::TestModule nested_loops(int depth) {
  test::TestModule m = test::song(8, 1, {looped("tone", 256)});
  Patterns p(1, 8);
  p.put(0, 0, 0, Note{1, 428, 0, 0});
  for (int c = 0; c < 8; ++c) {
    const int start = c < depth ? c : 2 * depth + 2 * (c - depth);
    const int end = c < depth ? 2 * depth - 1 - c : start + 1;
    p.put(0, start, c, Note{0, 0, 0xE, 0x60});
    p.put(0, end, c, Note{0, 0, 0xE, 0x6F});
  }
  m.patterns = p.bytes();
  return m;
}

// Where the walk cannot reach the end, it stops at its cap and says so; what can be done
// with the song still is, and a render of it to its end is refused, naming --seconds.
TEST(SongWalk, AWalkThatCannotEndStopsAtItsCap) {
  tooltest::ScratchDir dir;
  tooltest::write_bytes(dir / "nested.mod", test::build_module(nested_loops(6)));
  tooltest::write_bytes(dir / "short.mod", test::build_module(nested_loops(1)));

  for (const char* set : {"all", "show"}) {
    const auto table = run_vostrel({"play", "--info", "--effects", set, "nested.mod"}, dir);
    EXPECT_EQ(table.exit_code, 0) << table.err;
    const std::string said = std::string(set) == "all" ? "duration        longer than 24 hours\n"
                                                       : "duration (all)  longer than 24 hours  with --effects all\n";
    EXPECT_NE(table.out.find(said), std::string::npos) << table.out;
  }

  const auto json = run_vostrel({"play", "--info", "--json", "nested.mod", "short.mod"}, dir);
  EXPECT_EQ(json.exit_code, 0) << json.err;
  std::istringstream lines(json.out);
  std::string line;
  std::vector<nlohmann::json> objects;
  while (std::getline(lines, line)) objects.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0]["duration_all_over"], "longer than 24 hours");
  // As far as the walk went: to the first tick of the 25th hour.
  EXPECT_GE(objects[0]["duration_all_ms"].get<double>(), 24 * 3600e3);
  EXPECT_LT(objects[0]["duration_all_ms"].get<double>(), 24 * 3600e3 + 100);
  // The show's set plays no pattern loop: the song has its end.
  EXPECT_TRUE(objects[0]["duration_show_over"].is_null());
  EXPECT_TRUE(objects[1]["duration_all_over"].is_null());

  const auto refused = run_vostrel({"play", "nested.mod", "--effects", "all", "--render", "out.wav"}, dir);
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err,
            "vostrel: nested.mod: plays longer than 24 hours, too long to write to its end; give --seconds for the "
            "part to write\n");
  EXPECT_FALSE(tooltest::fs::exists(dir / "out.wav"));

  const auto part =
      run_vostrel({"play", "nested.mod", "--effects", "all", "--render", "out.wav", "--seconds", "2"}, dir);
  EXPECT_EQ(part.exit_code, 0) << part.err;
  EXPECT_TRUE(tooltest::fs::exists(dir / "out.wav"));
}

}  // namespace
