/*
 * Declines every recording, returning null and naming the path in error.
 */
#include "platform/recorder.h"

namespace platform {

std::unique_ptr<Recorder> open_recorder(const std::string& path, std::string* error) {
  if (error != nullptr) *error = "cannot record " + path + " yet";
  return nullptr;
}

}  // namespace platform
