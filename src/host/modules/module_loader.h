#pragma once
// The program's parts that come as modules (the live window and sound, the video recorder):
// each is loaded the first time a run asks for it, from beside the program (the build) or
// from where an install puts it, so that the other commands start without the libraries
// it brings.

#include <string>

namespace platform {

struct ModuleName {
  const char* file;       // "vostrel-video.so"
  const char* gives;      // "video recorder", for the messages
  const char* needed_to;  // "record video"
};

// Loads the module, kept for the program's life, and gives its entry point; nullptr, with
// why in words, when the module is in neither place, does not load or has no such entry.
void* load_module_entry(const ModuleName& module, const char* entry, std::string* why);

}  // namespace platform
