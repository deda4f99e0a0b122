#pragma once
// Picture and sound to a video file through FFmpeg (.mp4: H.264 4:2:0 and AAC, blown up
// sharply to a size players show at 4:3 whatever they make of pixel shapes, to play
// anywhere; .mkv: FFV1 RGB and FLAC at the frames' own size, every pixel and sample
// exact). One picture per retrace at the VGA's exact frame rate, shown at 4:3; the sound
// brought to the track's rate (the .mp4's 48 kHz; the .mkv keeps the card's own) and timed by
// its sample count.

#include <memory>
#include <string>

#include "host/record/recorder.h"

namespace platform {

enum class VideoKind { Mp4, Matroska };

std::unique_ptr<Recorder> open_video_recorder(const std::string& path, VideoKind kind, const VideoSize& size,
                                              std::string* error);

}  // namespace platform
