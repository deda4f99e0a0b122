/*
 * Builds small module files, loads them with load_module on an emulated DOS machine, and checks
 * what reaches the player's state, pattern memory and the sound card. The fixture writes each file
 * to a scratch directory, clears the port recorder and runs the load; the tests then decode the
 * recorded port writes back into register and memory writes. Player state is kept between loads
 * within a test, so tests plant values beforehand to see what a load leaves alone, and loops over
 * several modules mostly start from a fresh PlayerState. Failure tests limit the free DOS memory
 * and check what was given back.
 */
#include "player/loader/loader.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <span>

#include "platform/devices/gf1_card.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "player/gf1_traffic.h"
#include "player/loader/module_format.h"
#include "player/module_builder.h"
#include "player/state/player_state.h"
#include "player/synth/gf1.h"
#include "support/fixtures.h"

namespace player {
namespace {

using test::TestModule;
using test::TestSample;

// The machine is declared first because the scope and the recorder are built from it, and it must
// outlive both.
class LoaderTest : public ::testing::Test {
 protected:
  LoaderTest() : scope_(machine_) {}

  // Clearing the recorder just before the load makes traffic() and card() speak of this load
  // alone. The player is not reset here, and file_ keeps the bytes for tests that compare memory
  // with the file.
  bool load(const TestModule& m) {
    file_ = test::build_module(m);
    const std::string path = dir_.write("song.mod", file_);
    recorder_.clear();
    return load_module(player, gf1, path.c_str());
  }
  // For files no TestModule can describe: cut, too short or filled with garbage.
  bool load_bytes(const std::vector<std::uint8_t>& bytes) {
    file_ = bytes;
    const std::string path = dir_.write("song.mod", file_);
    recorder_.clear();
    return load_module(player, gf1, path.c_str());
  }
  test::CardTraffic traffic() const { return test::decode_card(recorder_.events()); }
  // A view into the DOS block itself, valid only after a successful load and until
  // free_pattern_memory.
  std::span<std::uint8_t> patterns() const { return pc::mem_block(player.pattern_seg); }
  // The card's memory as the recorded writes left it.
  std::vector<std::uint8_t> card(std::uint32_t from, std::uint32_t n) const {
    const auto t = traffic();
    std::vector<std::uint8_t> out;
    for (std::uint32_t a = from; a < from + n; ++a) {
      // Addresses wrap at 20 bits as on the card, and a byte the load never wrote reads as 0xEE,
      // so a gap is told apart from a written zero.
      auto it = t.memory.find(a & 0xFFFFF);
      out.push_back(it == t.memory.end() ? 0xEE : it->second);
    }
    return out;
  }

