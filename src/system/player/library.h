#pragma once
// The player as a library: everything a program needs to play a module on the card and
// sound effects on top of it. The program runs on the machine (platform/pc.h) like the
// show does; these operations are called from its foreground, never from an interrupt.
//
// Order of use:
//   player_unit_init                 once: fills player_links, takes the port from "ULTRASND"
//   bank_add_sample ...              the sound effects, before any module (they sit below it)
//   player_init                      resets the card (20 voices) and writes the mix control
//   player_load(name)                the module; player_control.module_loaded says if it took
//   player_select_effects(effect_mode, set)  optional, before player_start: EffectSet::all plays every
//                                    effect of the format, the tempo exact; EffectSet::show (the
//                                    default) as the show's player (player/engine/row_sequence.h)
//   player_start                     the timer handler starts the music
//   bank_play(index, hz, pan, mode)  at any time, also while the music plays
//   player_stop, player_init         stops the music and silences the card, as the show ends
//
// Control (player/control/player.h):
//   player_unit_init, read_ultrasnd, player_init, player_stop, player_load, player_start,
//   player_set_mix (bit 0 line in off, bit 1 line out off, bit 2 microphone on).
//   player_control.playing, .module_loaded, .mix_control: what the player is doing.
//
// Sound effects (player/control/sound_effects.h), at most kMaxBankSamples, on voices 8..19 in turn:
//   bank_add_sample(data, length, volume, loop start, loop length, conversion) -> index or -1
//     volume 0..63; loop length 0 is the whole sample; conversion 0 for signed 8-bit data,
//     kUnsignedToSigned for unsigned.
//   bank_play(index, rate in Hz, pan 0..15, 0 once or 8 looping); an unknown index does nothing
//   bank_remove_last()
//   A one-shot voice rests on the byte after its end once done: register a sample with a
//   silent last byte and a loop that ends before it to leave the voice quiet.
//
// The published state (player/control/player_links.h): player_links holds eighteen pointers
// into the player's state, the one instance of player/state/instance.h (player, and beside
// it player_control and effect_mode): base_port, error_code (0, 1 open failed, 3 no memory),
// master_volume (0..64, scales the music), interrupt_count, dram_top and dram_base (card
// memory in use), the eight channel records, VolumeTable, the module's sample table and the
// sound-effect bank. Values the timer handler writes are read with interrupts masked
// (pc::InterruptsOff) while the music plays.

#include "player/bank/bank.h"
#include "player/control/player.h"
#include "player/control/player_links.h"
#include "player/control/sound_effects.h"
#include "player/engine/row_sequence.h"
#include "player/state/instance.h"
