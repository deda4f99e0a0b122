#pragma once
// The GF1 register interface: the only way the player reaches the sound card. Ports are
// named by their offset from base_port (2X0), registers by number. A voice operation
// selects its voice at 3X2, then each register at 3X3 before its data: 16-bit registers
// take a word at 3X4, 8-bit ones a byte at 3X5; reading a voice register uses its number
// plus 0x80.
//
// While the timer handler is installed it reselects voices and registers at will, so each
// public operation below runs its select-then-data sequence with interrupts disabled; the
// bare register helpers do not, and are for code that owns the card at that moment (the
// reset, the loader, the handler itself). The bare helpers take the state block, for its
// base_port; the public operations a Gf1Access, which adds what the interface remembers.
//
//   gf1_peek            card memory byte at an address
//   gf1_poke            writes one card memory byte
//   gf1_poke_bytes      gf1_poke for each byte of a span, at consecutive addresses
//   gf1_set_frequency   frequency control from a rate in Hz (20 active voices)
//   gf1_set_pan         pan position 0..15
//   gf1_set_volume      current volume, a VolumeTable value
//   gf1_set_voice_mode  replaces the loop and bidirectional bits of voice control
//   gf1_stop_voice      stops a voice and clears its wave IRQ enable
//   gf1_set_start       takes the start address for gf1_start_voice
//   gf1_start_voice     programs start, loop start and end, then starts the voice
//   gf1_read_position   the voice's current card address
//   gf1_set_mix         the mix-control byte at 2X0
//   gf1_upload          copies bytes (XOR a mask) into card memory
//   gf1_download        copies card memory out
//   gf1_delay           seven reads of port 0x300
//   gf1_pause           six reads of 2X0, the wait after reset and voice writes
//
// The player itself calls neither gf1_peek, gf1_set_voice_mode, gf1_read_position nor
// gf1_download: they complete the interface for a program that uses the player (the card
// test tool, the tests and benchmarks that read the card back through its ports).
//
// The card model names the same ports and registers for itself (the machine's
// gf1_card_private.h). They stay two lists on purpose: the model checks this code's port
// traffic, so neither takes its numbers from the other.

#include <cstdint>
#include <span>

#include "platform/pc_types.h"
#include "player/state/player_state.h"

