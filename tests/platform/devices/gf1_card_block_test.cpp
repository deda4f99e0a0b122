// A run of port writes handed to the card at once must leave it exactly as the same writes
// one by one: memory, registers, the sound it then makes, and what the bus reports.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/devices/gf1_card.h"
#include "platform/port_bus.h"

namespace {

using platform::Byte;
using platform::Port;
using platform::PortWrite;
using platform::Word;

constexpr Port kBase = 0x240;

class Capture final : public platform::AudioSink {
 public:
  void on_audio(std::span<const std::int16_t> stereo, std::uint32_t) override {
    samples.insert(samples.end(), stereo.begin(), stereo.end());
  }
  std::vector<std::int16_t> samples;
};

struct Rig {
  platform::PortBus bus;
  Capture sound;
  platform::Gf1Card card{sound, bus, kBase};
  std::vector<platform::PortEvent> unmapped;

  Rig() {
    bus.set_unmapped_write_observer([this](const platform::PortEvent& e) { unmapped.push_back(e); });
  }

  // Everything a program can read back: each voice's registers, the IRQ source and status,
  // and the memory the runs write to.
  std::vector<Word> read_back() {
    std::vector<Word> out;
    for (int v = 0; v < 32; ++v) {
      bus.write8(kBase + 0x102, static_cast<Byte>(v));
      for (int reg = 0x80; reg <= 0x8D; ++reg) {
        bus.write8(kBase + 0x103, static_cast<Byte>(reg));
        out.push_back(bus.read16(kBase + 0x104));
        out.push_back(bus.read8(kBase + 0x105));
      }
    }
    out.push_back(bus.read8(kBase + 0x006));
    out.push_back(bus.read8(kBase));
    for (std::uint32_t a : {0x00000u, 0x00001u, 0x0FFFFu, 0x10000u, 0xFFFFFu}) {
      for (std::uint32_t k = 0; k < 64; ++k) {
        const std::uint32_t at = (a + k) & 0xFFFFF;
        bus.write8(kBase + 0x103, 0x43);
        bus.write16(kBase + 0x104, static_cast<Word>(at & 0xFFFF));
        bus.write8(kBase + 0x103, 0x44);
        bus.write8(kBase + 0x105, static_cast<Byte>(at >> 16));
        out.push_back(bus.read8(kBase + 0x107));
      }
    }
    return out;
  }
};

TEST(Gf1CardBlockWrites, ARunLeavesTheCardAsTheSameWritesOneByOne) {
  // Runs made of the loader's and the upload's memory patterns, broken and mixed with
  // voice programming, other card ports (2X6 has no write handler), word writes to ports
  // without a word handler, and ports that are not the card's.
  std::uint32_t seed = 2024;
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 1'103'515'245u + 12'345u;
    return (seed >> 8) % n;
  };
  const Port ports[] = {kBase,         kBase + 0x006, kBase + 0x102, kBase + 0x103, kBase + 0x104,
                        kBase + 0x105, kBase + 0x107, kBase + 0x001, kBase + 0x100, kBase + 0x108};
  Rig blocks, singles;
  for (Rig* r : {&blocks, &singles}) {
    r->bus.write8(kBase + 0x103, 0x4C);
    r->bus.write8(kBase + 0x105, 0x03);
    r->bus.write8(kBase, 0x00);
  }
  platform::Nanos t = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<PortWrite> run;
    const std::uint32_t length = next(200);
    while (run.size() < length) {
      const std::uint32_t a = next(8) == 0 ? 0xFFFF0 + next(32) : next(0x20000);
      const auto v = static_cast<Word>(next(256));
      switch (next(6)) {
        case 0:
        case 1:  // a memory write as the loader makes it
          run.insert(run.end(), {{kBase + 0x103, 0x43, false},
                                 {kBase + 0x104, static_cast<Word>(a & 0xFFFF), true},
                                 {kBase + 0x103, 0x44, false},
                                 {kBase + 0x105, static_cast<Word>((a >> 16) & 0xFF), false},
                                 {kBase + 0x107, v, false}});
          break;
        case 2:  // an upload byte
          run.insert(run.end(), {{kBase + 0x103, 0x43, false},
                                 {kBase + 0x104, static_cast<Word>(a & 0xFFFF), true},
                                 {kBase + 0x107, v, false}});
          break;
        case 3:  // a voice register
          run.insert(run.end(), {{kBase + 0x102, static_cast<Word>(next(40)), false},
                                 {kBase + 0x103, static_cast<Word>(next(0x10)), false},
                                 {kBase + 0x104, static_cast<Word>(next(0x10000)), true},
                                 {kBase + 0x105, static_cast<Word>(next(256)), false}});
          break;
        default:  // anything
          run.push_back(
              {ports[next(10)], static_cast<Word>(next(0x10000) & (next(2) == 0 ? 0xFF : 0xFFFF)), next(3) == 0});
          if (!run.back().word) run.back().value &= 0xFF;
          break;
      }
    }
    blocks.bus.write_block(run);
    for (const PortWrite& w : run) {
      if (w.word) {
        singles.bus.write16(w.port, w.value);
      } else {
        singles.bus.write8(w.port, static_cast<Byte>(w.value));
      }
    }
    t += static_cast<platform::Nanos>(next(300'000));
    blocks.card.render_until(t);
    singles.card.render_until(t);
    ASSERT_EQ(blocks.sound.samples, singles.sound.samples) << "round " << round;
    if (round % 10 == 0) {
      ASSERT_EQ(blocks.read_back(), singles.read_back()) << "round " << round;
    }
  }
  ASSERT_EQ(blocks.unmapped.size(), singles.unmapped.size());
  for (std::size_t i = 0; i < blocks.unmapped.size(); ++i) {
    EXPECT_EQ(blocks.unmapped[i].port, singles.unmapped[i].port);
    EXPECT_EQ(blocks.unmapped[i].value, singles.unmapped[i].value);
  }
  EXPECT_FALSE(blocks.unmapped.empty());
}

TEST(Gf1CardBlockWrites, ObserversSeeEveryWriteOfARun) {
  platform::PortBus bus;
  Capture sound;
  platform::Gf1Card card{sound, bus, kBase};
  platform::PortRecorder recorder(bus);
  const std::vector<PortWrite> run = {
      {kBase + 0x103, 0x43, false}, {kBase + 0x104, 0x1234, true}, {kBase + 0x103, 0x44, false},
      {kBase + 0x105, 0x05, false}, {kBase + 0x107, 0x7F, false},
  };
  bus.write_block(run);
  ASSERT_EQ(recorder.events().size(), run.size());
  for (std::size_t i = 0; i < run.size(); ++i) {
    EXPECT_EQ(recorder.events()[i].port, run[i].port);
    EXPECT_EQ(recorder.events()[i].value, run[i].value);
    EXPECT_EQ(recorder.events()[i].access, run[i].word ? platform::Access::Write16 : platform::Access::Write8);
  }
}

}  // namespace
