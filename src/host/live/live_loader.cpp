// The live window, sound and priorities as the program calls them: through the live
// module, loaded the first time one is asked for, from beside the program (the build) or
// from where an install puts it.

#include <dlfcn.h>

#include <array>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "host/live/live_module.h"

namespace platform {
namespace {

constexpr const char* kModuleName = "vostrel-live.so";

const LiveModule* load(std::string* error) {
  static std::once_flag once;
  static const LiveModule* module = nullptr;
  static std::string why;
  std::call_once(once, [] {
    std::error_code ec;
    const std::filesystem::path here = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    const std::array<std::filesystem::path, 2> places = {here / kModuleName,
                                                         here / ".." / VOSTREL_VIDEO_LIBDIR / kModuleName};
    for (const auto& place : places) {
      if (!std::filesystem::exists(place, ec)) continue;
      // Kept for the program's life: SDL stays up once started.
      void* handle = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle == nullptr) {
        why = std::string("cannot load the live window and sound: ") + dlerror();
        return;
      }
      using TableFn = const LiveModule* (*)();
      const auto table = reinterpret_cast<TableFn>(dlsym(handle, "vostrel_live_module"));
      if (table == nullptr) {
        why = place.string() + " holds no live window and sound";
        return;
      }
      module = table();
      return;
    }
    why = std::string("cannot run live: ") + kModuleName + " is not beside the program in " + here.string() +
          " nor in ../" + VOSTREL_VIDEO_LIBDIR;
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
