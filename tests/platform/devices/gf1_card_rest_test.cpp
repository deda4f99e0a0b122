// A voice at rest sounds one constant, which the card may keep from chunk to chunk; every
// write that changes what that voice sounds must reach the next frame, whether the write
// comes on its own, as part of a run handed over at once, or as an upload the card takes
// in one stretch.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/devices/gf1_card.h"
#include "platform/port_bus.h"

namespace {

using platform::Byte;
using platform::Port;
using platform::PortWrite;
using platform::Word;

constexpr Port kBase = 0x220;
constexpr Port kVoiceSelect = kBase + 0x102;
constexpr Port kRegSelect = kBase + 0x103;
constexpr Port kDataLow = kBase + 0x104;
constexpr Port kDataHigh = kBase + 0x105;
constexpr Port kDram = kBase + 0x107;

constexpr Byte kRegControl = 0x00;
constexpr Byte kRegVolume = 0x09;
constexpr Byte kRegPositionHigh = 0x0A;
constexpr Byte kRegPositionLow = 0x0B;
constexpr Byte kRegPan = 0x0C;
constexpr Byte kRegRampControl = 0x0D;
constexpr Byte kRegDramLow = 0x43;
constexpr Byte kRegDramHigh = 0x44;
constexpr Byte kRegReset = 0x4C;

// The resting voice sits on this byte; the other one is where a position write moves it.
constexpr std::uint32_t kUnder = 0x1'2340;
constexpr std::uint32_t kElsewhere = 0x1'2350;
constexpr auto kUnderLow = static_cast<Word>(kUnder & 0xFFFF);
constexpr auto kUnderHigh = static_cast<Byte>(kUnder >> 16);
// As the voice's position registers hold them: address bits 19..7 high, 6..0 at the top of low.
constexpr auto kUnderPositionHigh = static_cast<Word>(kUnder >> 7);
constexpr auto kUnderPositionLow = static_cast<Word>((kUnder & 0x7F) << 9);
constexpr auto kElsewhereLow = static_cast<Word>((kElsewhere & 0x7F) << 9);
static_assert(kElsewhere >> 7 == kUnderPositionHigh, "a write of the low word alone moves it");

// Three chunks' worth of frames at 44.1 kHz before the change, as many after.
constexpr platform::Nanos kChange = 70'000'000;
constexpr platform::Nanos kEnd = 140'000'000;

PortWrite byte(Port port, Byte value) { return {port, value, false}; }
PortWrite word(Port port, Word value) { return {port, value, true}; }
std::vector<PortWrite> select(Byte reg) { return {byte(kVoiceSelect, 0), byte(kRegSelect, reg)}; }
std::vector<PortWrite> operator+(std::vector<PortWrite> a, const std::vector<PortWrite>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class Capture final : public platform::AudioSink {
 public:
  void on_audio(std::span<const std::int16_t> stereo, std::uint32_t) override {
    samples.insert(samples.end(), stereo.begin(), stereo.end());
  }
  std::vector<std::int16_t> samples;
};

enum class Delivery { kOneByOne, kAsARun };

struct Rig {
  platform::PortBus bus;
  Capture sound;
  platform::Gf1Card card{sound, bus, kBase};

  void send(const std::vector<PortWrite>& writes, Delivery how) {
    if (how == Delivery::kAsARun) {
      bus.write_block(writes);
      return;
    }
    for (const PortWrite& w : writes) {
      if (w.word) {
        bus.write16(w.port, w.value);
      } else {
        bus.write8(w.port, static_cast<Byte>(w.value));
      }
    }
  }

  // Out of reset, output on; voice 0 stopped on kUnder at full volume, in the middle;
  // the memory address left on kUnder, for a lone write at 3X7.
  void set_up() {
    const auto poke = [this](std::uint32_t at, Byte value) {
      send(select(kRegDramLow) + std::vector{word(kDataLow, static_cast<Word>(at & 0xFFFF)),
                                             byte(kRegSelect, kRegDramHigh),
                                             byte(kDataHigh, static_cast<Byte>(at >> 16)), byte(kDram, value)},
           Delivery::kOneByOne);
    };
    send(select(kRegReset) + std::vector{byte(kDataHigh, 0x00), byte(kDataHigh, 0x03), byte(kBase, 0x00)},
         Delivery::kOneByOne);
    poke(kElsewhere, 0x20);
    poke(kUnder, 0x50);
    send(select(kRegControl) + std::vector{byte(kDataHigh, 0x03), byte(kRegSelect, kRegRampControl),
                                           byte(kDataHigh, 0x03), byte(kRegSelect, kRegVolume), word(kDataLow, 0xFFF0),
                                           byte(kRegSelect, kRegPan), byte(kDataHigh, 7),
                                           byte(kRegSelect, kRegPositionHigh), word(kDataLow, kUnderPositionHigh),
                                           byte(kRegSelect, kRegPositionLow), word(kDataLow, kUnderPositionLow)},
         Delivery::kOneByOne);
  }
};

struct Case {
  const char* what;
  std::function<void(Rig&, Delivery)> change;
};

TEST(Gf1CardRestingVoice, EveryChangeToWhatItSoundsReachesTheNextFrame) {
  // Each change touches the resting voice in one way, with no other write beside it that
  // would happen to mark the card changed as well.
  const Case cases[] = {
      {"the byte under it, alone at 3X7", [](Rig& r, Delivery how) { r.send({byte(kDram, 0xB0)}, how); }},
      {"the byte under it, as an upload writes it",
       [](Rig& r, Delivery how) {
         r.send({byte(kRegSelect, kRegDramLow), word(kDataLow, kUnderLow), byte(kDram, 0xB0)}, how);
       }},
      {"the byte under it, as the loader writes it",
       [](Rig& r, Delivery how) {
         r.send({byte(kRegSelect, kRegDramLow), word(kDataLow, kUnderLow), byte(kRegSelect, kRegDramHigh),
                 byte(kDataHigh, kUnderHigh), byte(kDram, 0xB0)},
                how);
       }},
      {"its volume, a word at 3X4",
       [](Rig& r, Delivery how) { r.send(select(kRegVolume) + std::vector{word(kDataLow, 0xC000)}, how); }},
      {"its volume, a byte at 3X4 and one at 3X5",
       [](Rig& r, Delivery how) {
         r.send(select(kRegVolume) + std::vector{byte(kDataLow, 0x00), byte(kDataHigh, 0xC0)}, how);
       }},
      {"its position",
       [](Rig& r, Delivery how) { r.send(select(kRegPositionLow) + std::vector{word(kDataLow, kElsewhereLow)}, how); }},
      {"its pan, a byte at 3X5",
       [](Rig& r, Delivery how) { r.send(select(kRegPan) + std::vector{byte(kDataHigh, 15)}, how); }},
      {"its pan, a word at 3X4",
       [](Rig& r, Delivery how) { r.send(select(kRegPan) + std::vector{word(kDataLow, 0x0000)}, how); }},
      {"it goes unheard", [](Rig& r, Delivery) { r.card.set_heard_voices(~1u); }},
  };
  for (const Case& c : cases) {
    for (const Delivery how : {Delivery::kOneByOne, Delivery::kAsARun}) {
      SCOPED_TRACE(std::string(c.what) + (how == Delivery::kAsARun ? ", in a run" : ", one by one"));
      // One card changed after it has sounded the voice for a while, one with the change
      // made before its first frame: from the change on, they must sound alike.
      Rig later, at_once;
      later.set_up();
      later.card.render_until(kChange);
      const std::size_t before = later.sound.samples.size();
      c.change(later, how);
      later.card.render_until(kEnd);
      at_once.set_up();
      c.change(at_once, how);
      at_once.card.render_until(kEnd);

      ASSERT_EQ(later.sound.samples.size(), at_once.sound.samples.size());
      ASSERT_GT(before, 2u);
      // The change is heard: the voice sounded otherwise before it.
      const auto last_before = [before](const Rig& r) {
        return std::pair{r.sound.samples[before - 2], r.sound.samples[before - 1]};
      };
      EXPECT_NE(last_before(later), last_before(at_once));
      const auto differ =
          std::mismatch(later.sound.samples.begin() + static_cast<std::ptrdiff_t>(before), later.sound.samples.end(),
                        at_once.sound.samples.begin() + static_cast<std::ptrdiff_t>(before));
      EXPECT_EQ(differ.first, later.sound.samples.end())
          << "sample " << differ.first - later.sound.samples.begin() - static_cast<std::ptrdiff_t>(before)
          << " after the change is " << *differ.first << ", not " << *differ.second;
    }
  }
}

}  // namespace
