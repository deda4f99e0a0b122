// vostrel play --sfx SOUND.wav --sfx-at MS,...: WAV sounds turned into the bank's form,
// the ones it cannot use refused, and the sound heard over the module at its times.

#include "tools/play/play_sfx.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "player/module_builder.h"
#include "player/song_builder.h"
#include "support/tone_level.h"
#include "tools/tool_test_util.h"

namespace {

using tooltest::run_vostrel;
using tooltest::ScratchDir;

// Writes frames of shorts (interleaved) in a format; raw bytes instead when given.
void write_wav(const std::string& path, int format, int channels, int rate, const std::vector<short>& pcm,
               const std::vector<std::uint8_t>& raw = {}) {
  // libsndfile wants the structure zeroed before the format, channel count and rate are filled in.
  SF_INFO info{};
  info.format = format;
  info.channels = channels;
  info.samplerate = rate;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  // A failed assertion returns from this helper alone: the test is marked as failed, but its
  // caller goes on to the next line.
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  // Raw bytes go in unconverted, which lets a case fix the exact 8-bit values stored.
  // sf_writef_short counts frames, not samples, so six stereo shorts are three frames; with no
  // shorts the file has a head and no sound.
  if (!raw.empty())
    sf_write_raw(f, raw.data(), static_cast<sf_count_t>(raw.size()));
  else
    sf_writef_short(f, pcm.data(), static_cast<sf_count_t>(pcm.size()) / channels);
  sf_close(f);
}

// A PCM WAV head with these format fields, written by hand (libsndfile writes none such),
// and four bytes of data.
std::vector<std::uint8_t> wav_head(int channels, std::uint32_t rate, int bits) {
  std::vector<std::uint8_t> out;
  const auto text = [&](const char* id) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(id[i]));
  };
  // WAV fields are little-endian, lowest byte first: 8000 is 0x1F40 and goes out in four bytes as
  // 40 1F 00 00.
  const auto le = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  text("RIFF");
  // The RIFF size counts what follows it: 4 bytes of WAVE, 24 of the fmt chunk with its head and 8
  // of the data chunk's head make 36, and the data adds 4.
  le(36 + 4, 4);
  text("WAVE");
  text("fmt ");
  le(16, 4);
  le(1, 2);  // PCM
  le(static_cast<std::uint32_t>(channels), 2);
  le(rate, 4);
  // Bytes a second, and bytes a frame after it, are derived from the other fields: 8000 Hz mono at
  // 16 bits gives 16000 and 2.
  le(rate * static_cast<std::uint32_t>(channels * bits / 8), 4);
  le(static_cast<std::uint32_t>(channels * bits / 8), 2);
  le(static_cast<std::uint32_t>(bits), 2);
  text("data");
  le(4, 4);
  le(0, 4);
  return out;
}

// Values wrap modulo 256, so the tables can be written with signed samples: -128 becomes 0x80 and
// -1 becomes 0xFF.
std::vector<std::uint8_t> bytes_of(const std::vector<int>& v) {
  std::vector<std::uint8_t> out;
  for (const int x : v) out.push_back(static_cast<std::uint8_t>(x));
  return out;
}

