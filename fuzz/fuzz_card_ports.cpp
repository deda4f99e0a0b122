// Any sequence of port reads and writes on the sound card, with rendering between them:
// the card model never reads or writes outside its memory or its voices, whatever a
// program does to its registers. A second card takes the same writes, some of them as
// runs through the bus's block path, mixes without vector code, and must sound and answer
// exactly like the first.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/devices/gf1_card.h"
#include "platform/port_bus.h"
#include "platform/sinks.h"

namespace {

// What a card played since the last comparison.
class Heard final : public platform::AudioSink {
 public:
  void on_audio(std::span<const std::int16_t> stereo, std::uint32_t) override {
    samples.insert(samples.end(), stereo.begin(), stereo.end());
  }
  std::vector<std::int16_t> samples;
};

constexpr platform::Port kBase = 0x220;

struct Card {
  platform::PortBus bus;
  Heard out;
  platform::Gf1Card card{out, bus, kBase};
};

void write_one(platform::PortBus& bus, const platform::PortWrite& w) {
  if (w.word) {
    bus.write16(w.port, w.value);
  } else {
    bus.write8(w.port, static_cast<std::uint8_t>(w.value));
  }
}

// The card's ports, and a few around them that it does not answer.
constexpr platform::Port kPorts[] = {0x000, 0x006, 0x008, 0x009, 0x00B, 0x00F, 0x102,
                                     0x103, 0x104, 0x105, 0x106, 0x107, 0x108};
constexpr platform::Nanos kStepNanos = 20'000;  // a render step: none to about 5 ms
constexpr std::uint8_t kFirstRunOp = 0xF0;      // below: op % 5 picks a single access

[[noreturn]] void differs(const char* what, std::size_t at) {
  std::fprintf(stderr,
               "the card fed runs and mixed by the portable code differs from the other: %s (operation at byte %zu)\n",
               what, at);
  std::abort();
}

// The first card mixes with the vector code where the processor has it, the second with
// the portable code: both must give the same sound.
void render_both(Card& single, Card& runs, platform::Nanos until, std::size_t at) {
  platform::Gf1Card::use_vector_mixing(true);
  single.card.render_until(until);
  platform::Gf1Card::use_vector_mixing(false);
  runs.card.render_until(until);
  platform::Gf1Card::use_vector_mixing(true);
  if (single.out.samples != runs.out.samples) differs("sound", at);
  single.out.samples.clear();
  runs.out.samples.clear();
}

}  // namespace

// Four bytes an operation: what to do, which port, a 16-bit value. An operation from 0xF0
// up starts a run of the next value % 64 operations, each taken as a write.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The cards live for every input, back at power-on for each: a new bus's 65536 slots and
  // a new card's megabyte cost more than most inputs do.
  static Card single;
  static Card runs;
  single.card.power_on();
  runs.card.power_on();
  single.out.samples.clear();
  runs.out.samples.clear();
  const auto port_of = [](std::uint8_t b) {
    return static_cast<platform::Port>(kBase + kPorts[b % std::size(kPorts)]);
  };
  const auto value_of = [data](std::size_t at) { return static_cast<std::uint16_t>(data[at + 2] | data[at + 3] << 8); };
  std::vector<platform::PortWrite> run;
  platform::Nanos now = 0;
  for (std::size_t at = 0; at + 4 <= size; at += 4) {
    const std::uint8_t op = data[at];
    const platform::Port port = port_of(data[at + 1]);
    const std::uint16_t value = value_of(at);
    if (op >= kFirstRunOp) {
      run.clear();
      for (std::size_t n = value % 64; n > 0 && at + 8 <= size; --n) {
        at += 4;
        const bool word = (data[at] & 1) != 0;
        const std::uint16_t v = word ? value_of(at) : static_cast<std::uint16_t>(value_of(at) & 0xFF);
        run.push_back(platform::PortWrite{port_of(data[at + 1]), v, word});
      }
      for (const platform::PortWrite& w : run) write_one(single.bus, w);
      runs.bus.write_block(run);
      continue;
    }
    switch (op % 5) {
      case 0:
      case 1: {
        const bool word = op % 5 == 1;
        const platform::PortWrite w{port, word ? value : static_cast<std::uint16_t>(value & 0xFF), word};
        write_one(single.bus, w);
        write_one(runs.bus, w);
        break;
      }
      case 2:
        if (single.bus.read8(port) != runs.bus.read8(port)) differs("a byte read", at);
        break;
      case 3:
        if (single.bus.read16(port) != runs.bus.read16(port)) differs("a word read", at);
        break;
      default:
        now += kStepNanos * (value & 0xFF);
        render_both(single, runs, now, at);
        break;
    }
  }
  render_both(single, runs, now + 1'000'000, size);
  return 0;
}
