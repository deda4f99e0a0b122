// The sound card driven through its ports, as the player drives it, with its output
// captured by a sink of its own.

#include "platform/devices/gf1_card.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace {

using platform::Byte;
using platform::Port;
using platform::Word;

// Ports are kept as offsets and at() adds the base, so one set of helpers serves a card at 0x220
// as well as at 0x240. With base 0x220 the data ports come out at 0x324 and 0x325.
constexpr Port kMix = 0x000;
constexpr Port kIrqStatus = 0x006;
constexpr Port kVoiceSelect = 0x102;
constexpr Port kRegSelect = 0x103;
constexpr Port kDataLow = 0x104;
constexpr Port kDataHigh = 0x105;
constexpr Port kDram = 0x107;

// Voice registers are selected by these numbers for writing and with kRead added for reading back.
// Position, loop start and end are register pairs: the number here takes the high half and the
// next number the low half.
constexpr Byte kRegControl = 0x00;
constexpr Byte kRegFrequency = 0x01;
constexpr Byte kRegLoopStart = 0x02;
constexpr Byte kRegEnd = 0x04;
constexpr Byte kRegRampRate = 0x06;
constexpr Byte kRegRampStart = 0x07;
constexpr Byte kRegRampEnd = 0x08;
constexpr Byte kRegVolume = 0x09;
constexpr Byte kRegPosition = 0x0A;
constexpr Byte kRegPan = 0x0C;
constexpr Byte kRegRampControl = 0x0D;
constexpr Byte kRegActiveVoices = 0x0E;
// Registers 0x41, 0x44, 0x49 and 0x4C are read back without this bit, and 0x8F already contains
// it.
constexpr Byte kRead = 0x80;
constexpr Byte kRegIrqSource = 0x8F;
constexpr Byte kRegDramLow = 0x43;
constexpr Byte kRegDramHigh = 0x44;
constexpr Byte kRegDma = 0x41;
constexpr Byte kRegSampling = 0x49;
constexpr Byte kRegReset = 0x4C;

// The chip's 617,400 voice updates a second shared among 20 voices: 617,400 / 20 = 30,870.
constexpr std::int64_t kFramesPerSecond20 = 30'870;
// A frame lasts about 32,393.9 ns, so the period stays a fraction. Adding up a rounded length
// would drift away from the card's frames.
constexpr platform::Period kFrame20{20 * platform::kNanosPerSecond, 617'400};

// A 20.9 position from a byte address and a fraction in 1/512.
constexpr std::uint32_t fix(std::uint32_t address, std::uint32_t fraction = 0) { return (address << 9) | fraction; }

// The chip's volume gain, from its documented form.
double volume_gain(int v) { return (256.0 + (v & 0xFF)) / 512.0 * std::pow(2.0, ((v >> 8) & 0x0F) - 15); }
// The factor is 20 because gains here are amplitudes: half the amplitude is about -6 dB.
double db(double gain) { return 20.0 * std::log10(gain); }

// Gathers what the card renders over any number of calls. The samples are interleaved left and
// right, so a frame is two entries and the frame count is half the span's size.
class CaptureSink : public platform::AudioSink {
 public:
  void on_audio(std::span<const std::int16_t> stereo, std::uint32_t rate_hz) override {
    frames += static_cast<std::int64_t>(stereo.size() / 2);
    rate = rate_hz;
    // With keep off only the count and the rate are updated. An hour at 30,870 Hz would otherwise
    // hold about 444 MB of samples.
    if (keep) samples.insert(samples.end(), stereo.begin(), stereo.end());
  }
  bool keep = true;
  std::int64_t frames = 0;
  std::uint32_t rate = 0;
  std::vector<std::int16_t> samples;
};

// Runs one card on a bus of its own. Registers are set through the ports, then frames() moves the
// card's time on, and the result is read from the sink or back through the ports. Nothing is
// rendered between two calls of frames(), so a group of register writes takes effect at one
// instant.
class Gf1Card : public ::testing::Test {
 protected:
  // Uses the current base, so a test that changes base sends all later helper calls to the new
  // address.
  Port at(Port offset) const { return static_cast<Port>(base + offset); }
  // The data ports act on the voice and register chosen last, so both are written before each
  // access. The choice stays in force afterwards, which lets a test go on with bare bus reads and
  // writes.
  void select(int voice, Byte reg) {
    bus.write8(at(kVoiceSelect), static_cast<Byte>(voice));
    bus.write8(at(kRegSelect), reg);
  }
  // An 8-bit register takes its value from the high data port; a byte at the low one would only be
  // latched.
  void set8(int voice, Byte reg, Byte value) {
    select(voice, reg);
    bus.write8(at(kDataHigh), value);
  }
  void set16(int voice, Byte reg, Word value) {
    select(voice, reg);
    bus.write16(at(kDataLow), value);
  }
  Byte get8(int voice, Byte reg) {
    select(voice, reg);
    return bus.read8(at(kDataHigh));
  }
  Word get16(int voice, Byte reg) {
    select(voice, reg);
    return bus.read16(at(kDataLow));
  }
  // Splits a 29-bit position into 13 high and 16 low bits. fix(0x12345, 7) is 0x2468A07, so the
  // high register gets 0x0246 and the low one 0x8A07.
  void set_address(int voice, Byte high_reg, std::uint32_t pos) {
    set16(voice, high_reg, static_cast<Word>((pos >> 16) & 0x1FFF));
    set16(voice, static_cast<Byte>(high_reg + 1), static_cast<Word>(pos & 0xFFFF));
  }
  // Puts the two halves together again, the reverse of set_address(). No frame is rendered between
  // the two reads, so they belong to the same position.
  std::uint32_t position(int voice) {
    return (static_cast<std::uint32_t>(get16(voice, kRegPosition | kRead) & 0x1FFF) << 16) |
           get16(voice, (kRegPosition + 1) | kRead);
  }
  // Writes one byte of card memory: address bits 15..0 go to register 0x43, the rest to 0x44, then
  // the byte to the memory port. It leaves voice 0 and register 0x44 selected, so select again
  // before using the data ports directly.
  void poke(std::uint32_t address, Byte value) {
    set16(0, kRegDramLow, static_cast<Word>(address & 0xFFFF));
    set8(0, kRegDramHigh, static_cast<Byte>(address >> 16));
    bus.write8(at(kDram), value);
  }
  Byte peek(std::uint32_t address) {
    set16(0, kRegDramLow, static_cast<Word>(address & 0xFFFF));
    set8(0, kRegDramHigh, static_cast<Byte>(address >> 16));
    return bus.read8(at(kDram));
  }
  // The full address is set for each byte because the card does not advance it. Values are ints so
  // that signed samples can be written plainly; -128 is stored as 0x80.
  void poke_bytes(std::uint32_t address, const std::vector<int>& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i)
      poke(address + static_cast<std::uint32_t>(i), static_cast<Byte>(bytes[i]));
  }

  // Out of reset, output on, 20 voices; at time 0, so frame k is at event_time(k, kFrame20).
  void power_up() {
    // Writing 0 puts the voices in their reset state. In the 3 that follows, bit 0 lets them run
    // and bit 1 turns the output on.
    set8(0, kRegReset, 0);
    set8(0, kRegReset, 3);
    // The mix register starts at 0x03, and its bit 1 mutes the output, so without this write the
    // captured sound would be silence.
    bus.write8(at(kMix), 0);
    // The low five bits hold the number of voices less one: 0x13 is 19, so 20 voices.
    set8(0, kRegActiveVoices, 0xD3);
  }

  // The settings of one voice. Addresses are 20.9 positions made with fix(). The defaults play one
  // byte a frame, forward and once, at full volume on the right channel with no volume ramp.
  struct VoiceSetup {
    std::uint32_t position;
    std::uint32_t loop_start;
    std::uint32_t end;
    // The step is half this value in 1/512 of a byte: 0x0400 gives 512, one whole byte a frame.
    Word frequency = 0x0400;
    // As used here, 0x03 stops the voice, 0x08 loops it, 0x10 makes the loop run both ways, 0x20
    // enables its IRQ and 0x40 runs it down. The card itself reports a pending IRQ in 0x80.
    Byte control = 0x00;
    // Twelve bits: the upper four are the exponent and the lower eight the mantissa in
    // volume_gain().
    int volume = 0xFFF;
    Byte pan = 15;
    // 0x03 keeps the ramp stopped. Bit 0x04, as in 0x07, belongs to the wave instead: it lets the
    // voice run on past its end.
    Byte ramp_control = 0x03;
  };
  // Stops the voice, rewrites its registers and writes the wanted control last, so the voice never
  // runs on a mixture of old and new addresses. The ramp's rate and limits are not touched; a test
  // that needs a ramp sets them itself.
  void program(int voice, const VoiceSetup& v) {
    set8(voice, kRegControl, 0x03);
    set_address(voice, kRegPosition, v.position);
    set_address(voice, kRegLoopStart, v.loop_start);
    set_address(voice, kRegEnd, v.end);
    set16(voice, kRegFrequency, v.frequency);
    // The volume sits in the upper 12 bits of its register: 0xFFF is written as 0xFFF0.
    set16(voice, kRegVolume, static_cast<Word>(v.volume << 4));
    set8(voice, kRegPan, v.pan);
    set8(voice, kRegRampControl, v.ramp_control);
    set8(voice, kRegControl, v.control);
  }

  // Renders up to frame `rendered + n` of the 20-voice clock.
  void frames(std::int64_t n) {
    // The target time is worked out from the total, not added to the last one, so no rounding
    // builds up. Frame k lies at event_time(k), so rendering up to event_time(n) yields frames 0
    // to n - 1.
    rendered += n;
    card.render_until(platform::event_time(rendered, kFrame20));
  }
  // Frames are numbered from the first one captured. at() throws for a frame that was not
  // rendered, which fails the test instead of reading past the samples.
  std::int16_t left(std::int64_t frame) const { return sink.samples.at(static_cast<std::size_t>(2 * frame)); }
  std::int16_t right(std::int64_t frame) const { return sink.samples.at(static_cast<std::size_t>(2 * frame + 1)); }

  // The card alone on a bus, its sound straight into the sink.
  platform::PortBus bus;
  CaptureSink sink;
  Port base = 0x220;
  // Declared after the bus, sink and base it is built from, since members are initialised in that
  // order. It is also destroyed before the bus and the sink.
  platform::Gf1Card card{sink, bus, base};
  // Counts frames at the 20-voice rate from the card's time 0. It must go back to 0 together with
  // the card's clock.
  std::int64_t rendered = 0;
};

