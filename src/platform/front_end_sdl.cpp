/*
 * Always declines to open a window, returning null with a reason.
 */
#include "platform/front_end_sdl.h"

namespace platform {

std::unique_ptr<FrontEnd> open_sdl_window(const WindowOptions&, std::string* why) {
  if (why != nullptr) *why = "no window support yet";
  return nullptr;
}

}  // namespace platform
