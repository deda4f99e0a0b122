/*
 * Puts the card through a fixed register sequence while the InterruptsOff object lives, with the
 * mix lines off until the last step. The PlayerState receives a rebuilt FrequencyTable and
 * supplies the VolumeTable value written to the voices. Voice registers are reached through a
 * selected voice, so gf1_select_voice comes before each group of voice writes.
 */
#include "player/synth/reset.h"

#include "platform/pc.h"
#include "player/state/player_state.h"
#include "player/state/tables.h"
#include "player/synth/gf1.h"

namespace player {
namespace {

constexpr std::uint8_t kMixLinesOff = 0x03;  // line in and line out off
constexpr std::uint8_t kMixLinesOn = 0x00;
constexpr std::uint8_t kResetHold = 0x00;
constexpr std::uint8_t kResetRun = 0x01;
constexpr std::uint8_t kResetRunWithOutput = 0x03;
constexpr std::uint8_t kActiveVoicesBase = 0xC0;

// Reading these registers clears pending DMA, sampling and voice interrupt conditions.
void clear_pending_interrupts(const PlayerState& player) {
  gf1_read8(player, kRegDmaControl);
  gf1_read8(player, kRegSamplingControl);
  gf1_read8(player, kRegIrqSource);
}

}  // namespace

void silence_voices(const PlayerState& player, std::uint8_t n) {
  // The counter is an int so that it can pass 0 to -1 and end the loop; n of 0 touches no voice.
  for (int v = n - 1; v >= 0; --v) {
    gf1_select_voice(player, static_cast<std::uint8_t>(v));
    gf1_write8(player, kRegVoiceControl, kVoiceStop);
    gf1_write8(player, kRegRampControl, kRampStop);
  }
}

void gf1_reset(PlayerState& player) {
  build_frequency_table(player.FrequencyTable);

  const pc::InterruptsOff off;
  gf1_set_mix(player, kMixLinesOff);
  gf1_write8(player, kRegReset, kResetHold);
  gf1_pause(player);
  gf1_write8(player, kRegReset, kResetRun);
  gf1_pause(player);
  gf1_write8(player, kRegDmaControl, 0);
  gf1_write8(player, kRegTimerControl, 0);
  gf1_write8(player, kRegSamplingControl, 0);
  // The register takes the count less one under the base bits: 20 voices give 19 | 0xC0 = 0xD3.
  gf1_write8(player, kRegActiveVoices, static_cast<std::uint8_t>((kActiveVoices - 1) | kActiveVoicesBase));
  pc::inb(gf1_port(player, kPortIrqStatus));
  clear_pending_interrupts(player);
  silence_voices(player, kAllVoices);
  // A second round drops conditions raised since the first, while the voices were being stopped.
  clear_pending_interrupts(player);
  gf1_write8(player, kRegReset, kResetRunWithOutput);
  for (std::uint8_t v = 0; v < kActiveVoices; ++v) {
    gf1_select_voice(player, v);
    gf1_write8(player, kRegRampRate, kFastestRampRate);
    gf1_write16(player, kRegVolume, player.VolumeTable[0]);
  }
  gf1_set_mix(player, kMixLinesOn);
}

}  // namespace player
