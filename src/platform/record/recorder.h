#pragma once
// Offline recording: the card's sound to a WAV file, or picture and sound to a video file.

#include <memory>
#include <string>

#include "platform/sinks.h"

namespace platform {

// The file is made under a temporary name when the recorder opens; finish() completes it
// and puts it in place. A recorder dropped without finish() leaves nothing behind.
class Recorder : public VideoSink, public AudioSink {
 public:
  // Finishes the file; false (and a message in error) when it could not be written.
  virtual bool finish(std::string* error) = 0;
  // True once a write has failed: the rest of the run would be wasted.
  virtual bool failed() const = 0;
};

// By the file's extension: .wav sound only; .mp4 or .mkv picture and sound. The file is
// created at once, so a path that cannot be written fails here.
std::unique_ptr<Recorder> open_recorder(const std::string& path, std::string* error);

}  // namespace platform
