#pragma once
// The live window, through SDL2: the frame at 4:3, scaled without blurring, letterboxed.

#include <memory>
#include <string>

#include "platform/sinks.h"

namespace platform {

struct WindowOptions {
  int scale = 3;
  bool fullscreen = false;
  std::string title = "vostrel";
};

// Opens the window; nullptr (with the reason in why) when there is no display.
std::unique_ptr<FrontEnd> open_sdl_window(const WindowOptions& options, std::string* why);

}  // namespace platform
