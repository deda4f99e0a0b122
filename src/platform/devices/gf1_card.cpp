#include "platform/devices/gf1_card.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <numeric>
#include <span>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/devices/gf1_card_private.h"

namespace platform {

using namespace gf1;

Port gf1_base_from_ultrasnd(std::optional<std::string_view> value) {
  if (!value) return kGf1DefaultBase;
  return gf1_base_setting(*value).value_or(kGf1DefaultBase);
}

std::optional<Port> gf1_base_setting(std::string_view v) {
  if (v.size() < 3) return std::nullopt;
  if (v.size() > 3 && v[3] != ',') return std::nullopt;
  // The jumpers offer 210 .. 260; anything else is not a setting this card can have.
  if (v[0] != '2' || v[2] != '0' || v[1] < '1' || v[1] > '6') return std::nullopt;
  return static_cast<Port>(0x200 + 0x10 * (v[1] - '0'));
}

std::optional<Port> gf1_base_addressed(Port port, Byte value) {
  if (value != gf1::kRegReset || port < gf1::kPortRegisterSelect) return std::nullopt;
  return static_cast<Port>(port - gf1::kPortRegisterSelect);
}

namespace gf1 {

// In lowest terms, so that the frame arithmetic stays in 64 bits for a month of run time.
Period frame_period_for(int voices) {
  const std::int64_t num = voices * kNanosPerSecond;
  const std::int64_t g = std::gcd(num, kGf1MasterClockHz);
  return Period{num / g, kGf1MasterClockHz / g};
}

CardState::CardState() : CardState(std::vector<std::int8_t>(kMemoryBytes + kMemoryPadBytes, 0)) {}

CardState::CardState(std::vector<std::int8_t> cleared_memory)
    : memory(std::move(cleared_memory)),
      mix_left(kChunkFrames + kMixGroupFrames),
      mix_right(kChunkFrames + kMixGroupFrames),
      unheard_left(kChunkFrames + kMixGroupFrames),
      unheard_right(kChunkFrames + kMixGroupFrames),
      out(2 * (kChunkFrames + kMixGroupFrames)) {
  frame_period = frame_period_for(active_voices);
}

namespace {

constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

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
  control = static_cast<Byte>((value & ~kCtlIrqPending) | pending);
}

void set_active_voices(CardState& s, int voices) {
  if (voices == s.active_voices) return;
  // The new rate starts at the next frame boundary of the old one.
  s.segment_start += event_time(s.segment_frames, s.frame_period);
  s.segment_frames = 0;
  s.active_voices = voices;
  s.frame_period = frame_period_for(voices);
}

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
      v.pan = value & 0x0F;
      break;
    case kRegRampControl: {
      const bool was_ramping = v.ramping();
      write_control(v.ramp_control, value);
      if (!was_ramping && v.ramping()) v.ramp_frames = 0;
      break;
    }
    case kRegActiveVoices:
      set_active_voices(s, std::max((value & 0x1F) + 1, kMinActiveVoices));
      break;
    case kRegDmaControl:
      s.dma_control = value;
      break;
    case kRegDramAddressHigh:
      s.dram_address = (s.dram_address & 0xFFFF) | (static_cast<std::uint32_t>(value & 0x0F) << 16);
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
      v.volume = value >> (16 - kVolumeBits);
      break;
    case kRegPositionHigh:
      v.position = position_from_words(value, position_low_word(v.position));
      break;
    case kRegPositionLow:
      v.position = position_from_words(position_high_word(v.position), value);
      break;
    case kRegDramAddressLow:
      s.dram_address = (s.dram_address & 0xF0000) | value;
      break;
    default:
      break;
  }
}

Byte read_irq_source(CardState& s) {
  for (int i = 0; i < kVoices; ++i) {
    Voice& v = s.voices[static_cast<std::size_t>(i)];
    const bool wave = (v.control & kCtlIrqPending) != 0;
    const bool ramp = (v.ramp_control & kCtlIrqPending) != 0;
    if (!wave && !ramp) continue;
    v.control &= static_cast<Byte>(~kCtlIrqPending);
    v.ramp_control &= static_cast<Byte>(~kCtlIrqPending);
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

// The selected register as the 16-bit data port sees it: an 8-bit register sits in the
// high byte, where 3X5 reads and writes it.
Word read_data_word(CardState& s) {
  const Byte reg = s.register_select;
  if (is_word_register(reg)) return read_word(s, reg);
  return static_cast<Word>(read_byte(s, reg) << 8);
}

void write_data_word(CardState& s, Word value) {
  const Byte reg = s.register_select;
  s.data_low_latch = static_cast<Byte>(value & 0xFF);
  if (is_word_register(reg)) {
    write_word(s, reg, value);
  } else {
    write_byte(s, reg, static_cast<Byte>(value >> 8));
  }
}

void write_dram(CardState& s, Byte value) {
  const std::uint32_t a = s.dram_address & kAddressMask;
  s.rest_valid = false;
  s.memory[a] = static_cast<std::int8_t>(value);
  if (a == 0) s.memory[kMemoryBytes] = static_cast<std::int8_t>(value);
}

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
    s.voice_select = value & (kVoices - 1);
  } else {
    s.register_select = value;
  }
}

