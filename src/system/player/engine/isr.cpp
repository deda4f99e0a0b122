/*
 * Swaps interrupt 8 between the saved handler and player_isr, and changes the PIT rate with it.
 * The state and mode hooked are held as plain pointers, so they must outlive the hook or be let go
 * through release_hook. Install fills them before it sets the vector, since player_isr reads them
 * from its first interrupt on.
 */
#include "player/engine/isr.h"

#include "platform/pc.h"
#include "player/synth/gf1.h"
#include "player/synth/reset.h"

namespace player {
namespace {

constexpr std::uint8_t kPitChannel0Square = 0x36;  // channel 0, low then high byte, mode 3, binary
void program_pit(std::uint16_t divisor) {
  pc::outb(pc::kPortPitMode, kPitChannel0Square);
  pc::outb(pc::kPortPitData0, static_cast<std::uint8_t>(divisor & 0xFF));
  pc::outb(pc::kPortPitData0, static_cast<std::uint8_t>(divisor >> 8));
}

// What the handler plays: the state timer_install was given, none before.
struct Hooked {
  PlayerState* state = nullptr;
  EffectMode* mode = nullptr;
};
constinit Hooked hooked{};

}  // namespace

void timer_install(PlayerState& state, Gf1State& card, EffectMode& mode) {
  const pc::InterruptsOff off;
  hooked = Hooked{&state, &mode};
  state.chain_countdown = kChainPeriod;
  for (int c = 0; c < state.channel_count; ++c) {
    state.channels[static_cast<std::size_t>(c)].freq_ctl = 0;
    state.channels[static_cast<std::size_t>(c)].volume = 0;
  }
  // Must be read before the vector is replaced, as timer_remove puts this value back.
  state.old_timer_vector = pc::get_timer_vector();
  pc::set_timer_vector(&player_isr);
  card.handler_installed = true;
  program_pit(kPitDivisor);
  state.tick_increment = mode.tempo_increment(kInstallTempo);
  state.tick_accumulator = 0;
  state.subtick = kInstallSubtick;
  state.interrupt_count = 0;
}

void timer_remove(PlayerState& state, Gf1State& card) {
  {
    const pc::InterruptsOff off;
    program_pit(0);  // 65536: the standard rate
    pc::set_timer_vector(state.old_timer_vector);
    card.handler_installed = false;
  }
  // Comes after the vector is restored, so no pass of the handler can write to these voices again.
  silence_voices(state, static_cast<std::uint8_t>(state.channel_count));
}

void release_hook(const PlayerState& state) {
  if (hooked.state == &state) hooked = Hooked{};
}

void player_isr() {
  if (hooked.state != nullptr) interrupt_step(*hooked.state, *hooked.mode);
}

}  // namespace player
