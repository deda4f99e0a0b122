// Whole outputs kept byte for byte: the card programmed at random, the card test's
// recording, a busy module and the default song rendered by the player under each effect
// set (the show's, as the show plays it, and the full one), and every frame,
// colour table, sound sample and trace line of the offline show on the default content,
// with the default song, with the busy module and silent. The
// digests were taken from the code before its rendering paths were made faster; a change
// to any of them is a change of behaviour, not of speed.

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/md5.h>
#include <libavutil/mem.h>
}

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "platform/devices/gf1_card.h"
#include "platform/machine.h"
#include "player/module_builder.h"
#include "show/program.h"
#include "support/fixtures.h"
#include "tools/tools.h"

namespace {

// A running MD5 over libavutil's context, which the deleter returns with av_free because
// av_md5_alloc took it from FFmpeg's allocator. Data may arrive in pieces of any size: the digest
// depends on the bytes in order, not on how they were split.
class Md5 {
 public:
  Md5() : ctx_(av_md5_alloc()) { av_md5_init(ctx_.get()); }
  void add(const void* data, std::size_t n) { av_md5_update(ctx_.get(), static_cast<const std::uint8_t*>(data), n); }
  // Hashes the bytes of the value as they lie in memory, so the digest depends on the width and
  // byte order of T. A type with padding would bring in bytes of no fixed value; here it is given
  // integers and a bool.
  template <typename T>
  void add_value(const T& v) {
    add(&v, sizeof v);
  }
  // Finishes the context, so it can be called once per object and nothing may be added afterwards.
  std::string hex() {
    std::array<std::uint8_t, 16> d{};
    av_md5_final(ctx_.get(), d.data());
    std::string s;
    // Two hex digits and the terminating zero.
    char b[3];
    for (const std::uint8_t x : d) {
      std::snprintf(b, sizeof b, "%02x", x);
      s += b;
    }
    return s;
  }

 private:
  struct Free {
    void operator()(AVMD5* p) const { av_free(p); }
  };
  std::unique_ptr<AVMD5, Free> ctx_;
};

std::string md5_of_file(const std::string& path) {
  const fixtures::Bytes bytes = fixtures::read_file(path);
  Md5 h;
  h.add(bytes.data(), bytes.size());
  return h.hex();
}

// Every retrace: its time, and the frame and colours when they changed since the last.
class FrameDigest final : public platform::VideoSink {
 public:
  void on_retrace(platform::Nanos t, const platform::Frame& frame, const platform::Palette& palette) override {
    h_.add_value(t);
    // The stored frame and palette start out zeroed, so without seen_ a first frame that was all
    // zero would count as unchanged and its contents would never be hashed.
    const bool changed = !seen_ || frame != last_frame_ || palette != last_palette_;
    // The flag is hashed even when nothing changed. It marks whether picture data follows, and a
    // change that comes one retrace later gives another digest.
    h_.add_value(changed);
    if (changed) {
      h_.add(frame.data(), frame.size());
      h_.add(palette.data(), sizeof palette);
      last_frame_ = frame;
      last_palette_ = palette;
      seen_ = true;
    }
    ++retraces_;
  }
  std::string hex() { return h_.hex(); }
  std::int64_t retraces() const { return retraces_; }

 private:
  Md5 h_;
  bool seen_ = false;
  platform::Frame last_frame_{};
  platform::Palette last_palette_{};
  std::int64_t retraces_ = 0;
};

// Digests the show's sound and counts its length. The rate starts at 0, so the first block's real
// rate is hashed ahead of its samples.
class SoundDigest final : public platform::AudioSink {
 public:
  void on_audio(std::span<const std::int16_t> stereo, std::uint32_t rate_hz) override {
    // Only the rate where it changes: how the card splits its output is not the output.
    if (rate_hz != rate_) h_.add_value(rate_hz);
    rate_ = rate_hz;
    h_.add(stereo.data(), stereo.size_bytes());
    // Samples are interleaved left and right, so two of them make one frame.
    frames_ += static_cast<std::int64_t>(stereo.size() / 2);
  }
  std::string hex() { return h_.hex(); }
  std::int64_t frames() const { return frames_; }