// 3X4 as a byte: the low byte of a 16-bit register.
Byte read_data_low(const CardState& s) {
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
    write_word(s, reg, static_cast<Word>(s.data_low_latch | (value << 8)));
  } else {
    write_byte(s, reg, value);
  }
}

// A run of writes taken in one call, each as its port's handler would take it, up to the
// first that is not to one of the card's write handlers.
std::size_t write_run(CardState& s, Port base, std::span<const PortWrite> writes) {
  // Every write here that changes the card clears the rest cache; nothing renders before
  // the run ends, so clearing it once at the end is the same.
  std::int8_t* const mem = s.memory.data();
  std::uint32_t address = s.dram_address;
  Byte reg = s.register_select;
  std::size_t i = 0;
  // The player's memory writes come as patterns: the address low word, the bank, the byte
  // (one memory write), or the low word and the byte (one upload byte). Each is taken
  // whole while the writes follow it; anything else goes one write at a time.
  const auto is = [&](const PortWrite& w, Port offset, bool word) {
    return w.port == static_cast<Port>(base + offset) && w.word == word;
  };
  const auto selects = [&](const PortWrite& w, Byte r) { return is(w, kPortRegisterSelect, false) && w.value == r; };
  const auto sets_low = [&](const PortWrite* w) {
    return selects(w[0], kRegDramAddressLow) && is(w[1], kPortDataLow, true);
  };
  const auto store = [&](const PortWrite& w) {
    const std::uint32_t a = address & kAddressMask;
    mem[a] = static_cast<std::int8_t>(w.value);
    if (a == 0) mem[kMemoryBytes] = static_cast<std::int8_t>(w.value);
  };
  while (true) {
    const PortWrite* w = writes.data() + i;
    const std::size_t left = writes.size() - i;
    if (left >= 5 && sets_low(w) && selects(w[2], kRegDramAddressHigh) && is(w[3], kPortDataHigh, false) &&
        is(w[4], kPortDram, false)) {
      s.data_low_latch = static_cast<Byte>(w[1].value);
      address = (static_cast<std::uint32_t>(w[3].value & 0x0F) << 16) | w[1].value;
      reg = kRegDramAddressHigh;
      store(w[4]);
      i += 5;
      continue;
    }
    if (left >= 3 && sets_low(w) && is(w[2], kPortDram, false)) {
      s.data_low_latch = static_cast<Byte>(w[1].value);
      address = (address & 0xF0000) | w[1].value;
      reg = kRegDramAddressLow;
      store(w[2]);
      i += 3;
      continue;
    }
    if (left == 0) break;
    const PortWrite& one = writes[i];
    const auto offset = static_cast<Port>(one.port - base);
    const auto v = static_cast<Byte>(one.value);
    if (one.word) {
      if (offset != kPortDataLow) break;
      if (reg == kRegDramAddressLow) {
        s.data_low_latch = v;
        address = (address & 0xF0000) | one.value;
      } else {
        s.register_select = reg;
        s.dram_address = address;
        write_data_word(s, one.value);
        address = s.dram_address;
      }
      ++i;
      continue;
    }
    if (offset == kPortRegisterSelect) {
      reg = v;
    } else if (offset == kPortDram) {
      const std::uint32_t a = address & kAddressMask;
      mem[a] = static_cast<std::int8_t>(v);
      if (a == 0) mem[kMemoryBytes] = static_cast<std::int8_t>(v);
    } else if (offset == kPortDataHigh && reg == kRegDramAddressHigh) {
      address = (address & 0xFFFF) | (static_cast<std::uint32_t>(v & 0x0F) << 16);
    } else if (offset == kPortDataHigh || offset == kPortVoiceSelect || offset == kPortMixControl ||
               offset == kPortDataLow) {
      s.register_select = reg;
      s.dram_address = address;
      if (offset == kPortDataHigh) {
        write_data_high(s, v);
      } else if (offset == kPortVoiceSelect) {
        write_select(s, offset, v);
      } else if (offset == kPortMixControl) {
        s.mix_control = v;
      } else {
        s.data_low_latch = v;
      }
      address = s.dram_address;
    } else {
      break;
    }
    ++i;
  }
  s.register_select = reg;
  s.dram_address = address;
  if (i != 0) s.rest_valid = false;
  return i;
}

