/*
 * Checks the sample bank against a modelled sound card: samples are registered into card memory,
 * played on rotating voices and taken off again from the newest end. The bank works on the
 * fixture's own player and card state, and its port accesses reach both the fake card, which holds
 * the memory, and a recorder, whose events are decoded into register and memory writes. Results
 * are read from the state, the card memory or that decoded traffic. The base port has to be set
 * before the bank touches the card, so tests that reset the state set it again. Clearing the
 * recorder after the setup leaves only the traffic of the call being checked.
 */
#include "player/bank/bank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/machine.h"
#include "player/fake_card.h"
#include "player/gf1_traffic.h"
#include "player/state/player_state.h"
#include "player/synth/gf1.h"

namespace player {
namespace {

// The card model, the decoder and player.base_port must all use this same base, or the bank's
// writes would not be seen as card traffic.
constexpr std::uint16_t kBase = 0x260;

class BankTest : public ::testing::Test {
 protected:
  BankTest() : scope_(machine_) { player.base_port = kBase; }

  // Every byte is 0x11 and the conversion is 0, so card memory should hold 0x11 unchanged. The
  // data is gone when this returns, so the upload has to be complete by then.
  std::int16_t add(std::uint16_t length, std::uint16_t volume = 63, std::uint16_t loop_start = 0,
                   std::uint16_t loop_length = 0) {
    const std::vector<std::uint8_t> data(length, 0x11);
    return bank_add_sample(player, gf1, data.data(), length, volume, loop_start, loop_length, 0);
  }
  test::CardTraffic traffic() const { return test::decode_card(recorder_.events(), kBase); }
  // The voice each 0x00 (voice control) write reached, in order: one per started effect.
  std::vector<int> started_voices() const {
    std::vector<int> v;
    for (const auto& w : traffic().to(kRegVoiceControl)) v.push_back(w.voice);
    return v;
  }

