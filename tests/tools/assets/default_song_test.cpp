// The default song "vostrel1.dat": a module any player takes, that plays through every
// effect the player implements, and whose scenes begin as the show's pictures change.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "player/loader/loader.h"
#include "player/state/player_state.h"
#include "support/trace_reader.h"
#include "tools/assets/music/music.h"
#include "tools/tool_test_util.h"
#include "tools/tools.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr double kInterruptMs = 1193.0 * 1000.0 / 1'193'182.0;
constexpr std::size_t kPatternsAt = 1084;

// When each row plays, worked out from the file alone: the order list, the breaks and
// jumps, speed and tempo, and the timer's accumulator (divisor 1193, a tick on each carry).
struct PlayedRow {
  int order;  // the order position the row belongs to
  int row;
  double ms;  // after the player starts
};

std::vector<PlayedRow> play_times(const Bytes& m, double until_ms) {
  const int song_length = m[950], restart = m[951];
  std::vector<PlayedRow> out;
  std::uint64_t interrupt = 0;
  std::uint32_t accumulator = 0, increment = 0x0CCCCCCC;
  int speed = 6, countdown = 1, row = 64, order_pos = 0, break_row = 0, current = 0;
  std::size_t row_at = 0;
  while (static_cast<double>(interrupt) * kInterruptMs < until_ms) {
    ++interrupt;
    const std::uint32_t before = accumulator;
    accumulator += increment;
    if (accumulator >= before || --countdown != 0) continue;
    countdown = speed;
    if (row >= 64) {
      if (order_pos >= song_length) order_pos = restart < 120 ? restart : 0;
      row = break_row;
      break_row = 0;
      current = order_pos++;
      row_at = kPatternsAt + std::size_t{m[952 + static_cast<std::size_t>(current)]} * 1024 +
               static_cast<std::size_t>(row) * 16;
    }
    out.push_back({current, row, static_cast<double>(interrupt) * kInterruptMs});
    for (std::size_t c = 0; c < 4; ++c) {
      const std::uint8_t effect = m[row_at + 4 * c + 2] & 0x0F, p = m[row_at + 4 * c + 3];
      if (effect == 0x0B) row = 63, order_pos = p;
      if (effect == 0x0D)
        row = 63, break_row = std::min(63, (std::min<int>(p, 0x63) >> 4) * 10 + (std::min<int>(p, 0x63) & 15));
      if (effect == 0x0F && p > 0 && p < 32) speed = countdown = p;
      if (effect == 0x0F && p >= 32) {
        const std::uint32_t q = 2u * p / 5;
        increment = (q * 65536 / 1000) << 16 | ((q * 65536 % 1000) * 65536 / 1000);
      }
    }
    ++row;
    row_at += 16;
  }
  return out;
}

// A trace field that holds a number.
int num(const fixtures::TraceEvent& e, const std::string& k) { return std::stoi(e.fields.at(k)); }

class DefaultSong : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    song_ = tools::music::compose_default_song();
    dir_ = fs::temp_directory_path() / ("vostrel_song_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    testing::internal::CaptureStdout();
    ASSERT_EQ(tools::assets(dir_.string()), 0);
    testing::internal::GetCapturedStdout();
    const std::string exe = std::string("'") + VOSTREL_EXE + "'";
    const std::string cd = "cd '" + dir_.string() + "' && ";
    ASSERT_EQ(std::system((cd + exe + " --headless --trace show.jsonl >/dev/null 2>&1").c_str()), 0);
    for (const fixtures::TraceEvent& e : fixtures::read_trace((dir_ / "show.jsonl").string())) {
      const std::string& kind = e.event;
      if (kind == "step" && !steps_.count(num(e, "step"))) steps_[num(e, "step")] = e.ms;
      if (kind == "music_start") music_start_ = e.ms;
      if (kind == "music_stop") music_stop_ = e.ms;
      if (kind == "row") rows_.push_back({num(e, "order"), num(e, "row"), e.ms});
    }
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  // A step's start on the music's clock.
  static double step_ms(int step) { return steps_.at(step) - music_start_; }

  static inline tools::music::ComposedSong song_;
  static inline fs::path dir_;
  static inline std::map<int, double> steps_;
  static inline double music_start_ = -1, music_stop_ = -1;
  static inline std::vector<PlayedRow> rows_;
};

TEST_F(DefaultSong, IsWrittenByTheAssetsToolAndIsTheSameEveryTime) {
  EXPECT_EQ(tooltest::read_bytes((dir_ / "vostrel1.dat").string()), song_.bytes);
  EXPECT_EQ(tools::music::compose_default_module(), song_.bytes);
}

TEST_F(DefaultSong, LoadsThroughThePlayersLoader) {
  platform::Machine machine;
  platform::MachineScope scope(machine);
  player::PlayerState state{};
  player::Gf1State gf1{};
  const std::string path = (dir_ / "vostrel1.dat").string();
  ASSERT_TRUE(player::load_module(state, gf1, path.c_str()));
  EXPECT_EQ(state.error_code, 0);
  EXPECT_EQ(state.channel_count, 4);
  EXPECT_EQ(state.master_volume, 64);
  EXPECT_EQ(state.song_length, song_.bytes[950]);
  EXPECT_LT(state.restart_pos, state.song_length);
  int loaded = 0;
  std::uint32_t bytes = 0;
  for (int k = 0; k < player::kMaxSamples; ++k) {
    const auto& t = state.SampleTable;
    if (t.length[k] == 0) continue;
    ++loaded;
    bytes += t.length[k] + 1u;
    EXPECT_LE(t.volume[k], 64) << k;
    EXPECT_LE(t.loop_start[k] + t.loop_length[k], t.length[k]) << "sample " << k + 1 << " loops past its end";
  }
  EXPECT_GE(loaded, 12);
  EXPECT_EQ(state.dram_top, state.dram_base + bytes);
  // Patterns no four-channel player refuses, samples that fit the card.
  EXPECT_LE(*std::max_element(state.orders.begin(), state.orders.end()), 63);
  EXPECT_LT(bytes, 1u << 20);
  player::free_pattern_memory(state);
}

