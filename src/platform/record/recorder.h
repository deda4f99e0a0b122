#pragma once
// Offline recording: the card's sound to a WAV file, or picture and sound to a video file.

#include <memory>
#include <string>

#include "platform/sinks.h"

namespace platform {

class Recorder : public VideoSink, public AudioSink {
 public:
  // Finishes the file; false (and a message in error) when it could not be written.
  virtual bool finish(std::string* error) = 0;
};

// By the file's extension: .wav sound only; .mp4 or .mkv picture and sound.
std::unique_ptr<Recorder> open_recorder(const std::string& path, std::string* error);

}  // namespace platform
