#include "host/live/audio_sdl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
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
