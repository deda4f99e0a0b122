// The live window, sound and priorities as the program calls them: through the live
// module, loaded the first time one is asked for, and the sound server's module for runs
// without a window.

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>

#include "host/live/audio_pulse.h"
#include "host/live/live_module.h"
#include "host/modules/module_loader.h"

namespace platform {
namespace {

std::atomic<const LiveModule*> g_live_loaded{nullptr};

const LiveModule* load(std::string* error) {
  static std::once_flag once;
  static const LiveModule* module = nullptr;
  static std::string why;
  std::call_once(once, [] {
    using TableFn = const LiveModule* (*)();
    const auto table = reinterpret_cast<TableFn>(load_module_entry(
        ModuleName{"vostrel-live.so", "live window and sound", "run live"}, "vostrel_live_module", &why));
    if (table != nullptr) module = table();
    g_live_loaded.store(module);
  });
  if (module == nullptr && error != nullptr) *error = why;
  return module;
}

const PulseModule* load_pulse(std::string* error) {
  static std::once_flag once;
  static const PulseModule* module = nullptr;
  static std::string why;
  std::call_once(once, [] {
    using TableFn = const PulseModule* (*)();
    const auto table = reinterpret_cast<TableFn>(
        load_module_entry(ModuleName{"vostrel-pulse.so", "sound server's output", "play through the sound server"},
                          "vostrel_pulse_module", &why));
    if (table != nullptr) module = table();
  });
  if (module == nullptr && error != nullptr) *error = why;
  return module;
}

}  // namespace

std::unique_ptr<LiveSpeaker> open_sdl_audio(std::uint32_t rate_hz, std::string* why, std::uint32_t buffer_frames) {
  const LiveModule* m = load(why);
  return m == nullptr ? nullptr : std::unique_ptr<LiveSpeaker>(m->open_audio(rate_hz, why, buffer_frames));
}

std::unique_ptr<LiveSpeaker> open_pulse_audio(std::uint32_t rate_hz, std::string* why, std::uint32_t period_frames) {
  const PulseModule* m = load_pulse(why);
  return m == nullptr ? nullptr : std::unique_ptr<LiveSpeaker>(m->open_audio(rate_hz, why, period_frames));
}

bool sound_server_wanted() {
  const char* asked = std::getenv("SDL_AUDIODRIVER");
  if (asked == nullptr || *asked == '\0') return true;
  // SDL takes a list; its first choice decides.
  const std::string_view first = std::string_view(asked).substr(0, std::string_view(asked).find(','));
  return first == "pulseaudio" || first == "pulse" || first == "pipewire";
}

std::unique_ptr<FrontEnd> open_sdl_window(const WindowOptions& options, std::string* why) {
  const LiveModule* m = load(why);
  return m == nullptr ? nullptr : std::unique_ptr<FrontEnd>(m->open_window(options, why));
}

// SDL's way to a raised priority only where the run has SDL loaded already: a run on the
// sound server does without it.
std::string raise_thread_priority(int rt_priority, ThreadScheduling* before) {
  const LiveModule* m = g_live_loaded.load();
  return m != nullptr ? m->raise_priority(rt_priority, before) : raise_thread_priority_by(rt_priority, before, nullptr);
}

}  // namespace platform
