#include "player/control/player_links.h"

#include "player/state/instance.h"

namespace player {

// Filled by player_unit_init; its pointers lead into the one state block, so they hold
// across reset_player_state.
constinit PlayerLinks player_links{};

void fill_player_links(PlayerLinks& links) {
  links = PlayerLinks{
      &player.base_port,
      &player.error_code,
      &player.master_volume,
      &player.interrupt_count,
      &player.dram_top,
      &player.dram_base,
      &player.channels,
      &player.VolumeTable,
      &player.SampleTable.dram_address,
      &player.SampleTable.length,
      &player.SampleTable.volume,
      &player.SampleTable.loop_start,
      &player.SampleTable.loop_length,
      &player.EffectBank.dram_address,
      &player.EffectBank.length,
      &player.EffectBank.volume,
      &player.EffectBank.loop_start,
      &player.EffectBank.loop_length,
  };
}

}  // namespace player
