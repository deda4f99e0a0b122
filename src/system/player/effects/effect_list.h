#pragma once
// The format's effects in one list: for each, its slot, the show's handlers and the full
// set's at both stages, and its name. Both sets' tables of both stages are made from it,
// and so is what a tool says a set plays or leaves out.
//
//   effect_row_start             runs the row-start handler of a channel's effect, from the mode's set
//   effect_per_tick              runs its per-tick handler
//   kRowStartShow, kRowStartAll  the row-start stage of each set
//   kPerTickShow, kPerTickAll    the per-tick stage of each set
//   effect_slot                  the slot of a cell's effect: its number, or one of E's 16
//   effect_kinds                 every effect but E itself, with its code, name and the sets that play it

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "player/effects/effect_handler.h"
#include "player/state/player_state.h"

namespace player {

// Channel c (held to the eight) of the state, with its extras in the effect mode.
void effect_row_start(PlayerState& player, EffectMode& mode, std::size_t c);
void effect_per_tick(PlayerState& player, EffectMode& mode, std::size_t c);

extern const EffectStage kRowStartShow;
extern const EffectStage kRowStartAll;
extern const EffectStage kPerTickShow;
extern const EffectStage kPerTickAll;

inline constexpr int kExtendedSlot = kEffectSlots;  // the slot of E0; Ex is kExtendedSlot + x
inline constexpr int kSlots = 2 * kEffectSlots;

constexpr int effect_slot(std::uint8_t effect, std::uint8_t param) {
  return (effect & 0x0F) == kEffectExtended ? kExtendedSlot + (param >> 4) : effect & 0x0F;
}

struct EffectKind {
  int slot;
  std::array<char, 3> code;  // "7", "E6": the effect number in hex, and E's parameter nibble
  const char* name;          // "tremolo", "pattern loop", ...
  bool show_plays;           // the show's set does something with it
  bool all_plays;            // the full set does
};

// In slot order.
std::span<const EffectKind> effect_kinds();

}  // namespace player
