#pragma once
// The player as a library: everything a program needs to play a module on the card and
// sound effects on top of it. The program runs on the machine (platform/pc.h) like the
// show does; the operations are called from its foreground, never from an interrupt.
//
// A player is an object, player::Player (player/control/player.h): it owns the whole
// state, and the operations are its members. It stays where it was made, and one at a
// time plays through the machine's timer. Order of use, on a Player p:
//   p.unit_init()                    once: fills p.links(), takes the port from "ULTRASND"
//   p.bank_add_sample ...            the sound effects, before any module (they sit below it)
//   p.init()                         resets the card (20 voices) and writes the mix control
//   p.load(name)                     the module; p.module_loaded() says if it took, p.error_code() why not
//   p.select_effects(set)            optional, before p.start(): EffectSet::all plays every
//                                    effect of the format, the tempo exact; EffectSet::show (the
//                                    default) as the show's player (player/engine/row_sequence.h)
//   p.start()                        the timer handler starts the music
//   p.bank_play(index, hz, pan, mode)  at any time, also while the music plays
//   p.stop(), p.init()               stops the music and silences the card, as the show ends
//
// What it is doing: p.playing(), p.module_loaded(), p.mix_control() (bit 0 line in off,
// bit 1 line out off, bit 2 microphone on; p.set_mix writes it), p.position() (the row
// started last: order position, pattern, row).
//
// Sound effects, at most kMaxBankSamples, on voices 8..19 in turn:
//   bank_add_sample(data, length, volume, loop start, loop length, conversion) -> index or -1
//     volume 0..63; loop length 0 is the whole sample; conversion 0 for signed 8-bit data,
//     kUnsignedToSigned for unsigned.
//   bank_play(index, rate in Hz, pan 0..15, 0 once or 8 looping); an unknown index does nothing
//   bank_remove_last()
//   A one-shot voice rests on the byte after its end once done: register a sample with a
//   silent last byte and a loop that ends before it to leave the voice quiet.
//
// The published state (player/control/player_links.h): p.links() holds eighteen pointers
// into the player's state block: base_port, error_code (0, 1 open failed, 3 no memory),
// master_volume (0..64, scales the music), interrupt_count, dram_top and dram_base (card
// memory in use), the eight channel records, VolumeTable, the module's sample table and the
// sound-effect bank. Values the timer handler writes are read with interrupts masked
// (pc::InterruptsOff) while the music plays.

#include "player/bank/bank.h"
#include "player/control/player.h"
#include "player/control/player_links.h"
