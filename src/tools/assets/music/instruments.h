#pragma once
// The song's instruments, synthesized. Pitched instruments are tuned by their cycle length
// in bytes: the player plays period 428 (C-2) at 8,363 bytes a second, so a cycle of 32
// bytes sounds C4 there, 64 bytes C3, 128 bytes C2. Drums are made at the rate of the note
// they are played on (C-3 for the low ones, B-3 for the bright ones). Everything is
// computed from fixed seeds, so the same bytes come out every time.
//
//   make_instruments  every sample of the song, in sample-number order (Instrument k is sample k + 1)

#include <cstddef>
#include <vector>

#include "player/state/tables.h"
#include "tools/assets/music/module_writer.h"

namespace tools::music {

enum Instrument : int {
  kKick,
  kSnare,
  kSnareSoft,  // the snare again, quieter: the start of a roll
  kHat,
  kOpenHat,
  kCrash,
  kRiser,
  kBass,
  kPad,
  kChoir,
  kLead,
  kChip,
  kBell,
  kBellEcho,  // the bell again, quieter: the delayed echoes
  kClick,
  kCreak,
  kSub,
  kTom,
  kClap,
  kImpact,  // kick and crash in one, for downbeats that need both on one channel
  kInstrumentCount
};

// The player's rate for a period: the format's clock over the period, in bytes a second.
constexpr double rate_of_period(int period) { return static_cast<double>(player::kPeriodClock) / period; }

// The riser is started part-way in (sample offset) to end on a mark: its length and rate.
inline constexpr std::size_t kRiserBytes = 33'452;
inline constexpr double kRiserRate = rate_of_period(214);  // played at C-3

std::vector<Sample> make_instruments();

}  // namespace tools::music
