#pragma once
// Effects played end to end: a module built in the test is loaded and started on the
// offline machine with one of the effect sets, the timer handler runs, and after the work
// of every tick the channel records are compared with a table of expected per-tick values.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/machine.h"
#include "player/control/player.h"
#include "player/engine/row_sequence.h"
#include "player/module_builder.h"
#include "player/song_builder.h"

namespace player {

using test::TestModule;

// What the records held right after a tick's work, before that tick's passes.
struct Tick {
  std::array<ChannelState, kMaxChannels> ch;
  std::array<ChannelExtras, kMaxChannels> ex;  // the effect set's extras
  int pattern;                                 // the pattern and row last read
  int row;
  int speed;
  std::uint32_t tick_increment;
  int interrupt;   // counted from 1 after the install
  int order_read;  // the row last read as the player's row event names it: a pattern
  int row_read;    // loop moves row_ptr back, so it does not tell
};

struct Placed {
  int row;
  int channel;
  test::Cell cell;
  int pattern = 0;
};

enum class Col { Pitch, Period, Volume, Trigger, Offset, Param, Target, Sounding };

inline const char* name_of(Col c) {
  switch (c) {
    case Col::Pitch:
      return "pitch (freq_ctl, as periods)";
    case Col::Period:
      return "period";
    case Col::Volume:
      return "volume";
    case Col::Trigger:
      return "trigger";
    case Col::Offset:
      return "sample_offset";
    case Col::Param:
      return "effect_param";
    case Col::Target:
      return "porta_target";
    case Col::Sounding:
      return "sounding_sample";
  }
  return "";
}

inline int value_of(const Tick& t, Col col) {
  const ChannelState& c = t.ch[0];
  switch (col) {
    case Col::Pitch:
      return c.freq_ctl;
    case Col::Period:
      return c.period;
    case Col::Volume:
      return c.volume;
    case Col::Trigger:
      return c.trigger;
    case Col::Offset:
      return c.sample_offset;
    case Col::Param:
      return c.effect_param;
    case Col::Target:
      return c.porta_target;
    case Col::Sounding:
      return t.ex[0].sounding_sample;
  }
  return 0;
}

// Each value held for a whole row of `speed` ticks.
inline std::vector<int> per_row(std::initializer_list<int> values, int speed = 6) {
  std::vector<int> out;
  for (int v : values) out.insert(out.end(), static_cast<std::size_t>(speed), v);
  return out;
}
inline std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct SongCase {
  const char* what;
  std::vector<Placed> cells;
  std::vector<std::pair<Col, std::vector<int>>> expect;  // channel 0, from the first tick
};

class EffectSongTest : public test::PlayerFixture {
 protected:
  // The effect module with the cells placed, orders 0, 1, 2, ... over `patterns` patterns.
  static TestModule song_of(const std::vector<Placed>& cells, int channels = 4, int patterns = 1) {
    TestModule m = test::effect_module(channels);
    m.song_length = static_cast<std::uint8_t>(patterns);
    for (int i = 0; i < patterns; ++i) m.orders[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    m.patterns.assign(test::pattern_bytes(m), 0);
    for (const Placed& p : cells) test::put_cell(m, p.pattern, p.row, p.channel, p.cell);
    return m;
  }

  // Loads and starts the module on a fresh player with the effect set; the records after
  // each of the first n ticks.
  std::vector<Tick> play(const TestModule& m, int n, EffectSet set = EffectSet::show) {
    std::vector<Tick> out;
    music_.stop();
    music_.reset();  // channel records outlive a load: each case starts from none
    if (!load(m)) {
      ADD_FAILURE() << "the module did not load";
      return out;
    }
    music_.select_effects(set);
    int order_read = -1;
    int row_read = -1;
    int positions_off = 0;  // rows whose trace line and the player's position disagree
    machine_.trace().set_observer([&](std::string_view name, std::initializer_list<pc::TraceField> fields) {
      if (name != "row") return;
      int pattern_read = -1;
      for (const auto& f : fields) {
        const auto* v = std::get_if<std::int64_t>(&f.value);
        if (v != nullptr && f.key == "order") order_read = static_cast<int>(*v);
        if (v != nullptr && f.key == "pattern") pattern_read = static_cast<int>(*v);
        if (v != nullptr && f.key == "row") row_read = static_cast<int>(*v);
      }
      const SongPosition at = music_.position();
      if (at.order != order_read || at.pattern != pattern_read || at.row != row_read) ++positions_off;
    });
    music_.start();
    for (int k = 1; static_cast<int>(out.size()) < n && k <= 200 * n; ++k) {
      interrupt();
      if (music_.state().subtick != 0) continue;
      // row_ptr has moved past the row read, whatever a jump or break did to row and order_pos.
      const std::uint32_t row_bytes = music_.state().channel_count * 4u;
      const std::uint32_t read = music_.state().row_ptr - row_bytes;
      out.push_back(Tick{music_.state().channels, music_.effects().channels, static_cast<int>(read / (64 * row_bytes)),
                         static_cast<int>(read % (64 * row_bytes) / row_bytes), music_.state().speed,
                         music_.state().tick_increment, k, order_read, row_read});
    }
    machine_.trace().set_observer(nullptr);
    EXPECT_EQ(positions_off, 0);
    return out;
  }

  int freq(int period) const { return music_.state().FrequencyTable[static_cast<std::size_t>(period)]; }

  void check(const SongCase& c, EffectSet set = EffectSet::show) {
    SCOPED_TRACE(c.what);
    std::size_t n = 0;
    for (const auto& [col, want] : c.expect) n = std::max(n, want.size());
    const std::vector<Tick> ticks = play(song_of(c.cells), static_cast<int>(n), set);
    ASSERT_EQ(ticks.size(), n);
    for (const auto& [col, want] : c.expect) {
      std::vector<int> got, expected = want;
      for (std::size_t t = 0; t < want.size(); ++t) got.push_back(value_of(ticks[t], col));
      if (col == Col::Pitch)
        for (int& p : expected) p = freq(p);
      EXPECT_EQ(got, expected) << name_of(col);
    }
  }
};

}  // namespace player
