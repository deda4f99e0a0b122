// The live window, sound and priorities as the program calls them: through the live
// module, loaded the first time one is asked for.

#include <mutex>
#include <string>

#include "host/live/live_module.h"
#include "host/modules/module_loader.h"

namespace platform {
namespace {

const LiveModule* load(std::string* error) {
  static std::once_flag once;
  static const LiveModule* module = nullptr;
  static std::string why;
  std::call_once(once, [] {
    using TableFn = const LiveModule* (*)();
    const auto table = reinterpret_cast<TableFn>(load_module_entry(
        ModuleName{"vostrel-live.so", "live window and sound", "run live"}, "vostrel_live_module", &why));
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

std::unique_ptr<FrontEnd> open_sdl_window(const WindowOptions& options, std::string* why) {
  const LiveModule* m = load(why);
  return m == nullptr ? nullptr : std::unique_ptr<FrontEnd>(m->open_window(options, why));
}

std::string raise_thread_priority(int rt_priority, ThreadScheduling* before) {
  const LiveModule* m = load(nullptr);
  return m == nullptr ? std::string() : m->raise_priority(rt_priority, before);
}

void restore_thread_priority(const ThreadScheduling& before) {
  const LiveModule* m = load(nullptr);
  if (m != nullptr) m->restore_priority(before);
}

}  // namespace platform
