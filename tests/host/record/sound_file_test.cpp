// Sound files past a plain WAV's 4 GiB, the gain on the way out and the meter of a
// normalized render.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "host/record/gain.h"
#include "host/record/recorder.h"
#include "platform/audio_rates.h"
#include "support/fixtures.h"

namespace platform {
namespace {

// magic is taken from the raw bytes, so the header is checked independently of what libsndfile
// reports as the format.
struct SoundContent {
  SF_INFO info{};
  std::vector<std::int16_t> samples;
  std::string magic;  // the first four bytes
};

SoundContent read_sound(const std::string& path) {
  SoundContent w;
  const fixtures::Bytes bytes = fixtures::read_file(path);
  if (bytes.size() >= 4) w.magic.assign(bytes.begin(), bytes.begin() + 4);
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &w.info);
  if (f == nullptr) return w;
  w.samples.resize(static_cast<std::size_t>(w.info.frames * w.info.channels));
  sf_readf_short(f, w.samples.data(), w.info.frames);
  sf_close(f);
  return w;
}

// A ramp on the left, its negative on the right, handed over in card-sized pieces.
std::vector<std::int16_t> ramp(std::size_t frames) {
  // The left channel runs from -10000 to 9999 and starts again after 20000 frames; frame 0 is
  // -10000, 10000. The range stays clear of -32768, whose negative would not fit in 16 bits.
  std::vector<std::int16_t> s(2 * frames);
  for (std::size_t i = 0; i < frames; ++i) {
    s[2 * i] = static_cast<std::int16_t>(static_cast<int>(i % 20000) - 10000);
    s[2 * i + 1] = static_cast<std::int16_t>(-s[2 * i]);
  }
  return s;
}

// Hidden names are listed too, so a leftover working file would show. The order is unspecified,
// which does not matter while a single name is expected.
std::vector<std::string> files_in(const fixtures::ScratchDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  return names;
}

// Returns an empty string on success and the recorder's message otherwise, so a caller can compare
// with "" and see the reason when it fails.
std::string write_sound(const std::string& path, const std::vector<std::int16_t>& stereo,
                        const SoundFileOptions& options) {
  std::string error;
  auto rec = open_sound_recorder(path, kShowCardRateHz, &error, options);
  if (!rec) return error;
  // 62 values are 31 stereo frames. The size must be even to keep left and right together; the
  // last piece may be shorter, as with 100000 frames, where 50 of the 200000 values remain.
  constexpr std::size_t kPiece = 2 * 31;
  for (std::size_t at = 0; at < stereo.size(); at += kPiece) {
    const std::size_t n = std::min(kPiece, stereo.size() - at);
    rec->on_audio(std::span<const std::int16_t>(stereo.data() + at, n), kShowCardRateHz);
  }
  if (!rec->finish(&error)) return error;
  return {};
}

TEST(SoundFile, AWavPastItsLimitBecomesRf64WithEverySampleKept) {
  // The limit is lowered so that the switch happens on a small file; past it, the sound
  // moves to an RF64 file whose sizes are right.
  struct Case {
    const char* name;
    std::size_t frames;
    std::uint64_t limit_bytes;
    const char* magic;
    int format;
  };
  // A stereo frame takes 4 bytes, so 100000 frames are exactly 400000 bytes and still fit, while
  // one more makes 400004 and forces the switch. A limit of 4000 is reached after 1000 frames, and
  // the last case holds 1200000 bytes, four times its limit.
  const std::vector<Case> cases = {
      {"well under the limit", 100'000, kWavDataLimitBytes, "RIFF", SF_FORMAT_WAV},
      {"exactly at the limit", 100'000, 400'000, "RIFF", SF_FORMAT_WAV},
      {"one frame past it", 100'001, 400'000, "RF64", SF_FORMAT_RF64},
      {"past it in the first block", 100'000, 4'000, "RF64", SF_FORMAT_RF64},
      {"several blocks past it", 300'000, 300'000, "RF64", SF_FORMAT_RF64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so the listing at the end sees only what this case left behind.
    fixtures::ScratchDir dir;
    const std::string p = dir / "big.wav";
    const std::vector<std::int16_t> sound = ramp(c.frames);
    SoundFileOptions options;
    options.wav_limit_bytes = c.limit_bytes;
    ASSERT_EQ(write_sound(p, sound, options), "");
    const SoundContent got = read_sound(p);
    EXPECT_EQ(got.magic, c.magic);
    EXPECT_EQ(got.info.format, c.format | SF_FORMAT_PCM_16);
    EXPECT_EQ(got.info.frames, static_cast<sf_count_t>(c.frames));
    EXPECT_TRUE(got.samples == sound);
    // Only the finished file is left in the folder.
    EXPECT_EQ(files_in(dir), std::vector<std::string>{"big.wav"});
  }
}

TEST(SoundFile, FlacHasNoSizeLimitToMeet) {
  fixtures::ScratchDir dir;
  const std::string p = dir / "big.flac";
  const std::vector<std::int16_t> sound = ramp(100'000);
  SoundFileOptions options;
  // The same low limit that turns a WAV into RF64 must leave FLAC as it is.
  options.wav_limit_bytes = 4'000;
  ASSERT_EQ(write_sound(p, sound, options), "");
  const SoundContent got = read_sound(p);
  EXPECT_EQ(got.info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  EXPECT_TRUE(got.samples == sound);
}

TEST(SoundFile, GainScalesEverySampleAndHoldsAtFullScale) {
  struct Case {
    double gain_db;
    std::int16_t in;
    std::int16_t out;
    bool held;  // at full scale
  };
  // 6.0206 dB is a factor of 2 and 20 dB a factor of 10. So -3277 would become -32770 and is held
  // at -32768, while -32768 at 0 dB is at full scale but unchanged and does not count as held.
  const std::vector<Case> cases = {
      {0, 12345, 12345, false},        {0, -32768, -32768, false},   {-6.0206, 10000, 5000, false},
      {6.0206, -10000, -20000, false}, {6.0206, 20000, 32767, true}, {6.0206, -20000, -32768, true},
      {-120, 30000, 0, false},         {20, 1000, 10000, false},     {20, -3277, -32768, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.gain_db << " dB on " << c.in);
    std::vector<std::int16_t> s{c.in, c.in};
    // The gain is applied in place and the result counts single samples, so a held value in both
    // channels gives 2.
    const std::uint64_t held = apply_gain(s, gain_factor(c.gain_db));
    EXPECT_EQ(s[0], c.out);
    EXPECT_EQ(held, c.held ? 2u : 0u);
  }
  // Through a file: the same gain on every sample of the sound, none left out.
  fixtures::ScratchDir dir;
  const std::string p = dir / "quiet.wav";
  const std::vector<std::int16_t> sound = ramp(70'000);
  SoundFileOptions options;
  options.gain_db = -6.0206;
  ASSERT_EQ(write_sound(p, sound, options), "");
  const SoundContent got = read_sound(p);
  ASSERT_EQ(got.samples.size(), sound.size());
  int wrong = 0;
  // Halving an odd sample loses half a step, and doubling makes that 1: 9999 becomes 4999 and then
  // 9998.
  for (std::size_t i = 0; i < sound.size(); ++i) wrong += std::abs(got.samples[i] * 2 - sound[i]) > 1;
  EXPECT_EQ(wrong, 0);
}

// The last sound it was handed.
class LastSound final : public AudioSink {
 public:
  void on_audio(std::span<const std::int16_t> stereo, std::uint32_t rate_hz) override {
    data = stereo.data();
    samples.assign(stereo.begin(), stereo.end());
    rate = rate_hz;
  }
  // Kept only to compare addresses; the samples are copied because the span need not outlive the
  // call.
  const std::int16_t* data = nullptr;
  std::vector<std::int16_t> samples;
  std::uint32_t rate = 0;
};

TEST(SoundFile, TheLiveGainPassesTheSoundOnScaledOrUntouched) {
  const std::vector<std::int16_t> in{1000, -1000, 32767, -32768};
  LastSound plain;
  GainSink level(plain, 0);
  level.on_audio(in, 30'870);
  EXPECT_EQ(plain.data, in.data());  // at 0 dB, the very samples
  EXPECT_EQ(plain.rate, 30'870u);
  LastSound quiet;
  GainSink lower(quiet, -6.0206);
  lower.on_audio(in, 44'100);
  // -6.0206 dB is a hair below one half, so 32767 comes to just under 16383.5 and rounds to 16383.
  EXPECT_EQ(quiet.samples, (std::vector<std::int16_t>{500, -500, 16383, -16384}));
  EXPECT_EQ(quiet.rate, 44'100u);
}

TEST(SoundFile, PeakGainAndMeter) {
  EXPECT_NEAR(gain_to_peak_db(32768, -1), -1, 1e-9);
  // Half of full scale needs about 6.02 dB to reach it, less 1 for the target of -1 dB: 5.02 dB.
  EXPECT_NEAR(gain_to_peak_db(16384, -1), 20 * std::log10(2.0) - 1, 1e-9);
  // No gain can lift silence to a peak, so the answer is 0 dB.
  EXPECT_EQ(gain_to_peak_db(0, -1), 0);
  const std::vector<std::int16_t> loud{3, -7, 100, -32768, 5};
  // The peak is unsigned and wider than a sample because the magnitude of -32768 does not fit in
  // 16 signed bits.
  EXPECT_EQ(peak_of(loud), 32768u);

  // The meter hears the sound as the file would hold it: at the card's rate exactly, and
  // resampled when it comes at another.
  struct Case {
    std::uint32_t in_rate_hz;
    std::uint32_t lo, hi;
  };
  // At the meter's own rate the peak must be exact; resampling may move it, so the second case
  // allows 1 percent either way.
  for (const Case c : {Case{kShowCardRateHz, 10000, 10000}, Case{44'100, 9900, 10100}}) {
    SCOPED_TRACE(c.in_rate_hz);
    SoundMeter meter(kShowCardRateHz);
    std::vector<std::int16_t> piece(2 * 31);
    for (int k = 0; k < 3000; ++k) {
      for (std::size_t i = 0; i < piece.size() / 2; ++i) {
        // Time runs on across the pieces through k * 31, so the sine has no jump at a piece's edge
        // that could raise the peak.
        const double t = static_cast<double>(k * 31 + static_cast<int>(i)) / c.in_rate_hz;
        piece[2 * i] = piece[2 * i + 1] = static_cast<std::int16_t>(std::lround(10000 * std::sin(2 * M_PI * 440 * t)));
      }
      meter.on_audio(piece, c.in_rate_hz);
    }
    const std::uint32_t peak = meter.peak();
    EXPECT_GE(peak, c.lo);
    EXPECT_LE(peak, c.hi);
  }
}

}  // namespace
}  // namespace platform