// s * 256 at full volume (0xFFF) and full right pan.
double full_right(double s) { return s * 256.0 * volume_gain(0xFFF); }

// The 16-bit registers can be written as one word or as two bytes, and the two ways differ in when
// the value takes effect.
TEST_F(Gf1Card, DataPortWordWriteVersusByteLatch) {
  set16(3, kRegFrequency, 0x1234);
  EXPECT_EQ(get16(3, kRegFrequency | kRead), 0x1234);

  // A byte at 3X4 only latches; the high byte at 3X5 commits both.
  select(3, kRegFrequency);
  bus.write8(at(kDataLow), 0xCD);
  EXPECT_EQ(get16(3, kRegFrequency | kRead), 0x1234);
  // The read in between selected another register, yet the latched 0xCD survives it and is joined
  // to the 0xAB below.
  select(3, kRegFrequency);
  bus.write8(at(kDataHigh), 0xAB);
  EXPECT_EQ(get16(3, kRegFrequency | kRead), 0xABCD);
  select(3, kRegFrequency | kRead);
  EXPECT_EQ(bus.read8(at(kDataLow)), 0xCD);
  EXPECT_EQ(bus.read8(at(kDataHigh)), 0xAB);

  // 8-bit registers go through 3X5; a word at 3X4 gives them its high byte.
  set8(3, kRegPan, 0x19);
  // Pan keeps four bits, so 0x19 reads back as 0x09.
  EXPECT_EQ(get8(3, kRegPan | kRead), 0x09);
  set16(3, kRegRampRate, 0x3F00);
  EXPECT_EQ(get8(3, kRegRampRate | kRead), 0x3F);

  // The volume keeps its upper 12 bits; the voice select its low 5.
  set16(3, kRegVolume, 0x4E2F);
  EXPECT_EQ(get16(3, kRegVolume | kRead), 0x4E20);
  bus.write8(at(kVoiceSelect), 0x23);
  EXPECT_EQ(bus.read8(at(kVoiceSelect)), 0x03);
  // Voice 0x23 is cut to its low five bits, 3, and so shows the volume just written to voice 3.
  EXPECT_EQ(get16(0x23, kRegVolume | kRead), 0x4E20);
  EXPECT_EQ(bus.read8(at(kMix)), 0x03) << "line in and out off until the driver opens them";
}

