#pragma once
// The program's main body: mode 13h, the music, the timeline, the way back to text mode.
//
//   show_main    the whole show on the current machine
//   start_music  card reset, "vostrel1.dat" loaded, the timer handler hooked
//   stop_music   the timer handler removed, the patterns released, the card reset again
//   music_player the show's own player, the one its timer handler plays, to look at

namespace player {
class Player;
}

namespace show {

// The music module, from the current directory.
inline constexpr const char* kModuleName = "vostrel1.dat";

// Runs the show on the current machine; ends by returning (exit code 0) or by ending
// the program through the platform.
void show_main();

void start_music();
void stop_music();
const player::Player& music_player();

}  // namespace show
