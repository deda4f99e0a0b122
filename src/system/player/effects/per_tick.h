#pragma once
// The per-tick handlers: what a channel's effect does on each later tick of its row. Their
// tables too are made from the list of effects (effect_list.h).

#include "player/effects/effect_handler.h"

namespace player::later_ticks {

// The show's.
EffectFunction arpeggio, portamento_up, portamento_down, tone_portamento, vibrato, tone_portamento_volume_slide,
    vibrato_volume_slide, volume_slide, retrigger, note_cut, note_delay;

// The full set's: every effect as the tracker's replayer plays it on the ticks after a
// row's first.
EffectFunction arpeggio_all, portamento_up_all, portamento_down_all, tone_portamento_all, vibrato_all,
    tone_portamento_volume_slide_all, vibrato_volume_slide_all, tremolo, base_then_volume_slide, base_only,
    again_on_repeat, counted;

}  // namespace player::later_ticks
