/*
 * Runs the program's card-test command once, loads the WAV it records and measures the sound
 * against the timing and register values in the card test's sequence constants. Times in
 * milliseconds are turned into frame numbers, and pitch, ramp length and pan are then read from
 * the samples themselves. The recording is shared by the fixture's tests, which only read it. A
 * separate test runs the command with a path it can't write.
 */
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "tools/card_test/card_test.h"

namespace {

namespace seq = tools::card_test_sequence;
constexpr double kRate = 30'870.0;

struct Wav {
  int rate = 0;
  int channels = 0;
  std::vector<short> left, right;
};

// A file that won't open gives a Wav with rate 0 and no samples, which the format test then
// reports.
Wav read_wav(const std::string& path) {
  Wav w;
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (f == nullptr) return w;
  std::vector<short> all(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_short(f, all.data(), info.frames);
  sf_close(f);
  w.rate = info.samplerate;
  w.channels = info.channels;
  // Samples are interleaved left, right. The pairing holds for two channels only, which the format
  // test checks through `channels`.
  for (std::size_t i = 0; i + 1 < all.size(); i += 2) {
    w.left.push_back(all[i]);
    w.right.push_back(all[i + 1]);
  }
  return w;
}

// Rounds down to a whole frame: 100 ms is frame 3,087.
std::size_t frame_at(double ms) { return static_cast<std::size_t>(ms * kRate / 1000.0); }

// The window is cut at the end of the recording, and an empty window gives 0, the same as silence.
int peak(const std::vector<short>& s, double from_ms, double to_ms) {
  int p = 0;
  for (std::size_t i = frame_at(from_ms); i < frame_at(to_ms) && i < s.size(); ++i) p = std::max(p, std::abs(s[i]));
  return p;
}

// The first frame from `from` on where |s| holds `level` for three frames running.
std::size_t settles_at(const std::vector<short>& s, std::size_t from, int level) {
  // Asking for three equal frames keeps a wave that merely passes through the level from counting
  // as settled.
  for (std::size_t i = from; i + 2 < s.size(); ++i)
    if (std::abs(s[i]) == level && std::abs(s[i + 1]) == level && std::abs(s[i + 2]) == level) return i;
  // Never settling gives the end of the recording, which puts the measured ramp length far out
  // rather than failing here.
  return s.size();
}

class CardTestRecording : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fixtures::ScratchDir;
    const auto [code, out] = fixtures::run(std::string(VOSTREL_EXE) + " card-test card.wav");
    ASSERT_EQ(code, 0) << out;
    wav_ = new Wav(read_wav("card.wav"));
  }
  static void TearDownTestSuite() {
    delete wav_;
    delete dir_;
  }
  static fixtures::ScratchDir* dir_;
  static Wav* wav_;
};
fixtures::ScratchDir* CardTestRecording::dir_ = nullptr;
Wav* CardTestRecording::wav_ = nullptr;

TEST_F(CardTestRecording, IsStereoAtTheCardsRateForTheWholeSequence) {
  EXPECT_EQ(wav_->rate, 30'870);
  EXPECT_EQ(wav_->channels, 2);
  EXPECT_EQ(wav_->left.size(), frame_at(seq::kEndMs));
  EXPECT_EQ(peak(wav_->left, 0, 90), 0);  // silence before the first note
}

TEST_F(CardTestRecording, SinePitchesFollowFrequencyControl) {
  for (std::size_t i = 0; i < seq::kSineFc.size(); ++i) {
    // A 256-byte cycle moving (FC >> 1) / 512 bytes a frame.
    const double expected = (seq::kSineFc[i] >> 1) / 512.0 * kRate / seq::kSineBytes;
    std::vector<std::size_t> rising;
    const auto& s = wav_->left;
    // Starting 100 ms in leaves out the note's onset, and also keeps s[k - 1] inside the
    // recording.
    for (std::size_t k = frame_at(seq::kSineStartMs[i] + 100.0); k < frame_at(seq::kSineStartMs[i] + 900.0); ++k)
      if (s[k - 1] < 0 && s[k] >= 0) rising.push_back(k);
    // Must stop the test when it fails, since front() and back() below need crossings to exist.
    ASSERT_GT(rising.size(), 100u);
    const double measured =
        static_cast<double>(rising.size() - 1) * kRate / static_cast<double>(rising.back() - rising.front());
    EXPECT_NEAR(measured, expected, expected * 0.001) << "sine " << i;
  }
}

TEST_F(CardTestRecording, RampsTakeTheirLengthWithinOneUpdate) {
  const auto& s = wav_->left;
  // Both levels are measured just before a ramp begins, while the sound is steady. The quiet one
  // is taken before the upward ramp, so it is the level the downward ramp ended on.
  const int loud = peak(s, seq::kRampDownStartMs - 200.0, seq::kRampDownStartMs - 10.0);
  const int quiet = peak(s, seq::kRampUpStartMs - 100.0, seq::kRampUpStartMs - 10.0);
  // 27 dB is a factor of about 22, so 20 leaves a little room; max() keeps a silent `quiet` from
  // making the check trivial.
  ASSERT_GT(loud, 20 * std::max(quiet, 1));  // 0xE80 to 0xA00 is about 27 dB
  const double expected = seq::kRampUpdates * static_cast<double>(seq::kRampUpdateFrames);
  const std::size_t down_start = frame_at(seq::kRampDownStartMs);
  const std::size_t down_end = settles_at(s, down_start, quiet);
  EXPECT_NEAR(static_cast<double>(down_end - down_start), expected, seq::kRampUpdateFrames);
  const std::size_t up_start = frame_at(seq::kRampUpStartMs);
  const std::size_t up_end = settles_at(s, up_start, loud);
  EXPECT_NEAR(static_cast<double>(up_end - up_start), expected, seq::kRampUpdateFrames);
}

TEST_F(CardTestRecording, PanSweepMovesTheLevelAcross) {
  std::vector<double> balance;
  for (int step = 0; step < 16; ++step) {
    // Listens from 20 to 80 ms into each step, clear of the change at its start.
    const double at = seq::kPanStartMs + step * seq::kPanStepMs + 20.0;
    const int l = peak(wav_->left, at, at + 60.0), r = peak(wav_->right, at, at + 60.0);
    // The right channel's share: peaks of 300 left and 100 right give 0.25. max() avoids dividing
    // by zero when both are silent.
    balance.push_back(static_cast<double>(r) / std::max(1, l + r));
  }
  EXPECT_EQ(balance.front(), 0.0);  // pan 0: all left
  EXPECT_EQ(balance.back(), 1.0);   // pan 15: all right
  // Strictly greater, so two neighbouring pan steps that sound alike fail.
  for (std::size_t i = 1; i < balance.size(); ++i) EXPECT_GT(balance[i], balance[i - 1]) << i;
}

TEST(CardTestTool, RefusesAnUnwritableFile) {
  // Standard error is folded into the captured output, where the message naming the file is looked
  // for.
  const auto [code, out] = fixtures::run(std::string(VOSTREL_EXE) + " card-test /nonexistent-dir/x.wav 2>&1");
  EXPECT_NE(code, 0);
  EXPECT_NE(out.find("x.wav"), std::string::npos) << out;
}

}  // namespace
