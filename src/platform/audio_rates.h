#pragma once
// Sample rates the sound sinks work at. The card mixes at a rate set by how many voices
// are active; the show runs it with 20, which is where its sound lives.

#include <cstdint>

namespace platform {

constexpr std::uint32_t kCardMixClockHz = 617'400;
constexpr std::uint32_t card_rate_hz(std::uint32_t active_voices) { return kCardMixClockHz / active_voices; }
constexpr std::uint32_t kShowVoices = 20;
constexpr std::uint32_t kShowCardRateHz = card_rate_hz(kShowVoices);
// Video sound tracks are written at the rate video players expect.
constexpr std::uint32_t kVideoAudioRateHz = 48'000;

}  // namespace platform
