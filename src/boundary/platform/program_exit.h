#pragma once
// How a program ends: the machine throws ProgramExit where the program asks to exit (or a
// break request stops it), and the host that runs the program catches it, once.

namespace platform {

struct ProgramExit {
  int code;
};

// Ctrl-C or a closed window.
constexpr int kBreakExitCode = 255;

}  // namespace platform
