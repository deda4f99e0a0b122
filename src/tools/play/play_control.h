#pragma once
// What a listener does to a song as it plays live, and what a status line shows of it:
// shared by the terminal's player and the browser's through their session.

#include <cstdint>

#include "platform/machine.h"
#include "player/control/player.h"

namespace tools {

// The song's position stands still and the card with it; the system's own timer handler
// keeps the clock meanwhile.
void set_song_paused(platform::Machine& machine, const player::Player& music, bool paused);

// The channel's volume as the player hands it to the card, in eighths (0 to 8).
int meter_level(const player::ChannelState& ch);

// The tempo is not kept: it is what gives this many ticks a second.
double tempo_bpm(std::uint32_t tick_increment);

}  // namespace tools
