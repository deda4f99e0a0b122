#pragma once
// Inside the GF1 model: register numbers, the voice and chip state, the gain arithmetic,
// and the calls between the card's rooms: the register decode (gf1_registers.cpp), the
// mixer (gf1_mixer.cpp) and its loops (gf1_kernels.cpp), behind the device on the bus
// (gf1_card.cpp). Only these files use it; everything else reaches the card through its
// ports.
//
// The player names the same registers in player/synth/gf1.h. The two lists stay apart on
// purpose: this model is the oracle the player's port traffic is checked against, so it
// reads the numbers from the chip's documentation, not from the code under test.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/devices/gf1_card.h"
#include "platform/port_bus.h"

namespace platform::gf1 {

// Port offsets from the base port 2X0.
constexpr Port kPortMixControl = 0x000;
constexpr Port kPortIrqStatus = 0x006;
constexpr Port kPortVoiceSelect = 0x102;
constexpr Port kPortRegisterSelect = 0x103;
constexpr Port kPortDataLow = 0x104;
constexpr Port kPortDataHigh = 0x105;
constexpr Port kPortDram = 0x107;

// Voice registers (written by number, read by number + kReadOffset).
constexpr Byte kRegVoiceControl = 0x00;
constexpr Byte kRegFrequency = 0x01;
constexpr Byte kRegLoopStartHigh = 0x02;
constexpr Byte kRegLoopStartLow = 0x03;
constexpr Byte kRegEndHigh = 0x04;
constexpr Byte kRegEndLow = 0x05;
constexpr Byte kRegRampRate = 0x06;
constexpr Byte kRegRampStart = 0x07;
constexpr Byte kRegRampEnd = 0x08;
constexpr Byte kRegVolume = 0x09;
constexpr Byte kRegPositionHigh = 0x0A;
constexpr Byte kRegPositionLow = 0x0B;
constexpr Byte kRegPan = 0x0C;
constexpr Byte kRegRampControl = 0x0D;
constexpr Byte kRegActiveVoices = 0x0E;
constexpr Byte kReadOffset = 0x80;
constexpr Byte kRegIrqSource = 0x8F;
// Global registers (read and written by the same number).
constexpr Byte kRegDmaControl = 0x41;
constexpr Byte kRegDramAddressLow = 0x43;
constexpr Byte kRegDramAddressHigh = 0x44;
constexpr Byte kRegTimerControl = 0x45;
constexpr Byte kRegSamplingControl = 0x49;
constexpr Byte kRegReset = 0x4C;

// Voice control and ramp control share their layout where it matters here.
constexpr Byte kCtlStopped = 0x01;
constexpr Byte kCtlStop = 0x02;
constexpr Byte kCtlHalted = kCtlStopped | kCtlStop;
constexpr Byte kCtlRollover = 0x04;  // ramp control only: the wave runs on past its end
constexpr Byte kCtlLoop = 0x08;
constexpr Byte kCtlBidirectional = 0x10;
constexpr Byte kCtlIrqEnable = 0x20;
constexpr Byte kCtlDown = 0x40;
constexpr Byte kCtlIrqPending = 0x80;

constexpr Byte kResetRun = 0x01;
constexpr Byte kResetOutput = 0x02;
constexpr Byte kMixLineOutOff = 0x02;
constexpr Byte kIrqStatusWave = 0x20;
constexpr Byte kIrqStatusRamp = 0x40;
constexpr Byte kIrqSourceNone = 0xE0;
constexpr Byte kIrqSourceNotWave = 0x80;
constexpr Byte kIrqSourceNotRamp = 0x40;
constexpr Byte kDmaIrqPending = 0x40;  // in 0x41 and 0x49, cleared by reading them

constexpr int kVoices = 32;
constexpr int kMinActiveVoices = 14;
constexpr int kPowerOnActiveVoices = 14;

constexpr std::uint32_t kMemoryBytes = kGf1MemoryBytes;
constexpr std::uint32_t kAddressMask = kMemoryBytes - 1;
constexpr int kFractionBits = 9;
constexpr std::uint32_t kFractionMask = (1u << kFractionBits) - 1;
// A position: 20-bit byte address and 9-bit fraction.
constexpr std::uint32_t kPositionRange = kMemoryBytes << kFractionBits;
constexpr std::uint32_t kPositionMask = kPositionRange - 1;

// A position from its register pair: high bits 12..0 are address bits 19..7, low bits
// 15..9 address bits 6..0 and 8..0 the fraction, so the pair is one 29-bit number.
constexpr std::uint32_t position_from_words(Word high, Word low) {
  return (static_cast<std::uint32_t>(high & 0x1FFF) << 16) | low;
}
constexpr Word position_high_word(std::uint32_t pos) { return static_cast<Word>((pos >> 16) & 0x1FFF); }
constexpr Word position_low_word(std::uint32_t pos) { return static_cast<Word>(pos & 0xFFFF); }

constexpr int kVolumeBits = 12;
constexpr int kVolumeMax = (1 << kVolumeBits) - 1;
constexpr int kRampLimitShift = 4;  // ramp start/end are a volume's upper 8 bits
constexpr std::array<std::uint32_t, 4> kRampPeriodFrames{1, 8, 64, 512};

// Gains are fixed point: a volume gain times 2^24, a pan gain times 2^16.
constexpr int kVolumeGainBits = 24;
constexpr int kPanGainBits = 16;
constexpr int kPanPositions = 16;

// (256 + M) / 512 * 2^(E - 15), times 2^24: exactly (256 + M) << E.
constexpr std::int32_t volume_gain_q24(int v) {
  return static_cast<std::int32_t>((256 + (v & 0xFF)) << ((v >> 8) & 0x0F));
}

constexpr std::uint64_t isqrt(std::uint64_t x) {
  std::uint64_t r = 0;
  for (std::uint64_t bit = std::uint64_t{1} << 62; bit != 0; bit >>= 2) {
    if (x >= r + bit) {
      x -= r + bit;
      r = (r >> 1) + bit;
    } else {
      r >>= 1;
    }
  }
  return r;
}

// Constant power: right sqrt(p / 15), left sqrt((15 - p) / 15), times 2^16, rounded down.
constexpr std::int32_t pan_gain_q16(int share) {
  return static_cast<std::int32_t>(isqrt((static_cast<std::uint64_t>(share) << (2 * kPanGainBits)) / 15));
}

constexpr std::array<std::int32_t, kPanPositions> make_pan_table(bool right) {
  std::array<std::int32_t, kPanPositions> t{};
  for (int p = 0; p < kPanPositions; ++p) t[static_cast<std::size_t>(p)] = pan_gain_q16(right ? p : 15 - p);
  return t;
}
constexpr std::array<std::int32_t, kPanPositions> kPanLeft = make_pan_table(false);
constexpr std::array<std::int32_t, kPanPositions> kPanRight = make_pan_table(true);
static_assert(kPanRight[15] == 1 << kPanGainBits && kPanLeft[0] == 1 << kPanGainBits);

// A sample times 512 (interpolated) times a Q24 gain; the sum of the voices is shifted
// down by this to give s * 256 * gain.
constexpr int kMixShift = kVolumeGainBits + 1;

// A frame's left and right sums are kept in doubles. Every term is an integer below 2^42
// and every sum below 2^47, so doubles hold them exactly: the result is the integer one
// whatever the order, and a fused multiply-add gives it as well as a multiply and an add.

struct Voice {
  Byte control = kCtlHalted;
  Byte ramp_control = kCtlHalted;
  Byte ramp_rate = 0;
  Byte ramp_start = 0;
  Byte ramp_end = 0;
  Byte pan = 7;
  Word frequency = 0;
  std::uint32_t loop_start = 0;
  std::uint32_t end = 0;
  std::uint32_t position = 0;
  int volume = 0;                 // 12 bits
  std::uint32_t ramp_frames = 0;  // frames since the ramp's last step or start

