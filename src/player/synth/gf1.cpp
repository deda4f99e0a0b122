/*
 * Drives the sound card through its ports: an operation selects a voice where it needs one, writes
 * a register number to the select port, then moves the value through a data port. The card
 * remembers both selections, so an interrupt handler that selects something else midway would send
 * the value to the wrong place. The operations on voices and card memory guard against this with
 * Sequence, while the plain register helpers rely on their caller to do so. Starting a voice also
 * depends on addresses put in gf1_state beforehand.
 */
#include "player/synth/gf1.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/pc.h"
#include "player/engine/player_state.h"

namespace player {
namespace {

// Interrupts off for one select-then-data sequence, when the handler could come between.
class Sequence {
 public:
  // The guard lasts until the end of the enclosing scope. With no handler installed the optional
  // stays empty and interrupts are left as they are.
  Sequence() {
    if (gf1_state.handler_installed) off_.emplace();
  }

 private:
  std::optional<pc::InterruptsOff> off_;
};

// A card address is split at 64 KB: 0x12345 gives bank 0x01 and low part 0x2345.
std::uint8_t dram_bank(std::uint32_t address) { return static_cast<std::uint8_t>((address & kDramAddressMask) >> 16); }
std::uint16_t dram_low(std::uint32_t address) { return static_cast<std::uint16_t>(address & 0xFFFF); }

// Card memory writes, byte by byte the accesses the one-byte operations make, handed to
// the card in runs: a run has nothing between its writes, as a select-then-data sequence
// with interrupts disabled has nothing between its own.
constexpr std::size_t kRunBytes = 512;
constexpr std::size_t kWritesPerByte = 5;  // the most one byte takes
using DramRun = std::array<pc::PortWrite, kWritesPerByte * kRunBytes>;

struct DramPorts {
  Port select = gf1_port(kPortRegisterSelect);
  Port data16 = gf1_port(kPortData16);
  Port data8 = gf1_port(kPortData8);
  Port dram = gf1_port(kPortDramData);
};

// The guard covers one run, so interrupts can be served between runs and a long upload holds them
// off for at most 512 bytes at a time.
void send(const DramRun& run, std::size_t n) {
  Sequence s;
  pc::out_block({run.data(), n});
}

enum class Addressing : std::uint8_t {
  EveryByte,           // 0x43 then 0x44 before every byte: the loader's five writes a byte
  BankWhereItChanges,  // 0x44 first and where the low 16 bits wrap, then 0x43 before every byte
};

// Bytes (each XOR mask) to consecutive card addresses, in runs of kRunBytes bytes.
void write_dram(std::uint32_t address, std::span<const std::uint8_t> bytes, std::uint8_t mask, Addressing how) {
  const DramPorts p;
  DramRun run;
  for (std::size_t done = 0; done < bytes.size();) {
    const std::size_t n = std::min(kRunBytes, bytes.size() - done);
    std::size_t w = 0;
    for (std::size_t k = done; k < done + n; ++k) {
      const std::uint32_t a = address + static_cast<std::uint32_t>(k);
      // The card keeps the bank between bytes, so it is sent again only at a 64 KB boundary: four
      // bytes to 0x1FFFE send bank 1 before the first and bank 2 before the third. The bank is not
      // repeated at the start of a later run, so a handler that runs in between must leave that
      // register alone.
      const bool bank_first = how == Addressing::BankWhereItChanges && (k == 0 || dram_low(a) == 0);
      if (bank_first) {
        run[w++] = {p.select, kRegDramHigh, false};
        run[w++] = {p.data8, dram_bank(a), false};
      }
      run[w++] = {p.select, kRegDramLow, false};
      run[w++] = {p.data16, dram_low(a), true};
      if (how == Addressing::EveryByte) {
        run[w++] = {p.select, kRegDramHigh, false};
        run[w++] = {p.data8, dram_bank(a), false};
      }
      run[w++] = {p.dram, static_cast<std::uint8_t>(bytes[k] ^ mask), false};
    }
    send(run, w);
    done += n;
  }
}

}  // namespace

Port gf1_port(Port offset) { return static_cast<Port>(player.base_port + offset); }

// Voice addresses are spread over two registers: the bits from 7 up go into the high one, and the
// low 7 bits go to the top of the low one. Address 0x12345 becomes 0x0246 and 0x8A00.
std::uint16_t gf1_address_form(std::uint32_t address) {
  return static_cast<std::uint16_t>((address & kDramAddressMask) >> 7);
}
std::uint16_t gf1_address_low_form(std::uint32_t address) { return static_cast<std::uint16_t>((address & 0x7F) << 9); }

void gf1_select_voice(std::uint8_t voice) { pc::outb(gf1_port(kPortVoiceSelect), voice); }

void gf1_write8(std::uint8_t reg, std::uint8_t value) {
  pc::outb(gf1_port(kPortRegisterSelect), reg);
  pc::outb(gf1_port(kPortData8), value);
}

void gf1_write16(std::uint8_t reg, std::uint16_t value) {
  pc::outb(gf1_port(kPortRegisterSelect), reg);
  pc::outw(gf1_port(kPortData16), value);
}

std::uint8_t gf1_read8(std::uint8_t reg) {
  pc::outb(gf1_port(kPortRegisterSelect), reg);
  return pc::inb(gf1_port(kPortData8));
}

std::uint16_t gf1_read16(std::uint8_t reg) {
  pc::outb(gf1_port(kPortRegisterSelect), reg);
  return pc::inw(gf1_port(kPortData16));
}

// The register for the low half must be numbered one above the high one. Both writes go to the
// voice selected last.
void gf1_write_address(std::uint8_t high_reg, std::uint32_t address) {
  gf1_write16(high_reg, gf1_address_form(address));
  gf1_write16(static_cast<std::uint8_t>(high_reg + 1), gf1_address_low_form(address));
}

// The values read are thrown away; the reads are made for the time they take.
void gf1_pause() {
  for (int i = 0; i < kPauseReads; ++i) pc::inb(gf1_port(kPortMixControl));
}

void gf1_delay() {
  for (int i = 0; i < kDelayReads; ++i) pc::inb(kPortDelay);
}

// Set this before the handler can first run: a sequence begun while the flag is false stays
// unguarded to its end.
void gf1_set_handler_installed(bool installed) { gf1_state.handler_installed = installed; }

std::uint8_t gf1_peek(std::uint32_t address) {
  Sequence s;
  gf1_write16(kRegDramLow, dram_low(address));
  gf1_write8(kRegDramHigh, dram_bank(address));
  return pc::inb(gf1_port(kPortDramData));
}

void gf1_poke(std::uint32_t address, std::uint8_t value) {
  Sequence s;
  gf1_write16(kRegDramLow, dram_low(address));
  gf1_write8(kRegDramHigh, dram_bank(address));
  pc::outb(gf1_port(kPortDramData), value);
}

void gf1_poke_bytes(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  write_dram(address, bytes, 0, Addressing::EveryByte);
}

void gf1_set_frequency(std::uint8_t voice, std::uint16_t rate_hz) {
  Sequence s;
  gf1_select_voice(voice);
  // The division drops the remainder, so a rate below one step writes 0.
  gf1_write16(kRegFrequency, static_cast<std::uint16_t>(rate_hz / kHzPerFrequencyStep));
}

void gf1_set_pan(std::uint8_t voice, std::uint8_t pan) {
  Sequence s;
  gf1_select_voice(voice);
  gf1_write8(kRegPan, pan);
}

void gf1_set_volume(std::uint8_t voice, std::uint16_t volume) {
  Sequence s;
  gf1_select_voice(voice);
  gf1_write16(kRegVolume, volume);
}

void gf1_set_voice_mode(std::uint8_t voice, std::uint8_t bits) {
  Sequence s;
  gf1_select_voice(voice);
  const std::uint8_t control = gf1_read8(kRegVoiceControlRead);
  // Only the bits in the keep mask survive from the current control byte. The new bits are not
  // masked, so the caller must pass nothing but mode bits.
  gf1_write8(kRegVoiceControl, static_cast<std::uint8_t>((control & kVoiceModeKeep) | bits));
}

void gf1_stop_voice(std::uint8_t voice) {
  Sequence s;
  gf1_select_voice(voice);
  // The control byte is read once, and both writes below are built from it, so the second does not
  // depend on what the chip shows after the first.
  const std::uint8_t control = gf1_read8(kRegVoiceControlRead);
  gf1_write8(kRegVoiceControl, static_cast<std::uint8_t>(control | kVoiceStop));
  // The chip takes a moment before it accepts a second voice-control write.
  gf1_delay();
  gf1_write8(kRegVoiceControl, static_cast<std::uint8_t>((control & kVoiceIrqEnableOff) | kVoiceStop));
}

void gf1_set_start(std::uint32_t start) { gf1_state.start_addresses.start = start; }

void gf1_start_voice(std::uint8_t voice, std::uint8_t control) {
  Sequence s;
  // One set of addresses serves every voice, so whatever was stored last is used. Set the start,
  // loop start and end for this voice before calling.
  const StartAddresses& a = gf1_state.start_addresses;
  gf1_select_voice(voice);
  gf1_write_address(kRegPositionHigh, a.start);
  gf1_write_address(kRegLoopStartHigh, a.loop_start);
  gf1_write_address(kRegEndHigh, a.end);
  // Control goes last, so that the voice does not begin to run on the addresses of its previous
  // sound.
  gf1_write8(kRegVoiceControl, control);
}

std::uint32_t gf1_read_position(std::uint8_t voice) {
  Sequence s;
  gf1_select_voice(voice);
  const std::uint32_t high = gf1_read16(kRegPositionHighRead);
  const std::uint32_t low = gf1_read16(kRegPositionLowRead);
  // Undoes the split made when addresses are written: 0x0246 and 0x8A00 give 0x12300 | 0x45, which
  // is 0x12345. The low 9 bits of the low register, below one byte, are dropped.
  return ((high << 7) | (low >> 9)) & kDramAddressMask;
}

void gf1_set_mix(std::uint8_t value) { pc::outb(gf1_port(kPortMixControl), value); }

// A mask of 0 copies the bytes unchanged; 0x80 flips the top bit, which turns signed 8-bit samples
// into unsigned ones and back.
void gf1_upload(std::span<const std::uint8_t> source, std::uint32_t address, std::uint8_t mask) {
  write_dram(address, source, mask, Addressing::BankWhereItChanges);
}

void gf1_download(std::uint32_t address, std::span<std::uint8_t> target) {
  for (std::size_t k = 0; k < target.size(); ++k) {
    const std::uint32_t a = (address + static_cast<std::uint32_t>(k)) & kDramAddressMask;
    // Guarded for each byte, so interrupts can come in between bytes. The low address is selected
    // anew every time, but the bank is counted on to stay as set.
    Sequence s;
    if (k == 0 || dram_low(a) == 0) gf1_write8(kRegDramHigh, dram_bank(a));
    gf1_write16(kRegDramLow, dram_low(a));
    target[k] = pc::inb(gf1_port(kPortDramData));
  }
}

}  // namespace player