// --- Rendering ---------------------------------------------------------------------------

// The sample under a position times 512: a + (b - a) * f / 512, kept exact.
inline std::int32_t sample_at(const std::int8_t* mem, std::uint32_t pos) {
  const std::uint32_t i = pos >> kFractionBits;
  const std::int32_t a = mem[i];      // NOLINT(bugprone-signed-char-misuse): samples are signed bytes
  const std::int32_t b = mem[i + 1];  // NOLINT(bugprone-signed-char-misuse)
  return a * 512 + (b - a) * static_cast<std::int32_t>(pos & kFractionMask);
}

inline std::int32_t voice_gain(int volume, std::int32_t pan_q16) {
  return static_cast<std::int32_t>((static_cast<std::int64_t>(volume_gain_q24(volume)) * pan_q16) >> kPanGainBits);
}

// The loops over a chunk's frames, in portable code and in AVX2. Each adds to (or, fill,
// sets) the sums of frames 0 .. n - 1.
struct Kernels {
  void (*fill)(double* left, double* right, std::size_t n, double l, double r);
  void (*add_constant)(double* left, double* right, std::size_t n, double l, double r);
  // A moving voice at one gain, frame j taking the sample under pos + j * step. There is
  // no boundary inside the run and so no wrap of the position either (runs end where the
  // address space wraps).
  void (*mix_moving)(const std::int8_t* mem, std::uint32_t pos, std::uint32_t step, std::size_t n, double gl, double gr,
                     double* left, double* right);
  // The sums as output, rounded half up and clipped as to_output does.
  void (*convert_output)(const double* left, const double* right, std::size_t n, std::int16_t* out);
};

void fill_portable(double* __restrict left, double* __restrict right, std::size_t n, double l, double r) {
  for (std::size_t j = 0; j < n; ++j) {
    left[j] = l;
    right[j] = r;
  }
}

void add_constant_portable(double* __restrict left, double* __restrict right, std::size_t n, double l, double r) {
  for (std::size_t j = 0; j < n; ++j) {
    left[j] += l;
    right[j] += r;
  }
}

[[gnu::noinline]] void mix_moving_portable(const std::int8_t* __restrict mem, std::uint32_t pos, std::uint32_t step,
                                           std::size_t n, double gl, double gr, double* __restrict left,
                                           double* __restrict right) {
  for (std::size_t j = 0; j < n; ++j) {
    const double s = sample_at(mem, pos);
    left[j] += s * gl;
    right[j] += s * gr;
    pos += step;
  }
}

// In doubles, exactly: scaled by 2^-25 and offset by 32768.5 every sum is non-negative
// where it is in range, so truncating rounds it as to_output does.
void convert_output_portable(const double* __restrict left, const double* __restrict right, std::size_t n,
                             std::int16_t* __restrict out) {
  constexpr double kScale = 1.0 / static_cast<double>(std::int64_t{1} << kMixShift);
  constexpr double kBias = 32768.5;
  for (std::size_t j = 0; j < n; ++j) {
    const double l = left[j] * kScale + kBias;
    const double r = right[j] * kScale + kBias;
    out[2 * j] = static_cast<std::int16_t>(static_cast<std::int32_t>(std::min(std::max(l, 0.0), 65535.0)) - 32768);
    out[2 * j + 1] = static_cast<std::int16_t>(static_cast<std::int32_t>(std::min(std::max(r, 0.0), 65535.0)) - 32768);
  }
}

constexpr Kernels kPortableKernels{&fill_portable, &add_constant_portable, &mix_moving_portable,
                                   &convert_output_portable};

#if defined(__x86_64__)
// The vector loops store whole groups of frames: the sums and the output have room past
// the chunk for the last one, and frames past n inside it take 0. Stores and later loads
// of the sums keep one width, so each load takes its value straight from the store.
[[gnu::target("avx2,fma")]] void fill_avx2(double* left, double* right, std::size_t n, double l, double r) {
  const __m256d vl = _mm256_set1_pd(l);
  const __m256d vr = _mm256_set1_pd(r);
  for (std::size_t j = 0; j < n; j += 4) {
    _mm256_storeu_pd(left + j, vl);
    _mm256_storeu_pd(right + j, vr);
  }
}

