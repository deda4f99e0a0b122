#pragma once
// What the effect handlers of both stages look up for a channel in the player's tables:
// the periods of its finetune's row of PeriodTable, the note of a period and the frequency of a period.
// Every index is held inside its table, because a caller can write the channel records.
//
//   row_period        the period of note n (0..35) in the channel's row
//   shortest_period   the row's highest note, where upward slides stop
//   longest_period    the row's lowest note, where downward slides stop
//   note_of_period    the note index 0..35 of a period
//   frequency_of      the frequency control of a period, 0 where the table has none

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "player/state/player_state.h"

namespace player {

inline constexpr int kHighestNote = kNotes - 1;

inline std::uint16_t row_period(const PlayerState& player, const ChannelState& channel, int n) {
  const std::size_t row = (channel.finetune_row / kPeriodRowBytes) % kFinetunes;
  const auto note = static_cast<std::size_t>(std::clamp(n, 0, kHighestNote));
  return player.PeriodTable[row * kNotes + note];
}

inline std::uint16_t shortest_period(const PlayerState& player, const ChannelState& channel) {
  return row_period(player, channel, kHighestNote);
}
inline std::uint16_t longest_period(const PlayerState& player, const ChannelState& channel) {
  return row_period(player, channel, 0);
}

// NoteOfPeriod stops at 856; the longer periods of the negative finetunes' note 0 are note 0.
inline int note_of_period(const PlayerState& player, std::uint16_t period) {
  if (period >= kNoteOfPeriodSize) return 0;
  return player.NoteOfPeriod[period] / 2;
}

inline std::uint16_t frequency_of(const PlayerState& player, std::uint16_t period) {
  return period < kFrequencyTableSize ? player.FrequencyTable[period] : 0;
}

}  // namespace player
