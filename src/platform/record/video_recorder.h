#pragma once
// Picture and sound to a video file through FFmpeg (.mp4: H.264 4:2:0 and AAC, to play
// anywhere; .mkv: lossless RGB H.264 and FLAC, to keep every pixel and sample). One
// picture per retrace at the VGA's exact frame rate, shown at 4:3; the sound resampled
// to the track's rate and timed by its sample count.

#include <memory>
#include <string>

#include "platform/record/recorder.h"

namespace platform {

enum class VideoKind { Mp4, Matroska };

std::unique_ptr<Recorder> open_video_recorder(const std::string& path, VideoKind kind, std::string* error);

}  // namespace platform