  // Declared first because the scope, the card and the recorder are built on it and have to be
  // destroyed before it.
  platform::Machine machine_;
  platform::MachineScope scope_;
  test::FakeCard card_{machine_.bus(), kBase};
  platform::PortRecorder recorder_{machine_.bus()};
  PlayerState player{};
  Gf1State gf1{};
};

// A slot is the length rounded down to a multiple of four, plus four: 1000 takes 1004, 3 takes 4,
// and 4 takes 8. A length of 65535 takes 65536, which no longer fits in 16 bits.
TEST_F(BankTest, SamplesStackUpwardInSlotsRoundedToFourPlusFour) {
  EXPECT_EQ(add(1000), 0);
  EXPECT_EQ(player.EffectBank.dram_address[0], 0u);
  EXPECT_EQ(player.dram_base, 1004u);
  EXPECT_EQ(add(3), 1);
  EXPECT_EQ(player.EffectBank.dram_address[1], 1004u);
  EXPECT_EQ(player.dram_base, 1008u);
  EXPECT_EQ(player.effect_sample_count, 2);

  struct Case {
    std::uint16_t length;
    std::uint32_t slot;
  };
  const Case cases[] = {{0, 4}, {1, 4}, {3, 4}, {4, 8}, {1003, 1004}, {65535, 65536}};
  for (const auto& c : cases) {
    // The cases pile up in one bank, so each is measured from where the previous one ended.
    const std::uint32_t before = player.dram_base;
    const std::int16_t i = add(c.length);
    EXPECT_EQ(player.EffectBank.dram_address[static_cast<std::size_t>(i)], before) << c.length;
    EXPECT_EQ(player.dram_base - before, c.slot) << c.length;
  }
}

TEST_F(BankTest, StackStartsWhereDramBaseStands) {
  player.dram_base = 0x30000;
  add(10);
  EXPECT_EQ(player.EffectBank.dram_address[0], 0x30000u);
  // Ten bytes round down to 8, plus 4 gives a slot of 12, which is 0xC.
  EXPECT_EQ(player.dram_base, 0x3000Cu);
  EXPECT_EQ(card_.memory()[0x30000], 0x11);
  EXPECT_EQ(card_.memory()[0x30009], 0x11);
  EXPECT_EQ(card_.memory()[0x3000A], 0);  // the slot's spare bytes are left as they were
}

TEST_F(BankTest, AFullBankRefusesAndChangesNothing) {
  for (int i = 0; i < kMaxBankSamples; ++i) ASSERT_EQ(add(2), i);
  const PlayerState before = player;
  // The uploads that filled the bank are dropped here, so an empty record at the end shows that
  // the refused call touched no port.
  recorder_.clear();
  const std::uint8_t data[] = {1, 2, 3, 4};
  EXPECT_EQ(bank_add_sample(player, gf1, data, 4, 10, 1, 2, 0x80), -1);
  EXPECT_EQ(player.effect_sample_count, kMaxBankSamples);
  EXPECT_EQ(player.dram_base, before.dram_base);
  EXPECT_EQ(player.EffectBank.length, before.EffectBank.length);
  EXPECT_EQ(player.EffectBank.dram_address, before.EffectBank.dram_address);
  EXPECT_TRUE(recorder_.events().empty());
}

TEST_F(BankTest, RegistrationHoldsValuesAtTheirLimits) {
  struct Case {
    std::uint16_t length, volume, loop_start, loop_length;
    std::uint16_t want_volume, want_loop_start, want_loop_length;
  };
  // The loop length is not cut to fit the sample: with the start held to 3000, a length of 100
  // stays 100 although it runs past the end. Playing deals with that.
  const Case cases[] = {
      {3000, 200, 0, 100, 63, 0, 100},       // volume above 63
      {3000, 63, 0, 100, 63, 0, 100},        // at the limit
      {3000, 20, 5000, 100, 20, 3000, 100},  // loop start past the end
      {3000, 20, 3000, 100, 20, 3000, 100},
      {3000, 20, 1000, 0, 20, 1000, 3000},  // loop length 0: the whole length
      {0, 20, 7, 0, 20, 0, 0},
  };
  for (const auto& c : cases) {
    const auto i = static_cast<std::size_t>(add(c.length, c.volume, c.loop_start, c.loop_length));
    EXPECT_EQ(player.EffectBank.length[i], c.length);
    EXPECT_EQ(player.EffectBank.volume[i], c.want_volume) << i;
    EXPECT_EQ(player.EffectBank.loop_start[i], c.want_loop_start) << i;
    EXPECT_EQ(player.EffectBank.loop_length[i], c.want_loop_length) << i;
  }
}

TEST_F(BankTest, ConversionByteIsXoredIntoEveryByteAcrossA64KBBoundary) {
  // From 0x1FFFD three bytes fit below 0x20000, so the fourth, data[3], is the first one past the
  // boundary.
  const std::vector<std::uint8_t> data = {0x00, 0xFF, 0x01, 0x80, 0x7F, 0x00};
  struct Case {
    std::uint8_t conversion;
    std::vector<std::uint8_t> stored;
  };
  const Case cases[] = {{0x80, {0x80, 0x7F, 0x81, 0x00, 0xFF, 0x80}}, {0x00, data}};
  for (const auto& c : cases) {
    // A fresh state puts each case at index 0 and the same address, but it also clears the base
    // port.
    player = PlayerState{};
    gf1 = Gf1State{};
    player.base_port = kBase;
    player.dram_base = 0x1FFFD;
    recorder_.clear();
    bank_add_sample(player, gf1, data.data(), static_cast<std::uint16_t>(data.size()), 63, 0, 0, c.conversion);
    std::vector<test::MemoryWrite> want;
    for (std::size_t k = 0; k < data.size(); ++k)
      want.push_back({0x1FFFD + static_cast<std::uint32_t>(k), c.stored[k]});
    EXPECT_EQ(traffic().memory_writes, want) << int{c.conversion};
    EXPECT_EQ(card_.memory()[0x20000], c.stored[3]);
  }
}

TEST_F(BankTest, EmptySampleWritesNothing) {
  // With length 0 the null pointer is never read, yet the sample still gets an index and a
  // four-byte slot.
  EXPECT_EQ(bank_add_sample(player, gf1, nullptr, 0, 63, 0, 0, 0x80), 0);
  EXPECT_TRUE(recorder_.events().empty());
  EXPECT_EQ(player.dram_base, 4u);
}

// The voice control write comes last because it starts the voice, which needs its rate, volume and
// addresses in place by then. The end is 0x10000 + 1500, the loop's end, and not the sample's end
// at 3000.
TEST_F(BankTest, PlayProgramsRateFirstThenPanVolumeAndTheVoiceLast) {
  player.dram_base = 0x10000;
  add(3000, 40, 1000, 500);
  recorder_.clear();
  bank_play(player, gf1, 0, 22050, 3, kVoiceLoop);
  const auto t = traffic();
  const std::vector<test::RegisterWrite> want = {
      {8, kRegFrequency, 22050 / 30, true},
      {8, kRegPan, 3, false},
      {8, kRegVolume, player.VolumeTable[40], true},
      {8, kRegPositionHigh, gf1_address_form(0x10000), true},
      {8, kRegPositionLow, gf1_address_low_form(0x10000), true},
      {8, kRegLoopStartHigh, gf1_address_form(0x10000 + 1000), true},
      {8, kRegLoopStartLow, gf1_address_low_form(0x10000 + 1000), true},
      {8, kRegEndHigh, gf1_address_form(0x10000 + 1500), true},
      {8, kRegEndLow, gf1_address_low_form(0x10000 + 1500), true},
      {8, kRegVoiceControl, kVoiceLoop, false},
  };
  EXPECT_EQ(t.writes, want);
  // No ramp: the volume is set at once, and the voice is not stopped first.
  EXPECT_TRUE(t.to(kRegRampControl).empty());
}

// The loop end has to be summed in more than 16 bits. 60000 + 10000 cut to 16 bits would be 4464,
// which looks like a loop end inside the sample; the full 70000 is past 65000, so the voice ends
// at the length.
TEST_F(BankTest, VoiceEndsAtTheLoopEndOnlyWhenItLiesInsideTheSample) {
  struct Case {
    std::uint16_t length, loop_start, loop_length;
    std::uint32_t loop_at, end_at;
  };
  const Case cases[] = {
      {3000, 1000, 500, 1000, 1500},        // loop inside
      {3000, 1000, 2000, 1000, 3000},       // loop end exactly at the end
      {3000, 1000, 3000, 1000, 3000},       // loop end 4000, past the end
      {65000, 60000, 10000, 60000, 65000},  // 70000 overflows 16 bits
      {3000, 5000, 100, 3000, 3000},        // loop start held to the length
      {3000, 0, 0, 0, 3000},                // loop length 0: the whole sample
      {3000, 1, 65535, 1, 3000},            // sum exactly 65536 wraps to 0 in 16 bits: still the length
  };
  for (const auto& c : cases) {
    player = PlayerState{};
    gf1 = Gf1State{};
    player.base_port = kBase;
    player.dram_base = 0x4000;
    add(c.length, 63, c.loop_start, c.loop_length);
    bank_play(player, gf1, 0, 8000, 7, 0);
    EXPECT_EQ(gf1.start_addresses.start, 0x4000u);
    EXPECT_EQ(gf1.start_addresses.loop_start, 0x4000 + c.loop_at) << c.length << " " << c.loop_length;
    EXPECT_EQ(gf1.start_addresses.end, 0x4000 + c.end_at) << c.length << " " << c.loop_length;
  }
}

TEST_F(BankTest, VolumeIsScaledByEffectVolumeRoundingHalvesUp) {
  struct Case {
    std::uint16_t volume, scale;
    std::size_t table_index;
  };
  // The index is (volume * scale + 32) / 64, so 64 is full volume. 63 at 32 gives 2048 / 64 = 32,
  // and 1 at 32 gives 1; without the rounding they would be 31 and 0.
  const Case cases[] = {{63, 64, 63}, {0, 64, 0}, {63, 32, 32}, {1, 32, 1}, {40, 0, 0}};
  add(10, 0);
  for (const auto& c : cases) {
    // Written straight into the entry, so one registered sample serves every case.
    player.EffectBank.volume[0] = c.volume;
    player.effect_volume = c.scale;
    recorder_.clear();
    bank_play(player, gf1, 0, 8000, 7, 0);
    const auto v = traffic().to(kRegVolume);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].value, player.VolumeTable[c.table_index]) << c.volume << " " << c.scale;
  }
}

