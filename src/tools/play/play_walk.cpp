/*
 * Plays a loaded module on the simulated machine by moving its clock from one timer interrupt to
 * the next. Rows reach the walk through the trace observer, which runs inside those waits and
 * updates the place and end flag that the loop reads after each wait.
 */
#include "tools/play/play_walk.h"

#include <limits>
#include <string_view>

#include "platform/stop_signals.h"
#include "player/control/player.h"
#include "player/engine/row_sequence.h"
#include "tools/play/play_module.h"
#include "tools/play/play_sfx.h"

namespace tools {

void watch_rows(platform::Machine& machine, const player::Player& music,
                const std::function<void(const SongPlace&)>& on_row) {
  machine.trace().set_observer(
      [&machine, &music, on_row](std::string_view name, std::initializer_list<pc::TraceField>) {
        if (name != "row") return;
        const player::SongPosition played = music.position();
        SongPlace place;
        place.at = machine.interrupt_time();
        place.order = played.order;
        place.pattern = played.pattern;
        place.row = played.row;
        place.row_started = true;
        on_row(place);
      });
}

WalkResult walk_song(platform::Machine& machine, player::Player& music, const WalkRule& rule,
                     const std::function<void(const SongPlace&)>& on_tick) {
  SongEnd end(music, rule.loops);
  bool ended = false;
  SongPlace place;
  watch_rows(machine, music, [&](const SongPlace& row) {
    if (ended) return;
    ended = end.on_row(row.order, row.row);
    place = row;
  });
  const platform::Nanos start = machine.now();
  // With no limit, stop is the largest time, so the comparisons below need no special case.
  const platform::Nanos stop = rule.limit > 0 ? start + rule.limit : std::numeric_limits<platform::Nanos>::max();
  music.select_effects(rule.effects);
  music.start();
  // A signal ends the walk as the time limit would; the caller drops what it made.
  while (!ended && platform::caught_signal() == 0) {
    const platform::Nanos next = machine.timer().next_interrupt();
    // A sound due before the next interrupt starts at its own instant.
    if (rule.cues != nullptr) {
      const auto cue = rule.cues->next();
      // A cue exactly on the interrupt is left until that interrupt has run.
      if (cue && start + *cue < next && start + *cue <= stop) {
        machine.wait_until(start + *cue);
        rule.cues->play_due(*cue);
        continue;
      }
    }
    // The limit is inclusive: with start 1000 and limit 500, an interrupt at 1500 still runs, one
    // at 1501 does not.
    if (next > stop) {
      machine.wait_until(stop);
      break;
    }
    machine.wait_until(next);
    if (ended || music.state().subtick != 0 || !on_tick) continue;
    SongPlace now = place;
    // The observer stored the machine's absolute time; callers get time since the start.
    now.at = machine.now() - start;
    on_tick(now);
    place.row_started = false;
  }
  WalkResult result{machine.now() - start, ended};
  stop_playing(music);
  // The observer refers to this function's locals, so it must be gone before they are.
  machine.trace().set_observer(nullptr);
  return result;
}

}  // namespace tools
