// vostrel: the show, and the tools around it.

#include <csignal>
#include <cstdio>
#include <exception>

#include "app/command_line.h"

int main(int argc, char** argv) {
  // A file-size limit is a full disk to a writer: the write fails and says so, instead of
  // the signal ending the program with its outputs half made.
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    return app::run_command_line(argc, argv);
  } catch (const std::exception& e) {
    // Nothing below should throw, but a failure must still end with a message, not a crash.
    std::fprintf(stderr, "vostrel: %s\n", e.what());
    return 1;
  }
}