 private:
  Md5 h_;
  std::uint32_t rate_ = 0;
  std::int64_t frames_ = 0;
};

// The card programmed at random through its ports, by a fixed seed: every mode of the
// wave and the ramp, loops short and long, positions near either end of memory, rates
// up to the highest, voice counts, resets and memory writes under running voices,
// rendered in uneven steps, or only moved on in them and left to render when it is written,
// read or asked for its sound at the end. Its output and everything read back from it are
// digested.
class RandomCardRun {
 public:
  // The card is built on references to the sink and the bus. Members are constructed in the order
  // they are declared, so card_ has to stay below bus_ and sound_.
  RandomCardRun() : card_(sound_, bus_, kBase) {}

  std::string run(int steps, bool render_each_step) {
    set8(0, 0x4C, 0);
    set8(0, 0x4C, 3);
    bus_.write8(kBase, 0);
    for (std::uint32_t a = 0; a < 0x4000; ++a) poke(a, static_cast<std::uint8_t>(next()));
    for (std::uint32_t a = 0xFC000; a < 0x100000; ++a) poke(a, static_cast<std::uint8_t>(next()));
    platform::Nanos t = 0;
    for (int i = 0; i < steps; ++i) {
      step();
      t += static_cast<platform::Nanos>(pick(2'000'000));
      if (render_each_step) {
        card_.render_until(t);
      } else {
        card_.advance_to(t);
      }
    }
    card_.render_until(t);
    return sound_.hex() + "/" + reads_.hex();
  }

 private:
  static constexpr platform::Port kBase = 0x240;

  // A 64-bit xorshift generator, giving bits 16 to 47 of its state. The seed must not be zero,
  // since zero would stay zero for ever. One draw more or less anywhere shifts everything after it
  // and so changes the expected digests.
  std::uint32_t next() {
    seed_ ^= seed_ << 13;
    seed_ ^= seed_ >> 7;
    seed_ ^= seed_ << 17;
    return static_cast<std::uint32_t>(seed_ >> 16);
  }
  std::uint32_t pick(std::uint32_t n) { return next() % n; }

  // Chooses the voice and then the register that the following data access goes to. The setters
  // below call it each time, so they don't rely on what an earlier action left selected.
  void select(int voice, std::uint8_t reg) {
    bus_.write8(kBase + 0x102, static_cast<std::uint8_t>(voice));
    bus_.write8(kBase + 0x103, reg);
  }
  void set8(int voice, std::uint8_t reg, std::uint8_t v) {
    select(voice, reg);
    bus_.write8(kBase + 0x105, v);
  }
  void set16(int voice, std::uint8_t reg, std::uint16_t v) {
    select(voice, reg);
    bus_.write16(kBase + 0x104, v);
  }
  // Writes one byte of card memory: the low 16 bits of the address, then the bits above them, then
  // the data. For 0xFC123 these are 0xC123 and 0x0F. It leaves voice 0 selected.
  void poke(std::uint32_t a, std::uint8_t v) {
    set16(0, 0x43, static_cast<std::uint16_t>(a & 0xFFFF));
    set8(0, 0x44, static_cast<std::uint8_t>(a >> 16));
    bus_.write8(kBase + 0x107, v);
  }
  // A 20.9 position in the low or the high 16 KB of memory.
  std::uint32_t position() {
    const std::uint32_t a = pick(0x4000) + (pick(2) == 0 ? 0 : 0xFC000);
    // The address sits above nine fraction bits. Address 0xFC000 with fraction 1 gives 0x1F800001,
    // and the highest possible result is 0x1FFFFFFF, which is 29 bits.
    return (a << 9) | pick(512);
  }
  // Splits a position over two neighbouring registers, the upper half in the first: 0x1F800001 is
  // written as 0x1F80 and 0x0001.
  void set_position(int voice, std::uint8_t high_reg, std::uint32_t p) {
    set16(voice, high_reg, static_cast<std::uint16_t>(p >> 16));
    set16(voice, static_cast<std::uint8_t>(high_reg + 1), static_cast<std::uint16_t>(p & 0xFFFF));
  }
  // One draw in four is any 16-bit value, one in four is below 64, and the other half lie from
  // 0x100 to 0x10FF, so that very slow and very fast voices both turn up among ordinary ones.
  std::uint16_t frequency() {
    switch (pick(4)) {
      case 0:
        return static_cast<std::uint16_t>(next());
      case 1:
        return static_cast<std::uint16_t>(pick(64));
      default:
        return static_cast<std::uint16_t>(0x100 + pick(0x1000));
    }
  }

