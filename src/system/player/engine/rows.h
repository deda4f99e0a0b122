#pragma once
// Row processing: on the first tick of every row the song position moves on (to the next
// pattern and order position at a pattern's end, wrapping at the song's end), every
// channel's cell is read from pattern memory, its sample and note are taken up into the
// channel record, and the row-start handler of its effect runs. Nothing here touches the
// card: the output passes carry the records to the voices.
//
//   process_row      moves to the next row and takes up its cells
//   process_row_all  the same for the full set: each cell as the tracker's replayer takes it up

#include <cstddef>
#include <cstdint>
#include <span>

#include "player/loader/module_format.h"  // kRowsInPattern, kCellBytes
#include "player/state/player_state.h"

namespace player {

inline constexpr std::uint8_t kRestartFromStart = 120;  // restart positions from here on mean 0
inline constexpr std::uint8_t kEffectTonePorta = 0x3;
inline constexpr std::uint8_t kEffectTonePortaSlide = 0x5;
inline constexpr std::uint8_t kEffectFirstWithPitch = 0x7;  // from here on a row resets the pitch
inline constexpr std::uint8_t kExtendedNoteCut = 0xC;
inline constexpr std::uint8_t kExtendedNoteDelay = 0xD;

// One pattern cell as the format packs it.
struct Cell {
  std::uint8_t sample;   // 0: none
  std::uint16_t period;  // 0: no note
  std::uint8_t effect;
  std::uint8_t param;
};
Cell decode_cell(const std::uint8_t* bytes);

void process_row(PlayerState& player, EffectMode& mode);

// What every row step reads and tells through the mode's RowAccess, or the machine's
// memory and trace without one: the pattern bytes, and a row started (the position
// played, before a jump or break of its own moves it), kept as the mode's played.
std::span<const std::uint8_t> pattern_bytes(const PlayerState& player, const EffectMode& mode);
void tell_row(const PlayerState& player, EffectMode& mode, std::uint16_t order, std::uint16_t row);

// What both sets' row reading share.
inline constexpr std::uint16_t kShortestLoop = 2;  // a loop this short or shorter plays once
bool holds_note_back(const Cell& cell);            // tone portamento: the note is a target
bool is_extended(const Cell& cell, std::uint8_t sub);
void start_pattern(PlayerState& player);  // the pattern at order_pos, from break_row
void take_sample(const PlayerState& player, ChannelState& ch, std::uint8_t s);

void process_row_all(PlayerState& player, EffectMode& mode);
void process_tick_all(PlayerState& player, EffectMode& mode);  // the full set's ticks without a row
// EFx's work on channel c: on every tick, and once more on a first tick whose EF set the speed.
void invert_loop_step(PlayerState& player, EffectMode& mode, std::size_t c);
void after_invert_loop(PlayerState& player, EffectMode& mode, std::size_t c);

}  // namespace player
