#include "host/live/audio_sdl.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio_rates.h"
#include "platform/machine.h"
#include "platform/scoped_env.h"
#include "platform/test_audio_source.h"
#include "platform/third_party_leaks.h"

namespace platform {
namespace {

TEST(SdlAudio, TakesEveryRateWithoutHoldingUpTheClock) {
  // SDL's dummy driver takes the sound and plays nothing, so the sink runs without hardware.
  testing::ScopedEnv dummy("SDL_AUDIODRIVER", "dummy");
  testing::IgnoreThirdPartyLeaks sdl_helpers;
  std::string why;
  auto sink = open_sdl_audio(kShowCardRateHz, &why);
  if (!sink) GTEST_SKIP() << "no dummy sound driver: " << why;
  Machine m(RunMode::Offline);
  MachineScope scope(m);
  // Ten seconds of sound in a moment: far more than the device takes, and the card
  // switching rates on the way.
  testing::SineSource source(m, gf1_output_rate_hz(14), 440.0);
  source.switch_rate(ms_to_nanos(1000), kShowCardRateHz);
  source.switch_rate(ms_to_nanos(6000), gf1_output_rate_hz(32));
  m.set_audio_source(&source);
  m.add_audio_sink(sink.get());
  m.wait_until(ms_to_nanos(10'000));
  EXPECT_EQ(m.now(), ms_to_nanos(10'000));
  EXPECT_GT(source.frames_emitted(), 0u);
  sink.reset();  // closes the device while the machine still lives
}

// The device gets the card's sound whole and in order, from its first frame: SDL's disk
// driver writes what the device takes to a file, fed in 10 ms batches on the wall clock
// as the pacing thread does. Every tenth of a second of the sound is found in the file at
// one steady offset, the first included, as exactly as the resampling allows (its
// steering moves the sound by fractions of a frame).
TEST(SdlAudio, TheDeviceGetsTheCardsSoundWholeAndInOrderFromItsFirstFrame) {
  const std::string file = ::testing::TempDir() + "vostrel_device_" + std::to_string(::getpid()) + ".raw";
  testing::ScopedEnv driver("SDL_AUDIODRIVER", "disk");
  testing::ScopedEnv path("SDL_DISKAUDIOFILE", file.c_str());
  testing::IgnoreThirdPartyLeaks sdl_helpers;
  std::string why;
  auto speaker = open_sdl_audio(kShowCardRateHz, &why);
  if (!speaker) GTEST_SKIP() << "no disk sound driver: " << why;
  ASSERT_TRUE(speaker->wait_playing(std::chrono::seconds(3)));

  // A gliding tone over a steady one: no stretch of it looks like another.
  constexpr int kRate = static_cast<int>(kShowCardRateHz);
  constexpr int kFrames = kRate * 3 / 2;
  std::vector<std::int16_t> sound(2 * kFrames);
  for (int i = 0; i < kFrames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double v = 6000 * std::sin(2 * M_PI * (220 + 300 * t) * t) + 3000 * std::sin(2 * M_PI * 1330 * t);
    sound[2 * i] = static_cast<std::int16_t>(v);
    sound[2 * i + 1] = static_cast<std::int16_t>(-v / 2);
  }
  const auto start = std::chrono::steady_clock::now();
  const int batch = kRate / 100;
  for (int at = 0, k = 1; at < kFrames; at += batch, ++k) {
    const int n = std::min(batch, kFrames - at);
    speaker->on_audio(std::span<const std::int16_t>(sound.data() + 2 * at, 2 * static_cast<std::size_t>(n)),
                      kShowCardRateHz);
    std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * k));
  }
  speaker->finish();
  const LiveSpeaker::Report report = speaker->report();
  speaker.reset();
  EXPECT_EQ(report.dry_runs, 0u);
  EXPECT_EQ(report.overflows, 0u);

  std::ifstream in(file, std::ios::binary);
  const std::vector<char> got((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::int16_t> heard(got.size() / 2);
  std::memcpy(heard.data(), got.data(), heard.size() * 2);
  ::unlink(file.c_str());
  std::size_t onset = 0;
  while (onset < heard.size() && heard[onset] == 0) ++onset;
  onset /= 2;
  ASSERT_GT(heard.size() / 2, onset + kFrames - kRate / 10) << "the sound is all there; it began at frame " << onset;

  // Each block's best match near where the last one was found.
  const int block = kRate / 10;
  const int reach = 40;
  long offset = static_cast<long>(onset);
  for (int b = 0; b + block <= kFrames - kRate / 20; b += block) {
    double best = -2;
    long best_offset = offset;
    for (long o = offset - reach; o <= offset + reach; ++o) {
      if (o + b < 0 || static_cast<std::size_t>(o + b + block) * 2 > heard.size()) continue;
      double xy = 0, xx = 0, yy = 0;
      for (int i = 0; i < block; ++i) {
        const double x = sound[2 * (b + i)];
        const double y = heard[2 * static_cast<std::size_t>(o + b + i)];
        xy += x * y;
        xx += x * x;
        yy += y * y;
      }
      const double score = xy / std::sqrt(xx * yy + 1e-9);
      if (score > best) best = score, best_offset = o;
    }
    EXPECT_GT(best, 0.99) << "the block at " << b << " frames";
    if (b == 0) {
      EXPECT_LE(std::abs(best_offset - static_cast<long>(onset)), 24) << "the first frames are the first heard";
    } else {
      EXPECT_LE(std::abs(best_offset - offset), 3) << "the block at " << b << " frames moved";
    }
    offset = best_offset;
  }
}

TEST(SdlAudio, NoDeviceIsAReason) {
  testing::ScopedEnv driver("SDL_AUDIODRIVER", "no-such-driver");
  testing::IgnoreThirdPartyLeaks sdl_helpers;
  std::string why;
  auto sink = open_sdl_audio(kShowCardRateHz, &why);
  EXPECT_EQ(sink, nullptr);
  EXPECT_FALSE(why.empty());
}

}  // namespace
}  // namespace platform
