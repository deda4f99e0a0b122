#include "player/engine/isr.h"

#include "platform/pc.h"
#include "player/effects/per_tick.h"
#include "player/engine/passes.h"
#include "player/engine/player_state.h"
#include "player/engine/rows.h"
#include "player/synth/gf1.h"
#include "player/synth/reset.h"

namespace player {
namespace {

constexpr std::uint8_t kPitChannel0Square = 0x36;  // channel 0, low then high byte, mode 3, binary
constexpr std::uint32_t kInterruptsPerSecond = 1000;
constexpr std::uint64_t kPitInputHz = 1'193'182;
constexpr std::uint64_t kTempoTicksNumerator = 2;  // a tempo's ticks a second are 2/5 of it
constexpr std::uint64_t kTempoTicksDenominator = 5;
constexpr std::uint16_t kArpPhaseEnd = 6;

void program_pit(std::uint16_t divisor) {
  pc::outb(pc::kPortPitMode, kPitChannel0Square);
  pc::outb(pc::kPortPitData0, static_cast<std::uint8_t>(divisor & 0xFF));
  pc::outb(pc::kPortPitData0, static_cast<std::uint8_t>(divisor >> 8));
}

}  // namespace

std::uint32_t tick_increment_for(std::uint16_t ticks_per_second) {
  const std::uint32_t upper_dividend = static_cast<std::uint32_t>(ticks_per_second) << 16;
  const std::uint32_t upper = upper_dividend / kInterruptsPerSecond;
  const std::uint32_t lower = ((upper_dividend % kInterruptsPerSecond) << 16) / kInterruptsPerSecond;
  return (upper << 16) | (lower & 0xFFFF);
}

std::uint32_t show_tempo_increment(std::uint8_t tempo) {
  return tick_increment_for(static_cast<std::uint16_t>(2 * tempo / 5));
}

// tempo * 2/5 ticks a second over the interrupts' kPitInputHz / kPitDivisor a second.
std::uint32_t exact_tempo_increment(std::uint8_t tempo) {
  const std::uint64_t ticks = std::uint64_t{tempo} * kTempoTicksNumerator * kPitDivisor;
  return static_cast<std::uint32_t>((ticks << 32) / (kTempoTicksDenominator * kPitInputHz));
}

void timer_install() {
  const pc::InterruptsOff off;
  player.chain_countdown = kChainPeriod;
  for (int c = 0; c < player.channel_count; ++c) {
    player.channels[static_cast<std::size_t>(c)].freq_ctl = 0;
    player.channels[static_cast<std::size_t>(c)].volume = 0;
  }
  player.old_timer_vector = pc::get_timer_vector();
  pc::set_timer_vector(&player_isr);
  gf1_set_handler_installed(true);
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
    gf1_set_handler_installed(false);
  }
  silence_voices(static_cast<std::uint8_t>(player.channel_count));
}

void player_isr() {
  pc::outb(pc::kPortPicCommand, pc::kPicEndOfInterrupt);
  pc::sti();
  ++player.interrupt_count;
  ++player.subtick;
  const std::uint32_t before = player.tick_accumulator;
  player.tick_accumulator += player.tick_increment;
  if (player.tick_accumulator < before) {
    // A tick: a new row when the countdown runs out, the per-tick effects otherwise.
    player.subtick = 0;
    // The row step is process_row, or for the full effect set process_row_full.
    if (--player.tick_countdown == 0) {
      effect_mode.row_step();
    } else {
      process_tick();
    }
  } else if (player.subtick == kVolumePassSubtick) {
    volume_pass();
  } else if (player.subtick == kStartPassSubtick) {
    start_pass();
  }
  if (--player.chain_countdown == 0) {
    player.chain_countdown = kChainPeriod;
    // Hooked by hand, without timer_install, there is nothing to pass the interrupt on to.
    if (player.old_timer_vector != nullptr) player.old_timer_vector();
  }
}

void process_tick() {
  for (int c = 0; c < player.channel_count; ++c) {
    ChannelState& ch = player.channels[static_cast<std::size_t>(c)];
    ch.prev_volume = ch.volume;
    ++ch.row_tick;
    ch.arp_phase = static_cast<std::uint16_t>(ch.arp_phase + 2);
    if (ch.arp_phase >= kArpPhaseEnd) ch.arp_phase = 0;
    if (ch.effect == 0 && ch.effect_param == 0) continue;
    effect_per_tick(ch);
  }
}

}  // namespace player
