#pragma once
// The two passes that carry the channel records to the GF1 voices, once per tick period.
// The volume pass, one interrupt ahead, ramps every voice that is about to be restarted or
// moved toward silence; the start pass sets positions and loop points, ramps volumes and
// writes frequencies of all channels, then starts all new notes of the tick together.
// Channel i is voice i.
//
//   volume_pass  fades the voices the start pass will restart or move
//   start_pass   positions, volumes, frequencies, then the note starts
//   volume_pass_records, start_pass_records  what the passes leave in the records, with no card
//   card_volume  the GF1 volume (from VolumeTable) of a volume 0..63 under a scale 0..64
//   start_pass_all  the full set's start pass: its notes start where the offsets left them,
//                   and a sample number without a note moves the voice once the playing
//                   sample has ended

#include <cstdint>

#include "player/state/player_state.h"

namespace player {

std::uint16_t card_volume(const PlayerState& player, std::uint16_t volume, std::uint16_t scale);

void volume_pass(PlayerState& player);
void start_pass(PlayerState& player);
// The same passes' changes to the channel records alone, for a walk of the song without
// a card: the records then stand as after the passes on the card.
void volume_pass_records(PlayerState& player);
void start_pass_records(PlayerState& player);
void start_pass_all(PlayerState& player, EffectMode& mode);

// What both sets' start passes share, for the selected voice.
void write_sample_bounds(const PlayerState& player, const ChannelState& ch);
void write_volume(const PlayerState& player, ChannelState& ch);  // ramps from prev_volume

}  // namespace player
