/*
 * Drives the GF1 card through its I/O ports: voice registers, card memory and the mix control. A
 * register access selects a register number and then moves its data through a second port, so a
 * handler that comes between the two could redirect the data. Functions that take Gf1Access guard
 * against this with a Sequence, except gf1_set_start, which touches no port; those that take only
 * PlayerState leave the guarding to their caller. Bulk writes are first gathered in a buffer and
 * sent in runs, so interrupts return between runs. Start addresses wait in Gf1State until
 * gf1_start_voice writes them to a voice.
 */
#include "player/synth/gf1.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/pc.h"

namespace player {
namespace {

// Interrupts off for one select-then-data sequence, when the handler could come between.
class Sequence {
 public:
  // Before the handler is installed nothing can interleave, so the optional stays empty and
  // interrupts are left alone. Otherwise they stay off until the guard leaves its scope, which is
  // why callers declare it before their first port access.
  explicit Sequence(const Gf1State& state) {
    if (state.handler_installed) off_.emplace();
  }

 private:
  std::optional<pc::InterruptsOff> off_;
};

// Card address 0x12345 splits into bank 1 here and 0x2345 in dram_low.
std::uint8_t dram_bank(std::uint32_t address) { return static_cast<std::uint8_t>((address & kDramAddressMask) >> 16); }
std::uint16_t dram_low(std::uint32_t address) { return static_cast<std::uint16_t>(address & 0xFFFF); }

// Card memory writes, byte by byte the accesses the one-byte operations make, handed to
// the card in runs: a run has nothing between its writes, as a select-then-data sequence
// with interrupts disabled has nothing between its own.
constexpr std::size_t kRunBytes = 512;
// Two writes for the low address, two for the bank and one for the data. It sizes DramRun, so an
// addressing mode that needs more must raise it.
constexpr std::size_t kWritesPerByte = 5;  // the most one byte takes
using DramRun = std::array<pc::PortWrite, kWritesPerByte * kRunBytes>;

// Port numbers worked out once per transfer, as base_port does not change while the bytes go out.
struct DramPorts {
  explicit DramPorts(const PlayerState& player)
      : select(gf1_port(player, kPortRegisterSelect)),
        data16(gf1_port(player, kPortData16)),
        data8(gf1_port(player, kPortData8)),
        dram(gf1_port(player, kPortDramData)) {}
  Port select;
  Port data16;
  Port data8;
  Port dram;
};

// Sends only the first n entries; the rest of the buffer is uninitialised. One guard covers the
// whole run, so kRunBytes bounds how long the timer handler can be held off.
void send(const Gf1Access& card, const DramRun& run, std::size_t n) {
  const Sequence s(card.state);
  pc::out_block({run.data(), n});
}

enum class Addressing : std::uint8_t {
  EveryByte,           // 0x43 then 0x44 before every byte: the loader's five writes a byte
  BankWhereItChanges,  // 0x44 first and where the low 16 bits wrap, then 0x43 before every byte
};

// Bytes (each XOR mask) to consecutive card addresses, in runs of kRunBytes bytes.
void write_dram(const Gf1Access& card, std::uint32_t address, std::span<const std::uint8_t> bytes, std::uint8_t mask,
                Addressing how) {
  const DramPorts p(card.player);
  DramRun run;
  for (std::size_t done = 0; done < bytes.size();) {
    const std::size_t n = std::min(kRunBytes, bytes.size() - done);
    std::size_t w = 0;
    for (std::size_t k = done; k < done + n; ++k) {
      const std::uint32_t a = address + static_cast<std::uint32_t>(k);
      // k counts through the whole transfer, so a new run does not by itself repeat the bank. Four
      // bytes from 0x1FFFE set bank 1 before the first and bank 2 before the third, at 0x20000.
      const bool bank_first = how == Addressing::BankWhereItChanges && (k == 0 || dram_low(a) == 0);
      if (bank_first) {
        run[w++] = {p.select, kRegDramHigh, false};
        run[w++] = {p.data8, dram_bank(a), false};
      }
      // The register is selected again for each byte, since in a run's first byte the handler may
      // have left another one selected.
      run[w++] = {p.select, kRegDramLow, false};
      run[w++] = {p.data16, dram_low(a), true};
      if (how == Addressing::EveryByte) {
        run[w++] = {p.select, kRegDramHigh, false};
        run[w++] = {p.data8, dram_bank(a), false};
      }
      // A mask of 0 stores the bytes unchanged; 0x80 flips the top bit, which converts 8-bit
      // samples between signed and unsigned.
      run[w++] = {p.dram, static_cast<std::uint8_t>(bytes[k] ^ mask), false};
    }
    send(card, run, w);
    done += n;
  }
}

}  // namespace

Port gf1_port(const PlayerState& player, Port offset) { return static_cast<Port>(player.base_port + offset); }

// High half of the form the voice address registers take: address bits 7 and up. 0x12345 gives
// 0x246.
std::uint16_t gf1_address_form(std::uint32_t address) {
  return static_cast<std::uint16_t>((address & kDramAddressMask) >> 7);
}
// The remaining seven bits, moved to the top of the word: 0x12345 gives 0x45 << 9 = 0x8A00. The
// bits below them are left zero.
std::uint16_t gf1_address_low_form(std::uint32_t address) { return static_cast<std::uint16_t>((address & 0x7F) << 9); }

// The choice stays in force on the card, so the voice register accesses that follow apply to this
// voice until another is selected.
void gf1_select_voice(const PlayerState& player, std::uint8_t voice) {
  pc::outb(gf1_port(player, kPortVoiceSelect), voice);
}

void gf1_write8(const PlayerState& player, std::uint8_t reg, std::uint8_t value) {
  pc::outb(gf1_port(player, kPortRegisterSelect), reg);
  pc::outb(gf1_port(player, kPortData8), value);
}

void gf1_write16(const PlayerState& player, std::uint8_t reg, std::uint16_t value) {
  pc::outb(gf1_port(player, kPortRegisterSelect), reg);
  pc::outw(gf1_port(player, kPortData16), value);
}

std::uint8_t gf1_read8(const PlayerState& player, std::uint8_t reg) {
  pc::outb(gf1_port(player, kPortRegisterSelect), reg);
  return pc::inb(gf1_port(player, kPortData8));
}

std::uint16_t gf1_read16(const PlayerState& player, std::uint8_t reg) {
  pc::outb(gf1_port(player, kPortRegisterSelect), reg);
  return pc::inw(gf1_port(player, kPortData16));
}

// Relies on the low register's number following the high one's.
void gf1_write_address(const PlayerState& player, std::uint8_t high_reg, std::uint32_t address) {
  gf1_write16(player, high_reg, gf1_address_form(address));
  gf1_write16(player, static_cast<std::uint8_t>(high_reg + 1), gf1_address_low_form(address));
}

// The values read are dropped; only the time the port reads take matters.
void gf1_pause(const PlayerState& player) {
  for (int i = 0; i < kPauseReads; ++i) pc::inb(gf1_port(player, kPortMixControl));
}

void gf1_delay() {
  for (int i = 0; i < kDelayReads; ++i) pc::inb(kPortDelay);
}

std::uint8_t gf1_read_dram(const PlayerState& player, std::uint32_t address) {
  gf1_write16(player, kRegDramLow, dram_low(address));
  gf1_write8(player, kRegDramHigh, dram_bank(address));
  return pc::inb(gf1_port(player, kPortDramData));
}

void gf1_write_dram(const PlayerState& player, std::uint32_t address, std::uint8_t value) {
  gf1_write16(player, kRegDramLow, dram_low(address));
  gf1_write8(player, kRegDramHigh, dram_bank(address));
  pc::outb(gf1_port(player, kPortDramData), value);
}

// Same accesses as gf1_read_dram, but guarded, so the handler cannot change the address between
// setting it and reading the byte.
std::uint8_t gf1_peek(const Gf1Access& card, std::uint32_t address) {
  const Sequence s(card.state);
  gf1_write16(card.player, kRegDramLow, dram_low(address));
  gf1_write8(card.player, kRegDramHigh, dram_bank(address));
  return pc::inb(gf1_port(card.player, kPortDramData));
}

void gf1_poke(const Gf1Access& card, std::uint32_t address, std::uint8_t value) {
  const Sequence s(card.state);
  gf1_write16(card.player, kRegDramLow, dram_low(address));
  gf1_write8(card.player, kRegDramHigh, dram_bank(address));
  pc::outb(gf1_port(card.player, kPortDramData), value);
}

void gf1_poke_bytes(const Gf1Access& card, std::uint32_t address, std::span<const std::uint8_t> bytes) {
  write_dram(card, address, bytes, 0, Addressing::EveryByte);
}

// The cast drops the fraction, whereas build_frequency_table rounds to the nearest step. A rate
// below one step gives 0.
void gf1_set_frequency(const Gf1Access& card, std::uint8_t voice, std::uint16_t rate_hz) {
  const Sequence s(card.state);
  gf1_select_voice(card.player, voice);
  gf1_write16(card.player, kRegFrequency, static_cast<std::uint16_t>(rate_hz / kHzPerFrequencyStep));
}

void gf1_set_pan(const Gf1Access& card, std::uint8_t voice, std::uint8_t pan) {
  const Sequence s(card.state);
  gf1_select_voice(card.player, voice);
  gf1_write8(card.player, kRegPan, pan);
}

// Takes the register value, not a 0..63 volume: full volume is VolumeTable[63], 0xDF80.
void gf1_set_volume(const Gf1Access& card, std::uint8_t voice, std::uint16_t volume) {
  const Sequence s(card.state);
  gf1_select_voice(card.player, voice);
  gf1_write16(card.player, kRegVolume, volume);
}

void gf1_set_voice_mode(const Gf1Access& card, std::uint8_t voice, std::uint8_t bits) {
  const Sequence s(card.state);
  gf1_select_voice(card.player, voice);
  const std::uint8_t control = gf1_read8(card.player, kRegVoiceControlRead);
  // Bits under kVoiceModeKeep survive from the current control value. Since the new ones are ORed
  // in, a kept bit can be set here but not cleared.
  gf1_write8(card.player, kRegVoiceControl, static_cast<std::uint8_t>((control & kVoiceModeKeep) | bits));
}

void gf1_stop_voice(const Gf1Access& card, std::uint8_t voice) {
  const Sequence s(card.state);
  gf1_select_voice(card.player, voice);
  const std::uint8_t control = gf1_read8(card.player, kRegVoiceControlRead);
  gf1_write8(card.player, kRegVoiceControl, static_cast<std::uint8_t>(control | kVoiceStop));
  // The chip takes a moment before it accepts a second voice-control write.
  gf1_delay();
  // control was read before the first write, so the stop bit has to be added again while the
  // interrupt enable is taken out.
  gf1_write8(card.player, kRegVoiceControl, static_cast<std::uint8_t>((control & kVoiceIrqEnableOff) | kVoiceStop));
}

void gf1_set_start(const Gf1Access& card, std::uint32_t start) { card.state.start_addresses.start = start; }

// The addresses are shared by all voices, so they must be set for this voice before the call. The
// control byte goes last because it sets the voice going, and by then its position, loop start and
// end must be in place.
void gf1_start_voice(const Gf1Access& card, std::uint8_t voice, std::uint8_t control) {
  const Sequence s(card.state);
  const StartAddresses& a = card.state.start_addresses;
  gf1_select_voice(card.player, voice);
  gf1_write_address(card.player, kRegPositionHigh, a.start);
  gf1_write_address(card.player, kRegLoopStartHigh, a.loop_start);
  gf1_write_address(card.player, kRegEndHigh, a.end);
  gf1_write8(card.player, kRegVoiceControl, control);
}

std::uint32_t gf1_read_position(const Gf1Access& card, std::uint8_t voice) {
  const Sequence s(card.state);
  gf1_select_voice(card.player, voice);
  const std::uint32_t high = gf1_read16(card.player, kRegPositionHighRead);
  const std::uint32_t low = gf1_read16(card.player, kRegPositionLowRead);
  // Undoes the split of gf1_write_address: 0x246 << 7 is 0x12300, and 0x8A00 >> 9 adds 0x45. The
  // shift drops the position's fraction below one byte.
  return ((high << 7) | (low >> 9)) & kDramAddressMask;
}

void gf1_set_mix(const PlayerState& player, std::uint8_t value) { pc::outb(gf1_port(player, kPortMixControl), value); }

void gf1_upload(const Gf1Access& card, std::span<const std::uint8_t> source, std::uint32_t address, std::uint8_t mask) {
  write_dram(card, address, source, mask, Addressing::BankWhereItChanges);
}

// The guard is taken anew for each byte, so a long download lets the handler in between bytes. An
// empty target touches no port.
void gf1_download(const Gf1Access& card, std::uint32_t address, std::span<std::uint8_t> target) {
  for (std::size_t k = 0; k < target.size(); ++k) {
    // Masking makes a read past the top of the address range continue at address 0.
    const std::uint32_t a = (address + static_cast<std::uint32_t>(k)) & kDramAddressMask;
    const Sequence s(card.state);
    if (k == 0 || dram_low(a) == 0) gf1_write8(card.player, kRegDramHigh, dram_bank(a));
    gf1_write16(card.player, kRegDramLow, dram_low(a));
    target[k] = pc::inb(gf1_port(card.player, kPortDramData));
  }
}

}  // namespace player