  // Makes one random change to the card. Voice starts take three of the twenty choices and ramps
  // two. The last two choices do nothing, and the rarer cases further down often do nothing
  // either, so voices get time to run.
  void step() {
    const int voice = static_cast<int>(pick(32));
    switch (pick(20)) {
      case 0:
      case 1:
      case 2: {  // a voice started with a loop near its start
        const std::uint32_t start = position();
        // Register 0 is written before the positions and again at the end with its low two bits
        // clear, so the voice starts only once its positions, rate and volume are in place.
        set8(voice, 0x00, 0x03);
        set_position(voice, 0x0A, start);
        // The offset is at most 3 * 0x7FFF, which is 191 bytes once the nine fraction bits are
        // dropped, and the one below is under 2048 bytes. The two are drawn apart, so they can
        // come in either order. The mask wraps a sum past the end of memory back to its beginning.
        set_position(voice, 0x02, (start + pick(4) * pick(0x8000)) & 0x1FFFFFFF);
        set_position(voice, 0x04, (start + pick(0x100000)) & 0x1FFFFFFF);
        set16(voice, 0x01, frequency());
        set16(voice, 0x09, static_cast<std::uint16_t>(next()));
        set8(voice, 0x0C, static_cast<std::uint8_t>(pick(16)));
        set8(voice, 0x00, static_cast<std::uint8_t>(pick(256) & 0x7C));
        break;
      }
      case 3:
        // Unlike a start, this writes all eight bits unmasked, so the voice may be stopped,
        // restarted or switched to another mode wherever it happens to be.
        set8(voice, 0x00, static_cast<std::uint8_t>(pick(256)));
        break;
      case 4:
        set16(voice, 0x01, frequency());
        break;
      case 5:
        set_position(voice, 0x0A, position());
        break;
      case 6:
        set_position(voice, pick(2) == 0 ? 0x02 : 0x04, position());
        break;
      case 7:
        set16(voice, 0x09, static_cast<std::uint16_t>(next()));
        break;
      case 8:
      case 9: {  // a ramp
        set8(voice, 0x06, static_cast<std::uint8_t>(pick(256)));
        set8(voice, 0x07, static_cast<std::uint8_t>(pick(256)));
        set8(voice, 0x08, static_cast<std::uint8_t>(pick(256)));
        set8(voice, 0x0D, static_cast<std::uint8_t>(pick(256) & 0x7C));
        break;
      }
      case 10:
        set8(voice, 0x0D, static_cast<std::uint8_t>(pick(256)));
        break;
      case 11:
        set8(voice, 0x0C, static_cast<std::uint8_t>(pick(256)));
        break;
      case 12: {
        // Values read back go into a digest of their own, so a wrong register shows up even when
        // the sound stays the same.
        select(voice, 0x8F);
        reads_.add_value(bus_.read8(kBase + 0x105));
        reads_.add_value(bus_.read8(kBase + 0x006));
        break;
      }
      case 13: {
        for (const int reg : {0x80, 0x81, 0x86, 0x89, 0x8A, 0x8B, 0x8D}) {
          select(voice, static_cast<std::uint8_t>(reg));
          reads_.add_value(bus_.read16(kBase + 0x104));
        }
        break;
      }
      case 14: {  // memory written under the voices, the byte at 0 included
        // One run in eight begins in the last 16 bytes of memory. The mask in the loop wraps it
        // round: from 0xFFFF8, the ninth byte lands on address 0.
        const std::uint32_t at = pick(8) == 0 ? 0xFFFF0 + pick(16) : pick(0x4000);
        for (std::uint32_t k = 0, n = pick(64); k < n; ++k) poke((at + k) & 0xFFFFF, static_cast<std::uint8_t>(next()));
        break;
      }
      case 15:
        // Gives 0xC0 to 0xDF, and in only one of eight draws of this case.
        if (pick(8) == 0) set8(0, 0x0E, static_cast<std::uint8_t>(0xC0 | pick(32)));
        break;
      case 16:
        if (pick(16) == 0) {
          // The random value is followed at once by 0x03, the value run() finishes its own setup
          // with, so the card isn't left in whatever state the first write put it.
          set8(0, 0x4C, static_cast<std::uint8_t>(pick(8)));
          set8(0, 0x4C, 0x03);
        }
        break;
      case 17:
        if (pick(16) == 0) bus_.write8(kBase, static_cast<std::uint8_t>(pick(4) == 0 ? 0x02 : 0x01));
        break;
      default:
        break;  // time passes
    }
  }

