#pragma once
// The program's main body: mode 13h, the timeline, the way back to text mode.

namespace show {

// Runs the show on the current machine; ends by returning (exit code 0) or by ending
// the program through the platform.
void show_main();

}  // namespace show