TEST(PlaySfx, WavSamplesBecomeTheBanksEightBitForm) {
  ScratchDir dir;
  struct Case {
    const char* name;
    int format, channels, rate;
    std::vector<short> pcm;
    std::vector<std::uint8_t> raw;
    std::vector<std::uint8_t> bytes;  // as handed to the bank, the silent byte last
    std::uint8_t conversion;
  };
  // Samples round to the nearest step of 256: 127 gives 0, 128 gives 1 and -129 gives -1, while
  // 32767 would round to 128 and is held at 127. Stereo frames are averaged: 1000 and 3000 make
  // 2000, or 7.8 steps, which becomes 8. The silent byte at the end depends on the form, 0 for
  // signed samples and 0x80 for unsigned.
  const Case cases[] = {
      {"16-bit, rounded to 8",
       SF_FORMAT_WAV | SF_FORMAT_PCM_16,
       1,
       22050,
       {32767, -32768, 0, 256, 127, 128, -129},
       {},
       bytes_of({127, -128, 0, 1, 0, 1, -1, 0}),
       0},
      {"16-bit stereo, mixed",
       SF_FORMAT_WAV | SF_FORMAT_PCM_16,
       2,
       44100,
       {1000, 3000, -32768, -32768, 32767, -32767},
       {},
       bytes_of({8, -128, 0, 0}),
       0},
      // Unsigned bytes go as they are stored; the upload's conversion byte makes them signed.
      {"unsigned 8-bit",
       SF_FORMAT_WAV | SF_FORMAT_PCM_U8,
       1,
       8000,
       {},
       {0x00, 0x80, 0xFF, 0x81},
       {0x00, 0x80, 0xFF, 0x81, 0x80},
       0x80},
      {"extensible 16-bit", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 1, 65535, {-256, 512}, {}, bytes_of({-1, 2, 0}), 0},
  };
  for (const auto& c : cases) {
    const std::string path = dir / "in.wav";
    write_wav(path, c.format, c.channels, c.rate, c.pcm, c.raw);
    std::string error;
    const auto sound = tools::read_sfx_wav(path, error);
    // The sound is dereferenced below, so a refused file must end the test here.
    ASSERT_TRUE(sound.has_value()) << c.name << ": " << error;
    EXPECT_EQ(sound->bytes, c.bytes) << c.name;
    EXPECT_EQ(sound->conversion, c.conversion) << c.name;
    EXPECT_EQ(sound->rate_hz, c.rate) << c.name;
  }
}

TEST(PlaySfx, SoundsTheBankCannotPlayAreRefusedWithTheReason) {
  ScratchDir dir;
  const std::vector<short> some(100, 1000);
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    const char* reason;
  };
  const Case cases[] = {
      {"missing", [](const std::string&) {}, "cannot read the sound"},
      {"text",
       [](const std::string& p) {
         tooltest::write_bytes(p, bytes_of({'h', 'i', '\n'}));
       },
       "cannot read the sound"},
      {"aiff", [&](const std::string& p) { write_wav(p, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 8000, some); },
       "is not a WAV file"},
      {"float", [&](const std::string& p) { write_wav(p, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 8000, some); },
       "is floating-point; the sound-effect bank takes 8-bit or 16-bit PCM"},
      {"24-bit", [&](const std::string& p) { write_wav(p, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 8000, some); },
       "is 24-bit"},
      {"empty", [&](const std::string& p) { write_wav(p, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, {}); },
       "holds no samples"},
      {"too long",
       [&](const std::string& p) {
         // One sample over the limit; the longest accepted length, 65534, is tried after the loop.
         write_wav(p, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, std::vector<short>(65535));
       },
       "is 65535 samples long; the bank holds at most 65534"},
      {"too fast", [&](const std::string& p) { write_wav(p, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 96000, some); },
       "plays at 96000 Hz; the card takes 30 to 65535 Hz"},
      {"too slow", [&](const std::string& p) { write_wav(p, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 20, some); },
       "plays at 20 Hz"},
      {"rate 0", [](const std::string& p) { tooltest::write_bytes(p, wav_head(1, 0, 16)); }, "says it plays at 0 Hz"},
      {"no channels", [](const std::string& p) { tooltest::write_bytes(p, wav_head(0, 8000, 16)); },
       "says it has no channels"},
      {"0-bit samples", [](const std::string& p) { tooltest::write_bytes(p, wav_head(1, 8000, 0)); },
       "says its samples have 0 bits"},
  };
  for (const auto& c : cases) {
    // Each file is named .wav, the AIFF and text ones included, so the refusal has to come from
    // the contents and not the extension.
    const std::string path = dir / (std::string(c.name) + ".wav");
    c.make(path);
    std::string error;
    EXPECT_FALSE(tools::read_sfx_wav(path, error).has_value()) << c.name;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    EXPECT_NE(error.find(path), std::string::npos) << c.name << ": " << error;
  }
  // The longest the bank takes, with its silent byte.
  write_wav(dir / "longest.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, std::vector<short>(65534));
  std::string error;
  const auto longest = tools::read_sfx_wav(dir / "longest.wav", error);
  ASSERT_TRUE(longest.has_value()) << error;
  // 65534 samples and the silent byte make 65535, the largest number 16 bits can hold.
  EXPECT_EQ(longest->bytes.size(), 65535u);
}