[[gnu::target("avx2,fma")]] void add_constant_avx2(double* left, double* right, std::size_t n, double l, double r) {
  const __m256i lanes = _mm256_setr_epi64x(0, 1, 2, 3);
  const __m256d vl = _mm256_set1_pd(l);
  const __m256d vr = _mm256_set1_pd(r);
  for (std::size_t j = 0; j < n; j += 4) {
    const __m256d live =
        _mm256_castsi256_pd(_mm256_cmpgt_epi64(_mm256_set1_epi64x(static_cast<std::int64_t>(n - j)), lanes));
    _mm256_storeu_pd(left + j, _mm256_add_pd(_mm256_loadu_pd(left + j), _mm256_and_pd(vl, live)));
    _mm256_storeu_pd(right + j, _mm256_add_pd(_mm256_loadu_pd(right + j), _mm256_and_pd(vr, live)));
  }
}

// Eight frames at a time. The first two bytes of the word under each position go to the
// high bytes of its two 16-bit halves, and one multiply-add of 16-bit pairs interpolates
// them, a * (512 - f) + b * f, which is the portable a * 512 + (b - a) * f. The last
// group's frames past n add 0 to the sums' spare room or to later frames, which leaves
// them as they are.
struct Avx2Group {
  __m256i lanes;
  __m256i advance;
  __m256i fraction_mask;
  __m256i whole;
  __m256d gain_l;
  __m256d gain_r;

  [[gnu::target("avx2,fma")]] Avx2Group(std::uint32_t step, double gl, double gr)
      : lanes(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)),
        advance(_mm256_set1_epi32(static_cast<int>(step * static_cast<std::uint32_t>(kMixGroupFrames)))),
        fraction_mask(_mm256_set1_epi32(static_cast<int>(kFractionMask))),
        whole(_mm256_set1_epi32(1 << kFractionBits)),
        gain_l(_mm256_set1_pd(gl)),
        gain_r(_mm256_set1_pd(gr)) {}

  [[gnu::target("avx2,fma")]] __m256i positions(std::uint32_t pos, std::uint32_t step) const {
    return _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(pos)),
                            _mm256_mullo_epi32(lanes, _mm256_set1_epi32(static_cast<int>(step))));
  }
  [[gnu::target("avx2,fma")]] __m256i live(std::size_t remaining) const {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(std::min(remaining, kMixGroupFrames))), lanes);
  }
  // ab: a and b of each frame, as the two 16-bit halves of its lane.
  [[gnu::target("avx2,fma")]] void add(__m256i ab, __m256i p, double* left, double* right) const {
    const __m256i f = _mm256_and_si256(p, fraction_mask);
    const __m256i weights = _mm256_or_si256(_mm256_sub_epi32(whole, f), _mm256_slli_epi32(f, 16));
    add_samples(_mm256_madd_epi16(ab, weights), left, right);
  }
  [[gnu::target("avx2,fma")]] void add_some(__m256i ab, __m256i p, std::size_t remaining, double* left,
                                            double* right) const {
    const __m256i f = _mm256_and_si256(p, fraction_mask);
    const __m256i weights = _mm256_or_si256(_mm256_sub_epi32(whole, f), _mm256_slli_epi32(f, 16));
    add_samples(_mm256_and_si256(_mm256_madd_epi16(ab, weights), live(remaining)), left, right);
  }
  [[gnu::target("avx2,fma")]] void add_samples(__m256i s, double* left, double* right) const {
    const __m256d s_low = _mm256_cvtepi32_pd(_mm256_castsi256_si128(s));
    const __m256d s_high = _mm256_cvtepi32_pd(_mm256_extracti128_si256(s, 1));
    _mm256_storeu_pd(left, _mm256_fmadd_pd(s_low, gain_l, _mm256_loadu_pd(left)));
    _mm256_storeu_pd(left + 4, _mm256_fmadd_pd(s_high, gain_l, _mm256_loadu_pd(left + 4)));
    _mm256_storeu_pd(right, _mm256_fmadd_pd(s_low, gain_r, _mm256_loadu_pd(right)));
    _mm256_storeu_pd(right + 4, _mm256_fmadd_pd(s_high, gain_r, _mm256_loadu_pd(right + 4)));
  }
};

// At up to two bytes a frame, eight frames fall within 16 bytes of memory: one load, and
// a byte shuffle picks each frame's pair out of it. Going down the window ends at the
// first frame's byte pair, or starts at address 0.
constexpr std::uint32_t kShuffleMaxStep = 2 << kFractionBits;
constexpr std::uint32_t kShuffleReach = 14;