  // Hashes like SoundDigest but keeps no count of frames.
  class Digest final : public platform::AudioSink {
   public:
    void on_audio(std::span<const std::int16_t> stereo, std::uint32_t rate_hz) override {
      if (rate_hz != rate_) h_.add_value(rate_hz);
      rate_ = rate_hz;
      h_.add(stereo.data(), stereo.size_bytes());
    }
    std::string hex() { return h_.hex(); }

   private:
    Md5 h_;
    std::uint32_t rate_ = 0;
  };

  std::uint64_t seed_ = 0x9E3779B97F4A7C15u;
  platform::PortBus bus_;
  Digest sound_;
  Md5 reads_;
  platform::Gf1Card card_;
};

// Every set of mixing loops the CPU has, the card rendered at each step and only when it
// must: one output.
TEST(OutputDigests, CardProgrammedAtRandomIsUnchanged) {
  const std::string expected = "6ca6d77aa16173d4976138a20cf24b03/ea87f378708f457cc66f9dc96a5548d6";
  struct Loops {
    platform::MixingLoops loops;
    const char* name;
  };
  for (const Loops l : {Loops{platform::MixingLoops::Portable, "portable"}, Loops{platform::MixingLoops::Avx2, "AVX2"},
                        Loops{platform::MixingLoops::Avx512, "AVX-512"}}) {
    if (!platform::Gf1Card::use_mixing_loops(l.loops)) {
      // Nothing to compare: the card picks only loops the CPU runs.
      std::printf("skipped: the CPU has no %s\n", l.name);
      continue;
    }
    EXPECT_EQ(RandomCardRun().run(20000, true), expected) << l.name << ", rendered at each step";
    EXPECT_EQ(RandomCardRun().run(20000, false), expected) << l.name << ", rendered when needed";
  }
  platform::Gf1Card::use_vector_mixing(true);
  if (!platform::Gf1Card::mixing_loops_available(platform::MixingLoops::Avx512)) {
    GTEST_SKIP() << "the CPU lacks AVX-512 (F, BW, VL): its loops were not compared";
  }
}

// The recording is compared as a file, so its header counts as much as its samples.
TEST(OutputDigests, CardTestRecordingIsUnchanged) {
  fixtures::ScratchDir dir;
  ASSERT_EQ(tools::card_test(dir / "card.wav"), 0);
  EXPECT_EQ(md5_of_file(dir / "card.wav"), "a91ed363c006367d1ef04c1ae5064281");
}

// A 4-channel module that keeps the player busy: eight samples, looped and one-shot, a
// note on most rows and the everyday effects (arpeggio, slides, tone portamento,
// vibrato, volume slides and settings, speed), from a fixed seed.
fixtures::Bytes busy_module() {
  test::TestModule m;
  for (int k = 0; k < 8; ++k) {
    test::TestSample smp;
    // From 2048 words for the first sample to 5632 for the last, each word being two bytes.
    smp.words = static_cast<std::uint16_t>(2048 + 512 * k);
    smp.finetune = static_cast<std::uint8_t>(k % 3 == 0 ? 0 : k);
    smp.volume = static_cast<std::uint8_t>(36 + 4 * k);
    // Samples 3 and 7 stay one-shot. The others loop from 256 * k words to their end: for k = 2,
    // 3072 words with the loop at 512 and 2560 long.
    if (k % 4 != 3) {
      smp.loop_start = static_cast<std::uint16_t>(256 * k);
      smp.loop_length = static_cast<std::uint16_t>(smp.words - smp.loop_start);
    }
    smp.data.resize(2u * smp.words);
    for (std::size_t i = 0; i < smp.data.size(); ++i) {
      const double t = static_cast<double>(i) * 2.0 * M_PI / (24.0 + 6.0 * k);
      // The sum stays within 90 of zero, so it fits a signed byte. Going through int makes
      // negative values wrap as two's complement, -5 becoming 0xFB; converting a negative double
      // straight to an unsigned type is undefined.
      smp.data[i] =
          static_cast<std::uint8_t>(static_cast<int>(std::lround(70.0 * std::sin(t) + 20.0 * std::sin(3 * t))));
    }
    m.samples.push_back(smp);
  }
  constexpr int kPatterns = 4;
  m.song_length = kPatterns;
  for (int i = 0; i < kPatterns; ++i) m.orders[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  static constexpr std::uint16_t kPeriods[] = {856, 808, 678, 570, 453, 428, 381, 320, 285, 254, 214, 190, 160, 113};
  static constexpr std::uint8_t kEffects[] = {0x0, 0x1, 0x2, 0x3, 0x4, 0xA, 0xC, 0x0, 0xA, 0x4, 0xC, 0xF};
  std::uint32_t seed = 7;
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 1'103'515'245u + 12'345u;
    // Takes the upper bits because the low bits of such a generator repeat after very few steps.
    return (seed >> 16) % n;
  };
  // Each pattern has 64 rows of four channels with four bytes a cell, 1024 bytes, so the four
  // patterns hold 1024 cells.
  m.patterns.assign(static_cast<std::size_t>(kPatterns) * 4 * 256, 0);
  for (std::size_t cell = 0; cell < m.patterns.size() / 4; ++cell) {
    std::uint8_t* c = &m.patterns[cell * 4];
    const bool note = next(4) != 0;
    // A cell without a note has sample and period 0 but still gets an effect, which then acts on
    // the note already sounding.
    const std::uint32_t sample = note ? next(8) + 1 : 0;
    const std::uint16_t period = note ? kPeriods[next(14)] : 0;
    const std::uint8_t effect = kEffects[next(12)];
    std::uint8_t param = static_cast<std::uint8_t>(next(256));
    // Some parameters are drawn again to keep the song playing sensibly: speeds from 3 to 7,
    // volumes from 0 to 64, and volume slides with just one of their two nibbles in use.
    if (effect == 0xF) param = static_cast<std::uint8_t>(3 + next(5));
    if (effect == 0xC) param = static_cast<std::uint8_t>(next(65));
    if (effect == 0xA) param = static_cast<std::uint8_t>(next(2) == 0 ? next(16) : next(16) << 4);
    // The sample number is split over bytes 0 and 2, around the 12-bit period. Sample 3 at period
    // 428 (0x1AC) with effect 0xC packs as 01 AC 3C, then the parameter.
    c[0] = static_cast<std::uint8_t>((sample & 0xF0) | (period >> 8));
    c[1] = static_cast<std::uint8_t>(period & 0xFF);
    c[2] = static_cast<std::uint8_t>(((sample & 0x0F) << 4) | effect);
    c[3] = param;
  }
  return test::build_module(m);
}

// vostrel play FILE --render OUT.wav --seconds N --effects SET
int render(const std::string& module, const std::string& wav, double seconds, player::EffectSet effects) {
  tools::PlayOptions o;
  o.files = {module};
  o.render = wav;
  o.seconds = seconds;
  o.effects = effects;
  return tools::play_offline(o);
}

TEST(OutputDigests, PlayerRenderOfAModuleIsUnchanged) {
  fixtures::ScratchDir dir;
  const std::string module = dir.write("busy.mod", busy_module());
  ASSERT_EQ(render(module, dir / "busy.wav", 40.0, player::EffectSet::show), 0);
  EXPECT_EQ(md5_of_file(dir / "busy.wav"), "3f17d1e67477ab31852ddead28096b55");
  ASSERT_EQ(render(module, dir / "busy_all.wav", 40.0, player::EffectSet::all), 0);
  EXPECT_EQ(md5_of_file(dir / "busy_all.wav"), "79aa0b437f19f2c1730e335815253519");
}

struct ShowDigests {
  std::string frames, sound, trace;
};

ShowDigests run_offline_show(const fixtures::ScratchDir& dir) {
  FrameDigest frames;
  SoundDigest sound;
  {
    platform::Machine m;
    platform::MachineScope scope(m);
    std::ostringstream console;
    m.dos().set_console(&console);
    m.add_video_sink(&frames);
    m.add_audio_sink(&sound);
    EXPECT_TRUE(m.trace().open("trace.jsonl"));
    int code = 0;
    try {
      show::show_main();
    } catch (const platform::ProgramExit& e) {
      code = e.code;
    }
    m.trace().close();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(console.str(), "");
  }
  EXPECT_EQ(frames.retraces(), 7310);
  EXPECT_EQ(sound.frames(), 3'219'300);
  return {frames.hex(), sound.hex(), md5_of_file(dir / "trace.jsonl")};
}

TEST(OutputDigests, OfflineShowWithMusicIsUnchanged) {
  fixtures::ScratchDir dir;
  ASSERT_EQ(tools::assets(dir.path().string()), 0);
  // Written after the assets, so that it replaces the default song they brought.
  dir.write("vostrel1.dat", busy_module());
  const ShowDigests d = run_offline_show(dir);
  // The three shows share this digest: neither the pictures nor the times of the retraces may
  // depend on the music. Only the sound and the trace differ.
  EXPECT_EQ(d.frames, "f14fead33793fc490cc02f9e8d8e44be");
  EXPECT_EQ(d.sound, "505e2da4f146b0838ffc1fd261ee0007");
  EXPECT_EQ(d.trace, "705174bbdd94d9e3adc53634aae4b2f7");
}

TEST(OutputDigests, DefaultSongRenderIsUnchanged) {
  fixtures::ScratchDir dir;
  ASSERT_EQ(tools::assets(dir.path().string()), 0);
  ASSERT_EQ(render(dir / "vostrel1.dat", dir / "song.wav", 120.0, player::EffectSet::show), 0);
  EXPECT_EQ(md5_of_file(dir / "song.wav"), "df33d2da1c7bb6292d1aa3598095295e");
  ASSERT_EQ(render(dir / "vostrel1.dat", dir / "song_all.wav", 120.0, player::EffectSet::all), 0);
  EXPECT_EQ(md5_of_file(dir / "song_all.wav"), "cf3d79f99c8592fbd0350feb71b51221");
}

TEST(OutputDigests, OfflineShowWithTheDefaultSongIsUnchanged) {
  fixtures::ScratchDir dir;
  ASSERT_EQ(tools::assets(dir.path().string()), 0);
  const ShowDigests d = run_offline_show(dir);
  EXPECT_EQ(d.frames, "f14fead33793fc490cc02f9e8d8e44be");
  EXPECT_EQ(d.sound, "38801998365f1d032e79490932b10420");
  EXPECT_EQ(d.trace, "3f9137cef92b1a49656edd1ea8d04309");
}

TEST(OutputDigests, OfflineShowOnTheDefaultContentIsUnchanged) {
  fixtures::ScratchDir dir;
  ASSERT_EQ(tools::assets(dir.path().string()), 0);
  // With the song file gone, this is the show without music.
  std::filesystem::remove(dir.path() / "vostrel1.dat");
  const ShowDigests d = run_offline_show(dir);
  EXPECT_EQ(d.frames, "f14fead33793fc490cc02f9e8d8e44be");
  EXPECT_EQ(d.sound, "898292e009a010e6ae060d842ded279f");
  EXPECT_EQ(d.trace, "e20ab2e765a5a43dfbc0ff8bcf7b7506");
}

}  // namespace
