#pragma once
// The sound card: a model of the GF1 synthesizer behind ports 2X0 .. 3X7 at the base port
// its jumpers select. It holds 1 MB of sample memory and 32 voices, and produces stereo
// 16-bit frames at 617,400 / n per second for n active voices, in step with the machine's
// clock: render_until(t) makes exactly the frames that fall before t. advance_to(t) only
// moves the card's present to t: the frames are made in long blocks, when a port access
// changes what the card sounds or reads what it is doing, or when a sink asks for them.
// Register writes take effect at the card's present.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/audio_rates.h"
#include "platform/clock.h"
#include "platform/port_bus.h"
#include "platform/sinks.h"

namespace platform {

using pc::kCardDefaultBase;
// The card's sample memory; addresses wrap at its end.
constexpr std::uint32_t kGf1MemoryBytes = 1u << 20;

// The card's base port from the "ULTRASND" convention "2X0,DMA,...": the first three
// characters, one of the jumper settings 0x210 .. 0x260; 0x220 when unset or malformed.
Port gf1_base_from_ultrasnd(std::optional<std::string_view> value);
// The jumper setting a "ULTRASND" value names; nothing when it names none (malformed).
std::optional<Port> gf1_base_setting(std::string_view value);

// The base port a program addresses when it selects the card's reset register at port,
// the first thing a card reset does; nothing for any other write.
std::optional<Port> gf1_base_addressed(Port port, Byte value);

namespace gf1 {
struct CardState;
}

// The card's mixing loops.
enum class MixingLoops : std::uint8_t { Portable, Avx2, Avx512 };

class Gf1Card final : public AudioSource {
 public:
  // The card's output goes to out.
  Gf1Card(AudioSink& out, PortBus& bus, Port base);
  ~Gf1Card() override;
  Gf1Card(const Gf1Card&) = delete;
  Gf1Card& operator=(const Gf1Card&) = delete;

  // Moves the card to another base port, as resetting its jumpers would.
  void place_at(Port base);
  Port base() const { return base_; }

  void render_until(Nanos t) override;
  void advance_to(Nanos t) override;

  // Holds the chip in reset, as writing 0 to register 0x4C does: every voice stops.
  void hold_in_reset();

  std::uint32_t output_rate_hz() const;

  // Back to the state it powers on in, memory cleared, its clock at 0 again; cheaper than a
  // new card, for harnesses that run many programs each on a card fresh from power-on.
  void power_on();

  // The card mixes with the CPU's vector instructions where it has them (AVX-512, or AVX2
  // and FMA), with portable code otherwise; all give the same output. Off: the portable
  // code for every card, as the tests use it to check that.
  static bool vector_mixing_available();
  static void use_vector_mixing(bool on);
  // One set of loops by name, for the tests that hold them equal; false, and nothing
  // changed, where the CPU lacks it.
  static bool use_mixing_loops(MixingLoops loops);
  static bool mixing_loops_available(MixingLoops loops);

  // Controls of the mixing desk behind the card, for players; the chip knows nothing of them.
  // Paused, the card stands still: no voice moves or ramps, and the output is silence.
  void set_paused(bool paused);
  // Only the voices in the mask (bit v for voice v) reach the output; the others play on
  // unheard, so the heard ones sound exactly as in the full mix.
  void set_heard_voices(std::uint32_t mask);

 private:
  void map_ports();
  // Makes the frames before the card's present, ahead of an access that depends on them.
  void catch_up();

  AudioSink& out_;
  PortBus& bus_;
  Port base_;
  std::unique_ptr<gf1::CardState> state_;
  PortHandle mix_port_;
  PortHandle status_port_;
  PortHandle select_ports_;
  PortHandle data_low_port_;
  PortHandle data_high_port_;
  PortHandle dram_port_;
};

}  // namespace platform