template <bool kDown>
[[gnu::target("avx2,fma")]] __m256i shuffled_pairs(const std::int8_t* mem, std::uint32_t first_pos, __m256i p) {
  const std::uint32_t first = first_pos >> kFractionBits;
  const std::uint32_t base = !kDown ? first : (first > kShuffleReach ? first - kShuffleReach : 0);
  const __m256i window = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mem + base)));
  const __m256i r = _mm256_sub_epi32(_mm256_srli_epi32(p, kFractionBits), _mm256_set1_epi32(static_cast<int>(base)));
  // Byte 0 of a lane zero, byte 1 the pair's a, byte 2 zero, byte 3 its b.
  const __m256i control = _mm256_add_epi32(_mm256_or_si256(_mm256_slli_epi32(r, 8), _mm256_slli_epi32(r, 24)),
                                           _mm256_set1_epi32(0x01800080));
  return _mm256_srai_epi16(_mm256_shuffle_epi8(window, control), 8);
}

template <bool kDown>
[[gnu::target("avx2,fma")]] void mix_shuffled(const Avx2Group& g, const std::int8_t* mem, std::uint32_t pos,
                                              std::uint32_t step, std::size_t n, double* left, double* right) {
  __m256i p = g.positions(pos, step);
  const std::uint32_t advance = step * static_cast<std::uint32_t>(kMixGroupFrames);
  std::size_t j = 0;
  for (; j + kMixGroupFrames <= n; j += kMixGroupFrames) {
    g.add(shuffled_pairs<kDown>(mem, pos, p), p, left + j, right + j);
    p = _mm256_add_epi32(p, g.advance);
    pos += advance;
  }
  if (j < n) g.add_some(shuffled_pairs<kDown>(mem, pos, p), p, n - j, left + j, right + j);
}

[[gnu::target("avx2,fma")]] void mix_moving_avx2(const std::int8_t* mem, std::uint32_t pos, std::uint32_t step,
                                                 std::size_t n, double gl, double gr, double* left, double* right) {
  const Avx2Group g(step, gl, gr);
  const bool down = static_cast<std::int32_t>(step) < 0;
  const std::uint32_t stride = down ? 0u - step : step;
  if (stride <= kShuffleMaxStep) {
    if (down) {
      mix_shuffled<true>(g, mem, pos, step, n, left, right);
    } else {
      mix_shuffled<false>(g, mem, pos, step, n, left, right);
    }
    return;
  }
  // Faster voices: the word under each position gathered.
  __m256i p = g.positions(pos, step);
  const __m256i spread = _mm256_setr_epi8(-128, 0, -128, 1, -128, 4, -128, 5, -128, 8, -128, 9, -128, 12, -128, 13,
                                          -128, 0, -128, 1, -128, 4, -128, 5, -128, 8, -128, 9, -128, 12, -128, 13);
  const auto* words = reinterpret_cast<const int*>(mem);
  for (std::size_t j = 0; j < n; j += kMixGroupFrames) {
    const __m256i live = g.live(n - j);
    const __m256i index = _mm256_srli_epi32(p, kFractionBits);
    const __m256i word = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), words, index, live, 1);
    const __m256i ab = _mm256_srai_epi16(_mm256_shuffle_epi8(word, spread), 8);
    g.add_some(ab, p, n - j, left + j, right + j);
    p = _mm256_add_epi32(p, g.advance);
  }
}

// Four frames at a time: floor(sum * 2^-25 + 1/2) is exact in doubles, and the saturating
// pack to 16 bits is the clip. The last group may write up to three frames past n.
[[gnu::target("avx2,fma")]] void convert_output_avx2(const double* left, const double* right, std::size_t n,
                                                     std::int16_t* out) {
  const __m256d scale = _mm256_set1_pd(1.0 / static_cast<double>(std::int64_t{1} << kMixShift));
  const __m256d half = _mm256_set1_pd(0.5);
  for (std::size_t j = 0; j < n; j += 4) {
    const __m256d l = _mm256_floor_pd(_mm256_fmadd_pd(_mm256_loadu_pd(left + j), scale, half));
    const __m256d r = _mm256_floor_pd(_mm256_fmadd_pd(_mm256_loadu_pd(right + j), scale, half));
    const __m128i li = _mm256_cvttpd_epi32(l);
    const __m128i ri = _mm256_cvttpd_epi32(r);
    const __m128i frames = _mm_packs_epi32(_mm_unpacklo_epi32(li, ri), _mm_unpackhi_epi32(li, ri));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * j), frames);
  }
}

constexpr Kernels kAvx2Kernels{&fill_avx2, &add_constant_avx2, &mix_moving_avx2, &convert_output_avx2};

bool cpu_has_avx2() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }
const Kernels* best_kernels() { return cpu_has_avx2() ? &kAvx2Kernels : &kPortableKernels; }
#else
bool cpu_has_avx2() { return false; }
const Kernels* best_kernels() { return &kPortableKernels; }
#endif

