// open_video_recorder: the video recorder lives in a module of its own, with FFmpeg's
// encoders and muxers, loaded the first time a recording asks for it. The program's other
// work starts without the hundred-odd libraries they bring.

#include <mutex>
#include <string>

#include "host/modules/module_loader.h"
#include "host/video/video_recorder.h"

namespace platform {
namespace {

using OpenFn = Recorder* (*)(const std::string&, int, const VideoSize&, std::string*);

OpenFn load(std::string* error) {
  static std::once_flag once;
  static OpenFn open = nullptr;
  static std::string why;
  std::call_once(once, [] {
    open = reinterpret_cast<OpenFn>(load_module_entry(ModuleName{"vostrel-video.so", "video recorder", "record video"},
                                                      "vostrel_open_video_recorder", &why));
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
