/*
 * Points a table at members of one state block; what is read or written through it is the block's
 * live data.
 */
#include "player/control/player_links.h"

namespace player {

void fill_player_links(PlayerState& state, PlayerLinks& links) {
  // Entries are matched by position: swapping two of the same type would still compile.
  links = PlayerLinks{
      &state.base_port,
      &state.error_code,
      &state.master_volume,
      &state.interrupt_count,
      &state.dram_top,
      &state.dram_base,
      &state.channels,
      &state.VolumeTable,
      &state.SampleTable.dram_address,
      &state.SampleTable.length,
      &state.SampleTable.volume,
      &state.SampleTable.loop_start,
      &state.SampleTable.loop_length,
      &state.EffectBank.dram_address,
      &state.EffectBank.length,
      &state.EffectBank.volume,
      &state.EffectBank.loop_start,
      &state.EffectBank.loop_length,
  };
}

}  // namespace player
