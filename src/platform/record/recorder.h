#pragma once
// Offline recording: the card's sound to a WAV file, or picture and sound to a video file.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/sinks.h"

namespace platform {

class Recorder : public VideoSink, public AudioSink {
 public:
  // Finishes the file; false (and a message in error) when it could not be written.
  virtual bool finish(std::string* error) = 0;
};

// By the file's extension: .wav or .flac sound only; .mp4 or .mkv picture and sound.
std::unique_ptr<Recorder> open_recorder(const std::string& path, std::string* error);

// Sound only, 16-bit stereo at rate_hz, by the extension: .wav or .flac.
std::unique_ptr<Recorder> open_sound_recorder(const std::string& path, std::uint32_t rate_hz, std::string* error);
// Whether open_sound_recorder takes a file of this name.
bool is_sound_file_name(const std::string& path);

}  // namespace platform
