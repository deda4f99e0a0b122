#pragma once
// The player's published view of its state: eighteen pointers into PlayerState, in a
// fixed order, for a caller that wants to show or adjust the music. Within the program
// only base_port is written through it. A Player fills its own at unit_init; its pointers
// lead into its block, so they hold across its reset.
//
//   fill_player_links  stores the eighteen addresses of a block's members into a table

#include <array>
#include <cstdint>

#include "player/state/player_state.h"

namespace player {

struct PlayerLinks {
  std::uint16_t* base_port;
  std::uint16_t* error_code;
  std::uint16_t* master_volume;
  std::uint32_t* interrupt_count;
  std::uint32_t* dram_top;
  std::uint32_t* dram_base;
  std::array<ChannelState, kMaxChannels>* channels;
  std::array<std::uint16_t, kVolumeSteps>* volume_table;
  std::array<std::uint32_t, kMaxSamples>* sample_dram_address;
  std::array<std::uint16_t, kMaxSamples>* sample_length;
  std::array<std::uint16_t, kMaxSamples>* sample_volume;
  std::array<std::uint16_t, kMaxSamples>* sample_loop_start;
  std::array<std::uint16_t, kMaxSamples>* sample_loop_length;
  std::array<std::uint32_t, kMaxBankSamples>* effect_dram_address;
  std::array<std::uint16_t, kMaxBankSamples>* effect_length;
  std::array<std::uint16_t, kMaxBankSamples>* effect_volume;
  std::array<std::uint16_t, kMaxBankSamples>* effect_loop_start;
  std::array<std::uint16_t, kMaxBankSamples>* effect_loop_length;
};
static_assert(sizeof(PlayerLinks) == 18 * sizeof(void*));

void fill_player_links(PlayerState& state, PlayerLinks& links);

}  // namespace player