std::atomic<const Kernels*> g_kernels{best_kernels()};

// One chunk's sums, started from the voices at rest once a busy voice needs them.
struct Mix {
  const Kernels& k;
  double* left;
  double* right;
  std::size_t frames;
  bool cleared = false;
  std::int64_t constant_left = 0;
  std::int64_t constant_right = 0;

  void prepare() {
    if (cleared) return;
    k.fill(left, right, frames, static_cast<double>(constant_left), static_cast<double>(constant_right));
    cleared = true;
  }
  void add_constant(std::size_t at, std::size_t n, std::int64_t l, std::int64_t r) {
    k.add_constant(left + at, right + at, n, static_cast<double>(l), static_cast<double>(r));
  }
};

// Positions and steps fit 32 bits, where division is quicker.
std::uint32_t ceil_div(std::uint32_t a, std::uint32_t b) { return (a + b - 1) / b; }

bool runs_on_past_end(const Voice& v) { return (v.ramp_control & kCtlRollover) != 0 && (v.control & kCtlLoop) == 0; }

struct Boundary {
  std::uint64_t frames;  // the move at the end of this many frames ...
  bool event;            // ... reaches the end or loop start (otherwise: just a bound for the run)
};

// When the voice's position next reaches its end (going up) or loop start (going down);
// kNever when that is beyond limit frames, which most runs settle without dividing.
Boundary next_boundary(Voice& v, std::size_t limit) {
  const std::uint32_t step = v.frequency >> 1;
  const bool down = (v.control & kCtlDown) != 0;
  const bool before = down ? v.position > v.loop_start : v.position < v.end;
  if (before) {
    const std::uint32_t distance = down ? v.position - v.loop_start : v.end - v.position;
    if (distance > static_cast<std::uint64_t>(limit) * step) return {kNever, false};
    return {ceil_div(distance, step), true};
  }
  if (!runs_on_past_end(v)) return {1, true};
  // Rolling over past the end: every move flags the IRQ and goes on, until the position
  // wraps round the memory and is before the end again.
  if ((v.control & kCtlIrqEnable) != 0) v.control |= kCtlIrqPending;
  if (step == 0) return {kNever, false};
  return {down ? v.position / step + 1 : ceil_div(kPositionRange - v.position, step), false};
}

// The move that reached the end or loop start; p is the position after it, unwrapped.
void boundary_event(Voice& v, std::int64_t p) {
  if ((v.control & kCtlIrqEnable) != 0) v.control |= kCtlIrqPending;
  const bool down = (v.control & kCtlDown) != 0;
  const std::int64_t start = v.loop_start;
  const std::int64_t end = v.end;
  if ((v.control & kCtlLoop) != 0) {
    if ((v.control & kCtlBidirectional) != 0) {
      v.control ^= kCtlDown;
      p = down ? 2 * start - p : 2 * end - p;
    } else {
      p = down ? end - (start - p) : start + (p - end);
    }
  } else if ((v.ramp_control & kCtlRollover) == 0) {
    v.control |= kCtlStopped;
    p = down ? start : end;
  }
  v.position = static_cast<std::uint32_t>(p) & kPositionMask;
}

void ramp_step(Voice& v) {
  const int increment = v.ramp_rate & 0x3F;
  const int low = v.ramp_start << kRampLimitShift;
  const int high = v.ramp_end << kRampLimitShift;
  const bool down = (v.ramp_control & kCtlDown) != 0;
  const int next = down ? v.volume - increment : v.volume + increment;
  if (down ? next > low : next < high) {
    v.volume = next;
    return;
  }
  if ((v.ramp_control & kCtlIrqEnable) != 0) v.ramp_control |= kCtlIrqPending;
  if ((v.ramp_control & kCtlLoop) == 0) {
    v.volume = down ? low : high;
    v.ramp_control |= kCtlStopped;
  } else if ((v.ramp_control & kCtlBidirectional) != 0) {
    v.volume = down ? low : high;
    v.ramp_control ^= kCtlDown;
  } else {
    v.volume = down ? high : low;
  }
}

// A voice at rest outputs the sample under its position at its gain, unchanging.
bool at_rest(const Voice& v) { return !v.moving() && !v.ramping(); }