// A position is 20 address bits and 9 fraction bits. The low register holds the fraction and the
// address's lowest 7 bits, the high register the other 13, so 0xFFFF written there reads back as
// 0x1FFF.
TEST_F(Gf1Card, AddressRegistersHoldTwentyNinePositionBits) {
  set16(1, kRegPosition, 0xFFFF);
  set16(1, kRegPosition + 1, 0xFE01);
  EXPECT_EQ(get16(1, kRegPosition | kRead), 0x1FFF);
  EXPECT_EQ(get16(1, (kRegPosition + 1) | kRead), 0xFE01);
  set_address(1, kRegEnd, fix(0x12345, 7));
  EXPECT_EQ(get16(1, kRegEnd | kRead), 0x12345 >> 7);
  EXPECT_EQ(get16(1, (kRegEnd + 1) | kRead), ((0x12345 & 0x7F) << 9) | 7);
}

TEST_F(Gf1Card, ResetPutsEveryVoiceInItsResetState) {
  power_up();
  // Voice 31 lies beyond the 20 active ones, so this also shows that the reset is not limited to
  // voices being played.
  for (int v : {0, 19, 31}) {
    program(v, {fix(0x100), fix(0x100), fix(0x200), 0x0400, 0x28, 0xABC, 2, 0x20});
    set8(v, kRegRampRate, 0x55);
  }
  set8(0, kRegReset, 0);
  for (int v : {0, 19, 31}) {
    EXPECT_EQ(get8(v, kRegControl | kRead), 0x03);
    EXPECT_EQ(get8(v, kRegRampControl | kRead), 0x03);
    EXPECT_EQ(get16(v, kRegVolume | kRead), 0);
    EXPECT_EQ(position(v), 0u);
    EXPECT_EQ(get8(v, kRegPan | kRead), 7);
    EXPECT_EQ(get16(v, kRegFrequency | kRead), 0x0400) << "not part of the reset";
    EXPECT_EQ(get8(v, kRegRampRate | kRead), 0x55) << "not part of the reset";
  }
  EXPECT_EQ(get8(0, kRegReset), 0);

  // The host's way to the same state, without the ports.
  set8(0, kRegReset, 3);
  // The voice is set running again first, so that the checks below cannot pass on what the port
  // reset left behind.
  program(0, {fix(0x100), fix(0x100), fix(0x200), 0x0400, 0x00, 0xABC, 2, 0x20});
  card.hold_in_reset();
  EXPECT_EQ(get8(0, kRegReset), 0);
  EXPECT_EQ(get8(0, kRegControl | kRead), 0x03);
  EXPECT_EQ(get16(0, kRegVolume | kRead), 0);
}

TEST_F(Gf1Card, PowerOnForgetsEveryRegisterTheMemoryAndTheClock) {
  // What the card reads back and plays: a voice on the memory, 64 frames from time 0.
  const auto seen = [&] {
    // Registers and memory are read before power_up(), because the reset inside it would hide
    // values that power_on() failed to clear.
    std::vector<int> r;
    for (int v : {0, 13, 31}) {
      for (Byte reg : {kRegControl, kRegRampControl, kRegRampRate, kRegPan})
        r.push_back(get8(v, static_cast<Byte>(reg | kRead)));
      for (Byte reg : {kRegFrequency, kRegVolume}) r.push_back(get16(v, static_cast<Byte>(reg | kRead)));
      r.push_back(static_cast<int>(position(v)));
    }
    r.push_back(get8(0, kRegReset));
    for (std::uint32_t a : {0x00000u, 0x1ABCDu, 0xFFFFFu}) r.push_back(peek(a));
    r.push_back(static_cast<int>(card.output_rate_hz()));
    power_up();
    // Plays the very bytes that are filled in below, so leftover memory would show in the samples
    // as well as in peek().
    program(5, {fix(0x1ABC0), fix(0x1ABC0), fix(0x1ABD0), 0x0400, 0x08});
    sink.samples.clear();
    // Counting from 0 again tests the clock too: if the card still stood at frame 1000 or later,
    // 64 frames from time 0 would already be past and none would be captured.
    rendered = 0;
    frames(64);
    r.insert(r.end(), sink.samples.begin(), sink.samples.end());
    return r;
  };
  // Taken before anything is written to the card, so it is the reference for a power-on state.
  const std::vector<int> fresh = seen();

  power_up();
  for (int v : {0, 13, 31}) {
    program(v, {fix(0x100), fix(0x100), fix(0x200), 0x0123, 0x28, 0xABC, 2, 0x20});
    set8(v, kRegRampRate, 0x55);
  }
  poke_bytes(0x1ABC0, {100, -100, 50, 7, 9});
  poke(0xFFFFF, 0x22);
  // Moves the voices and the card's clock away from their starting values.
  frames(1000);

  card.power_on();
  EXPECT_EQ(seen(), fresh);
}

