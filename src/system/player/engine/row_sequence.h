#pragma once
// The effect set and its row sequencing. The show's set steps from row to row as the
// show's player does; the full set adds the pattern delay (a row played again, its cells
// not read again), the pattern loop (back to the loop's start row) and the tremolo's
// heard volume given back at the next row. The set also chooses both effect stages'
// tables and how a tempo becomes a tick rate. It is chosen once, before playing starts.
//
//   player_select_effects  chooses the set for the next playing; fresh extras and counters
//   effect_mode_for        the start values of EffectMode for a set
//   process_row_full       the full set's row step: a repeat of a delayed row, or process_row
//   drop_row_repeats       forgets a pending delay or loop jump, for a caller that moves the song

#include "player/effects/per_tick.h"
#include "player/effects/row_start.h"
#include "player/effects/tempo.h"
#include "player/engine/rows.h"
#include "player/state/effect_set.h"
#include "player/state/player_state.h"

namespace player {

void process_row_full(PlayerState& player, EffectMode& mode);

constexpr EffectMode effect_mode_for(EffectSet set) {
  if (set == EffectSet::all)
    return EffectMode{set, &kRowStartAll, &kPerTickAll, &process_row_full, &exact_tempo_increment};
  return EffectMode{set, &kRowStartShow, &kPerTickShow, &process_row, &show_tempo_increment};
}

// Only while the player is not playing.
void player_select_effects(EffectMode& mode, EffectSet set);

// With the handler held off.
void drop_row_repeats(EffectMode& mode);

}  // namespace player
