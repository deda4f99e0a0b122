#pragma once
// Live sound through an SDL2 audio device. The machine's pacing thread hands the card's
// frames to the sink; the device's callback plays them from a short ring, so the clock
// never waits for the device and the device never waits for the clock.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/sinks.h"

namespace platform {

// Opens the default sound device at rate_hz (SDL converts if the hardware cannot);
// nullptr, with the reason in why, when there is none.
std::unique_ptr<AudioSink> open_sdl_audio(std::uint32_t rate_hz, std::string* why);

}  // namespace platform