TEST_F(BankTest, PlaysRotateOverVoicesEightToNineteen) {
  add(100);
  recorder_.clear();
  for (int i = 0; i < 6; ++i) bank_play(player, gf1, 0, 8000, 7, 0);
  bank_play(player, gf1, 1, 8000, 7, 0);  // not registered: no voice, no card access
  bank_play(player, gf1, 0xFFFF, 8000, 7, 0);
  for (int i = 0; i < 7; ++i) bank_play(player, gf1, 0, 8000, 7, 0);
  // Six plays and then seven make thirteen starts over twelve voices, so the last is back on 8 and
  // the next is 9. Had the two refused plays between them used up voices, there would be a gap
  // after 13.
  EXPECT_EQ(started_voices(), (std::vector<int>{8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 8}));
  EXPECT_EQ(player.next_effect_voice, 9);
  for (const auto& w : traffic().writes) EXPECT_GE(w.voice, 8);
}

TEST_F(BankTest, NothingPlaysFromAnEmptyBank) {
  bank_play(player, gf1, 0, 8000, 7, 0);
  EXPECT_TRUE(recorder_.events().empty());
  // A refused play must not move the rotation on either.
  EXPECT_EQ(player.next_effect_voice, kFirstBankVoice);
}

// Removal lowers the count and puts dram_base back to the removed sample's own address, here 1004,
// so the next registration takes the same index and the same memory.
TEST_F(BankTest, RemoveLastGivesTheNewestSlotBack) {
  add(1000, 30, 10, 20);
  add(3, 50, 1, 2);
  bank_remove_last(player);
  EXPECT_EQ(player.effect_sample_count, 1);
  EXPECT_EQ(player.dram_base, 1004u);
  // The entry stays in place, unplayable, until a registration writes over it.
  EXPECT_EQ(player.EffectBank.dram_address[1], 1004u);
  EXPECT_EQ(player.EffectBank.volume[1], 50);
  recorder_.clear();
  bank_play(player, gf1, 1, 8000, 7, 0);
  EXPECT_TRUE(recorder_.events().empty());

  EXPECT_EQ(add(8, 12), 1);
  EXPECT_EQ(player.EffectBank.dram_address[1], 1004u);
  EXPECT_EQ(player.EffectBank.volume[1], 12);

  bank_remove_last(player);
  bank_remove_last(player);
  EXPECT_EQ(player.effect_sample_count, 0);
  EXPECT_EQ(player.dram_base, 0u);
  const PlayerState before = player;
  // On an empty bank the removal does nothing; the count must not go below 0.
  bank_remove_last(player);
  EXPECT_EQ(player.effect_sample_count, 0);
  EXPECT_EQ(player.dram_base, before.dram_base);
}

