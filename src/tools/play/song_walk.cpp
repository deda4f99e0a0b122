#include "tools/play/song_walk.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>

#include "platform/stop_signals.h"
#include "player/control/player.h"
#include "player/engine/isr.h"
#include "player/engine/passes.h"
#include "player/engine/row_sequence.h"
#include "player/loader/loader.h"
#include "player/state/tables.h"

namespace tools {
namespace {

// The timer as timer_install programs it: interrupt k comes k periods after the start.
constexpr platform::Period kInterrupt = platform::pit_period(player::kPitDivisor);

}  // namespace

SongWalk::SongWalk(const player::Module& m, player::EffectSet effects) : mode_(player::effect_mode_for(effects)) {
  auto& p = state_;
  // As the card reset, the loader and the timer hook leave the state; the samples' card
  // addresses counted from 0, which nothing the walk tells depends on.
  player::build_frequency_table(p.FrequencyTable);
  player::take_song_data(p, m);
  for (const player::ModuleSample& s : m.samples) {
    const auto i = static_cast<std::size_t>(s.number - 1);
    auto& t = p.SampleTable;
    t.length[i] = s.settled.length;
    if (s.settled.loaded) t.dram_address[i] = s.card_offset;
    t.finetune[i] = s.header.finetune;
    t.volume[i] = s.header.volume;
    t.loop_start[i] = s.settled.loop_start;
    t.loop_length[i] = s.settled.loop_length;
  }
  player::reset_song_state(p);
  p.chain_countdown = player::kChainPeriod;
  p.tick_increment = mode_.tempo_increment(player::kInstallTempo);
  p.tick_accumulator = 0;
  p.subtick = player::kInstallSubtick;
  // Pattern memory past what the file holds is empty, as a fresh machine's is.
  access_.patterns = m.patterns;
  access_.on_row = &SongWalk::on_row;
  access_.context = this;
  mode_.access = &access_;
}

void SongWalk::on_row(void* walk, std::uint16_t order, std::uint8_t pattern, std::uint16_t row) {
  auto& w = *static_cast<SongWalk*>(walk);
  if (w.row_seen_) w.row_seen_(order, pattern, row);
}

namespace {

// Which cap, if any, the walk has reached; the memory and the signal are looked at on
// ticks only.
std::optional<WalkStop> cap_reached(bool past_time, bool tick, std::uint64_t rows, std::uint64_t bytes) {
  if (past_time) return WalkStop::time;
  if (rows >= kWalkMostRows) return WalkStop::rows;
  if (tick && bytes >= kWalkMostBytes) return WalkStop::memory;
  if (tick && platform::caught_signal() != 0) return WalkStop::signal;
  return std::nullopt;
}

}  // namespace

// The interrupts before the next tick do nothing once the passes are behind: they are
// counted at once, and their number given. The subtick wraps only after 65,536 of them,
// which no tempo gives.
std::int64_t SongWalk::quiet_interrupts() {
  auto& p = state_;
  if (p.subtick < player::kStartPassSubtick || p.tick_increment == 0) return 0;
  const std::uint64_t to_wrap = (std::uint64_t{1} << 32) - p.tick_accumulator;
  const std::uint64_t quiet = (to_wrap + p.tick_increment - 1) / p.tick_increment - 1;
  if (quiet == 0 || p.subtick + quiet >= std::numeric_limits<std::uint16_t>::max()) return 0;
  p.tick_accumulator = static_cast<std::uint32_t>(p.tick_accumulator + quiet * p.tick_increment);
  p.subtick = static_cast<std::uint16_t>(p.subtick + quiet);
  return static_cast<std::int64_t>(quiet);
}

SongWalkResult SongWalk::run(const WalkRule& rule,
                             const std::function<void(const SongPlace&, const player::PlayerState&)>& on_tick,
                             std::size_t kept_per_row) {
  auto& p = state_;
  SongEnd end(rule.loops, p, mode_);
  SongWalkResult result;
  bool ended = false;
  SongPlace place;
  row_seen_ = [&](std::uint16_t order, std::uint8_t pattern, std::uint16_t row) {
    ++result.rows;
    if (ended) return;
    ended = end.on_row(order, row);
    place.order = order;
    place.pattern = pattern;
    place.row = row;
    place.row_started = true;
  };
  // The last interrupt within the limit and the first at or past the time cap, counted
  // once: an interrupt's time is worked out only where it is used.
  const std::int64_t last = rule.limit > 0 ? platform::events_before(rule.limit + 1, kInterrupt) - 1
                                           : std::numeric_limits<std::int64_t>::max();
  const std::int64_t capped_at = platform::events_before(kWalkLongest, kInterrupt);
  std::int64_t k = 0;
  for (;;) {
    if (k >= last) {
      result.stop = WalkStop::limit;
      break;
    }
    ++k;
    const player::InterruptWork work = player::count_interrupt(p, mode_);
    if (work == player::InterruptWork::volume_pass) player::volume_pass_records(p);
    if (work == player::InterruptWork::start_pass) player::start_pass_records(p);
    if (ended) break;
    const bool tick = work == player::InterruptWork::tick;
    if (tick && on_tick) {
      SongPlace now = place;
      now.at = platform::event_time(k, kInterrupt);
      on_tick(now, p);
      place.row_started = false;
    }
    if (const auto stop =
            cap_reached(k >= capped_at, tick, result.rows, end.memory_bytes() + result.rows * kept_per_row)) {
      result.stop = *stop;
      break;
    }
    k += quiet_interrupts();
  }
  row_seen_ = nullptr;
  result.length = result.stop == WalkStop::limit ? rule.limit : platform::event_time(k, kInterrupt);
  return result;
}

SongWalkResult song_length(const player::Module& module, player::EffectSet effects) {
  SongWalk walk(module, effects);
  return walk.run(WalkRule{});
}

std::string cap_text(const SongWalkResult& walked) {
  const auto s = walked.length / platform::kNanosPerSecond;
  char reached[48];
  std::snprintf(reached, sizeof reached, "longer than %lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  switch (walked.stop) {
    case WalkStop::time:
      return "longer than 24 hours";
    case WalkStop::rows:
      return std::string(reached) + " (10 million rows walked)";
    case WalkStop::memory:
      return std::string(reached) + " (its loops fill the 64 MB the walk may take)";
    default:
      return {};
  }
}

}  // namespace tools
