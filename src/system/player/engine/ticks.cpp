#include <cstddef>

#include "platform/pc.h"
#include "player/effects/per_tick.h"
#include "player/engine/isr.h"
#include "player/engine/passes.h"

namespace player {
namespace {

constexpr std::uint16_t kArpPhaseEnd = 6;

}  // namespace

void interrupt_step(PlayerState& player, EffectMode& mode) {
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
    player.chain_countdown = kChainPeriod;
    // Hooked by hand, without timer_install, there is nothing to pass the interrupt on to.
    if (player.old_timer_vector != nullptr) player.old_timer_vector();
  }
}

void process_tick(PlayerState& player, EffectMode& mode) {
  for (int c = 0; c < player.channel_count; ++c) {
    ChannelState& ch = player.channels[static_cast<std::size_t>(c)];
    ch.prev_volume = ch.volume;
    ++ch.row_tick;
    ch.arp_phase = static_cast<std::uint16_t>(ch.arp_phase + 2);
    if (ch.arp_phase >= kArpPhaseEnd) ch.arp_phase = 0;
    if (ch.effect == 0 && ch.effect_param == 0) continue;
    effect_per_tick(player, mode, static_cast<std::size_t>(c));
  }
}

}  // namespace player
