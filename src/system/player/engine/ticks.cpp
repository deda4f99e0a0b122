/*
 * Acknowledges the timer interrupt, runs at most one pass as the count decides, and calls the
 * earlier handler once every kChainPeriod interrupts.
 */
#include <cstddef>

#include "platform/pc.h"
#include "player/engine/isr.h"
#include "player/engine/passes.h"
#include "player/engine/rows.h"

namespace player {

void interrupt_step(PlayerState& player, EffectMode& mode) {
  // Without this the controller would hold back further timer interrupts during a pass, even after
  // sti.
  pc::outb(pc::kPortPicCommand, pc::kPicEndOfInterrupt);
  pc::sti();
  ++player.interrupt_count;
  const InterruptWork work = count_interrupt(player, mode);
  if (work == InterruptWork::volume_pass) {
    volume_pass(player);
  } else if (work == InterruptWork::start_pass) {
    mode.start_step(player, mode);
  }
  if (--player.chain_countdown == 0) {
    // Reloaded before the old handler runs, since a nested interrupt would otherwise count down
    // from 0.
    player.chain_countdown = kChainPeriod;
    // Hooked by hand, without timer_install, there is nothing to pass the interrupt on to.
    if (player.old_timer_vector != nullptr) player.old_timer_vector();
  }
}

void process_tick(PlayerState& player, EffectMode& mode) { tick_channels(player, mode, TickFrame::show); }

}  // namespace player
