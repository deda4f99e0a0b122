// The sound card's rendering speed, as "x real time": simulated seconds of output per
// second of CPU. The card is programmed through its ports the way the player does it, with
// its timer interrupt at the player's rate of about 1,000 a second; the card renders when
// it is written or read, or when the sound is handed over (here once a simulated second).

#include <benchmark/benchmark.h>

#include <x86intrin.h>

#include <cmath>
#include <cstdint>
#include <span>

#include "platform/devices/gf1_card.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace {

using platform::Byte;
using platform::Port;
using platform::Word;

constexpr Port kBase = 0x220;
constexpr std::uint32_t kSampleBytes = 8192;
constexpr std::uint32_t kPlayerPitDivisor = 1193;

// Takes the sound as a recording would, touching every sample: the card renders only for
// someone listening.
class Listener final : public platform::AudioSink {
 public:
  void on_audio(std::span<const std::int16_t> stereo, std::uint32_t) override {
    for (const std::int16_t x : stereo) sum_ += static_cast<std::uint32_t>(x);
    benchmark::DoNotOptimize(sum_);
  }

 private:
  std::uint32_t sum_ = 0;
};

class Card {
 public:
  explicit Card(int voices = 20) : scope_(m_) {
    m_.add_audio_sink(&listener_);
    m_.card().place_at(kBase);
    m_.bus().write8(platform::kPortPitMode, 0x36);
    m_.bus().write8(platform::kPortPitData0, kPlayerPitDivisor & 0xFF);
    m_.bus().write8(platform::kPortPitData0, kPlayerPitDivisor >> 8);
    set8(0, 0x4C, 0);
    set8(0, 0x4C, 3);
    m_.bus().write8(kBase, 0);
    set8(0, 0x0E, static_cast<Byte>(0xC0 | (voices - 1)));
    // A decaying tone with some noise in it, its last byte copied after it.
    std::uint32_t noise = 1;
    for (std::uint32_t i = 0; i <= kSampleBytes; ++i) {
      noise = noise * 1'103'515'245u + 12'345u;
      const double tone = 90.0 * std::sin(static_cast<double>(i % kSampleBytes) * 0.05);
      poke(i, static_cast<Byte>(static_cast<int>(tone) + static_cast<int>((noise >> 16) & 0x1F) - 16));
    }
  }

  void set8(int voice, Byte reg, Byte value) {
    m_.bus().write8(kBase + 0x102, static_cast<Byte>(voice));
    m_.bus().write8(kBase + 0x103, reg);
    m_.bus().write8(kBase + 0x105, value);
  }
  void set16(int voice, Byte reg, Word value) {
    m_.bus().write8(kBase + 0x102, static_cast<Byte>(voice));
    m_.bus().write8(kBase + 0x103, reg);
    m_.bus().write16(kBase + 0x104, value);
  }
  void set_address(int voice, Byte high_reg, std::uint32_t address) {
    set16(voice, high_reg, static_cast<Word>(address >> 7));
    set16(voice, static_cast<Byte>(high_reg + 1), static_cast<Word>((address & 0x7F) << 9));
  }
  void poke(std::uint32_t address, Byte value) {
    set16(0, 0x43, static_cast<Word>(address & 0xFFFF));
    set8(0, 0x44, static_cast<Byte>(address >> 16));
    m_.bus().write8(kBase + 0x107, value);
  }

  // A looping voice at its own pitch and pan.
  void play(int voice) {
    set8(voice, 0x00, 0x03);
    set_address(voice, 0x0A, static_cast<std::uint32_t>(voice) * 97);
    set_address(voice, 0x02, 1024);
    set_address(voice, 0x04, kSampleBytes);
    set16(voice, 0x01, static_cast<Word>(0x0116 + voice * 37));
    set16(voice, 0x09, 0xE000);
    set8(voice, 0x0C, static_cast<Byte>(voice % 16));
    set8(voice, 0x0D, 0x03);
    set8(voice, 0x00, 0x08);
  }
  // Stopped at the player's rest level, its ramp finished.
  void rest(int voice) {
    set8(voice, 0x00, 0x03);
    set8(voice, 0x0D, 0x03);
    set_address(voice, 0x0A, 2000);
    set16(voice, 0x09, 0x4E20);
  }