  bool moving() const { return (control & kCtlHalted) == 0; }
  bool ramping() const { return (ramp_control & kCtlHalted) == 0; }
};

Period frame_period_for(int voices);

// Memory handed out cleared by calloc and not written again: a large block comes as the
// kernel's zero pages, so the card's megabyte costs only the pages samples are written to.
template <class T>
struct ClearedAllocator {
  using value_type = T;
  ClearedAllocator() = default;
  template <class U>
  explicit ClearedAllocator(const ClearedAllocator<U>& /*unused*/) {}
  T* allocate(std::size_t n) {
    void* p = std::calloc(n, sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t /*unused*/) { std::free(p); }
  // A value-initialised element is already zero.
  template <class U>
  void construct(U* /*unused*/) {}
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  bool operator==(const ClearedAllocator& /*unused*/) const { return true; }
};
using CardMemory = std::vector<std::int8_t, ClearedAllocator<std::int8_t>>;

struct CardState {
  CardState();
  // A card at power-on on memory already cleared.
  explicit CardState(CardMemory cleared_memory);

  std::array<Voice, kVoices> voices{};
  // The memory with a copy of byte 0 after its end, so interpolation never masks, and
  // padding after that, so the vector loop reads 16 bytes from any address.
  CardMemory memory;

  Byte mix_control = 0x03;
  Byte voice_select = 0;
  Byte register_select = 0;
  Byte data_low_latch = 0;
  Byte dma_control = 0;
  Byte timer_control = 0;
  Byte sampling_control = 0;
  Byte reset = 0;  // held in reset at power-on
  std::uint32_t dram_address = 0;
  int active_voices = kPowerOnActiveVoices;