// Every effect and E sub-effect the player implements, seen in the channel records of
// the tick trace over the whole song and into its loop.
TEST_F(DefaultSong, PlaysEveryEffectThePlayerImplements) {
  tooltest::ScratchDir scratch;
  const std::string tsv = scratch / "ticks.tsv";
  const auto r =
      tooltest::run_vostrel({"play", (dir_ / "vostrel1.dat").string(), "--trace", tsv, "--ticks", "7000"}, scratch);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::ifstream in(tsv);
  std::string line;
  std::getline(in, line);
  std::map<std::string, int> col;
  {
    std::istringstream h(line);
    std::string name;
    for (int i = 0; std::getline(h, name, '\t'); ++i) col[name] = i;
  }
  std::set<int> effects, extended;
  bool arpeggio = false, speed = false, tempo = false;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::vector<int> v;
    for (std::string f; std::getline(s, f, '\t');) v.push_back(std::stoi(f));
    const int effect = v[static_cast<std::size_t>(col.at("effect"))],
              p = v[static_cast<std::size_t>(col.at("effect_param"))];
    effects.insert(effect);
    if (effect == 0x0E) extended.insert(p >> 4);
    arpeggio |= effect == 0 && p != 0;
    speed |= effect == 0x0F && p > 0 && p < 32;
    tempo |= effect == 0x0F && p >= 32;
  }
  for (const int e : {0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x9, 0xA, 0xB, 0xC, 0xD, 0xE, 0xF})
    EXPECT_TRUE(effects.count(e)) << "effect " << std::hex << e;
  for (const int x : {0x1, 0x2, 0x9, 0xA, 0xB, 0xC, 0xD}) EXPECT_TRUE(extended.count(x)) << "effect E" << std::hex << x;
  EXPECT_TRUE(arpeggio);
  EXPECT_TRUE(speed);
  EXPECT_TRUE(tempo);
}

// Worked out from the module alone: each scene's first row plays within one row of its
// picture step's start in the show.
TEST_F(DefaultSong, EachSceneBeginsWithinOneRowOfItsStep) {
  const auto played = play_times(song_.bytes, 110'000);
  ASSERT_FALSE(song_.cues.empty());
  for (const auto& cue : song_.cues) {
    if (cue.step == 0) continue;
    SCOPED_TRACE(cue.scene);
    const auto it =
        std::find_if(played.begin(), played.end(), [&](const PlayedRow& p) { return p.order == cue.order; });
    ASSERT_NE(it, played.end());
    ASSERT_NE(it + 1, played.end());
    EXPECT_EQ(it->row, 0);
    EXPECT_NEAR(it->ms, step_ms(cue.step), (it + 1)->ms - it->ms);
    EXPECT_NEAR(it->ms, cue.planned_ms, 1e-6);
  }
}

// The same in the show itself, through the trace's row events.
TEST_F(DefaultSong, TheShowPlaysEachSceneOnItsStep) {
  ASSERT_GE(music_start_, 0);
  ASSERT_FALSE(rows_.empty());
  for (const auto& cue : song_.cues) {
    if (cue.step == 0) continue;
    SCOPED_TRACE(cue.scene);
    const auto it = std::find_if(rows_.begin(), rows_.end(), [&](const PlayedRow& p) { return p.order == cue.order; });
    ASSERT_NE(it, rows_.end());
    ASSERT_NE(it + 1, rows_.end());
    EXPECT_EQ(it->row, 0);
    EXPECT_NEAR(it->ms - music_start_, step_ms(cue.step), (it + 1)->ms - it->ms);
  }
}

// Order by order from the first to the last while the show runs; the song's last row has
// played by the end of the last fade, and the loop back to its start follows within a row.
TEST_F(DefaultSong, RunsThroughEveryOrderAndEndsWithTheLastFade) {
  const int length = song_.bytes[950];
  std::vector<int> orders;
  for (const auto& r : rows_)
    if (orders.empty() || orders.back() != r.order) orders.push_back(r.order);
  std::vector<int> expected(static_cast<std::size_t>(length));
  for (int i = 0; i < length; ++i) expected[static_cast<std::size_t>(i)] = i;
  EXPECT_EQ(orders, expected);

  ASSERT_GT(music_stop_, 0);
  const auto played = play_times(song_.bytes, 110'000);
  const auto last = std::adjacent_find(played.begin(), played.end(), [](const PlayedRow& a, const PlayedRow& b) {
    return a.order != 0 && b.order == 0;
  });
  ASSERT_NE(last, played.end());
  const auto loop = last + 1;
  const double last_row = (loop - 1)->ms - (loop - 2)->ms;
  EXPECT_NEAR(loop->ms, music_stop_ - music_start_, last_row);
  EXPECT_LT((loop - 1)->ms, music_stop_ - music_start_);
}

}  // namespace
