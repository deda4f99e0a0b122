// Any sequence of port reads and writes on the sound card, with rendering between them:
// the card model never reads or writes outside its memory or its voices, whatever a
// program does to its registers.

#include <cstdint>
#include <span>

#include "platform/devices/gf1_card.h"
#include "platform/port_bus.h"
#include "platform/sinks.h"

namespace {

class NoSound final : public platform::AudioSink {
 public:
  void on_audio(std::span<const std::int16_t> stereo, std::uint32_t) override { frames += stereo.size() / 2; }
  std::size_t frames = 0;
};

constexpr platform::Port kBase = 0x220;
// The card's ports, and a few around them that it does not answer.
constexpr platform::Port kPorts[] = {0x000, 0x006, 0x008, 0x009, 0x00B, 0x00F, 0x102,
                                     0x103, 0x104, 0x105, 0x106, 0x107, 0x108};
constexpr platform::Nanos kStepNanos = 20'000;  // a render step: none to about 5 ms

}  // namespace

// Four bytes an operation: what to do, which port, a 16-bit value.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One bus and one card for every input, the card back at power-on for each: a new bus's
  // 65536 slots and a new card's megabyte cost more than most inputs do.
  static platform::PortBus bus;
  static NoSound out;
  static platform::Gf1Card card(out, bus, kBase);
  card.power_on();
  platform::Nanos now = 0;
  for (std::size_t at = 0; at + 4 <= size; at += 4) {
    const std::uint8_t op = data[at];
    const auto port = static_cast<platform::Port>(kBase + kPorts[data[at + 1] % std::size(kPorts)]);
    const auto value = static_cast<std::uint16_t>(data[at + 2] | data[at + 3] << 8);
    switch (op % 5) {
      case 0:
        bus.write8(port, static_cast<std::uint8_t>(value));
        break;
      case 1:
        bus.write16(port, value);
        break;
      case 2:
        (void)bus.read8(port);
        break;
      case 3:
        (void)bus.read16(port);
        break;
      default:
        now += kStepNanos * (value & 0xFF);
        card.render_until(now);
        break;
    }
  }
  card.render_until(now + 1'000'000);
  return 0;
}