namespace player {

using pc::Port;

// Port offsets from base_port.
inline constexpr Port kPortMixControl = 0x000;      // 2X0
inline constexpr Port kPortIrqStatus = 0x006;       // 2X6
inline constexpr Port kPortVoiceSelect = 0x102;     // 3X2
inline constexpr Port kPortRegisterSelect = 0x103;  // 3X3
inline constexpr Port kPortData16 = 0x104;          // 3X4
inline constexpr Port kPortData8 = 0x105;           // 3X5
inline constexpr Port kPortDramData = 0x107;        // 3X7
// An unrelated port whose reads serve as a bus delay.
inline constexpr Port kPortDelay = 0x300;

// Register numbers.
inline constexpr std::uint8_t kRegVoiceControl = 0x00;
inline constexpr std::uint8_t kRegFrequency = 0x01;
inline constexpr std::uint8_t kRegLoopStartHigh = 0x02;
inline constexpr std::uint8_t kRegLoopStartLow = 0x03;
inline constexpr std::uint8_t kRegEndHigh = 0x04;
inline constexpr std::uint8_t kRegEndLow = 0x05;
inline constexpr std::uint8_t kRegRampRate = 0x06;
inline constexpr std::uint8_t kRegRampStart = 0x07;
inline constexpr std::uint8_t kRegRampEnd = 0x08;
inline constexpr std::uint8_t kRegVolume = 0x09;
inline constexpr std::uint8_t kRegPositionHigh = 0x0A;
inline constexpr std::uint8_t kRegPositionLow = 0x0B;
inline constexpr std::uint8_t kRegPan = 0x0C;
inline constexpr std::uint8_t kRegRampControl = 0x0D;
inline constexpr std::uint8_t kRegActiveVoices = 0x0E;
inline constexpr std::uint8_t kRegDmaControl = 0x41;
inline constexpr std::uint8_t kRegDramLow = 0x43;
inline constexpr std::uint8_t kRegDramHigh = 0x44;
inline constexpr std::uint8_t kRegTimerControl = 0x45;
inline constexpr std::uint8_t kRegSamplingControl = 0x49;
inline constexpr std::uint8_t kRegReset = 0x4C;
inline constexpr std::uint8_t kRegReadBack = 0x80;  // added to a voice register to read it
inline constexpr std::uint8_t kRegVoiceControlRead = kRegReadBack | kRegVoiceControl;
inline constexpr std::uint8_t kRegPositionHighRead = kRegReadBack | kRegPositionHigh;
inline constexpr std::uint8_t kRegPositionLowRead = kRegReadBack | kRegPositionLow;
inline constexpr std::uint8_t kRegIrqSource = 0x8F;

// Voice control and ramp control values.
inline constexpr std::uint8_t kVoiceStop = 0x03;  // stopped + stop
inline constexpr std::uint8_t kVoiceLoop = 0x08;
inline constexpr std::uint8_t kVoiceModeKeep = 0xE7;  // all but the loop and bidirectional bits
inline constexpr std::uint8_t kVoiceIrqEnableOff = 0xDF;
inline constexpr std::uint8_t kRampStop = 0x03;
inline constexpr std::uint8_t kRampUp = 0x00;
inline constexpr std::uint8_t kRampDown = 0x40;

inline constexpr std::uint32_t kDramAddressMask = 0xFFFFF;  // card addresses are 20 bits

inline constexpr int kPauseReads = 6;
inline constexpr int kDelayReads = 7;
// Rate in Hz to frequency control at 20 active voices (30,870 frames per second, 1024 per sample).
inline constexpr std::uint16_t kHzPerFrequencyStep = 30;

// The card as the masked operations reach it: the block whose base_port names the card
// (read at every access, since a caller may move it) and what the interface keeps between
// calls (the start addresses, and whether the timer handler can come between two accesses).
struct Gf1Access {
  const PlayerState& player;
  Gf1State& state;
};

// The card port at an offset from the block's base_port.
Port gf1_port(const PlayerState& player, Port offset);
// Register form of a card address: a >> 7 for the high word, (a & 0x7F) << 9 for the low.
std::uint16_t gf1_address_form(std::uint32_t address);
std::uint16_t gf1_address_low_form(std::uint32_t address);

// Bare register access: no masking.
void gf1_select_voice(const PlayerState& player, std::uint8_t voice);
void gf1_write8(const PlayerState& player, std::uint8_t reg, std::uint8_t value);
void gf1_write16(const PlayerState& player, std::uint8_t reg, std::uint16_t value);
std::uint8_t gf1_read8(const PlayerState& player, std::uint8_t reg);
std::uint16_t gf1_read16(const PlayerState& player, std::uint8_t reg);
// Writes an address to a high/low register pair (0x02, 0x04 or 0x0A: the low one follows).
void gf1_write_address(const PlayerState& player, std::uint8_t high_reg, std::uint32_t address);
void gf1_pause(const PlayerState& player);
void gf1_delay();
// One byte of card memory, for the timer handler, between whose accesses nothing comes.
std::uint8_t gf1_read_dram(const PlayerState& player, std::uint32_t address);
void gf1_write_dram(const PlayerState& player, std::uint32_t address, std::uint8_t value);

std::uint8_t gf1_peek(const Gf1Access& card, std::uint32_t address);
void gf1_poke(const Gf1Access& card, std::uint32_t address, std::uint8_t value);
void gf1_poke_bytes(const Gf1Access& card, std::uint32_t address, std::span<const std::uint8_t> bytes);
void gf1_set_frequency(const Gf1Access& card, std::uint8_t voice, std::uint16_t rate_hz);
void gf1_set_pan(const Gf1Access& card, std::uint8_t voice, std::uint8_t pan);
void gf1_set_volume(const Gf1Access& card, std::uint8_t voice, std::uint16_t volume);
void gf1_set_voice_mode(const Gf1Access& card, std::uint8_t voice, std::uint8_t bits);
void gf1_stop_voice(const Gf1Access& card, std::uint8_t voice);
// The start address for the next gf1_start_voice; loop start and end are kept as they are.
void gf1_set_start(const Gf1Access& card, std::uint32_t start);
// Programs the card state's start_addresses into the voice, then writes the control value.
void gf1_start_voice(const Gf1Access& card, std::uint8_t voice, std::uint8_t control);
std::uint32_t gf1_read_position(const Gf1Access& card, std::uint8_t voice);
void gf1_set_mix(const PlayerState& player, std::uint8_t value);
void gf1_upload(const Gf1Access& card, std::span<const std::uint8_t> source, std::uint32_t address, std::uint8_t mask);
void gf1_download(const Gf1Access& card, std::uint32_t address, std::span<std::uint8_t> target);

}  // namespace player
