#include "show/program.h"

#include "display/display.h"
#include "platform/pc.h"
#include "player/control/player.h"
#include "show/timeline.h"

namespace show {
namespace {

// The show's music: one player for the whole run, at a place that does not move, where
// its links and the timer's handler point.
constinit player::Player music{};

}  // namespace

const player::Player& music_player() { return music; }

void start_music() {
  music.init();
  music.load(kModuleName);
  pc::trace("music_load", {{"error_code", std::int64_t{music.error_code()}},
                           {"loaded", std::int64_t{music.module_loaded() ? 1 : 0}}});
  // Nothing looks at the result: without the module the show runs silently.
  music.start();
  if (music.playing()) pc::trace("music_start");
}

void stop_music() {
  const bool was_playing = music.playing();
  music.stop();
  music.init();
  if (was_playing) pc::trace("music_stop");
}

void show_main() {
  // A run starts from the player's start values, as a program's start leaves them, also
  // where one process runs the show more than once.
  music.reset();
  music.unit_init();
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
