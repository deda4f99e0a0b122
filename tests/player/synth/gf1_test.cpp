/*
 * Pins down the exact port traffic of the GF1 operations and how they split, join and wrap 20-bit
 * card addresses. An operation runs against a fake card on the machine's bus while a recorder
 * notes its reads and writes, and the test compares that list, or the card memory writes decoded
 * from it, with the expected one. Since most registers are reached by a select write followed by a
 * data access, order matters as much as the values. The last test checks when these sequences run
 * with interrupts disabled.
 */
#include "player/synth/gf1.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/machine.h"
#include "player/fake_card.h"
#include "player/gf1_traffic.h"
#include "player/state/player_state.h"

namespace player {
namespace {

using platform::Access;
using platform::PortEvent;

// A base port of its own, so the fake answers reads whatever else sits at 0x220.
constexpr std::uint16_t kBase = 0x260;

class Gf1Test : public ::testing::Test {
 protected:
  // The base port is set after the members are built, yet the operations use it, because the
  // access object refers to the player state instead of copying it. Changes to gf1 inside a test
  // reach them the same way.
  Gf1Test() : scope_(machine_) { player.base_port = kBase; }

  // Declared first because the scope, the fake card and the recorder are built from it and must be
  // destroyed before it.
  platform::Machine machine_;
  platform::MachineScope scope_;
  test::FakeCard card_{machine_.bus(), kBase};
  platform::PortRecorder recorder_{machine_.bus()};
  PlayerState player{};
  Gf1State gf1{};
  const Gf1Access on{player, gf1};  // the card the operations talk to
};

// Offsets count from kBase, as the operations compute their ports: out8(0x102, 5) is a write of 5
// to port 0x362.
PortEvent out8(int offset, int value) {
  return {Access::Write8, static_cast<platform::Port>(kBase + offset), static_cast<platform::Word>(value)};
}
PortEvent out16(int offset, int value) {
  return {Access::Write16, static_cast<platform::Port>(kBase + offset), static_cast<platform::Word>(value)};
}
PortEvent in8(int offset, int value) {
  return {Access::Read8, static_cast<platform::Port>(kBase + offset), static_cast<platform::Word>(value)};
}
PortEvent in16(int offset, int value) {
  return {Access::Read16, static_cast<platform::Port>(kBase + offset), static_cast<platform::Word>(value)};
}
// An address is sent as two words: its upper 13 bits, and its low 7 bits moved to the top of the
// second word. For 0x12345 these are 0x12345 >> 7 = 0x0246 and 0x45 << 9 = 0x8A00.
TEST_F(Gf1Test, AddressForms) {
  EXPECT_EQ(gf1_address_form(0x12345), 0x0246);
  EXPECT_EQ(gf1_address_low_form(0x12345), 0x8A00);
  EXPECT_EQ(gf1_address_form(0xFFFFF), 0x1FFF);
  EXPECT_EQ(gf1_address_form(0x100000), 0);  // 20 bits
}

TEST_F(Gf1Test, EachOperationsPortTraffic) {
  struct Case {
    const char* name;
    std::function<void()> run;
    std::vector<PortEvent> expected;
  };
  // Stopping reads the voice's mode first and adds bit 0x02 to it, 0x21 becoming 0x23. The second
  // write, after the port reads below, is 0x03 and so also drops the interrupt enable bit 0x20.
  std::vector<PortEvent> stop = {out8(0x102, 5), out8(0x103, 0x80), in8(0x105, 0x21), out8(0x103, 0x00),
                                 out8(0x105, 0x23)};
  // Port 0x300 is absolute, not an offset from kBase, so in8 does not fit and the event is spelled
  // out.
  for (int i = 0; i < 7; ++i) stop.push_back({Access::Read8, 0x300, 0xFF});
  stop.insert(stop.end(), {out8(0x103, 0x00), out8(0x105, 0x03)});
  const Case cases[] = {
      {"set_frequency",
       [&] { gf1_set_frequency(on, 3, 8363); },
       {out8(0x102, 3), out8(0x103, 0x01), out16(0x104, 278)}},
      {"set_pan", [&] { gf1_set_pan(on, 15, 9); }, {out8(0x102, 15), out8(0x103, 0x0C), out8(0x105, 9)}},
      {"set_volume", [&] { gf1_set_volume(on, 2, 0xD1A0); }, {out8(0x102, 2), out8(0x103, 0x09), out16(0x104, 0xD1A0)}},
      {"set_voice_mode",
       [&] { gf1_set_voice_mode(on, 5, 0x08); },
       {out8(0x102, 5), out8(0x103, 0x80), in8(0x105, 0x21), out8(0x103, 0x00), out8(0x105, 0x29)}},
      {"stop_voice", [&] { gf1_stop_voice(on, 5); }, stop},
      {"set_mix", [&] { gf1_set_mix(player, 1); }, {out8(0x000, 1)}},
      {"poke",
       [&] { gf1_poke(on, 0x3ABCD, 0x5A); },
       {out8(0x103, 0x43), out16(0x104, 0xABCD), out8(0x103, 0x44), out8(0x105, 0x03), out8(0x107, 0x5A)}},
      {"start_voice",
       [&] {
         // The three addresses go out as start, loop start and end, two words each: 0x00080 gives
         // 0x0001 and 0x0000. The mode in register 0 comes last, so the voice has its addresses
         // before it is set running.
         gf1.start_addresses = {0x12345, 0x00080, 0xFFFFF};
         gf1_start_voice(on, 4, 0x08);
       },
       {out8(0x102, 4), out8(0x103, 0x0A), out16(0x104, 0x0246), out8(0x103, 0x0B), out16(0x104, 0x8A00),
        out8(0x103, 0x02), out16(0x104, 0x0001), out8(0x103, 0x03), out16(0x104, 0x0000), out8(0x103, 0x04),
        out16(0x104, 0x1FFF), out8(0x103, 0x05), out16(0x104, 0xFE00), out8(0x103, 0x00), out8(0x105, 0x08)}},
  };
  // Both set_voice_mode and stop_voice read this value for voice 5. It stays 0x21 for the second
  // of them although the first wrote 0x29, since reads come from register 0x80 and writes go to
  // register 0x00.
  card_.set(5, 0x80, 0x21);  // stopped, IRQ enable
  for (const auto& c : cases) {
    recorder_.clear();
    c.run();
    EXPECT_EQ(recorder_.events(), c.expected) << c.name;
  }
}

// Only the stored addresses change and no port is touched; the card learns the new start when
// gf1_start_voice sends it.
TEST_F(Gf1Test, SetStartTakesTheStartAlone) {
  gf1.start_addresses = {1, 2, 3};
  gf1_set_start(on, 20);
  EXPECT_EQ(gf1.start_addresses.start, 20u);
  EXPECT_EQ(gf1.start_addresses.loop_start, 2u);
  EXPECT_EQ(gf1.start_addresses.end, 3u);
  EXPECT_TRUE(recorder_.events().empty());
}

TEST_F(Gf1Test, ReadPositionDecodesTheTwoWords) {
  struct Case {
    std::uint16_t high, low;
    std::uint32_t address;
  };
  // The reverse of the address forms: 0x0246 << 7 gives 0x12300, and 0x8A00 >> 9 adds 0x45. The
  // top three bits of the high word are dropped, which keeps 0xFFFF within 20 bits.
  const Case cases[] = {{0x0246, 0x8A00, 0x12345},
                        {0x0246, 0x8BFF, 0x12345},  // fraction ignored
                        {0x1FFF, 0xFE00, 0xFFFFF},
                        {0xFFFF, 0xFFFF, 0xFFFFF},  // 20 bits
                        {0x0000, 0x0200, 0x00001}};
  for (const auto& c : cases) {
    card_.set(6, 0x8A, c.high);
    card_.set(6, 0x8B, c.low);
    recorder_.clear();
    EXPECT_EQ(gf1_read_position(on, 6), c.address) << std::hex << c.high << " " << c.low;
    EXPECT_EQ(recorder_.events(), (std::vector<PortEvent>{out8(0x102, 6), out8(0x103, 0x8A), in16(0x104, c.high),
                                                          out8(0x103, 0x8B), in16(0x104, c.low)}));
  }
}

// The low 16 address bits are sent for each byte, but the bank only when it changes. Without the
// second bank write, byte 3 would land at 0x00000 instead of 0x10000. The last argument turns the
// bytes 1 to 4 into 0x81 to 0x84.
TEST_F(Gf1Test, UploadCrossingA64KBoundarySetsTheBankAgain) {
  const std::uint8_t bytes[] = {1, 2, 3, 4};
  gf1_upload(on, bytes, 0x0FFFE, 0x80);
  const auto t = test::decode_card(recorder_.events(), kBase);
  EXPECT_EQ(t.memory_writes,
            (std::vector<test::MemoryWrite>{{0x0FFFE, 0x81}, {0x0FFFF, 0x82}, {0x10000, 0x83}, {0x10001, 0x84}}));
  const auto bank = t.to(0x44);
  ASSERT_EQ(bank.size(), 2u);  // at the first byte and where the low word wraps
  EXPECT_EQ(bank[0].value, 0);
  EXPECT_EQ(bank[1].value, 1);
  EXPECT_EQ(t.to(0x43).size(), 4u);
  EXPECT_EQ(card_.memory()[0x10000], 0x83);
}

TEST_F(Gf1Test, UploadWrapsAtTheEndOfCardMemory) {
  const std::uint8_t bytes[] = {7, 8};
  gf1_upload(on, bytes, 0xFFFFF, 0);
  const auto t = test::decode_card(recorder_.events(), kBase);
  EXPECT_EQ(t.memory_writes, (std::vector<test::MemoryWrite>{{0xFFFFF, 7}, {0x00000, 8}}));
}

// The block crosses into bank 3 after 256 bytes, so the download has to follow the bank as the
// upload does. The last byte lies at 0x3002B, which the single peek reads on its own.
TEST_F(Gf1Test, DownloadAndPeekReadWhatUploadWrote) {
  std::vector<std::uint8_t> bytes(300);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 5);
  gf1_upload(on, bytes, 0x2FF00, 0);
  std::vector<std::uint8_t> back(300);
  gf1_download(on, 0x2FF00, back);
  EXPECT_EQ(back, bytes);
  EXPECT_EQ(gf1_peek(on, 0x2FF00 + 299), bytes[299]);
}

// An interrupt handler that used the card between a register select and its data access would
// leave the wrong register selected. The observer notes the interrupt state at each port access,
// so one unmasked access within a sequence is enough to fail.
TEST_F(Gf1Test, SequencesAreMaskedOnlyWhileTheHandlerIsInstalled) {
  std::vector<bool> masked;
  const auto id =
      machine_.bus().add_observer([&](const PortEvent&) { masked.push_back(machine_.interrupts_disabled()); });
  const std::uint8_t bytes[] = {1, 2};
  auto run_all = [&] {
    gf1_set_pan(on, 1, 4);
    gf1_set_volume(on, 1, 0x4E20);
    gf1_stop_voice(on, 1);
    // Two bytes from 0xFFFF cross a bank boundary, so the repeated bank write is covered too.
    gf1_upload(on, bytes, 0xFFFF, 0);
    gf1_read_position(on, 1);
  };

  run_all();
  EXPECT_TRUE(std::none_of(masked.begin(), masked.end(), [](bool m) { return m; }));

  masked.clear();
  gf1.handler_installed = true;
  run_all();
  // all_of also holds for an empty list, so this check proves that traffic was seen.
  EXPECT_FALSE(masked.empty());
  EXPECT_TRUE(std::all_of(masked.begin(), masked.end(), [](bool m) { return m; }));
  // The operations must enable interrupts again once their sequences end.
  EXPECT_FALSE(machine_.interrupts_disabled());
  // The observer holds a reference to the local list while the machine outlives this test body, so
  // it has to go before the list does.
  machine_.bus().remove_observer(id);
}

}  // namespace
}  // namespace player