  platform::Machine& machine() { return m_; }

 private:
  Listener listener_;
  platform::Machine m_;
  platform::MachineScope scope_;
};

void run(benchmark::State& state, Card& card, int voices = 20, int moving = -1) {
  platform::Machine& m = card.machine();
  platform::Nanos t = m.interrupt_time();
  constexpr platform::Nanos kStep = platform::kNanosPerSecond;
  const std::uint64_t tsc_start = __rdtsc();
  for (auto _ : state) {
    t += kStep;
    m.advance_interrupts_to(t);
  }
  const auto tsc = static_cast<double>(__rdtsc() - tsc_start);
  const auto seconds = static_cast<double>(state.iterations());
  const double frames = seconds * 617'400.0 / voices;
  const double voice_frames = frames * (moving < 0 ? state.range(0) : moving);
  state.counters["x_real_time"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
  state.counters["voice_frames_per_s"] = benchmark::Counter(voice_frames, benchmark::Counter::kIsRate);
  // Time-stamp counter ticks (the CPU's nominal clock) per moving voice and frame.
  state.counters["cycles_per_voice_frame"] = tsc / voice_frames;
}

// Running voices with looped samples, the rest of the twenty at the rest level: the
// card's cost against the number of voices that move.
void BM_Gf1LoopedVoices(benchmark::State& state) {
  Card card;
  const auto running = static_cast<int>(state.range(0));
  for (int v = 0; v < 20; ++v) {
    if (v < running) {
      card.play(v);
    } else {
      card.rest(v);
    }
  }
  run(state, card);
}
BENCHMARK(BM_Gf1LoopedVoices)->Arg(1)->Arg(4)->Arg(8)->Arg(20)->Unit(benchmark::kMillisecond);

// As the player drives the card: twenty looped voices, and at every timer interrupt
// (about 31 frames) the handler writes a register, here one voice's volume.
int g_next_voice = 0;
void write_one_volume() {
  const int v = g_next_voice;
  g_next_voice = (g_next_voice + 1) % 20;
  pc::outb(kBase + 0x102, static_cast<Byte>(v));
  pc::outb(kBase + 0x103, 0x09);
  pc::outw(kBase + 0x104, static_cast<Word>(0xD000 + ((v * 0x0130) & 0x0FF0)));
}

void BM_Gf1TwentyVoicesWriteEachInterrupt(benchmark::State& state) {
  Card card;
  for (int v = 0; v < 20; ++v) card.play(v);
  pc::set_timer_vector(&write_one_volume);
  run(state, card);
}
BENCHMARK(BM_Gf1TwentyVoicesWriteEachInterrupt)->Arg(20)->Unit(benchmark::kMillisecond);

// Every active voice looped and moving, at 14, 20 and 32 active voices (the card's rate
// falls as they grow), with the portable loops (0), AVX2 (1) and AVX-512 (2).
void BM_Gf1AllVoicesMoving(benchmark::State& state) {
  const auto voices = static_cast<int>(state.range(0));
  const auto loops = static_cast<platform::MixingLoops>(state.range(1));
  if (!platform::Gf1Card::use_mixing_loops(loops)) {
    state.SkipWithError("the CPU lacks these instructions");
    return;
  }
  Card card(voices);
  for (int v = 0; v < voices; ++v) card.play(v);
  run(state, card, voices, voices);
  platform::Gf1Card::use_vector_mixing(true);
}
BENCHMARK(BM_Gf1AllVoicesMoving)
    ->ArgsProduct({{14, 20, 32}, {0, 1, 2}})
    ->ArgNames({"voices", "loops"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
