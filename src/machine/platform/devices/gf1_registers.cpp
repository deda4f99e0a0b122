#include <algorithm>
#include <span>

#include "platform/devices/gf1_card_private.h"

namespace platform::gf1 {
namespace {

// The card memory's address registers and the byte at 3X7: what they mean, for single
// writes and for the runs of an upload alike.
constexpr std::uint32_t with_address_low(std::uint32_t address, Word low) { return (address & 0xF0000) | low; }
// Only the low four bits of high count: address 0x12345 with high 0xFA becomes 0xA2345. The low 16
// bits stay, so the two halves can be written in either order.
constexpr std::uint32_t with_address_high(std::uint32_t address, Byte high) {
  return (address & 0xFFFF) | (static_cast<std::uint32_t>(high & 0x0F) << 16);
}
// Byte 0 has a copy after the memory's end, so interpolation past the top never masks.
inline void store_byte(std::int8_t* memory, std::uint32_t address, Byte value) {
  const std::uint32_t a = address & kAddressMask;
  memory[a] = static_cast<std::int8_t>(value);
  if (a == 0) memory[kMemoryBytes] = static_cast<std::int8_t>(value);
}

// Chooses between the word and byte paths for each data access. A number in neither set takes the
// byte path, where it reads 0 and a write to it changes no register.
bool is_word_register(Byte reg) {
  switch (reg) {
    case kRegFrequency:
    case kRegLoopStartHigh:
    case kRegLoopStartLow:
    case kRegEndHigh:
    case kRegEndLow:
    case kRegVolume:
    case kRegPositionHigh:
    case kRegPositionLow:
    case kRegFrequency | kReadOffset:
    case kRegLoopStartHigh | kReadOffset:
    case kRegLoopStartLow | kReadOffset:
    case kRegEndHigh | kReadOffset:
    case kRegEndLow | kReadOffset:
    case kRegVolume | kReadOffset:
    case kRegPositionHigh | kReadOffset:
    case kRegPositionLow | kReadOffset:
    case kRegDramAddressLow:
      return true;
    default:
      return false;
  }
}

// A write keeps the chip's pending flag only while the IRQ stays enabled.
void write_control(Byte& control, Byte value) {
  const Byte pending = (value & kCtlIrqEnable) != 0 ? static_cast<Byte>(control & kCtlIrqPending) : Byte{0};
  // The pending bit in value itself is dropped, so a write can clear the flag but not raise it.
  control = static_cast<Byte>((value & ~kCtlIrqPending) | pending);
}

void set_active_voices(CardState& s, int voices) {
  // Writing the count already in force must not start a new segment.
  if (voices == s.active_voices) return;
  // The new rate starts at the next frame boundary of the old one.
  s.segment_start += event_time(s.segment_frames, s.frame_period);
  // The frames so far ran at the old period, so event_time has to see the old count and period
  // before either is replaced.
  s.segment_frames = 0;
  s.active_voices = voices;
  s.frame_period = frame_period_for(voices);
}

// With the run bit clear, every voice is halted and silenced, whether active or not. Frequencies,
// loop bounds, ramp rates and ramp limits survive, as does the number of active voices.
void write_reset(CardState& s, Byte value) {
  s.reset = value;
  if ((value & kResetRun) != 0) return;
  for (Voice& v : s.voices) {
    v.control = kCtlHalted;
    v.ramp_control = kCtlHalted;
    v.volume = 0;
    v.position = 0;
    v.pan = 7;
    v.ramp_frames = 0;
  }
}

// The cached sum is dropped for every register, even those that make no sound; the cost is one
// rebuild in the next running chunk.
void write_byte(CardState& s, Byte reg, Byte value) {
  s.rest_valid = false;
  Voice& v = s.voices[s.voice_select];
  switch (reg) {
    case kRegVoiceControl:
      write_control(v.control, value);
      break;
    case kRegRampRate:
      v.ramp_rate = value;
      break;
    case kRegRampStart:
      v.ramp_start = value;
      break;
    case kRegRampEnd:
      v.ramp_end = value;
      break;
    case kRegPan:
      // The mixer indexes its pan tables with this value, so it has to stay within 0 to 15.
      v.pan = value & 0x0F;
      break;
    case kRegRampControl: {
      const bool was_ramping = v.ramping();
      write_control(v.ramp_control, value);
      // A ramp that starts here waits a full period before its first step. One already running
      // keeps its count, so rewriting its control does not delay the next step.
      if (!was_ramping && v.ramping()) v.ramp_frames = 0;
      break;
    }
    case kRegActiveVoices:
      // The field holds the count less one: 0x1F gives 32 voices, while 0x00 gives 1, which is
      // raised to kMinActiveVoices.
      set_active_voices(s, std::max((value & 0x1F) + 1, kMinActiveVoices));
      break;
    case kRegDmaControl:
      s.dma_control = value;
      break;
    case kRegDramAddressHigh:
      s.dram_address = with_address_high(s.dram_address, value);
      break;
    case kRegTimerControl:
      s.timer_control = value;
      break;
    case kRegSamplingControl:
      s.sampling_control = value;
      break;
    case kRegReset:
      write_reset(s, value);
      break;
    default:
      break;
  }
}

void write_word(CardState& s, Byte reg, Word value) {
  s.rest_valid = false;
  Voice& v = s.voices[s.voice_select];
  switch (reg) {
    case kRegFrequency:
      v.frequency = value;
      break;
    case kRegLoopStartHigh:
      // Each half is joined with the stored other half, so between the two writes the voice holds
      // a mix of old and new.
      v.loop_start = position_from_words(value, position_low_word(v.loop_start));
      break;
    case kRegLoopStartLow:
      v.loop_start = position_from_words(position_high_word(v.loop_start), value);
      break;
    case kRegEndHigh:
      v.end = position_from_words(value, position_low_word(v.end));
      break;
    case kRegEndLow:
      v.end = position_from_words(position_high_word(v.end), value);
      break;
    case kRegVolume:
      // Volume fills the top kVolumeBits of the word; the bits below are lost and read back as 0.
      v.volume = value >> (16 - kVolumeBits);
      break;
    case kRegPositionHigh:
      v.position = position_from_words(value, position_low_word(v.position));
      break;
    case kRegPositionLow:
      v.position = position_from_words(position_high_word(v.position), value);
      break;
    case kRegDramAddressLow:
      s.dram_address = with_address_low(s.dram_address, value);
      break;
    default:
      break;
  }
}

// Reports the lowest-numbered voice with a flag pending and clears both of its flags, so repeated
// reads go through the waiting voices until kIrqSourceNone.
Byte read_irq_source(CardState& s) {
  for (int i = 0; i < kVoices; ++i) {
    Voice& v = s.voices[static_cast<std::size_t>(i)];
    const bool wave = (v.control & kCtlIrqPending) != 0;
    const bool ramp = (v.ramp_control & kCtlIrqPending) != 0;
    if (!wave && !ramp) continue;
    v.control &= static_cast<Byte>(~kCtlIrqPending);
    v.ramp_control &= static_cast<Byte>(~kCtlIrqPending);
    // The two cause bits are inverted, set when that cause is absent: voice 5 with only its ramp
    // pending gives 0x25 with kIrqSourceNotWave.
    return static_cast<Byte>(0x20 | i | (wave ? 0 : kIrqSourceNotWave) | (ramp ? 0 : kIrqSourceNotRamp));
  }
  return kIrqSourceNone;
}

// Reads of 0x41 and 0x49 clear the pending flag they report.
Byte read_and_clear(Byte& reg) {
  const Byte value = reg;
  reg &= static_cast<Byte>(~kDmaIrqPending);
  return value;
}

Byte read_byte(CardState& s, Byte reg) {
  const Voice& v = s.voices[s.voice_select];
  switch (reg) {
    case kRegVoiceControl | kReadOffset:
      return v.control;
    case kRegRampRate | kReadOffset:
      return v.ramp_rate;
    case kRegRampStart | kReadOffset:
      return v.ramp_start;
    case kRegRampEnd | kReadOffset:
      return v.ramp_end;
    case kRegPan | kReadOffset:
      return v.pan;
    case kRegRampControl | kReadOffset:
      return v.ramp_control;
    case kRegActiveVoices | kReadOffset:
      // The top two bits read as ones: 14 active voices give 0xCD.
      return static_cast<Byte>(0xC0 | (s.active_voices - 1));
    case kRegIrqSource:
      return read_irq_source(s);
    case kRegDmaControl:
      return read_and_clear(s.dma_control);
    case kRegDramAddressHigh:
      return static_cast<Byte>((s.dram_address >> 16) & 0x0F);
    case kRegTimerControl:
      return s.timer_control;
    case kRegSamplingControl:
      return read_and_clear(s.sampling_control);
    case kRegReset:
      return s.reset;
    default:
      return 0;
  }
}

Word read_word(const CardState& s, Byte reg) {
  const Voice& v = s.voices[s.voice_select];
  switch (reg) {
    case kRegFrequency | kReadOffset:
      return v.frequency;
    case kRegLoopStartHigh | kReadOffset:
      return position_high_word(v.loop_start);
    case kRegLoopStartLow | kReadOffset:
      return position_low_word(v.loop_start);
    case kRegEndHigh | kReadOffset:
      return position_high_word(v.end);
    case kRegEndLow | kReadOffset:
      return position_low_word(v.end);
    case kRegVolume | kReadOffset:
      return static_cast<Word>(v.volume << (16 - kVolumeBits));
    case kRegPositionHigh | kReadOffset:
      return position_high_word(v.position);
    case kRegPositionLow | kReadOffset:
      return position_low_word(v.position);
    case kRegDramAddressLow:
      return static_cast<Word>(s.dram_address & 0xFFFF);
    default:
      return 0;
  }
}

// The address does not advance, so each byte needs its own address. The byte may lie under a
// resting voice, hence the dropped sum.
void write_dram(CardState& s, Byte value) {
  s.rest_valid = false;
  store_byte(s.memory.data(), s.dram_address, value);
}

// Worked out from the voices' flags at each read, and clears none of them; read_irq_source or a
// control write does that.
Byte read_irq_status(const CardState& s) {
  Byte status = 0;
  for (const Voice& v : s.voices) {
    if ((v.control & kCtlIrqPending) != 0) status |= kIrqStatusWave;
    if ((v.ramp_control & kCtlIrqPending) != 0) status |= kIrqStatusRamp;
  }
  return status;
}

Byte read_select(const CardState& s, Port offset) {
  return offset == kPortVoiceSelect ? s.voice_select : s.register_select;
}

void write_select(CardState& s, Port offset, Byte value) {
  if (offset == kPortVoiceSelect) {
    // The mask keeps the index inside s.voices, which works only while kVoices is a power of two.
    s.voice_select = value & (kVoices - 1);
  } else {
    s.register_select = value;
  }
}

// 3X4 as a byte: the low byte of a 16-bit register.
Byte read_data_low(const CardState& s) {
  // An 8-bit register gives 0 here without going through read_byte, so a read at 3X4 clears no
  // pending flags.
  const Byte reg = s.register_select;
  return is_word_register(reg) ? static_cast<Byte>(read_word(s, reg) & 0xFF) : Byte{0};
}

// 3X5: an 8-bit register, or the high byte of a 16-bit one.
Byte read_data_high(CardState& s) {
  const Byte reg = s.register_select;
  return is_word_register(reg) ? static_cast<Byte>(read_word(s, reg) >> 8) : read_byte(s, reg);
}

// A 16-bit register takes the low byte latched at 3X4 with this one.
void write_data_high(CardState& s, Byte value) {
  const Byte reg = s.register_select;
  if (is_word_register(reg)) {
    // The register changes only now: latch 0x34 and value 0x12 store 0x1234. The latch keeps its
    // byte, so another write at 3X5 alone would reuse it.
    write_word(s, reg, static_cast<Word>(s.data_low_latch | (value << 8)));
  } else {
    write_byte(s, reg, value);
  }
}

}  // namespace

// The selected register as the 16-bit data port sees it: an 8-bit register sits in the
// high byte, where 3X5 reads and writes it.
Word read_data_word(CardState& s) {
  const Byte reg = s.register_select;
  if (is_word_register(reg)) return read_word(s, reg);
  return static_cast<Word>(read_byte(s, reg) << 8);
}

void write_data_word(CardState& s, Word value) {
  const Byte reg = s.register_select;
  // Latched even when the word goes in whole, as a byte at 3X4 would be; a later lone write at 3X5
  // may use it.
  s.data_low_latch = static_cast<Byte>(value & 0xFF);
  if (is_word_register(reg)) {
    write_word(s, reg, value);
  } else {
    write_byte(s, reg, static_cast<Byte>(value >> 8));
  }
}

namespace {

// Every voice register, and the reset, changes what the card sounds; the DMA, timer and
// sampling settings and the memory address do not.
bool register_changes_sound(Byte reg) { return reg <= kRegActiveVoices || reg == kRegReset; }

// What the frames move: a voice's control and ramp state, volume and position, and the
// pending interrupts.
bool register_follows_frames(Byte reg) {
  switch (reg) {
    case kRegVoiceControl | kReadOffset:
    case kRegVolume | kReadOffset:
    case kRegPositionHigh | kReadOffset:
    case kRegPositionLow | kReadOffset:
    case kRegRampControl | kReadOffset:
    case kRegIrqSource:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool write_needs_frames(const CardState& s, Port offset, bool word) {
  switch (offset) {
    case kPortMixControl:
    case kPortDram:
      return true;
    case kPortDataLow:
      return word && register_changes_sound(s.register_select);
    case kPortDataHigh:
      return register_changes_sound(s.register_select);
    default:
      return false;
  }
}

bool read_needs_frames(const CardState& s, Port offset) {
  switch (offset) {
    case kPortIrqStatus:
      return true;
    case kPortDataLow:
    case kPortDataHigh:
      return register_follows_frames(s.register_select);
    default:
      return false;
  }
}

Byte read_port(CardState& s, Port offset) {
  switch (offset) {
    case kPortMixControl:
      return s.mix_control;
    case kPortIrqStatus:
      return read_irq_status(s);
    case kPortVoiceSelect:
    case kPortRegisterSelect:
      return read_select(s, offset);
    case kPortDataLow:
      return read_data_low(s);
    case kPortDataHigh:
      return read_data_high(s);
    case kPortDram:
      return static_cast<Byte>(s.memory[s.dram_address & kAddressMask]);
    default:
      return 0xFF;
  }
}

// Returns false, with the card unchanged, for a port that takes no writes; write_run stops there.
bool write_port(CardState& s, Port offset, Byte value) {
  switch (offset) {
    case kPortMixControl:
      // No need to drop rest_valid: render_chunk tests this register for each chunk, outside the
      // cached sum.
      s.mix_control = value;
      return true;
    case kPortVoiceSelect:
    case kPortRegisterSelect:
      write_select(s, offset, value);
      return true;
    case kPortDataLow:
      s.data_low_latch = value;
      return true;
    case kPortDataHigh:
      write_data_high(s, value);
      return true;
    case kPortDram:
      write_dram(s, value);
      return true;
    default:
      return false;  // 2X6 only reads
  }
}

namespace {

// An upload comes a byte at a time in one of two shapes: select 0x43, its word at 3X4,
// select 0x44, its byte at 3X5, the byte at 3X7; or the first two and the byte. A stretch
// of them is taken with the address in hand, through the same helpers as single writes;
// the card is left as those writes one by one would leave it.
std::size_t take_uploads(CardState& s, Port base, std::span<const PortWrite> writes) {
  // Width must match as well as port, since a byte at 3X4 only latches while a word there writes
  // the register.
  const auto is = [base](const PortWrite& w, Port offset, bool word) {
    return w.port == static_cast<Port>(base + offset) && w.word == word;
  };
  const auto selects = [&is](const PortWrite& w, Byte reg) {
    return is(w, kPortRegisterSelect, false) && w.value == reg;
  };
  std::int8_t* const memory = s.memory.data();
  std::uint32_t address = s.dram_address;
  Byte reg = s.register_select;
  Byte latch = s.data_low_latch;
  std::size_t i = 0;
  while (true) {
    const PortWrite* w = writes.data() + i;
    const std::size_t left = writes.size() - i;
    // An incomplete group at the end of the batch is left for write_run to apply singly.
    if (left < 3 || !selects(w[0], kRegDramAddressLow) || !is(w[1], kPortDataLow, true)) break;
    if (left >= 5 && selects(w[2], kRegDramAddressHigh) && is(w[3], kPortDataHigh, false) &&
        is(w[4], kPortDram, false)) {
      address = with_address_high(with_address_low(address, w[1].value), static_cast<Byte>(w[3].value));
      reg = kRegDramAddressHigh;
      store_byte(memory, address, static_cast<Byte>(w[4].value));
      i += 5;
    } else if (is(w[2], kPortDram, false)) {
      // The top four address bits carry over from the previous byte, without a carry: after
      // 0x2FFFF, a low word of 0x0010 means 0x20010.
      address = with_address_low(address, w[1].value);
      reg = kRegDramAddressLow;
      store_byte(memory, address, static_cast<Byte>(w[2].value));
      i += 3;
    } else {
      break;
    }
    // In both shapes the word at 3X4 is the last write to touch the latch; the byte at 3X5 leaves
    // it alone.
    latch = static_cast<Byte>(w[1].value & 0xFF);
  }
  // The locals go back to the card only if something was taken; otherwise the cached sum stays
  // valid.
  if (i != 0) {
    s.dram_address = address;
    s.register_select = reg;
    s.data_low_latch = latch;
    s.rest_valid = false;
  }
  return i;
}

}  // namespace

// Returns how many writes were applied from the front. If that is less than the size, the write at
// that index has had no effect and is left to the caller.
std::size_t write_run(CardState& s, Port base, std::span<const PortWrite> writes) {
  std::size_t i = 0;
  while (true) {
    i += take_uploads(s, base, writes.subspan(i));
    // Uploads may use up the batch, so this test has to come before writes[i] is read.
    if (i == writes.size()) break;
    const PortWrite& w = writes[i];
    const auto offset = static_cast<Port>(w.port - base);
    if (w.word) {
      // Of word writes, only those at 3X4 are taken; that is the 16-bit data port.
      if (offset != kPortDataLow) break;
      write_data_word(s, w.value);
    } else if (!write_port(s, offset, static_cast<Byte>(w.value))) {
      break;
    }
    ++i;
  }
  return i;
}

}  // namespace platform::gf1
