#pragma once
// The live window and sound live in a module of their own (vostrel-live.so), with SDL and
// everything it brings (the sound servers' and display servers' libraries), loaded the
// first time a run goes live: the program's other commands start without them. This is
// the module's one entry point: a table of what it offers.

#include <string>

#include "host/live/audio_sdl.h"
#include "host/live/front_end_sdl.h"
#include "host/live/thread_priority.h"

namespace platform {

struct LiveModule {
  LiveSpeaker* (*open_audio)(std::uint32_t rate_hz, std::string* why, std::uint32_t buffer_frames);
  FrontEnd* (*open_window)(const WindowOptions& options, std::string* why);
  std::string (*raise_priority)(int rt_priority, ThreadScheduling* before);
};

}  // namespace platform

// The name the program looks the table up by.
extern "C" const platform::LiveModule* vostrel_live_module();
