// open_video_recorder: the video recorder lives in a module of its own, with FFmpeg's
// encoders and muxers, loaded the first time a recording asks for it. The program's other
// work starts without the hundred-odd libraries they bring.

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "host/video/video_recorder.h"

namespace platform {
namespace {

using OpenFn = Recorder* (*)(const std::string&, int, const VideoSize&, std::string*);

constexpr const char* kModuleName = "vostrel-video.so";

std::filesystem::path program_folder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

// Beside the program (the build), then where an install puts it.
OpenFn load(std::string* error) {
  static std::once_flag once;
  static OpenFn open = nullptr;
  static std::string why;
  std::call_once(once, [] {
    const std::filesystem::path here = program_folder();
    const std::array<std::filesystem::path, 2> places = {here / kModuleName,
                                                         here / ".." / VOSTREL_VIDEO_LIBDIR / kModuleName};
    for (const auto& place : places) {
      std::error_code ec;
      if (!std::filesystem::exists(place, ec)) continue;
      // Kept for the program's life: recorders made by it live as long as they like.
      void* module = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (module == nullptr) {
        why = std::string("cannot load the video recorder: ") + dlerror();
        return;
      }
      open = reinterpret_cast<OpenFn>(dlsym(module, "vostrel_open_video_recorder"));
      if (open == nullptr) why = place.string() + " holds no video recorder";
      return;
    }
    why = std::string("cannot record video: ") + kModuleName + " is not beside the program in " + here.string() +
          " nor in ../" + VOSTREL_VIDEO_LIBDIR;
  });
  if (open == nullptr && error != nullptr) *error = why;
  return open;
}

}  // namespace

std::unique_ptr<Recorder> open_video_recorder(const std::string& path, VideoKind kind, const VideoSize& size,
                                              std::string* error) {
  const OpenFn open = load(error);
  if (open == nullptr) return nullptr;
  return std::unique_ptr<Recorder>(open(path, static_cast<int>(kind), size, error));
}

}  // namespace platform