TEST_F(Gf1Card, ActiveVoicesSetTheOutputRate) {
  struct Case {
    Byte written;
    Byte read_back;
    std::uint32_t rate_hz;
  };
  const Case cases[] = {
      {0xD3, 0xD3, 30'870},  // 20 voices, the player's setting
      {0xCD, 0xCD, 44'100},  // 14 voices
      {0xC0, 0xCD, 44'100},  // fewer than 14 are held at 14
      {0xDF, 0xDF, 19'294},  // 32 voices: 19,293.75 rounded
      {0x33, 0xD3, 30'870},  // only the low 5 bits count
  };
  for (const Case& c : cases) {
    // A new card for each case, so that its frames are counted from time 0 at a single rate. The
    // fixture's helpers write to the fixture's own bus, hence the plain bus writes below.
    platform::PortBus case_bus;
    CaptureSink capture;
    platform::Gf1Card case_card(capture, case_bus, base);
    case_bus.write8(at(kVoiceSelect), 0);
    case_bus.write8(at(kRegSelect), kRegActiveVoices);
    case_bus.write8(at(kDataHigh), c.written);
    case_bus.write8(at(kRegSelect), kRegActiveVoices | kRead);
    EXPECT_EQ(case_bus.read8(at(kDataHigh)), c.read_back);
    case_card.render_until(10 * platform::kNanosPerSecond);
    // Taken from the value read back, not the one written, so a request for one voice (0xC0) is
    // reckoned with the 14 it is held at.
    const int voices = (c.read_back & 0x1F) + 1;
    EXPECT_EQ(capture.rate, c.rate_hz);
    // The frames before 10 s: 10 * 617,400 / voices, rounded up.
    EXPECT_EQ(capture.frames, (10 * 617'400 + voices - 1) / voices) << "written " << int{c.written};
  }
}

TEST_F(Gf1Card, ChangingActiveVoicesStartsTheNewRateAtTheNextFrame) {
  power_up();
  frames(1000);
  // The instant of frame 1000, the first not yet rendered. It keeps its place and the new spacing
  // counts from it, so one more second holds exactly 44,100 frames.
  const platform::Nanos switch_at = platform::event_time(1000, kFrame20);
  set8(0, kRegActiveVoices, 0xCD);
  card.render_until(switch_at + platform::kNanosPerSecond);
  EXPECT_EQ(sink.frames, 1000 + 44'100);
  EXPECT_EQ(sink.rate, 44'100u);
}

TEST_F(Gf1Card, MemoryIsOneMegabyteAndAddressesWrap) {
  poke(0x00000, 0x11);
  poke(0xFFFFF, 0x22);
  poke(0x1ABCD, 0x33);
  EXPECT_EQ(peek(0x00000), 0x11);
  EXPECT_EQ(peek(0xFFFFF), 0x22);
  EXPECT_EQ(peek(0x1ABCD), 0x33);
  // Register 0x44 holds address bits 19..16 only.
  set16(0, kRegDramLow, 0xABCD);
  // Bits 7..4 of 0xF1 are dropped, leaving address 0x1ABCD, which holds the 0x33 written above.
  set8(0, kRegDramHigh, 0xF1);
  EXPECT_EQ(bus.read8(at(kDram)), 0x33);
  EXPECT_EQ(get8(0, kRegDramHigh), 0x01);
  // The address does not move by itself.
  EXPECT_EQ(bus.read8(at(kDram)), 0x33);

  // Interpolating at the top of memory takes its second byte from address 0. The other
  // voices rest where the memory is silent: even at volume 0 they would be heard.
  power_up();
  // After the reset these voices stand at address 0, which is about to receive 100.
  for (int v = 1; v < 20; ++v) set_address(v, kRegPosition, fix(0x80000));
  poke(0xFFFFF, 0);
  poke(0x00000, 100);
  // Half way between the last byte, 0, and the first, 100, which gives 50. Control 0x03 keeps the
  // voice at rest, but a resting voice still sounds the byte it stands on.
  program(0, {fix(0xFFFFF, 256), fix(0), fix(0), 0x0400, 0x03});
  frames(1);
  EXPECT_NEAR(right(0), full_right(50), 1);

  // A voice rolling on past its end runs round the top of memory.
  poke_bytes(0, {10, 20, 30});
  // Three steps from 0xFFFFE pass 0xFFFFF and 0x00000 and end on address 1.
  program(1, {fix(0xFFFFE), fix(0), fix(0x10), 0x0400, 0x00, 0xFFF, 15, 0x07});
  frames(3);
  EXPECT_EQ(position(1), fix(1));
}

// The status port tells which kinds of IRQ are pending, 0x20 for wave and 0x40 for ramp. The
// source register names one voice per read and clears that voice's flags. Its upper two bits are
// inverted: 0x80 set means no wave IRQ and 0x40 set no ramp IRQ, so 0xE0 means none at all.
TEST_F(Gf1Card, IrqStatusAndSource) {
  power_up();
  EXPECT_EQ(bus.read8(at(kIrqStatus)), 0x00);
  EXPECT_EQ(get8(0, kRegIrqSource), 0xE0);
  // Voice 4: a looping wave with its IRQ; voice 6: a ramp with its IRQ; voice 9 both.
  program(4, {fix(0x100), fix(0x100), fix(0x104), 0x0400, 0x28});
  program(6, {fix(0x100), fix(0x100), fix(0x104), 0x0400, 0x03});
  set8(6, kRegRampRate, 63);
  set8(6, kRegRampStart, 0x10);
  set8(6, kRegRampEnd, 0x20);
  // Volume 0x100 ramps to 0x200 in steps of 63. Four steps cover 252 of the 256, so the fifth
  // reaches the limit; voice 9's ramp is the same.
  set16(6, kRegVolume, 0x1000);
  set8(6, kRegRampControl, 0x20);
  // Five bytes long, so its wave IRQ falls on the same frame as its ramp IRQ and one source read
  // reports both.
  program(9, {fix(0x100), fix(0x100), fix(0x105), 0x0400, 0x20});
  set8(9, kRegRampRate, 63);
  set8(9, kRegRampEnd, 0x20);
  set16(9, kRegVolume, 0x1000);
  set8(9, kRegRampControl, 0x20);
  frames(3);
  EXPECT_EQ(bus.read8(at(kIrqStatus)), 0x00) << "nothing before the loop end or the ramp's limit";
  frames(2);
  EXPECT_EQ(bus.read8(at(kIrqStatus)), 0x60);
  EXPECT_EQ(bus.read8(at(kIrqStatus)), 0x60) << "reading the status clears nothing";
  EXPECT_EQ(get8(4, kRegControl | kRead) & 0x80, 0x80);
  EXPECT_EQ(get8(0, kRegIrqSource), 0x20 | 0x40 | 4);  // wave only
  // Reading the source register has also cleared the pending bit in the voice's own control
  // register.
  EXPECT_EQ(get8(4, kRegControl | kRead) & 0x80, 0x00);
  EXPECT_EQ(get8(0, kRegIrqSource), 0x20 | 0x80 | 6);  // ramp only
  EXPECT_EQ(get8(0, kRegIrqSource), 0x20 | 9);         // both
  EXPECT_EQ(get8(0, kRegIrqSource), 0xE0);
  // Voice 4 loops on and flags again; clearing its enable bit drops the flag.
  frames(4);
  EXPECT_EQ(bus.read8(at(kIrqStatus)), 0x20);
  set8(4, kRegControl, 0x08);
  EXPECT_EQ(bus.read8(at(kIrqStatus)), 0x00);

  // DMA and sampling control are cleared of their pending flag by reading them.
  set8(0, kRegDma, 0x41);
  set8(0, kRegSampling, 0x43);
  EXPECT_EQ(get8(0, kRegDma), 0x41);
  EXPECT_EQ(get8(0, kRegDma), 0x01);
  EXPECT_EQ(get8(0, kRegSampling), 0x43);
  EXPECT_EQ(get8(0, kRegSampling), 0x03);
}

TEST_F(Gf1Card, OneShotStopsAtItsEndAndHoldsTheByteThere) {
  power_up();
  poke_bytes(0x2000, {10, 20, 30, 40, 50, 60, 70});
  poke_bytes(0x3000, {10, 20, 30, 40, 50, 60, 70});
  // Forward from 0x2000 to its end 0x2004; backward from 0x3006 to its loop start 0x3002.
  program(0, {fix(0x2000), fix(0x2000), fix(0x2004), 0x0400, 0x00, 0xFFF, 15});
  // Pan 0 puts this voice on the left alone, while voice 0 at pan 15 is on the right alone, so
  // each channel can be checked as one voice.
  program(1, {fix(0x3006), fix(0x3002), fix(0x3006), 0x0400, 0x40, 0xFFF, 0});
  frames(3);
  EXPECT_EQ(get8(0, kRegControl | kRead) & 0x01, 0);
  frames(7);
  // Bit 0 was set by the card on reaching the end; the program wrote 0x00.
  EXPECT_EQ(get8(0, kRegControl | kRead), 0x01);
  EXPECT_EQ(position(0), fix(0x2004));
  EXPECT_EQ(get8(1, kRegControl | kRead), 0x41);
  EXPECT_EQ(position(1), fix(0x3002));
  // A frame sounds the byte at the current position and then steps, so frame 0 gives the first
  // byte and frame 4 the byte at the end address. That byte is then held, not replaced by silence.
  const int forward[] = {10, 20, 30, 40, 50, 50, 50, 50, 50, 50};
  const int backward[] = {70, 60, 50, 40, 30, 30, 30, 30, 30, 30};
  for (int k = 0; k < 10; ++k) {
    EXPECT_NEAR(right(k), full_right(forward[k]), 1) << "frame " << k;
    EXPECT_NEAR(left(k), full_right(backward[k]), 1) << "frame " << k;
  }
}

TEST_F(Gf1Card, FrequencyControlStepsThePosition) {
  struct Case {
    Word fc;
    std::uint32_t step;  // 1/512 sample per frame
  };
  // The step is the frequency value shifted right by one: 0x0116 is 278, so 139, and 0x0001 gives
  // no movement at all.
  const Case cases[] = {{0x0400, 512}, {0x0116, 139}, {0x0800, 1024}, {0x0001, 0}, {0xFFFF, 32767}};
  power_up();
  for (const Case& c : cases) {
    // The end is far enough away that even the largest step, about 64,000 bytes in 1000 frames,
    // does not reach it.
    program(2, {fix(0x1000), fix(0x1000), fix(0x80000), c.fc, 0x00});
    frames(1000);
    EXPECT_EQ(position(2), fix(0x1000) + 1000 * c.step) << "FC " << c.fc;
  }
  // At 20 voices FC 0x0116 is 8,363 samples a second, to the nearest step.
  EXPECT_NEAR(139.0 / 512.0 * kFramesPerSecond20, 8363.0, 0.5 * kFramesPerSecond20 / 512.0);
}

TEST_F(Gf1Card, InterpolatesBetweenNeighbouringBytes) {
  power_up();
  poke_bytes(0x4000, {0, 100, 20, -128, 127});
  // A quarter sample per frame walks through the fractions 0, 128, 256, 384.
  program(0, {fix(0x4000), fix(0x4000), fix(0x4004), 0x0100, 0x00});
  frames(17);
  const int a[] = {0, 100, 20, -128, 127};
  // Frame 5 stands at byte 1 with fraction 128: 100 + (20 - 100) * 128 / 512 = 80. Frame 16 stands
  // on the last byte and is checked apart, since the formula would need a byte after it.
  for (int k = 0; k < 16; ++k) {
    const int i = k / 4;
    const int f = (k % 4) * 128;
    const double s = a[i] + (a[i + 1] - a[i]) * f / 512.0;
    EXPECT_NEAR(right(k), full_right(s), 1) << "frame " << k;
  }
  EXPECT_NEAR(right(16), full_right(127), 1);
  // The odd fractions, at rest.
  for (std::uint32_t f : {1u, 255u, 511u}) {
    program(0, {fix(0x4001, f), fix(0), fix(0), 0x0400, 0x03});
    frames(1);
    EXPECT_NEAR(right(rendered - 1), full_right(100 + (20 - 100) * static_cast<double>(f) / 512.0), 1);
  }
}

TEST_F(Gf1Card, LoopRepeatsWithItsPeriodAndKeepsTheOvershoot) {
  power_up();
  for (int i = 0; i < 16; ++i) poke(0x5000 + static_cast<std::uint32_t>(i), static_cast<Byte>(i * 8));
  // 0x5000 .. loop 0x5004 .. end 0x500C: one sample a frame repeats every 8 frames.
  program(0, {fix(0x5000), fix(0x5004), fix(0x500C), 0x0400, 0x08});
  frames(40);
  // Frame 12 is the first to come from the wrap, so periodicity starts there. The last comparison
  // is frame 31 with frame 39, the last one rendered.
  for (int k = 12; k < 32; ++k) EXPECT_EQ(right(k), right(k + 8)) << "frame " << k;
  // Guards against a silent or constant output, which would satisfy the periodicity check as well.
  EXPECT_NE(right(12), right(13));
  EXPECT_NEAR(right(12), full_right(4 * 8), 1) << "the end wraps to the loop start";

  // With 139/512 a frame the overshoot past the end carries into the loop.
  const std::uint32_t start = fix(0x6000), loop = fix(0x6010), end = fix(0x6031, 100);
  program(1, {start, loop, end, 0x0116, 0x08});
  std::int64_t done = 0;
  // These are totals, so each round renders only the difference and the voice runs on undisturbed,
  // through several wraps by the end.
  for (std::int64_t n : {50, 137, 1000, 4321}) {
    frames(n - done);
    done = n;
    const std::uint32_t p = start + static_cast<std::uint32_t>(n) * 139;
    // The end itself already counts as wrapped. After 1000 frames the voice has moved 139,000,
    // which is 130,808 past the loop start. The loop is 16,996 long, and seven rounds leave
    // 11,836.
    const std::uint32_t expected = p < end ? p : loop + (p - loop) % (end - loop);
    EXPECT_EQ(position(1), expected) << "after " << n << " frames";
  }
}

TEST_F(Gf1Card, BidirectionalLoopReflects) {
  power_up();
  // Loop 0x7004 .. 0x7008 with 3/4 sample a frame: a triangle between the two.
  program(0, {fix(0x7000), fix(0x7004), fix(0x7008), 0x0300, 0x18});
  struct Step {
    std::int64_t frames;
    std::uint32_t position;
    bool down;
  };
  // 0, 384, ..., 4224 (>= 4096, reflected to 3968, down), 3584, ..., 2048 + 128 -> 2432 up.
  std::vector<Step> expected;
  // Counted from 0x7000 in 1/512 of a byte, so the loop runs from 2048 to 4096 and a frame moves
  // 384.
  std::int64_t p = 0;
  bool down = false;
  for (std::int64_t k = 1; k <= 60; ++k) {
    p += down ? -384 : 384;
    if (!down && p >= 8 * 512) p = 2 * 8 * 512 - p, down = true;
    // From 3968 five steps down land exactly on 2048. Touching the limit is enough to turn, so the
    // position stays 2048 with the direction up, and the next frame is at 2432.
    if (down && p <= 4 * 512) p = 2 * 4 * 512 - p, down = false;
    expected.push_back({k, fix(0x7000) + static_cast<std::uint32_t>(p), down});
  }
  for (const Step& s : expected) {
    // One frame at a time, so that a wrong turn shows at the frame where it happens.
    frames(1);
    EXPECT_EQ(position(0), s.position) << "frame " << s.frames;
    EXPECT_EQ((get8(0, kRegControl | kRead) & 0x40) != 0, s.down) << "frame " << s.frames;
  }
}

TEST_F(Gf1Card, RolloverRunsOnPastTheEnd) {
  power_up();
  // Ramp control 0x07 holds the rollover bit. Control has no loop bit, so without rollover the
  // voice would stop at 0x8004.
  program(0, {fix(0x8000), fix(0x8000), fix(0x8004), 0x0400, 0x20, 0xFFF, 15, 0x07});
  frames(10);
  EXPECT_EQ(position(0), fix(0x800A));
  EXPECT_EQ(get8(0, kRegControl | kRead), 0x20 | 0x80) << "still running, its IRQ flagged at the end";
}

TEST_F(Gf1Card, GoingDownMirrorsAtTheLoopStart) {
  struct Case {
    const char* what;
    Byte control;
    Byte ramp_control;
    std::int64_t frames;
    std::uint32_t position;
    Byte control_after;
  };
  // Down from 0x3006 at 3/4 sample a frame; loop 0x3002 .. 0x3006. The sixth move passes
  // the loop start by 256/512.
  const Case cases[] = {
      {"loop: back to the end, keeping the overshoot", 0x68, 0x03, 6, fix(0x3005, 256), 0xE8},
      {"rollover: on below the loop start", 0x60, 0x07, 6, fix(0x3001, 256), 0xE0},
      {"one-shot: stopped at the loop start", 0x60, 0x03, 6, fix(0x3002), 0xE1},
  };
  power_up();
  for (const Case& c : cases) {
    program(0, {fix(0x3006), fix(0x3002), fix(0x3006), 0x0300, c.control, 0xFFF, 15, c.ramp_control});
    frames(c.frames - 1);
    // After five moves, 1920, the start is still ahead. The voice began on its end address, which
    // sets no flag while going down.
    EXPECT_EQ(get8(0, kRegControl | kRead), c.control) << c.what << ": nothing before the loop start";
    frames(1);
    EXPECT_EQ(position(0), c.position) << c.what;
    EXPECT_EQ(get8(0, kRegControl | kRead), c.control_after) << c.what;
  }
}

TEST_F(Gf1Card, VolumeRampsToTheirLimits) {
  struct Case {
    const char* what;
    int from;
    // The low six bits are the step. The upper two choose how often it is taken: every frame,
    // every 8th, 64th or 512th.
    Byte rate;
    // The upper eight of the volume's 12 bits: 0xDF means 0xDF0. Start is the lower limit and end
    // the upper, whichever way the ramp goes.
    Byte start, end;
    Byte control;
    std::int64_t frames;  // until the ramp stops
    int to;
  };
  // The frame counts round up, because the last step is cut short at the limit: from 0x4E2 to
  // 0xDF0 is 2318, and 2318 / 63 = 36.8 gives 37. A volume already past its limit is set to it by
  // the first step.
  const Case cases[] = {
      {"the player's fade in: 0x4E2 to 0xDF0 at 63", 0x4E2, 63, 0x4E, 0xDF, 0x00, 37, 0xDF0},
      {"and out again", 0xDF0, 63, 0x4E, 0xDF, 0x40, 37, 0x4E0},
      {"starting beyond its limit", 0xE00, 63, 0x4E, 0xDF, 0x00, 1, 0xDF0},
      {"down, starting beyond its limit", 0x100, 63, 0x4E, 0xDF, 0x40, 1, 0x4E0},
      {"every 8th frame", 0x800, 0x40 | 4, 0x00, 0x81, 0x00, 8 * 4, 0x810},
      {"every 64th frame", 0x800, 0x80 | 8, 0x7F, 0xFF, 0x40, 64 * 2, 0x7F0},
      {"every 512th frame", 0x800, 0xC0 | 63, 0x00, 0x83, 0x00, 512 * 1, 0x830},
  };
  power_up();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set8(5, kRegRampControl, 0x03);
    set16(5, kRegVolume, static_cast<Word>(c.from << 4));
    set8(5, kRegRampRate, c.rate);
    set8(5, kRegRampStart, c.start);
    set8(5, kRegRampEnd, c.end);
    // This write starts the ramp, so it comes after the rate and the limits.
    set8(5, kRegRampControl, c.control);
    frames(c.frames - 1);
    EXPECT_EQ(get8(5, kRegRampControl | kRead) & 0x01, 0) << "still ramping one frame before";
    frames(1);
    EXPECT_EQ(get8(5, kRegRampControl | kRead) & 0x01, 0x01);
    EXPECT_EQ(get16(5, kRegVolume | kRead), c.to << 4);
  }
  // 37 frames at 30,870 a second are about 1.2 ms.
  EXPECT_NEAR(37.0 / kFramesPerSecond20 * 1000.0, 1.2, 0.01);
}

TEST_F(Gf1Card, RampStepsAreCountedFromTheWriteThatStartedIt) {
  power_up();
  set16(5, kRegVolume, 0x8000);
  set8(5, kRegRampRate, 0x40 | 1);
  set8(5, kRegRampEnd, 0xFF);
  // Five frames put the start off a multiple of eight. A ramp stepped by a free-running frame
  // count would then change too early.
  frames(5);
  set8(5, kRegRampControl, 0x00);
  for (int k = 1; k <= 24; ++k) {
    frames(1);
    // The first change comes eight full frames after the start, then one unit every eight.
    EXPECT_EQ(get16(5, kRegVolume | kRead), (0x800 + k / 8) << 4) << k << " frames after the start";
  }
}

TEST_F(Gf1Card, RampLoopsAndBounces) {
  power_up();
  set16(5, kRegVolume, 0x100 << 4);
  // A step of 32 every frame, so the distance of 0x40 between the limits takes two frames.
  set8(5, kRegRampRate, 0x20);
  set8(5, kRegRampStart, 0x10);
  set8(5, kRegRampEnd, 0x14);
  set8(5, kRegRampControl, 0x18);  // bidirectional: 0x100 up to 0x140, down to 0x100, ...
  frames(2);
  EXPECT_EQ(get16(5, kRegVolume | kRead), 0x140 << 4);
  // The direction bit 0x40 is turned by the card at the limit; the program did not write it.
  EXPECT_EQ(get8(5, kRegRampControl | kRead), 0x18 | 0x40);
  frames(2);
  EXPECT_EQ(get16(5, kRegVolume | kRead), 0x100 << 4);
  EXPECT_EQ(get8(5, kRegRampControl | kRead), 0x18);
  set8(5, kRegRampControl, 0x08);  // loop: back to the start on reaching the end
  frames(1);
  EXPECT_EQ(get16(5, kRegVolume | kRead), 0x120 << 4);
  frames(1);
  // The frame that reaches 0x140 already reads back as 0x100, so the upper limit is not seen in a
  // looping ramp.
  EXPECT_EQ(get16(5, kRegVolume | kRead), 0x100 << 4);
}

TEST_F(Gf1Card, VolumeGainAtItsDocumentedPoints) {
  power_up();
  // Two equal bytes, so the result is 127 whatever the interpolation between them does.
  poke(0x9000, 127);
  poke(0x9001, 127);
  struct Case {
    int volume;
    double db;
    double tolerance_db;  // what one step of 16-bit output allows
  };
  // At 0x4E2 the output is only about 15, so rounding it to a whole number can shift it by more
  // than half a dB. Hence the wide tolerance there.
  const Case cases[] = {
      {0xFFF, db(0.998), 0.01}, {0xDF8, -12.2, 0.05}, {0x4E2, -66.8, 0.6}, {0x800, db(0.5 / 128), 0.05}};
  for (const Case& c : cases) {
    program(0, {fix(0x9000), fix(0), fix(0), 0x0400, 0x03, c.volume, 15});
    frames(1);
    const double out = right(rendered - 1);
    EXPECT_NEAR(out, 127 * 256 * volume_gain(c.volume), 1) << std::hex << c.volume;
    EXPECT_NEAR(db(out / (127 * 256)), c.db, c.tolerance_db) << std::hex << c.volume;
    EXPECT_EQ(left(rendered - 1), 0);
  }
  // Volume 0 is a gain of 1/65536, not silence, so a voice at volume 0 still adds to the mix.
  EXPECT_NEAR(db(volume_gain(0)), -96.3, 0.1);
}

TEST_F(Gf1Card, PanIsConstantPower) {
  power_up();
  poke(0x9000, 127);
  poke(0x9001, 127);
  for (int p = 0; p < 16; ++p) {
    program(0, {fix(0x9000), fix(0), fix(0), 0x0400, 0x03, 0xFFF, static_cast<Byte>(p)});
    frames(1);
    const double full = full_right(127);
    // The squares of the two gains add up to 1 at every pan. Pan 7 gives sqrt(8/15) = 0.730 on the
    // left and sqrt(7/15) = 0.683 on the right.
    EXPECT_NEAR(left(rendered - 1), full * std::sqrt((15 - p) / 15.0), 1) << "pan " << p;
    EXPECT_NEAR(right(rendered - 1), full * std::sqrt(p / 15.0), 1) << "pan " << p;
  }
  // Pan 7, the centre, is slightly louder on the left; 8 mirrors it.
  program(0, {fix(0x9000), fix(0), fix(0), 0x0400, 0x03, 0xFFF, 7});
  frames(1);
  const std::int64_t l7 = left(rendered - 1), r7 = right(rendered - 1);
  program(0, {fix(0x9000), fix(0), fix(0), 0x0400, 0x03, 0xFFF, 8});
  frames(1);
  EXPECT_GT(l7, r7);
  EXPECT_EQ(left(rendered - 1), r7);
  EXPECT_EQ(right(rendered - 1), l7);
}

TEST_F(Gf1Card, VoicesSumAndClipToSixteenBits) {
  power_up();
  // Pairs of equal bytes, again to keep interpolation out of the sums: one pair too loud, one too
  // low and one that fits.
  poke_bytes(0xA000, {127, 127, -128, -128, 2, 2});
  for (int v = 0; v < 20; ++v) program(v, {fix(0xA000), fix(0), fix(0), 0x0400, 0x03, 0xFFF, 15});
  frames(1);
  EXPECT_EQ(right(0), 32767);
  for (int v = 0; v < 20; ++v) set_address(v, kRegPosition, fix(0xA002));
  frames(1);
  EXPECT_EQ(right(1), -32768);
  for (int v = 0; v < 20; ++v) set_address(v, kRegPosition, fix(0xA004));
  frames(1);
  // Twenty voices of about 511 make 10,220, well inside the range, so this is the plain sum
  // without clipping.
  EXPECT_NEAR(right(2), 20 * full_right(2), 1);
  // Voices past the active count are not heard.
  set8(0, kRegActiveVoices, 0xCD);
  frames(1);
  // The frames are now closer together than frames() reckons, so the last sample is taken instead
  // of one by frame number. The last sample belongs to the right channel.
  EXPECT_NEAR(sink.samples.back(), 14 * full_right(2), 1);
}

TEST_F(Gf1Card, MixControlAndResetGateTheOutput) {
  struct Case {
    Byte mix;
    Byte reset;
    bool audible;
    bool moves;
  };
  // Mix bit 1 silences the output and bit 0 does not. In the reset register bit 1 turns the output
  // on, and bit 2 makes no difference here.
  const Case cases[] = {
      {0x00, 0x03, true, true},  {0x01, 0x03, true, true}, {0x02, 0x03, false, true},
      {0x00, 0x01, false, true}, {0x00, 0x07, true, true},
  };
  power_up();
  for (int i = 0; i < 64; ++i) poke(0xB000 + static_cast<std::uint32_t>(i), 100);
  for (const Case& c : cases) {
    // Started afresh for each case; ten frames bring it to 0xB00A, short of its loop end.
    program(0, {fix(0xB000), fix(0xB000), fix(0xB020), 0x0400, 0x08, 0xFFF, 15});
    bus.write8(at(kMix), c.mix);
    set8(0, kRegReset, c.reset);
    frames(10);
    EXPECT_EQ(bus.read8(at(kMix)), c.mix);
    EXPECT_EQ(right(rendered - 1) != 0, c.audible) << "mix " << int{c.mix} << " reset " << int{c.reset};
    EXPECT_EQ(position(0), fix(0xB00A)) << "the voices run on while muted";
  }
  // Held in reset the voices are stopped and the output is silent.
  set8(0, kRegReset, 0x00);
  // The output is enabled here but bit 0 is clear, so the voices stay in reset.
  set8(0, kRegReset, 0x02);
  frames(10);
  EXPECT_EQ(right(rendered - 1), 0);
  EXPECT_EQ(get8(0, kRegControl | kRead), 0x03);
}

TEST(Gf1Placement, UltrasndNamesTheBasePort) {
  struct Case {
    std::optional<std::string> value;
    Port base;
  };
  // The base is the first field, three hexadecimal digits ended by a comma or the end of the text.
  // A field of another length, with another character or naming a base that is not accepted, such
  // as 270 or 340, falls back to 0x220.
  const std::vector<Case> cases = {
      {std::nullopt, 0x220}, {"220,1,1,5,5", 0x220}, {"240,5,5,11,7", 0x240}, {"260", 0x260},   {"210,", 0x210},
      {"", 0x220},           {"24", 0x220},          {"2400", 0x220},         {"2A0,1", 0x220}, {"270,1", 0x220},
      {"340,1", 0x220},      {"24x,1", 0x220},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::gf1_base_from_ultrasnd(c.value), c.base) << c.value.value_or("(unset)");
  }
}

TEST_F(Gf1Card, SitsWhereUltrasndSaysAndNowhereElse) {
  platform::Machine machine;
  machine.dos().setenv_override("ULTRASND", "240,5,5,11,7");
  machine.place_card_from_environment();
  EXPECT_EQ(machine.card().base(), 0x240);
  // Moves the fixture's card but not base, so the helpers go on writing to 0x220.
  card.place_at(0x240);

  // Programmed at 0x220 the card hears nothing: silence, and reads float high.
  power_up();
  poke(0xC000, 100);
  poke(0xC001, 100);
  program(0, {fix(0xC000), fix(0), fix(0), 0x0400, 0x03, 0xFFF, 15});
  frames(5);
  EXPECT_EQ(right(4), 0);
  EXPECT_EQ(bus.read8(at(kIrqStatus)), 0xFF);
  EXPECT_EQ(get8(0, kRegActiveVoices | kRead), 0xFF);
  EXPECT_EQ(bus.read8(at(kMix)), 0xFF);

  // From here the helpers address the card where it now sits, and the same programming is heard.
  base = 0x240;
  power_up();
  poke(0xC000, 100);
  poke(0xC001, 100);
  program(0, {fix(0xC000), fix(0), fix(0), 0x0400, 0x03, 0xFFF, 15});
  frames(5);
  // The frames before this power_up() need not have followed the 20-voice clock, so the last
  // sample is used rather than a frame number.
  EXPECT_NEAR(sink.samples.back(), full_right(100), 1);
}

TEST_F(Gf1Card, AProgramResettingACardWhereNoneSitsIsNoticed) {
  // Only the reset register's selection names a base; other writes name none.
  EXPECT_EQ(platform::gf1_base_addressed(0x413, 0x4C), std::optional<platform::Port>{0x310});
  EXPECT_EQ(platform::gf1_base_addressed(0x343, 0x4C), std::optional<platform::Port>{0x240});
  EXPECT_EQ(platform::gf1_base_addressed(0x343, 0x0E), std::nullopt);
  EXPECT_EQ(platform::gf1_base_addressed(0x0010, 0x4C), std::nullopt);

  // The bus hands over only the writes that no device takes.
  std::vector<platform::PortEvent> missed;
  bus.set_unmapped_write_observer([&](const platform::PortEvent& e) { missed.push_back(e); });
  power_up();
  // The fixture's card takes every write of power_up(), so an empty list shows that claimed ports
  // are not reported.
  EXPECT_TRUE(missed.empty());
  bus.write8(0x343, 0x4C);
  ASSERT_EQ(missed.size(), 1u);
  EXPECT_EQ(missed[0].port, 0x343);
  EXPECT_EQ(missed[0].value, 0x4C);
}

TEST_F(Gf1Card, AnHourOfOutputIsExactlyOnTime) {
  sink.keep = false;
  power_up();
  for (int v = 0; v < 20; ++v) program(v, {fix(0x100), fix(0), fix(0), 0x0400, 0x03, 0x4E2, 7});
  // One call for the whole hour: 30,870 * 3600 = 111,132,000 frames, where any rounding per frame
  // would show in the count.
  card.render_until(3600 * platform::kNanosPerSecond);
  EXPECT_EQ(sink.frames, 617'400 / 20 * 3'600);
  EXPECT_EQ(sink.rate, 30'870u);
}

}  // namespace

namespace {

TEST_F(Gf1Card, PauseHoldsEveryVoiceWhereItIsAndSilencesTheOutput) {
  power_up();
  for (int i = 0; i < 64; ++i) poke(0xB000 + static_cast<std::uint32_t>(i), 100);
  program(0, {fix(0xB000), fix(0xB000), fix(0xB020), 0x0400, 0x08, 0xFFF, 15});
  frames(5);
  const std::uint32_t before = position(0);
  card.set_paused(true);
  // Time passes for the card while paused, so these ten frames are delivered as silence.
  frames(10);
  EXPECT_EQ(right(rendered - 1), 0);
  EXPECT_EQ(position(0), before) << "nothing moves while paused";
  EXPECT_EQ(sink.frames, rendered) << "the frames keep coming, in time";
  card.set_paused(false);
  frames(3);
  EXPECT_NE(right(rendered - 1), 0);
  // Three frames after the pause the voice is three bytes on: the paused time is not caught up.
  EXPECT_EQ(position(0), before + fix(3));
}

TEST_F(Gf1Card, UnheardVoicesPlayOnOutOfTheMix) {
  power_up();
  poke_bytes(0xA000, {10, 10, 10, 10, 10, 10, 10, 10});
  poke_bytes(0xA100, {20, 20, 20, 20, 20, 20, 20, 20});
  // Voice 0 moving, voice 1 at rest on its byte: both ways of mixing.
  program(0, {fix(0xA000), fix(0xA000), fix(0xA006), 0x0400, 0x08, 0xFFF, 15});
  program(1, {fix(0xA100), fix(0xA100), fix(0xA106), 0x0400, 0x03, 0xFFF, 15});
  struct Case {
    // Bit v stands for voice v.
    std::uint32_t heard;
    double expected;
  };
  for (const Case& c :
       {Case{0b11, full_right(30)}, Case{0b01, full_right(10)}, Case{0b10, full_right(20)}, Case{0b00, 0.0}}) {
    card.set_heard_voices(c.heard);
    frames(2);
    EXPECT_NEAR(right(rendered - 1), c.expected, 1) << "mask " << c.heard;
  }
  // Four cases of two frames are 8 steps, and the loop is 6 bytes long, so the voice ends on
  // 0xA002. It moved in the cases that left it out of the mix too.
  EXPECT_EQ(position(0), fix(0xA000) + fix(8) - fix(6)) << "voice 0 ran through its loop all along";
}

}  // namespace
