#pragma once
// Row processing: on the first tick of every row the song position moves on (to the next
// pattern and order position at a pattern's end, wrapping at the song's end), every
// channel's cell is read from pattern memory, its sample and note are taken up into the
// channel record, and the row-start handler of its effect runs. Nothing here touches the
// card: the output passes carry the records to the voices.
//
//   process_row      moves to the next row and takes up its cells
//   process_row_all  the same for the full set: each cell as the tracker's replayer takes it up
//   read_row_cells   the frame both share: the position, each channel's cell, the row told
//   tick_channels    the frame of a tick without a row read, for each set and a delay's repeat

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

// A row step's frame: the countdown restarts, the next pattern starts where the last has
// ended, each channel's cell goes to take(c, cell), the position moves on and the row is told.
template <typename TakeCell>
void read_row_cells(PlayerState& state, EffectMode& mode, TakeCell take) {
  state.tick_countdown = state.speed;
  if (state.row >= kRowsInPattern) start_pattern(state);
  // What is played, before a jump or break of this row moves the position.
  const auto played_order = static_cast<std::uint16_t>(state.order_pos - 1);
  const std::uint16_t played_row = state.row;
  const std::span<const std::uint8_t> patterns = pattern_bytes(state, mode);
  for (int c = 0; c < state.channel_count; ++c) {
    const std::size_t at = state.row_ptr + static_cast<std::size_t>(c) * kCellBytes;
    // Pattern memory holds every pattern the order list names; a cell outside it is empty.
    const Cell cell = at + kCellBytes <= patterns.size() ? decode_cell(patterns.data() + at) : Cell{};
    take(static_cast<std::size_t>(c) % kMaxChannels, cell);
  }
  ++state.row;
  state.row_ptr += state.channel_count * kCellBytes;
  tell_row(state, mode, played_order, played_row);
}

// A tick's frame on every channel when no row is read: the show's later ticks, the full
// set's (whose empty cells sound the period again and whose loops invert on every tick),
// or a delayed row's next pass (a first tick again, its cells not read).
enum class TickFrame : std::uint8_t { show, all, repeat };
void tick_channels(PlayerState& player, EffectMode& mode, TickFrame frame);

void process_row_all(PlayerState& player, EffectMode& mode);
void process_tick_all(PlayerState& player, EffectMode& mode);  // the full set's ticks without a row
// EFx's work on channel c: on every tick, and once more on a first tick whose EF set the speed.
void invert_loop_step(PlayerState& player, EffectMode& mode, std::size_t c);
void after_invert_loop(PlayerState& player, EffectMode& mode, std::size_t c);

}  // namespace player
