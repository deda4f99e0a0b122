#pragma once
// The loaded module played offline on a machine, interrupt by interrupt, to the song's
// end or a time limit, with a look at the player after every tick.

#include <cstdint>
#include <functional>

#include "platform/clock.h"
#include "platform/machine.h"
#include "player/state/effect_set.h"

namespace player {
class Player;
}

namespace tools {

class SfxCues;

struct WalkRule {
  int loops = 0;              // returns to play through before the song ends
  platform::Nanos limit = 0;  // longest playing time; 0 for none
  SfxCues* cues = nullptr;    // sounds to play over the song, each at its time
  player::EffectSet effects = player::EffectSet::show;
};

// Where the song stands at a tick: the row last started, as played (before a jump of its
// own moved the position on).
struct SongPlace {
  platform::Nanos at = 0;  // since the start
  unsigned order = 0;
  unsigned pattern = 0;
  unsigned row = 0;
  bool row_started = false;  // this tick started the row
};

// What the player plays, as it plays it: on_row runs in the timer handler at every row's
// start (the player's row event in the trace says when), with the place the player gives
// (Player::position) and the interrupt's instant in at. Cleared by setting the trace's
// observer to nothing.
void watch_rows(platform::Machine& machine, const player::Player& music,
                const std::function<void(const SongPlace&)>& on_row);

struct WalkResult {
  platform::Nanos length = 0;  // from the player's start to the end
  bool ended = false;          // the song came back to a row (not the limit)
};

// Starts the module loaded into the player with the rule's effect set and plays it until
// it ends; on_tick (may be empty) runs after every tick's own interrupt. Leaves the player
// stopped and the machine silent.
WalkResult walk_song(platform::Machine& machine, player::Player& music, const WalkRule& rule,
                     const std::function<void(const SongPlace&)>& on_tick);

}  // namespace tools