  platform::Machine machine_;
  platform::MachineScope scope_;
  fixtures::ScratchDir dir_;
  platform::PortRecorder recorder_{machine_.bus()};
  PlayerState player{};
  Gf1State gf1{};
  std::vector<std::uint8_t> file_;
};

// Leaves the song at its defaults, which come to a single pattern: 1024 bytes, or 64 paragraphs,
// with four channels.
TestModule with_samples(std::string signature, std::vector<TestSample> samples) {
  TestModule m;
  m.signature = std::move(signature);
  m.samples = std::move(samples);
  return m;
}

// Goes through the signatures that are recognised, with orders 2, 0, 1 so that three patterns must
// be read before the sample. If the pattern size were worked out for the wrong channel count, the
// first sample would be read from the wrong place and the card check would fail too.
TEST_F(LoaderTest, SignaturesChooseFormChannelsAndMasterVolume) {
  struct Case {
    std::string signature;  // written at 1080 of a 31-sample file; empty: a 15-sample file
    bool has_31;
    int channels, master_volume;
  };
  const Case cases[] = {{"M.K.", true, 4, 64}, {"FLT4", true, 4, 64}, {"6CHN", true, 6, 48},
                        {"8CHN", true, 8, 32}, {"OCTA", true, 8, 32}, {"", false, 4, 64}};
  for (const auto& c : cases) {
    // Without a fresh state, a value left by the previous signature could pass for one set by this
    // load.
    player = PlayerState{};
    TestModule m = with_samples(c.signature, {{"a", 4}});
    m.channels = c.channels;
    m.song_length = 3;
    m.restart = 1;
    m.orders[0] = 2;
    m.orders[1] = 0;
    m.orders[2] = 1;
    ASSERT_TRUE(load(m)) << c.signature;
    EXPECT_EQ(player.has_31_samples, c.has_31 ? 1 : 0) << c.signature;
    EXPECT_EQ(player.channel_count, c.channels) << c.signature;
    EXPECT_EQ(player.master_volume, c.master_volume) << c.signature;
    EXPECT_EQ(player.song_length, 3) << c.signature;
    EXPECT_EQ(player.restart_pos, 1) << c.signature;
    EXPECT_EQ(player.orders[0], 2) << c.signature;
    EXPECT_EQ(player.orders[2], 1) << c.signature;
    // Patterns right after the head, the first sample right after them.
    const std::size_t head = test::head_bytes(m);
    const std::size_t size = test::pattern_bytes(m);
    ASSERT_GE(patterns().size(), size);
    EXPECT_TRUE(std::equal(patterns().begin(), patterns().begin() + static_cast<std::ptrdiff_t>(size),
                           file_.begin() + static_cast<std::ptrdiff_t>(head)))
        << c.signature;
    EXPECT_EQ(card(0, 8), test::sample_data(m, 0)) << c.signature;
    EXPECT_EQ(machine_.dos().open_files(), 0);
  }
}

// The comparison is exact: lower case or a space in place of the last dot is not enough. The
// builder still writes these files in the 31-sample layout, so the expected song data are taken
// from the raw file and not from the module's fields.
TEST_F(LoaderTest, AnyOtherSignatureMeansTheFifteenSampleForm) {
  for (const std::string sig : {"m.k.", "8chn", "M.K ", "XXXX"}) {
    player = PlayerState{};
    TestModule m = with_samples(sig, {{"a", 4}});
    ASSERT_TRUE(load(m));
    EXPECT_EQ(player.has_31_samples, 0) << sig;
    EXPECT_EQ(player.channel_count, 4) << sig;
    EXPECT_EQ(player.master_volume, 64) << sig;
    // The head is read again as 600 bytes: the song data come from 470.
    EXPECT_EQ(player.song_length, file_[470]) << sig;
    EXPECT_TRUE(std::equal(player.orders.begin(), player.orders.end(), file_.begin() + 472)) << sig;
    EXPECT_EQ(player.header_buffer[1080], sig[0]) << "beyond 600 the first read stays";
  }
}

// Sample lengths are in words in both forms, so 500 becomes 1000 bytes twice. Loop fields are in
// words with 31 samples and in bytes with 15: a start of 100 gives 200 or 100.
TEST_F(LoaderTest, LoopUnitsOfTheTwoForms) {
  for (const bool has31 : {false, true}) {
    player = PlayerState{};
    TestSample s{"loop", 500, 0x00, 40, 100, 50};
    ASSERT_TRUE(load(with_samples(has31 ? "M.K." : "", {s})));
    EXPECT_EQ(player.SampleTable.length[0], 1000);
    EXPECT_EQ(player.SampleTable.loop_start[0], has31 ? 200 : 100);
    EXPECT_EQ(player.SampleTable.loop_length[0], has31 ? 100 : 50);
  }
}

TEST_F(LoaderTest, SampleFieldsAsKept) {
  // 1000 bytes, loop 900 + 200: the loop is shortened to end at the sample's end.
  const std::vector<TestSample> samples = {
      {"a", 500, 0xF5, 64, 450, 100}, {"b", 500, 0x0E, 12, 0, 500}, {"c", 500, 0x08, 0, 200, 300}};
  ASSERT_TRUE(load(with_samples("M.K.", samples)));
  const auto& t = player.SampleTable;
  EXPECT_EQ(t.finetune[0], 5);  // high nibble ignored
  EXPECT_EQ(t.volume[0], 64);   // kept as stored, limited when a note takes it up
  EXPECT_EQ(t.loop_start[0], 900);
  EXPECT_EQ(t.loop_length[0], 100);
  EXPECT_EQ(t.finetune[1], 14);
  EXPECT_EQ(t.loop_length[1], 1000);  // exactly to the end: kept
  EXPECT_EQ(t.finetune[2], 8);
  EXPECT_EQ(t.loop_start[2], 400);
  // 400 + 600 ends exactly at byte 1000, so this loop is kept whole, like the one before it.
  EXPECT_EQ(t.loop_length[2], 600);
}

TEST_F(LoaderTest, ALoopThatStartsPastTheEndIsNoLoop) {
  // 1000 bytes; a loop from byte 1200 would otherwise get (1000 - 1200) mod 65536 bytes.
  for (const bool has31 : {true, false}) {
    player = PlayerState{};
    // 600 words or 1200 bytes, so both forms mean the same place.
    const std::uint16_t start = has31 ? 600 : 1200;
    ASSERT_TRUE(
        load(with_samples(has31 ? "M.K." : "", {{"past", 500, 0, 40, start, 10}, {"at", 500, 0, 40, start, 0}})));
    // The start is kept although it lies past the end; the zero length is what marks the sample as
    // having no loop.
    EXPECT_EQ(player.SampleTable.loop_start[0], 1200);
    EXPECT_EQ(player.SampleTable.loop_length[0], 0);
    EXPECT_EQ(player.SampleTable.loop_length[1], 0);
  }
}

// Each sample takes its length plus one byte on the card: 10 + 1 puts the second at 11, and 20 + 1
// more puts the top at 32.
TEST_F(LoaderTest, SamplesGoOneAfterAnotherWithACopyOfTheirLastByte) {
  ASSERT_TRUE(load(with_samples("M.K.", {{"five", 5}, {"ten", 10}})));
  const auto& t = player.SampleTable;
  EXPECT_EQ(t.dram_address[0], 0u);
  EXPECT_EQ(t.dram_address[1], 11u);
  EXPECT_EQ(t.length[0], 10);
  EXPECT_EQ(t.length[1], 20);
  EXPECT_EQ(player.dram_top, 32u);

  const auto a = test::sample_data(with_samples("M.K.", {{"five", 5}, {"ten", 10}}), 0);
  const auto b = test::sample_data(with_samples("M.K.", {{"five", 5}, {"ten", 10}}), 1);
  std::vector<test::MemoryWrite> expected;
  for (std::uint32_t i = 0; i < 10; ++i) expected.push_back({i, a[i]});
  expected.push_back({10, a[9]});
  for (std::uint32_t i = 0; i < 20; ++i) expected.push_back({11 + i, b[i]});
  expected.push_back({31, b[19]});
  // Compares the order of the writes as well as their values, so the extra byte must come right
  // after its own sample.
  EXPECT_EQ(traffic().memory_writes, expected);

  // Every byte sets the whole address first: select 0x43, its word, select 0x44, its byte.
  const auto& ev = recorder_.events();
  int bytes = 0;
  for (std::size_t i = 0; i < ev.size(); ++i) {
    // 0x327 is the card's memory data port; the four events before each write there must set its
    // address.
    if (ev[i].port != 0x327 || ev[i].access != platform::Access::Write8) continue;
    ++bytes;
    ASSERT_GE(i, 4u);
    EXPECT_EQ(ev[i - 4], (platform::PortEvent{platform::Access::Write8, 0x323, 0x43}));
    EXPECT_EQ(ev[i - 3].port, 0x324);
    EXPECT_EQ(ev[i - 3].access, platform::Access::Write16);
    EXPECT_EQ(ev[i - 2], (platform::PortEvent{platform::Access::Write8, 0x323, 0x44}));
    // The upper address byte is 0 because all 32 addresses lie below 64 KB.
    EXPECT_EQ(ev[i - 1], (platform::PortEvent{platform::Access::Write8, 0x325, 0}));
  }
  EXPECT_EQ(bytes, 32);
}

TEST_F(LoaderTest, SamplesOfTwoWordsOrLessArePassedOver) {
  // Planted addresses that no load here would give, so an entry that was passed over can be told
  // from one set to 0.
  player.SampleTable.dram_address[0] = 0xABCDE;
  player.SampleTable.dram_address[1] = 0x12345;
  const TestModule m = with_samples("M.K.", {{"two", 2, 0, 64, 0, 0}, {"one", 1}, {"three", 3}});
  ASSERT_TRUE(load(m));
  const auto& t = player.SampleTable;
  EXPECT_EQ(t.length[0], 0);
  EXPECT_EQ(t.dram_address[0], 0xABCDEu) << "not loaded: its address stays";
  EXPECT_EQ(t.length[1], 0);
  EXPECT_EQ(t.dram_address[1], 0x12345u);
  EXPECT_EQ(t.length[2], 6);
  EXPECT_EQ(t.dram_address[2], 0u);
  // Only the third sample takes room: 6 bytes and the copy of its last. The skipped ones leave no
  // gap on the card.
  EXPECT_EQ(player.dram_top, 7u);
  // Read from after the six skipped bytes.
  auto expected = test::sample_data(m, 2);
  expected.push_back(expected.back());
  EXPECT_EQ(card(0, 7), expected);
  EXPECT_EQ(traffic().memory_writes.size(), 7u);
}

// Entries 15 to 30 do not exist in this form, so what an earlier module left in them must stay.
TEST_F(LoaderTest, FifteenSampleModuleLeavesTheOtherEntriesAlone) {
  player.SampleTable.length[15] = 77;
  player.SampleTable.volume[30] = 9;
  ASSERT_TRUE(load(with_samples("", {{"a", 8}, {"b", 8}})));
  EXPECT_EQ(player.SampleTable.length[15], 77);
  EXPECT_EQ(player.SampleTable.volume[30], 9);
  // 8 words are 16 bytes, plus the copied one.
  EXPECT_EQ(player.SampleTable.dram_address[1], 17u);
}

TEST_F(LoaderTest, SampleCrossingA64KBoundaryOfCardMemory) {
  player.dram_base = 0xFFFA;
  // A leftover top that must have no influence: samples are laid out from dram_base.
  player.dram_top = 0x5555;
  ASSERT_TRUE(load(with_samples("M.K.", {{"cross", 6}})));
  EXPECT_EQ(player.SampleTable.dram_address[0], 0xFFFAu);
  EXPECT_EQ(player.dram_top, 0xFFFAu + 13);
  const auto writes = traffic().memory_writes;
  ASSERT_EQ(writes.size(), 13u);
  for (std::uint32_t i = 0; i < 13; ++i) EXPECT_EQ(writes[i].address, 0xFFFA + i);
  // Register 0x44 holds 0 for the byte at 0xFFFF and 1 for the next one.
  std::vector<std::uint16_t> banks;
  for (const auto& w : traffic().writes)
    if (w.reg == 0x44) banks.push_back(w.value);
  ASSERT_EQ(banks.size(), 13u);
  // Counting from 0xFFFA, write 5 goes to 0xFFFF and write 6 to 0x10000, where the upper address
  // byte has to change.
  EXPECT_EQ(banks[5], 0);
  EXPECT_EQ(banks[6], 1);
}

// Seven bytes from 0xFFFFE: two fit below the top of the address range and the rest go on from 0.
TEST_F(LoaderTest, CardAddressesWrapAt20Bits) {
  player.dram_base = 0xFFFFE;
  ASSERT_TRUE(load(with_samples("M.K.", {{"wrap", 3}})));
  const auto writes = traffic().memory_writes;
  ASSERT_EQ(writes.size(), 7u);
  EXPECT_EQ(writes[1].address, 0xFFFFFu);
  EXPECT_EQ(writes[2].address, 0u);
}

TEST_F(LoaderTest, SamplesReadBackFromTheCardsMemory) {
  // The machine's own card, not the recorded traffic: what it holds after a load, read
  // back through its data port. Starts below a 64 KB boundary and at the top of memory.
  for (const std::uint32_t base : {0x0u, 0xFFF0u, 0xFFFFCu}) {
    player = PlayerState{};
    // Has to be set again after the reset: this test needs the emulated card to answer, not just a
    // record of the writes.
    player.base_port = machine_.card().base();
    player.dram_base = base;
    const TestModule m = with_samples("M.K.", {{"first", 10}, {"skipped", 2}, {"second", 7}});
    ASSERT_TRUE(load(m));
    std::vector<std::uint8_t> expected;
    // Sample 1 has two words and is passed over, so samples 0 and 2 lie next to each other.
    for (const std::size_t k : {0u, 2u}) {
      auto d = test::sample_data(m, k);
      d.push_back(d.back());
      expected.insert(expected.end(), d.begin(), d.end());
    }
    std::vector<std::uint8_t> on_card(expected.size());
    // Reads 36 bytes back, 21 for the first sample and 15 for the second.
    gf1_download({player, gf1}, base, on_card);
    EXPECT_EQ(on_card, expected) << std::hex << base;
    // The table keeps the plain sum. From 0xFFFFC it is 0x100011, beyond 20 bits, and the wrap
    // takes place only when the card is addressed.
    EXPECT_EQ(player.SampleTable.dram_address[2], base + 21) << std::hex << base;
  }
}

// A DOS read takes a 16-bit count, so 65,536 bytes cannot be asked for at once. Each full piece is
// read as 65,535 bytes and then 1, and what is left over follows in a read of its own.
TEST_F(LoaderTest, PatternsAreReadIn64KPieces) {
  struct Case {
    int patterns, channels;
  };
  // 65,536 bytes exactly; 67,584 across a piece; 256 patterns for an order entry of 255.
  for (const Case c : {Case{32, 8}, Case{33, 8}, Case{256, 4}}) {
    player = PlayerState{};
    TestModule m = with_samples(c.channels == 8 ? "8CHN" : "M.K.", {{"after", 4}});
    m.channels = c.channels;
    // The pattern count is the highest order entry plus one: 31 here means 32 patterns.
    m.orders[5] = static_cast<std::uint8_t>(c.patterns - 1);
    std::vector<std::size_t> reads;
    machine_.dos().set_read_observer(
        [&](platform::FileHandle, std::size_t asked, std::uint16_t) { reads.push_back(asked); });
    ASSERT_TRUE(load(m)) << c.patterns;
    // The observer holds a reference to reads, which ends with this round of the loop.
    machine_.dos().set_read_observer({});
    // The head, the pattern pieces, then the one sample.
    const std::size_t size0 = static_cast<std::size_t>(c.patterns) * static_cast<std::size_t>(c.channels) * 256;
    std::vector<std::size_t> expected{1084};
    for (std::size_t piece = 0; piece < size0 / 65536; ++piece) expected.insert(expected.end(), {65535, 1});
    // With 32 patterns of 8 channels the remainder is 0, and a read of 0 bytes is still expected.
    // With 33 it is 2048.
    expected.push_back(size0 % 65536);
    expected.push_back(8);
    EXPECT_EQ(reads, expected) << c.patterns;
    const std::size_t size = static_cast<std::size_t>(c.patterns) * static_cast<std::size_t>(c.channels) * 256;
    ASSERT_GE(patterns().size(), size);
    // ASSERT stops at the first wrong byte; EXPECT could report up to 262,144 of them.
    for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(patterns()[i], test::pattern_byte(i)) << c.patterns << " at " << i;
    // Nothing of the file was skipped or read twice: the sample follows.
    EXPECT_EQ(card(0, 8), test::sample_data(m, 0)) << c.patterns;
  }
}

// All 16 voices get a pan in voice order, whatever the channel count, and those beyond the
// module's channels get 7. That way no pan of a wider module stays behind.
TEST_F(LoaderTest, PansForTheChannelCount) {
  struct Case {
    std::string signature;
    std::vector<std::uint16_t> pans;
  };
  const Case cases[] = {{"M.K.", {6, 8, 8, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}},
                        {"6CHN", {6, 6, 8, 8, 8, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}},
                        {"OCTA", {6, 6, 8, 8, 8, 8, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7}}};
  for (const auto& c : cases) {
    TestModule m = with_samples(c.signature, {});
    // The builder takes the channel count apart from the signature, so the two have to be kept in
    // step here.
    m.channels = c.signature == "M.K." ? 4 : c.signature == "6CHN" ? 6 : 8;
    ASSERT_TRUE(load(m));
    const auto pans = traffic().to(0x0C);
    ASSERT_EQ(pans.size(), 16u) << c.signature;
    for (int v = 0; v < 16; ++v) {
      EXPECT_EQ(pans[static_cast<std::size_t>(v)].voice, v);
      EXPECT_EQ(pans[static_cast<std::size_t>(v)].value, c.pans[static_cast<std::size_t>(v)])
          << c.signature << " voice " << v;
    }
  }
}

TEST_F(LoaderTest, MissingFileTouchesNothing) {
  player.dram_top = 99;
  recorder_.clear();
  // Calls load_module directly, because load() would create the file first.
  EXPECT_FALSE(load_module(player, gf1, (dir_ / "absent.mod").c_str()));
  EXPECT_EQ(player.error_code, 1);
  EXPECT_TRUE(recorder_.events().empty());
  EXPECT_EQ(player.dram_top, 99u);
  EXPECT_EQ(player.channel_count, 4);
}

// The load fails after the head has been taken over but before any sample is touched. So the state
// is mixed on purpose: song data and pans of the new file, with samples, card top and pattern
// segment of the old one.
TEST_F(LoaderTest, NoMemoryForThePatterns) {
  player.SampleTable.length[0] = 55;
  player.dram_top = 1234;
  player.pattern_seg = 0x4321;
  machine_.dos().set_free_paragraphs_limit(100);  // one 6-channel pattern needs 96 ... two need 192
  TestModule m = with_samples("6CHN", {{"a", 4}});
  m.channels = 6;
  m.orders[0] = 1;
  EXPECT_FALSE(load(m));
  EXPECT_EQ(player.error_code, 3);
  // The new file's song data and pans, the earlier module's samples and card memory.
  EXPECT_EQ(player.channel_count, 6);
  EXPECT_EQ(player.master_volume, 48);
  EXPECT_EQ(player.SampleTable.length[0], 55);
  EXPECT_EQ(player.dram_top, 1234u);
  EXPECT_EQ(player.pattern_seg, 0x4321);
  EXPECT_EQ(traffic().to(0x0C).size(), 16u);
  // Voice 5 gets 6 only in the six-channel layout; with four channels it would be 7. This shows
  // that the new file's pans went out.
  EXPECT_EQ(traffic().to(0x0C)[5].value, 6);
  EXPECT_TRUE(traffic().memory_writes.empty());
  EXPECT_EQ(machine_.dos().open_files(), 0);
}

TEST_F(LoaderTest, NoMemoryForTheStagingBuffer) {
  player.pattern_seg = 0x4321;
  player.dram_top = 1234;
  // One pattern is 1024 bytes, 64 paragraphs. The staging buffer needs 4096 and finds 4095, so the
  // second allocation fails just after the first succeeded.
  machine_.dos().set_free_paragraphs_limit(64 + 4095);  // the pattern fits, 64 KB more does not
  EXPECT_FALSE(load(with_samples("M.K.", {{"a", 4}})));
  EXPECT_EQ(player.error_code, 3);
  EXPECT_EQ(player.pattern_seg, 0x4321);
  EXPECT_EQ(player.dram_top, 1234u);
  // Both the block and the old pattern_seg matter: the new block must be freed, and the player
  // must go on naming the earlier one.
  EXPECT_EQ(machine_.dos().largest_free_paragraphs(), 64u + 4095) << "the pattern block is given back";
  EXPECT_EQ(traffic().to(0x0C).size(), 16u);
  EXPECT_TRUE(traffic().memory_writes.empty());
  EXPECT_EQ(machine_.dos().open_files(), 0);
}

TEST_F(LoaderTest, StagingBufferIsGivenBackAndPatternsFreedOnRequest) {
  ASSERT_TRUE(load(with_samples("M.K.", {{"a", 100}})));
  EXPECT_EQ(player.error_code, 0);
  const auto free_after_load = machine_.dos().largest_free_paragraphs();
  // Only the 64 paragraphs of the pattern are still held after a load.
  EXPECT_EQ(free_after_load, platform::kDefaultFreeParagraphs - 64);
  const auto seg = player.pattern_seg;
  free_pattern_memory(player);
  // Freeing does not clear the segment, so its value does not tell whether the memory is still
  // held.
  EXPECT_EQ(player.pattern_seg, seg);
  EXPECT_EQ(machine_.dos().largest_free_paragraphs(), platform::kDefaultFreeParagraphs);
}

// 32,768 words are 65,536 bytes, one more than 16 bits can hold. The length is held at 65,534, the
// largest even count that fits, and the rest of the sample is passed over in the file.
TEST_F(LoaderTest, SampleOf32768WordsKeepsItsFirst65534Bytes) {
  // Loop fields in words: 30,000 + 10,000 runs past the kept bytes, 40,000 starts beyond them.
  const TestModule m = with_samples(
      "M.K.", {{"long", 32768, 0, 64, 30000, 10000}, {"next", 5}, {"longer", 65535, 0, 64, 40000, 2}, {"last", 3}});
  ASSERT_TRUE(load(m));
  const auto& t = player.SampleTable;
  EXPECT_EQ(t.length[0], 65534);
  EXPECT_EQ(t.loop_start[0], 60000);
  // 65,534 - 60,000; the file asked for 20,000.
  EXPECT_EQ(t.loop_length[0], 5534);
  EXPECT_EQ(t.dram_address[1], 65535u);
  EXPECT_EQ(t.length[2], 65534);
  // 40,000 words would be byte 80,000, so the start is held at the end of the kept bytes and no
  // loop remains.
  EXPECT_EQ(t.loop_start[2], 65534);
  EXPECT_EQ(t.loop_length[2], 0);
  // Three samples lie before it, each with its copied byte: 65,534 + 1, 10 + 1 and 65,534 + 1.
  EXPECT_EQ(t.dram_address[3], 65535u + 11 + 65535);

  const auto first = test::sample_data(m, 0);
  auto head = card(0, 65535);
  EXPECT_TRUE(std::equal(head.begin(), head.end() - 1, first.begin()));
  // The copy is of the last byte kept, not of the last byte in the file.
  EXPECT_EQ(head.back(), first[65533]);
  // The file is skipped past the cut bytes: the next samples are read from their own place.
  auto next = test::sample_data(m, 1);
  next.push_back(next.back());
  EXPECT_EQ(card(65535, 11), next);
  auto last = test::sample_data(m, 3);
  last.push_back(last.back());
  EXPECT_EQ(card(t.dram_address[3], 7), last);
}

// The order table has 128 entries, and a longer song would run past it.
TEST_F(LoaderTest, SongLengthAbove128IsHeldAt128) {
  TestModule m = with_samples("M.K.", {});
  m.song_length = 200;
  ASSERT_TRUE(load(m));
  EXPECT_EQ(player.song_length, 128);
}

TEST_F(LoaderTest, ShortFilesLoadAsFarAsTheirBytesGo) {
  TestModule m = with_samples("M.K.", {{"a", 50}, {"b", 50}});
  auto bytes = test::build_module(m);
  // Cut inside the first sample: its missing bytes keep what the staging buffer held (zeros).
  bytes.resize(1084 + 1024 + 30);
  ASSERT_TRUE(load_bytes(bytes));
  const auto full = test::sample_data(m, 0);
  const auto got = card(0, 100);
  EXPECT_TRUE(std::equal(got.begin(), got.begin() + 30, full.begin()));
  EXPECT_TRUE(std::all_of(got.begin() + 30, got.end(), [](auto b) { return b == 0; }));
  // 2 * (100 + 1): the second sample gets its place on the card although none of its bytes are in
  // the file.
  EXPECT_EQ(player.dram_top, 202u);

  // Shorter than any head: whatever the buffer held stands in for the rest.
  for (std::size_t size : {0u, 10u, 599u, 1083u}) {
    bytes.assign(size, 0x30);
    EXPECT_TRUE(load_bytes(bytes)) << size;
    EXPECT_EQ(machine_.dos().open_files(), 0);
    free_pattern_memory(player);
  }
}

TEST_F(LoaderTest, GarbageLoadsWithoutReachingOutOfBounds) {
  // Every header field at its largest: 31 samples of 65,535 words, loops beyond them,
  // orders asking for 256 patterns of 8 channels.
  std::vector<std::uint8_t> bytes(1084 + 4096, 0xFF);
  std::copy_n("8CHN", 4, bytes.begin() + 1080);
  // 256 patterns of 2048 bytes need 32,768 paragraphs and the staging buffer 4096 more, 36,864 in
  // all, so the load gets through within this limit.
  machine_.dos().set_free_paragraphs_limit(40000);
  ASSERT_TRUE(load_bytes(bytes));
  EXPECT_EQ(player.channel_count, 8);
  EXPECT_EQ(player.song_length, 128);
  for (int k = 0; k < 31; ++k) {
    const auto i = static_cast<std::size_t>(k);
    EXPECT_EQ(player.SampleTable.length[i], 65534);
    // Start and length are checked together, since a loop can leave the sample by either. Here the
    // start alone, 131,070 bytes, is past the end.
    EXPECT_LE(player.SampleTable.loop_start[i] + player.SampleTable.loop_length[i], 65534);
  }
}

// The most the process has held, in bytes.
std::int64_t peak_memory() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  // Linux gives ru_maxrss in kilobytes. It is a high-water mark that never goes down, so a
  // difference of two calls shows only growth beyond the earlier peak.
  return std::int64_t{u.ru_maxrss} * 1024;
}

// Loads the same module twice, plain and with a long tail, and expects the same read requests and
// the same card contents. The memory check catches a loader or file layer that takes in the whole
// file first.
TEST_F(LoaderTest, AFileGoingOnFarPastItsModuleIsReadAndHeldOnlyAsFarAsTheModule) {
  const TestModule m = with_samples("M.K.", {{"a", 500}, {"b", 50}});
  std::vector<std::size_t> reads;
  machine_.dos().set_read_observer(
      [&](platform::FileHandle, std::size_t asked, std::uint16_t) { reads.push_back(asked); });
  ASSERT_TRUE(load(m));
  const std::vector<std::size_t> module_reads = reads;
  // 1000 + 1 + 100 + 1 bytes: both samples with their copied last bytes.
  const std::vector<std::uint8_t> module_card = card(0, 1102);
  free_pattern_memory(player);

  // The same module with a gigabyte after it, sparse, so it costs no disk.
  reads.clear();
  const std::string path = dir_.write("long.mod", test::build_module(m));
  std::filesystem::resize_file(path, 1'000'000'000);
  recorder_.clear();
  // Taken after the file is built and written, so that work is not counted against the load.
  const std::int64_t before = peak_memory();
  ASSERT_TRUE(load_module(player, gf1, path.c_str()));
  // 256 MB leaves ample room for ordinary allocations and is still far below the size of the file.
  EXPECT_LT(peak_memory() - before, std::int64_t{256} << 20) << "the rest of the file was held";
  machine_.dos().set_read_observer({});
  EXPECT_EQ(reads, module_reads);
  EXPECT_EQ(card(0, 1102), module_card);
}

}  // namespace
}  // namespace player
