#include "player/synth/reset.h"

#include "platform/pc.h"
#include "player/engine/player_state.h"
#include "player/synth/gf1.h"
#include "player/synth/tables.h"

namespace player {
namespace {

constexpr std::uint8_t kMixLinesOff = 0x03;  // line in and line out off
constexpr std::uint8_t kMixLinesOn = 0x00;
constexpr std::uint8_t kResetHold = 0x00;
constexpr std::uint8_t kResetRun = 0x01;
constexpr std::uint8_t kResetRunWithOutput = 0x03;
constexpr std::uint8_t kActiveVoicesBase = 0xC0;

// Reading these registers clears pending DMA, sampling and voice interrupt conditions.
void clear_pending_interrupts() {
  gf1_read8(kRegDmaControl);
  gf1_read8(kRegSamplingControl);
  gf1_read8(kRegIrqSource);
}

}  // namespace

void silence_voices(std::uint8_t n) {
  for (int v = n - 1; v >= 0; --v) {
    gf1_select_voice(static_cast<std::uint8_t>(v));
    gf1_write8(kRegVoiceControl, kVoiceStop);
    gf1_write8(kRegRampControl, kRampStop);
  }
}

void gf1_reset() {
  build_frequency_table();

  const pc::InterruptsOff off;
  gf1_set_mix(kMixLinesOff);
  gf1_write8(kRegReset, kResetHold);
  gf1_pause();
  gf1_write8(kRegReset, kResetRun);
  gf1_pause();
  gf1_write8(kRegDmaControl, 0);
  gf1_write8(kRegTimerControl, 0);
  gf1_write8(kRegSamplingControl, 0);
  gf1_write8(kRegActiveVoices, static_cast<std::uint8_t>((kActiveVoices - 1) | kActiveVoicesBase));
  pc::inb(gf1_port(kPortIrqStatus));
  clear_pending_interrupts();
  silence_voices(kAllVoices);
  clear_pending_interrupts();
  gf1_write8(kRegReset, kResetRunWithOutput);
  for (std::uint8_t v = 0; v < kActiveVoices; ++v) {
    gf1_select_voice(v);
    gf1_write8(kRegRampRate, kFastestRampRate);
    gf1_write16(kRegVolume, player.VolumeTable[0]);
  }
  gf1_set_mix(kMixLinesOn);
}

}  // namespace player
