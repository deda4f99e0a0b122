#pragma once
// The card's clock and the sample rates the sound sinks work at. The card mixes at a
// rate set by how many voices are active; the show runs it with 20, which is where its
// sound lives.

#include <cstdint>

namespace platform {

// Frames per second times active voices.
constexpr std::int64_t kGf1MasterClockHz = 617'400;
// The card's output rate for n active voices, to the nearest hertz (the frames themselves
// follow the exact clock).
constexpr std::uint32_t gf1_output_rate_hz(std::uint32_t active_voices) {
  return static_cast<std::uint32_t>((kGf1MasterClockHz + active_voices / 2) / active_voices);
}
constexpr std::uint32_t kShowVoices = 20;
constexpr std::uint32_t kShowCardRateHz = gf1_output_rate_hz(kShowVoices);
static_assert(kShowCardRateHz == 30'870);
// An .mp4's sound track is written at the rate video players expect.
constexpr std::uint32_t kVideoAudioRateHz = 48'000;

}  // namespace platform