  // The card's present: the frames before it are due, those not yet made are made before
  // anything that depends on them.
  Nanos present = 0;
  // Frame k of the current segment is at segment_start + event_time(k, frame_period).
  Nanos segment_start = 0;
  std::int64_t segment_frames = 0;
  Period frame_period{};

  // The voices at rest sum to a constant; the busy ones are rendered frame by frame.
  bool rest_valid = false;
  std::int64_t rest_left = 0;
  std::int64_t rest_right = 0;
  std::array<std::uint8_t, kVoices> busy{};
  int busy_count = 0;

  bool paused = false;
  std::uint32_t heard = 0xFFFF'FFFF;

  // One chunk's sums, left and right, and its output; the unheard voices are summed
  // apart, into nothing.
  std::vector<double> mix_left;
  std::vector<double> mix_right;
  std::vector<double> unheard_left;
  std::vector<double> unheard_right;
  std::vector<std::int16_t> out;
  // out holds this many copies of out_constant (for runs of unchanging output).
  std::size_t out_constant_frames = 0;
  std::uint32_t out_constant = 0;
};

constexpr std::size_t kChunkFrames = 1024;
// The vector loop works in whole groups of frames; the sums have room for the last one.
constexpr std::size_t kMixGroupFrames = 8;
constexpr std::size_t kMemoryPadBytes = 16;

// The register decode: the card's ports as the bus hands them over, by offset from the
// base port. Single writes and runs of writes both come through write_port, so a run
// changes the card exactly as its writes one at a time would.
Byte read_port(CardState& s, Port offset);
// False for a port the card takes no byte writes at.
bool write_port(CardState& s, Port offset, Byte value);
// 3X4 as a 16-bit port, the card's only one.
Word read_data_word(CardState& s);
void write_data_word(CardState& s, Word value);
// The leading writes of a run that are to the card's ports; how many were taken.
std::size_t write_run(CardState& s, Port base, std::span<const PortWrite> writes);

// Whether an access must find the frames before the card's present made: a write that
// changes what the card sounds, or a read of what rendering changes (positions, volumes,
// the voices' and ramps' state, the interrupt flags). Selects, the low-byte latch, the
// memory address and reads of the memory or of stored settings need not.
bool write_needs_frames(const CardState& s, Port offset, bool word);
bool read_needs_frames(const CardState& s, Port offset);

// The mixer: the next n output frames into s.out; unheard, only the voices' motion.
void render_chunk(CardState& s, std::size_t n, bool heard = true);

}  // namespace platform::gf1
