#include "show/program.h"

#include "display/display.h"
#include "platform/pc.h"
#include "player/control/player.h"
#include "player/state/instance.h"
#include "show/timeline.h"

namespace show {

void start_music() {
  player::player_init();
  player::player_load(kModuleName);
  pc::trace("music_load", {{"error_code", std::int64_t{player::player.error_code}},
                           {"loaded", std::int64_t{player::player_control.module_loaded ? 1 : 0}}});
  // Nothing looks at the result: without the module the show runs silently.
  player::player_start();
  if (player::player_control.playing) pc::trace("music_start");
}

void stop_music() {
  const bool was_playing = player::player_control.playing;
  player::player_stop();
  player::player_init();
  if (was_playing) pc::trace("music_stop");
}

void show_main() {
  player::player_unit_init();
  // Started from a graphics mode, the screen library goes back to text first.
  const std::uint8_t mode = pc::bios_video_mode();
  if (mode > 3 && mode != 7) display::set_text_mode();

  display::set_graphics_mode();
  try {
    start_music();
    run_timeline();
  } catch (...) {
    // A missing picture, a run-time error or a break ends the program from here; the
    // timer and the card are left as a normal end leaves them, the screen as it is.
    stop_music();
    throw;
  }
  stop_music();
  display::set_text_mode();
}

}  // namespace show
