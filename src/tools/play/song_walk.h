#pragma once
// The song walked on a player state of its own, with no machine and no card: the engine's
// row and tick steps run on the state interrupt by interrupt, at the instants the timer
// would give them, and the passes change the channel records as they would on the card.
// What --info, the roll, the live player's seeking and the checks against the song's
// length know of a song comes from here; the sound itself takes the machine (play_walk.h).
//
// The walk is bounded: it stops at the song's end (SongEnd), at the rule's limit, or at
// the first of its caps (24 hours of song, 10 million rows, 64 MB of what it keeps).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/clock.h"
#include "player/loader/module.h"
#include "player/state/player_state.h"
#include "tools/play/play_module.h"
#include "tools/play/play_walk.h"

namespace tools {

inline constexpr platform::Nanos kWalkLongest = platform::kNanosPerSecond * 24 * 3600;
inline constexpr std::uint64_t kWalkMostRows = 10'000'000;
inline constexpr std::size_t kWalkMostBytes = kWayBackMostBytes;

// Why a walk stopped.
enum class WalkStop : std::uint8_t {
  ended,   // the song came back to a row (its end)
  limit,   // the rule's time limit
  time,    // 24 hours of song
  rows,    // 10 million rows
  memory,  // 64 MB kept
  signal,  // a stop signal was caught
};

struct SongWalkResult {
  platform::Nanos length = 0;  // to the end, or as far as the walk went
  WalkStop stop = WalkStop::ended;
  std::uint64_t rows = 0;  // rows started
  bool capped() const { return stop == WalkStop::time || stop == WalkStop::rows || stop == WalkStop::memory; }
};

// The module's song on a fresh state, as load_for_playing and the player's start leave the
// player's (the patterns read from the module's bytes).
class SongWalk {
 public:
  SongWalk(const player::Module& module, player::EffectSet effects);
  SongWalk(const SongWalk&) = delete;
  SongWalk& operator=(const SongWalk&) = delete;

  // Plays it until it ends (after rule.loops returns), rule.limit or a cap; on_tick (may
  // be empty) runs after every tick, with the state as it stands then. kept_per_row is
  // what the caller keeps of each row, counted with the walk's own memory against its cap.
  // rule.cues are not played: there is no card.
  SongWalkResult run(const WalkRule& rule,
                     const std::function<void(const SongPlace&, const player::PlayerState&)>& on_tick = {},
                     std::size_t kept_per_row = 0);

  const player::PlayerState& state() const { return state_; }

 private:
  static void on_row(void* walk, std::uint16_t order, std::uint8_t pattern, std::uint16_t row);
  std::int64_t quiet_interrupts();

  player::PlayerState state_{};
  player::EffectMode mode_;
  player::RowAccess access_{};
  std::function<void(std::uint16_t, std::uint8_t, std::uint16_t)> row_seen_;
};

// The song's length under an effect set, walked from the module alone.
SongWalkResult song_length(const player::Module& module, player::EffectSet effects);

// "longer than 24 hours", or "longer than 4:10:05 (...)" where another cap stopped it
// sooner: that the length is not the song's whole length; empty when it is.
std::string cap_text(const SongWalkResult& walked);

}  // namespace tools