// The base returns to the address stored for the sample, 0, and is not reduced by the slot's size,
// which would give 0x8000 - 104. dram_top keeps its value.
TEST_F(BankTest, RemoveLastAfterAModuleLoadLowersDramBaseBelowIt) {
  add(100);
  player.dram_base = 0x8000;  // as a load would leave it: the module from here up
  player.dram_top = 0x9000;
  bank_remove_last(player);
  EXPECT_EQ(player.dram_base, 0u);
  EXPECT_EQ(player.dram_top, 0x9000u);
}

TEST_F(BankTest, EveryCardAccessIsMaskedWhileTheHandlerIsInstalled) {
  std::vector<bool> masked;
  // Runs at each port access, so it samples the interrupt mask at that very moment. Ports below
  // the card's base are left out.
  const auto id = machine_.bus().add_observer([&](const platform::PortEvent& e) {
    if (e.port >= kBase) masked.push_back(machine_.interrupts_disabled());
  });
  // The bank masks interrupts only while this is set.
  gf1.handler_installed = true;
  // Five bytes from 0xFFFE cross 0x10000, so the upload over a 64 KB boundary is covered too.
  player.dram_base = 0xFFFE;
  add(5);
  bank_play(player, gf1, 0, 8000, 7, 0);
  bank_remove_last(player);
  // all_of is true for an empty list, so this makes sure that accesses were really seen.
  EXPECT_GT(masked.size(), 20u);
  EXPECT_TRUE(std::all_of(masked.begin(), masked.end(), [](bool m) { return m; }));
  EXPECT_FALSE(machine_.interrupts_disabled());
  // The observer refers to the local vector and has to go before it does.
  machine_.bus().remove_observer(id);
}

}  // namespace
}  // namespace player
