/*
 * Drives the loaded module by moving the machine's clock from one timer interrupt to the next. Row
 * events caught by a trace observer fill a place shared with the loop, and the loop hands a copy
 * of it to on_tick when a whole tick is done. The observer has to be set before player_start and
 * cleared before walk_song returns, as it refers to that function's locals.
 */
#include "tools/play/play_walk.h"

#include <limits>
#include <string_view>

#include "platform/stop_signals.h"
#include "player/control/player.h"
#include "player/engine/row_sequence.h"
#include "player/state/instance.h"
#include "tools/play/play_module.h"
#include "tools/play/play_sfx.h"

namespace tools {

void watch_rows(platform::Machine& machine, const std::function<void(const SongPlace&)>& on_row) {
  machine.trace().set_observer([&machine, on_row](std::string_view name, std::initializer_list<pc::TraceField> fields) {
    if (name != "row") return;
    SongPlace place;
    place.at = machine.interrupt_time();
    place.row_started = true;
    for (const auto& f : fields) {
      const auto* v = std::get_if<std::int64_t>(&f.value);
      if (v == nullptr) continue;
      const auto n = static_cast<unsigned>(*v);
      if (f.key == "order") place.order = n;
      if (f.key == "pattern") place.pattern = n;
      if (f.key == "row") place.row = n;
    }
    on_row(place);
  });
}

WalkResult walk_song(platform::Machine& machine, const WalkRule& rule,
                     const std::function<void(const SongPlace&)>& on_tick) {
  SongEnd end(rule.loops);
  bool ended = false;
  SongPlace place;
  watch_rows(machine, [&](const SongPlace& row) {
    // Rows after the end are ignored, so a later one can't reset ended or move place.
    if (ended) return;
    ended = end.on_row(row.order, row.row);
    place = row;
  });
  const platform::Nanos start = machine.now();
  const platform::Nanos stop = rule.limit > 0 ? start + rule.limit : std::numeric_limits<platform::Nanos>::max();
  player::player_select_effects(player::effect_mode, rule.effects);
  player::player_start();
  // A signal ends the walk as the time limit would; the caller drops what it made.
  while (!ended && platform::caught_signal() == 0) {
    const platform::Nanos next = machine.timer().next_interrupt();
    // A sound due before the next interrupt starts at its own instant.
    if (rule.cues != nullptr) {
      const auto cue = rule.cues->next();
      // Strictly before: a cue at the interrupt's own instant waits for the next pass, after the
      // interrupt has run.
      if (cue && start + *cue < next && start + *cue <= stop) {
        machine.wait_until(start + *cue);
        rule.cues->play_due(*cue);
        continue;
      }
    }
    if (next > stop) {
      // Runs on to the limit itself, so the length covers the whole of it.
      machine.wait_until(stop);
      break;
    }
    machine.wait_until(next);
    if (ended || player::player.subtick != 0 || !on_tick) continue;
    SongPlace now = place;
    now.at = machine.now() - start;
    on_tick(now);
    // Cleared after the report, so a row of 6 ticks has the flag on its first alone.
    place.row_started = false;
  }
  WalkResult result{machine.now() - start, ended};
  stop_playing();
  machine.trace().set_observer(nullptr);
  return result;
}

}  // namespace tools
