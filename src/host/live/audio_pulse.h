#pragma once
// Live sound straight to a PulseAudio (or PipeWire) sound server, for runs with no window:
// one client thread of libpulse's, woken only by the server's requests for sound, in place
// of SDL's audio thread and everything SDL loads. The server takes the card's rate as it
// is and converts it itself; it asks for sound a device period at a time, which is the
// take the machine is paced to.
//
// It lives in a module of its own (vostrel-pulse.so), loaded the first time a run plays
// without a window; where no server answers, the run plays through SDL as before.

#include <cstdint>
#include <memory>
#include <string>

#include "host/live/audio_sdl.h"

namespace platform {

// Connects to the sound server (never starting one) and opens a stream at rate_hz taking
// period_frames at a time; nullptr, with the reason in why, when there is no server or it
// refuses.
std::unique_ptr<LiveSpeaker> open_pulse_audio(std::uint32_t rate_hz, std::string* why, std::uint32_t period_frames);

// Whether a run should try the sound server before SDL: not when SDL_AUDIODRIVER names
// another of SDL's drivers (the tests' dummy and disk devices, ALSA asked for by name).
bool sound_server_wanted();

struct PulseModule {
  LiveSpeaker* (*open_audio)(std::uint32_t rate_hz, std::string* why, std::uint32_t period_frames);
};

}  // namespace platform

// The name the program looks the table up by.
extern "C" const platform::PulseModule* vostrel_pulse_module();
