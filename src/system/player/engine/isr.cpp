/*
 * Takes over the timer interrupt and gives it back: timer_install sets counters, vector and PIT
 * rate with interrupts off, and player_isr then works on that same instance until timer_remove
 * restores the old vector.
 */
#include "player/engine/isr.h"

#include "platform/pc.h"
#include "player/state/instance.h"
#include "player/synth/gf1.h"
#include "player/synth/reset.h"

namespace player {
namespace {

constexpr std::uint8_t kPitChannel0Square = 0x36;  // channel 0, low then high byte, mode 3, binary
// The data bytes must go out as a pair, low first: 0x04A9 is sent as A9, then 04. Both callers
// hold interrupts off meanwhile.
void program_pit(std::uint16_t divisor) {
  pc::outb(pc::kPortPitMode, kPitChannel0Square);
  pc::outb(pc::kPortPitData0, static_cast<std::uint8_t>(divisor & 0xFF));
  pc::outb(pc::kPortPitData0, static_cast<std::uint8_t>(divisor >> 8));
}

}  // namespace

void timer_install() {
  const pc::InterruptsOff off;
  player.chain_countdown = kChainPeriod;
  for (int c = 0; c < player.channel_count; ++c) {
    player.channels[static_cast<std::size_t>(c)].freq_ctl = 0;
    player.channels[static_cast<std::size_t>(c)].volume = 0;
  }
  // Read before the hook replaces it; a second install without a remove would save player_isr
  // itself here.
  player.old_timer_vector = pc::get_timer_vector();
  pc::set_timer_vector(&player_isr);
  gf1_state.handler_installed = true;
  program_pit(kPitDivisor);
  player.tick_increment = effect_mode.tempo_increment(kInstallTempo);
  player.tick_accumulator = 0;
  player.subtick = kInstallSubtick;
  player.interrupt_count = 0;
}

void timer_remove() {
  {
    const pc::InterruptsOff off;
    program_pit(0);  // 65536: the standard rate
    pc::set_timer_vector(player.old_timer_vector);
    gf1_state.handler_installed = false;
  }
  silence_voices(player, static_cast<std::uint8_t>(player.channel_count));
}

void player_isr() { interrupt_step(player, effect_mode); }

}  // namespace player