// One voice over a chunk: runs of frames at one gain between its events.
void render_voice(Voice& v, const std::int8_t* mem, Mix& mix) {
  std::size_t i = 0;
  const std::size_t n = mix.frames;
  while (i < n) {
    const bool moving = v.moving();
    const bool ramping = v.ramping();
    const std::int64_t gl = voice_gain(v.volume, kPanLeft[v.pan]);
    const std::int64_t gr = voice_gain(v.volume, kPanRight[v.pan]);
    if (!moving && !ramping) {
      // Come to rest inside the chunk: from the next chunk on it is a cached constant.
      const std::int64_t s = sample_at(mem, v.position);
      mix.prepare();
      mix.add_constant(i, n - i, s * gl, s * gr);
      return;
    }
    std::size_t run = n - i;
    std::uint32_t period = 0;
    if (ramping) {
      period = kRampPeriodFrames[v.ramp_rate >> 6];
      run = std::min<std::size_t>(run, v.ramp_frames >= period ? 1 : period - v.ramp_frames);
    }
    bool hit = false;
    if (moving) {
      const Boundary b = next_boundary(v, run);
      if (b.frames <= run) {
        run = static_cast<std::size_t>(b.frames);
        hit = b.event;
      }
    }
    mix.prepare();
    if (moving) {
      const std::uint32_t step = v.frequency >> 1;
      const bool down = (v.control & kCtlDown) != 0;
      mix.k.mix_moving(mem, v.position, down ? 0u - step : step, run, static_cast<double>(gl), static_cast<double>(gr),
                       mix.left + i, mix.right + i);
      const std::int64_t moved = static_cast<std::int64_t>(run) * step;
      const std::int64_t p = static_cast<std::int64_t>(v.position) + (down ? -moved : moved);
      if (hit) {
        boundary_event(v, p);
      } else {
        v.position = static_cast<std::uint32_t>(p) & kPositionMask;
      }
    } else {
      const std::int64_t s = sample_at(mem, v.position);
      mix.add_constant(i, run, s * gl, s * gr);
    }
    if (ramping) {
      v.ramp_frames += static_cast<std::uint32_t>(run);
      if (v.ramp_frames >= period) {
        ramp_step(v);
        v.ramp_frames = 0;
      }
    }
    i += run;
  }
}

inline std::int16_t to_output(std::int64_t sum) {
  const std::int64_t x = (sum + (std::int64_t{1} << (kMixShift - 1))) >> kMixShift;
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(x, -32768, 32767));
}

void fill_constant(CardState& s, std::size_t n, std::int16_t l, std::int16_t r) {
  const std::uint32_t packed =
      static_cast<std::uint16_t>(l) | (static_cast<std::uint32_t>(static_cast<std::uint16_t>(r)) << 16);
  if (packed != s.out_constant) {
    s.out_constant = packed;
    s.out_constant_frames = 0;
  }
  for (std::size_t j = s.out_constant_frames; j < n; ++j) {
    s.out[2 * j] = l;
    s.out[2 * j + 1] = r;
  }
  s.out_constant_frames = std::max(s.out_constant_frames, n);
}

// The sum of the voices at rest and the list of the others, kept until a write changes
// the card or a voice comes to rest.
void rebuild_rest(CardState& s) {
  const std::int8_t* mem = s.memory.data();
  s.rest_left = 0;
  s.rest_right = 0;
  s.busy_count = 0;
  for (int i = 0; i < s.active_voices; ++i) {
    const Voice& v = s.voices[static_cast<std::size_t>(i)];
    if (!at_rest(v)) {
      s.busy[static_cast<std::size_t>(s.busy_count++)] = static_cast<std::uint8_t>(i);
      continue;
    }
    if ((s.heard >> i & 1u) == 0) continue;
    const std::int64_t smp = sample_at(mem, v.position);
    s.rest_left += smp * voice_gain(v.volume, kPanLeft[v.pan]);
    s.rest_right += smp * voice_gain(v.volume, kPanRight[v.pan]);
  }
  s.rest_valid = true;
}

void render_chunk(CardState& s, std::size_t n) {
  if ((s.reset & kResetRun) == 0) {
    fill_constant(s, n, 0, 0);  // held in reset: nothing moves, nothing sounds
    return;
  }
  if (s.paused) {
    fill_constant(s, n, 0, 0);
    return;
  }
  if (!s.rest_valid) rebuild_rest(s);
  const Kernels& kernels = *g_kernels.load(std::memory_order_relaxed);
  Mix mix{kernels, s.mix_left.data(), s.mix_right.data(), n};
  mix.constant_left = s.rest_left;
  mix.constant_right = s.rest_right;
  Mix unheard{kernels, s.unheard_left.data(), s.unheard_right.data(), n};
  const std::int8_t* mem = s.memory.data();
  for (int b = 0; b < s.busy_count; ++b) {
    const std::uint8_t i = s.busy[static_cast<std::size_t>(b)];
    Voice& v = s.voices[i];
    render_voice(v, mem, (s.heard >> i & 1u) != 0 ? mix : unheard);
    if (at_rest(v)) s.rest_valid = false;
  }

  const bool audible = (s.reset & kResetOutput) != 0 && (s.mix_control & kMixLineOutOff) == 0;
  if (!audible) {
    fill_constant(s, n, 0, 0);
    return;
  }
  if (!mix.cleared) {
    fill_constant(s, n, to_output(mix.constant_left), to_output(mix.constant_right));
    return;
  }
  kernels.convert_output(mix.left, mix.right, n, s.out.data());
  s.out_constant_frames = 0;
}

}  // namespace
}  // namespace gf1

