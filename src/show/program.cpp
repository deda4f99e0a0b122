#include "show/program.h"

#include "display/display.h"
#include "platform/pc.h"
#include "show/timeline.h"

namespace show {

void show_main() {
  // Started from a graphics mode, the screen library goes back to text first.
  const std::uint8_t mode = pc::bios_video_mode();
  if (mode > 3 && mode != 7) display::set_text_mode();

  display::set_graphics_mode();
  run_timeline();
  display::set_text_mode();
}

}  // namespace show
