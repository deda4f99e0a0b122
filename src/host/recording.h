#pragma once
// A run's recording, chosen by the file's name among the sound and the video recorders.

#include <memory>
#include <string>

#include "host/record/recorder.h"

namespace platform {

// By the file's extension: .wav sound only; .mp4 or .mkv picture and sound (.mkv always
// native and lossless). The file is created at once, so a path that cannot be written
// fails here.
std::unique_ptr<Recorder> open_recorder(const std::string& path, std::string* error, const VideoSize& size = {});

}  // namespace platform
