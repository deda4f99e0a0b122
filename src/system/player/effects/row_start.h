#pragma once
// The row-start handlers: what a channel's effect does on the first tick of its row, after
// the row's sample and note are taken up. The stage's tables are made from the one list of
// effects (effect_list.h), which runs them.

#include "player/effects/effect_handler.h"

namespace player::first_tick {

// The show's.
EffectFunction arpeggio_periods, tone_portamento_speed, vibrato_setup, sample_offset, position_jump, set_volume,
    pattern_break, set_speed, fine_portamento_up, fine_portamento_down, fine_volume_up, fine_volume_down;

// The full set's: every effect as the tracker's replayer plays it on a row's first tick.
EffectFunction sound_base, sample_offset_all, position_jump_all, pattern_break_all, set_speed_exact,
    fine_portamento_up_all, fine_portamento_down_all, glissando_control, vibrato_waveform, tremolo_waveform,
    set_finetune, pattern_loop, pattern_delay, invert_loop, retrigger_all, note_cut_all, note_delay_all;

}  // namespace player::first_tick
