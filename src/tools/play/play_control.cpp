/*
 * Switches a live song between playing and paused, and turns raw player values into a meter height
 * and a tempo.
 */
#include "tools/play/play_control.h"

#include <algorithm>

#include "platform/devices/gf1_card.h"
#include "platform/pc.h"
#include "player/engine/isr.h"

namespace tools {

void set_song_paused(platform::Machine& machine, const player::Player& music, bool paused) {
  // Held to the end of the function, so no timer interrupt lands between the vector's change and
  // the card's.
  const pc::InterruptsOff off;
  machine.timer().set_vector(paused ? music.state().old_timer_vector : &player::player_isr);
  machine.card().set_paused(paused);
}

int meter_level(const player::ChannelState& ch) {
  // Rounds up, so volume 1 already shows (70 / 63 = 1) and 63 gives 566 / 63 = 8; 64 would give 9,
  // hence the clamp.
  const int level = ch.period == 0 ? 0 : (ch.volume * 8 + 62) / 63;
  return std::clamp(level, 0, 8);
}

double tempo_bpm(std::uint32_t tick_increment) {
  // The increment is a 32-bit fraction of a tick per millisecond; 50 ticks a second come out as
  // 125 BPM.
  const double ticks_per_second = static_cast<double>(tick_increment) * 1000.0 / 4294967296.0;
  return ticks_per_second * 2.5;
}

}  // namespace tools
