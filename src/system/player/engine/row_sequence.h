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

#include "player/effects/effect_list.h"
#include "player/effects/tempo.h"
#include "player/engine/isr.h"
#include "player/engine/passes.h"
#include "player/engine/rows.h"
#include "player/state/effect_set.h"
#include "player/state/player_state.h"

namespace player {

void process_row_full(PlayerState& player, EffectMode& mode);
void start_pass_show(PlayerState& player, EffectMode& mode);

constexpr EffectMode effect_mode_for(EffectSet set) {
  const bool all = set == EffectSet::all;
  EffectMode mode;
  mode.set = set;
  mode.row_start = all ? &kRowStartAll : &kRowStartShow;
  mode.per_tick = all ? &kPerTickAll : &kPerTickShow;
  mode.row_step = all ? &process_row_full : &process_row;
  mode.tick_step = all ? &process_tick_all : &process_tick;
  mode.start_step = all ? &start_pass_all : &start_pass_show;
  mode.tempo_increment = all ? &exact_tempo_increment : &show_tempo_increment;
  return mode;
}

// Only while the player is not playing.
void player_select_effects(EffectMode& mode, EffectSet set);

// With the handler held off.
void drop_row_repeats(EffectMode& mode);

}  // namespace player