// A 2 kHz tone at 22,050 Hz for 150 ms.
std::vector<short> tone_pcm() {
  std::vector<short> pcm;
  // The count is whole-number arithmetic: 22050 * 150 / 1000 is 3307.5 and is cut to 3307 samples.
  for (int i = 0; i < 22050 * 150 / 1000; ++i)
    pcm.push_back(static_cast<short>(std::lround(24000 * std::sin(2 * std::numbers::pi * 2000.0 * i / 22050))));
  return pcm;
}

TEST(PlaySfx, RenderedSoundStartsOverTheMusicAtEachTime) {
  ScratchDir dir;
  tooltest::write_bytes(dir / "drone.mod", test::build_module(test::drone_song()));
  write_wav(dir / "tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050, tone_pcm());
  // The times are given out of order, and 1.5 s leaves room for the later sound to finish at about
  // 1050 ms.
  const auto r = run_vostrel({"play", dir / "drone.mod", "--render", dir / "out.wav", "--seconds", "1.5", "--sfx",
                              dir / "tone.wav", "--sfx-at", "900,300"},
                             dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  int rate = 0;
  const auto s = tone::mono_of(dir / "out.wav", rate);
  ASSERT_EQ(rate, 30870);

  const auto music = tone::level_of(s, rate, test::kDroneHz);
  // The drone must be heard in each 100 ms window from 100 to 1400 ms, so the sound may not
  // silence the music while it plays.
  for (double ms = 100; ms < 1400; ms += 100) EXPECT_GT(tone::loudest(music, ms, ms + 100), 0.02) << ms;
  const auto level = tone::level_of(s, rate, tone::heard_hz(2000, 22050));
  for (const double at : {300.0, 900.0}) {
    const double after = tone::loudest(level, at, at + 100);
    EXPECT_GT(after, 0.03) << at;
    // The level is compared with the stretch from 150 to 10 ms before the start, which is 150 to
    // 290 ms for the first sound. The last 10 ms are left out because the onset may fall there.
    EXPECT_GT(after, 20 * tone::loudest(level, at - 150, at - 10)) << at;
    EXPECT_NEAR(tone::onset_ms(level, at), at, 10) << at;
  }
  // The first sound ends near 450 ms, so this window lies clear of both.
  EXPECT_LT(tone::loudest(level, 550, 850), 0.01);  // played once: done before the next
}

TEST(PlaySfx, CommandLineRefusesWhatItCannotPlayAndWritesNothing) {
  ScratchDir dir;
  tooltest::write_bytes(dir / "drone.mod", test::build_module(test::drone_song()));
  write_wav(dir / "tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050, tone_pcm());
  write_wav(dir / "float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 22050, tone_pcm());
  const std::string mod = dir / "drone.mod", out = dir / "out.wav";
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  // The end of the played time is exclusive: with 1 s played, 1000 ms is already outside, and that
  // one bad time refuses the list although 100 is fine. Either option without the other is
  // refused, and so is a sound with --trace.
  const Case cases[] = {
      {{"play", mod, "--render", out, "--seconds", "1", "--sfx", dir / "float.wav", "--sfx-at", "100"},
       "float.wav is floating-point"},
      {{"play", mod, "--render", out, "--seconds", "1", "--sfx", dir / "none.wav", "--sfx-at", "100"},
       "cannot read the sound"},
      {{"play", mod, "--render", out, "--seconds", "1", "--sfx", dir / "tone.wav", "--sfx-at", "100,1000"},
       "--sfx-at 1000 is not within the 1 s played"},
      {{"play", mod, "--render", out, "--seconds", "1", "--sfx", dir / "tone.wav"}, "--sfx-at"},
      {{"play", mod, "--render", out, "--seconds", "1", "--sfx-at", "100"}, "--sfx"},
      {{"play", mod, "--render", out, "--seconds", "1", "--sfx", dir / "tone.wav", "--sfx-at", "soon"}, "--sfx-at"},
      {{"play", mod, "--trace", dir / "out.tsv", "--ticks", "4", "--sfx", dir / "tone.wav", "--sfx-at", "1"}, "--sfx"},
  };
  for (const auto& c : cases) {
    const auto r = run_vostrel(c.args, dir);
    EXPECT_NE(r.exit_code, 0) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // The cases share one folder, so a file left by one would also fail those after it.
    EXPECT_FALSE(std::filesystem::exists(out)) << c.says;
  }
}

}  // namespace
