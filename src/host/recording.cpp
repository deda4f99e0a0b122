/*
 * Maps a file's extension to the recorder that writes it; size reaches only the .mp4 recorder, and
 * a name that matches nothing gives a null pointer with the reason in error.
 */
#include "host/recording.h"

#include "host/record/recorder.h"
#include "host/video/video_recorder.h"
#include "platform/audio_rates.h"
#include "platform/frame.h"
#include "platform/output_file.h"

namespace platform {

std::unique_ptr<Recorder> open_recorder(const std::string& path, std::string* error, const VideoSize& size) {
  const std::string ext = lower_extension(path);
  // Sound is kept at kShowCardRateHz here, the rate the .mkv track uses too.
  if (ext == ".wav") return open_sound_recorder(path, kShowCardRateHz, error);
  if (ext == ".mp4") return open_video_recorder(path, VideoKind::Mp4, size, error);
  if (ext == ".mkv")
    return open_video_recorder(path, VideoKind::Matroska, VideoSize{kFrameWidth, kFrameHeight, true}, error);
  if (error != nullptr) *error = "cannot record to " + path + ": the name must end in .wav, .mp4 or .mkv";
  return nullptr;
}

}  // namespace platform