Gf1Card::Gf1Card(AudioSink& out, PortBus& bus, Port base)
    : out_(out), bus_(bus), base_(base), state_(std::make_unique<CardState>()) {
  map_ports();
}

Gf1Card::~Gf1Card() = default;

void Gf1Card::place_at(Port base) {
  if (base == base_) return;
  base_ = base;
  map_ports();
}

std::uint32_t Gf1Card::output_rate_hz() const {
  return gf1_output_rate_hz(static_cast<std::uint32_t>(state_->active_voices));
}

void Gf1Card::map_ports() {
  CardState& s = *state_;
  const auto at = [this](Port offset) { return static_cast<Port>(base_ + offset); };
  // Old mappings go first, so a move to an overlapping base keeps the new ones.
  for (PortHandle* h : {&mix_port_, &status_port_, &select_ports_, &data_low_port_, &data_high_port_, &dram_port_}) {
    h->reset();
  }
  const auto run = [&s, this](std::span<const PortWrite> writes) { return write_run(s, base_, writes); };
  mix_port_ = bus_.map(
      at(kPortMixControl), 1,
      PortHandlers{[&s](Port) { return s.mix_control; }, [&s](Port, Byte v) { s.mix_control = v; }, {}, {}, run});
  status_port_ =
      bus_.map(at(kPortIrqStatus), 1, PortHandlers{[&s](Port) { return read_irq_status(s); }, {}, {}, {}, {}});
  select_ports_ =
      bus_.map(at(kPortVoiceSelect), 2,
               PortHandlers{[&s, this](Port p) { return read_select(s, static_cast<Port>(p - base_)); },
                            [&s, this](Port p, Byte v) { write_select(s, static_cast<Port>(p - base_), v); },
                            {},
                            {},
                            run});
  data_low_port_ = bus_.map(
      at(kPortDataLow), 1,
      PortHandlers{[&s](Port) { return read_data_low(s); }, [&s](Port, Byte v) { s.data_low_latch = v; },
                   [&s](Port) { return read_data_word(s); }, [&s](Port, Word v) { write_data_word(s, v); }, run});
  data_high_port_ = bus_.map(
      at(kPortDataHigh), 1,
      PortHandlers{
          [&s](Port) { return read_data_high(s); }, [&s](Port, Byte v) { write_data_high(s, v); }, {}, {}, run});
  dram_port_ = bus_.map(at(kPortDram), 1,
                        PortHandlers{[&s](Port) { return static_cast<Byte>(s.memory[s.dram_address & kAddressMask]); },
                                     [&s](Port, Byte v) { write_dram(s, v); },
                                     {},
                                     {},
                                     run});
}

bool Gf1Card::vector_mixing_available() { return cpu_has_avx2(); }

void Gf1Card::use_vector_mixing(bool on) {
  g_kernels.store(on ? best_kernels() : &kPortableKernels, std::memory_order_relaxed);
}

void Gf1Card::power_on() {
  // In place: the port handlers hold on to the state.
  std::vector<std::int8_t> memory = std::move(state_->memory);
  std::fill(memory.begin(), memory.end(), std::int8_t{0});
  *state_ = CardState(std::move(memory));
}

void Gf1Card::set_paused(bool paused) { state_->paused = paused; }

void Gf1Card::set_heard_voices(std::uint32_t mask) {
  state_->heard = mask;
  state_->rest_valid = false;
}

void Gf1Card::hold_in_reset() {
  CardState& s = *state_;
  write_select(s, kPortRegisterSelect, kRegReset);
  write_data_high(s, 0x00);
}

void Gf1Card::render_until(Nanos t) {
  CardState& s = *state_;
  const std::int64_t target = events_before(t - s.segment_start, s.frame_period);
  while (s.segment_frames < target) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(target - s.segment_frames, kChunkFrames));
    render_chunk(s, n);
    s.segment_frames += static_cast<std::int64_t>(n);
    out_.on_audio(std::span<const std::int16_t>(s.out.data(), 2 * n), output_rate_hz());
  }
}

}  // namespace platform
