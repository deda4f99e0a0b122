/*
 * Runs the two passes that bring the channel records to the card, and compares the port traffic
 * they cause, turned into short text lines, with what each voice should get. A case sets up a
 * record as a row would leave it and runs volume_pass, then start_pass, each under its own
 * recorder. The order matters: the volume pass fades out a voice that is about to move or restart
 * and leaves prev_volume at 0, from which the start pass ramps up again. Both passes change the
 * record, so it is set up afresh before the next case.
 */
#include "player/engine/passes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "player/song_builder.h"
#include "player/synth/gf1.h"

namespace player {
namespace {

using platform::Access;
using Script = std::vector<std::string>;

constexpr platform::Port kBase = 0x220;

std::string hex(unsigned v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", digits, v);
  return buf;
}

// The port traffic as the card sees it: "voice 2", "r0D=03" (a byte to a register),
// "w0A=0002" (a word), "read8A", and "pause" for six reads of 2X0.
Script script(const std::vector<platform::PortEvent>& events) {
  Script out;
  std::string reg = "??";
  int mix_reads = 0;
  // Reads of 2X0 are held back until another access ends the run. A run of 14 gives two pauses and
  // two "read2X0" lines, so a wait of the wrong length shows up in the comparison.
  auto flush_reads = [&] {
    for (; mix_reads >= 6; mix_reads -= 6) out.push_back("pause");
    for (; mix_reads > 0; --mix_reads) out.push_back("read2X0");
  };
  for (const auto& e : events) {
    if (e.access == Access::Read8 && e.port == kBase) {
      ++mix_reads;
      continue;
    }
    flush_reads();
    const bool w8 = e.access == Access::Write8;
    if (w8 && e.port == kBase + 0x102)
      out.push_back("voice " + std::to_string(e.value));
    else if (w8 && e.port == kBase + 0x103)
      reg = hex(e.value, 2);
    else if (w8 && e.port == kBase + 0x105)
      out.push_back("r" + reg + "=" + hex(e.value, 2));
    else if (e.access == Access::Write16 && e.port == kBase + 0x104)
      out.push_back("w" + reg + "=" + hex(e.value, 4));
    else if (e.access == Access::Read16 && e.port == kBase + 0x104)
      out.push_back("read" + reg);
    else
      out.push_back("port " + hex(e.port, 3));
  }
  flush_reads();
  return out;
}

// What one voice got in the nth stretch after its selection.
Script for_voice(const Script& s, int voice, int nth = 0) {
  Script out;
  int seen = -1;
  bool in = false;
  for (const auto& line : s) {
    // The count goes up only when the voice matches, because && stops before ++seen otherwise. A
    // voice selected fewer than nth + 1 times gives an empty script.
    if (line.rfind("voice ", 0) == 0) {
      in = line == "voice " + std::to_string(voice) && ++seen == nth;
      continue;
    }
    if (in) out.push_back(line);
  }
  return out;
}

// A 20-bit address is split over two word registers: bits 7 to 19 go to the high one, bits 0 to 6
// to the top of the low one. For 0x12345 these are 0x0246 and 0x8A00.
Script address(const std::string& high_reg, const std::string& low_reg, std::uint32_t a) {
  return {"w" + high_reg + "=" + hex((a >> 7) & 0x1FFF, 4), "w" + low_reg + "=" + hex((a & 0x7F) << 9, 4)};
}
Script operator+(Script a, const Script& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class PassesTest : public test::StateFixture {
 protected:
  // The builder takes lengths and loops in words: 300 words are 600 bytes, and a loop of 250 words
  // from word 50 runs from byte 100 to 600.
  PassesTest() {
    // Sample 1 of 1000 bytes, sample 2 of 600 looping from 100 to the end, sample 3 empty.
    test::TestModule m = test::song(4, 1, {{"a", 500, 0, 40, 0, 0}, {"b", 300, 0, 50, 50, 250}});
    EXPECT_TRUE(load(m));
    s1 = player.SampleTable.dram_address[0];
    s2 = player.SampleTable.dram_address[1];
  }
  // Channel 0 as a row leaves it with the sample given.
  ChannelState& channel(std::uint16_t sample, std::uint16_t prev, std::uint16_t trigger) {
    // Ends and loop starts are byte offsets from sample_start. The two volumes are equal, so a
    // ramp in a script comes from a move or a start unless the case changes them. The frequency is
    // passed on unchanged and shows up as w01=0114.
    ChannelState& ch = player.channels[0];
    ch.sample_number = sample;
    ch.prev_sample_number = prev;
    ch.trigger = trigger;
    ch.sample_start = sample == 2 ? s2 : s1;
    ch.play_end = sample == 2 ? 600 : 1000;
    ch.loop_start = sample == 2 ? 100 : 0;
    ch.loop_mode = sample == 2 ? 8 : 0;
    ch.volume = ch.prev_volume = 40;
    ch.freq_ctl = 0x114;
    return ch;
  }
  void voice_at(std::uint32_t a) {
    // Address writes go to the selected voice, so the selection comes first. No recorder is
    // running yet, which keeps these writes out of the scripts.
    gf1_select_voice(player, 0);
    gf1_write_address(player, kRegPositionHigh, a);
  }
  Script run_volume_pass() {
    platform::PortRecorder r(machine_.bus());
    volume_pass(player);
    return script(r.events());
  }
  Script run_start_pass() {
    platform::PortRecorder r(machine_.bus());
    start_pass(player);
    return script(r.events());
  }

  std::uint32_t s1 = 0, s2 = 0;
};

// A ramp stops the old one (r0D=03), sets the lower bound in 07 and the upper in 08, then starts
// with 40 for down or 00 for up. The bounds are the upper bytes of the table's volumes: 0x4E20 for
// 0 and 0xD550 for 40.
const Script kRampFrom40ToSilence = {"r0D=03", "r07=4E", "r08=D5", "r0D=40"};
const Script kRampFromSilenceTo40 = {"r0D=03", "r07=4E", "r08=D5", "r0D=00"};

TEST_F(PassesTest, NoteStartWithTheSameSampleKeepsEndAndLoop) {
  channel(1, 1, 2);
  const Script v = run_volume_pass();
  EXPECT_EQ(v, (Script{"voice 0"} + kRampFrom40ToSilence + Script{"voice 1", "voice 2", "voice 3"}));
  // This is what makes the start pass ramp from silence, although the record's volume is still 40.
  EXPECT_EQ(player.channels[0].prev_volume, 0);
  const Script s = run_start_pass();
  EXPECT_EQ(for_voice(s, 0), (Script{"r00=03", "pause"} + address("0A", "0B", s1) + Script{"pause"} +
                              kRampFromSilenceTo40 + Script{"w01=0114"}));
  EXPECT_EQ(for_voice(s, 0, 1), (Script{"r00=00", "pause"}));
  // A channel with nothing to do still gets its volume and frequency.
  EXPECT_EQ(for_voice(s, 3), (Script{"r0D=03", "w09=4E20", "w01=0000"}));
  EXPECT_TRUE(for_voice(s, 3, 1).empty());
  EXPECT_EQ(player.channels[0].trigger, 0);
}

TEST_F(PassesTest, NoteStartWithANewSampleWritesEndAndLoopToo) {
  // End and loop registers are written only when the sample changes. The offset of 0x100 moves the
  // start position but not the end or loop start, and is used up by the start.
  ChannelState& ch = channel(2, 1, 2);
  ch.sample_offset = 0x100;
  run_volume_pass();
  const Script s = run_start_pass();
  EXPECT_EQ(for_voice(s, 0), (Script{"r00=03", "pause"} + address("0A", "0B", s2 + 0x100) + Script{"pause"} +
                              address("04", "05", s2 + 600) + address("02", "03", s2 + 100) + Script{"r00=03"} +
                              kRampFromSilenceTo40 + Script{"w01=0114"}));
  EXPECT_EQ(for_voice(s, 0, 1), (Script{"r00=08", "pause"}));
  EXPECT_EQ(ch.sample_offset, 0);
}

TEST_F(PassesTest, SampleChangeWithoutANoteCarriesTheOffset) {
  struct Case {
    const char* what;
    std::uint16_t prev;
    std::uint32_t voice_at;
    std::uint16_t effect_offset;
    std::uint16_t play_end;
    std::uint16_t offset;  // where the voice lands in sample 2
    bool reads;
  };
  // The voice's place in the old sample is its position minus s1. At 900 it lies past the new end
  // of 600, so it lands on the last byte, 599. With no old sample or an empty new one, the
  // position is not even read.
  const Case cases[] = {
      {"the same place", 1, 150, 0, 600, 150, true},          {"limited to the new end", 1, 900, 0, 600, 599, true},
      {"an offset effect wins", 1, 150, 300, 600, 300, true}, {"no sample before", 0, 150, 0, 600, 0, false},
      {"into an empty sample", 1, 150, 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    ChannelState& ch = channel(2, c.prev, 1);
    ch.play_end = c.play_end;
    ch.sample_offset = c.effect_offset;
    voice_at(s1 + c.voice_at);
    const Script v = run_volume_pass();
    EXPECT_EQ(for_voice(v, 0), kRampFrom40ToSilence) << c.what;
    const Script s = run_start_pass();
    Script expected = c.reads ? Script{"read8A", "read8B"} : Script{};
    // The loop control r00=08 is written in the first loop here, so the second loop has nothing
    // left to start.
    expected = expected + address("0A", "0B", s2 + c.offset) + Script{"pause"} + address("04", "05", s2 + c.play_end) +
               address("02", "03", s2 + 100) + Script{"r00=08", "pause"} + kRampFromSilenceTo40 + Script{"w01=0114"};
    EXPECT_EQ(for_voice(s, 0), expected) << c.what;
    EXPECT_TRUE(for_voice(s, 0, 1).empty()) << c.what << ": moved, not started";
  }
}

TEST_F(PassesTest, OffsetsWithoutANote) {
  // Trigger 0: the running voice moves, dipping toward silence and back.
  ChannelState& ch = channel(1, 1, 0);
  ch.sample_offset = 0x200;
  EXPECT_EQ(for_voice(run_volume_pass(), 0), kRampFrom40ToSilence);
  EXPECT_EQ(for_voice(run_start_pass(), 0),
            address("0A", "0B", s1 + 0x200) + Script{"pause"} + kRampFromSilenceTo40 + Script{"w01=0114"});
  EXPECT_EQ(ch.sample_offset, 0);
  // Trigger 1 with the sample repeated: neither pass moves the voice, and the offset is dropped.
  channel(1, 1, 1).sample_offset = 0x200;
  // With no fade-out, prev_volume stays 40 and the start pass writes the volume directly instead
  // of ramping.
  EXPECT_TRUE(for_voice(run_volume_pass(), 0).empty());
  EXPECT_EQ(for_voice(run_start_pass(), 0), (Script{"r0D=03", "w09=D550", "w01=0114"}));
  EXPECT_EQ(player.channels[0].sample_offset, 0);
}

TEST_F(PassesTest, VolumeChangesRampUnlessTheUpperBytesAgree) {
  struct Case {
    std::uint16_t prev, now;
    Script expected;
  };
  // Ramp bounds hold only an upper byte, so 62 to 63 would be a ramp from DF to DF; the full word
  // is written instead. From 40 to 20 the bounds are C7 and D5 and only the direction differs from
  // 20 to 40.
  const Case cases[] = {
      {40, 40, {"r0D=03", "w09=D550"}},
      {62, 63, {"r0D=03", "w09=DF80"}},  // 0xDF30 and 0xDF80
      {40, 20, {"r0D=03", "r07=C7", "r08=D5", "r0D=40"}},
      {20, 40, {"r0D=03", "r07=C7", "r08=D5", "r0D=00"}},
  };
  for (const auto& c : cases) {
    ChannelState& ch = channel(1, 1, 0);
    ch.prev_volume = c.prev;
    ch.volume = c.now;
    // A marker no case sets as a volume: it survives when the volume is unchanged.
    ch.shown_volume = 99;
    EXPECT_TRUE(for_voice(run_volume_pass(), 0).empty());
    EXPECT_EQ(for_voice(run_start_pass(), 0), c.expected + Script{"w01=0114"}) << c.prev << " to " << c.now;
    EXPECT_EQ(ch.shown_volume, c.prev == c.now ? 99 : c.now);
  }
}

TEST_F(PassesTest, CardVolumeUnderTheMasterVolume) {
  const auto& t = player.VolumeTable;
  struct Case {
    std::uint16_t volume, scale, entry;
  };
  // The entry is volume times scale over 64, rounded to nearest with halves up: 63 at 48 gives
  // 47.25, so 47, and 63 at 32 gives 31.5, so 32. Volumes above 63 and scales above 64 are limited
  // first.
  const Case cases[] = {{63, 64, 63}, {40, 64, 40}, {0, 64, 0}, {63, 48, 47},  {1, 48, 1},  {63, 32, 32},
                        {1, 32, 1},   {2, 32, 1},   {63, 0, 0}, {63, 200, 63}, {99, 64, 63}};
  for (const auto& c : cases)
    EXPECT_EQ(card_volume(player, c.volume, c.scale), t[c.entry]) << c.volume << " at " << c.scale;
  // The passes use the master volume afresh.
  player.master_volume = 32;
  channel(1, 1, 0).prev_volume = 0;
  player.channels[0].volume = 63;
  EXPECT_EQ(for_voice(run_start_pass(), 0), (Script{"r0D=03", "r07=4E", "r08=D1", "r0D=00", "w01=0114"}));
}

TEST_F(PassesTest, EveryNoteOfATickStartsInTheSecondLoop) {
  for (int c = 0; c < 4; ++c) {
    ChannelState& ch = player.channels[static_cast<std::size_t>(c)];
    ch = ChannelState{};
    // Channels 0 and 2 start a note; 1 and 3 only get volume and frequency, so they must have no
    // second stretch.
    ch.trigger = c % 2 == 0 ? 2 : 0;
    ch.sample_number = ch.prev_sample_number = 1;
    ch.sample_start = s1;
  }
  const Script s = run_start_pass();
  // The last setup write of the first loop comes before the first start.
  std::size_t last_setup = 0, first_start = s.size();
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i].rfind("w01=", 0) == 0) last_setup = i;
    if (s[i] == "r00=00" && first_start == s.size()) first_start = i;
  }
  // The frequency is a voice's last write in the first loop. Starting only after all of them keeps
  // the notes of one tick close together.
  EXPECT_LT(last_setup, first_start);
  EXPECT_EQ(for_voice(s, 0, 1), (Script{"r00=00", "pause"}));
  EXPECT_EQ(for_voice(s, 2, 1), (Script{"r00=00", "pause"}));
  EXPECT_TRUE(for_voice(s, 1, 1).empty());
}

}  // namespace
}  // namespace player
