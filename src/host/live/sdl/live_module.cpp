// The module's table: the live window, the sound device and the thread priorities.

#include "host/live/live_module.h"

namespace {

const platform::LiveModule kModule{
    [](std::uint32_t rate_hz, std::string* why, std::uint32_t buffer_frames) -> platform::LiveSpeaker* {
      return platform::open_sdl_audio(rate_hz, why, buffer_frames).release();
    },
    [](const platform::WindowOptions& options, std::string* why) -> platform::FrontEnd* {
      return platform::open_sdl_window(options, why).release();
    },
    &platform::raise_thread_priority,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const platform::LiveModule* vostrel_live_module() { return &kModule; }
