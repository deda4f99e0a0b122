// vostrel: the show, and the tools around it.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>

#include "app/command_line.h"
#include "platform/console.h"

namespace {

// A standard stream the program was started without is held by a descriptor that takes
// no writes: the first file the program opens would take its number otherwise, and a
// line meant for the console would go into it.
void hold_closed_standard_streams() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = ::open("/dev/null", O_RDONLY);
    if (held >= 0 && held != fd) {
      ::dup2(held, fd);
      ::close(held);
    }
  }
}

// What was written to standard output is known to have arrived only once it is flushed:
// a full disk or a closed output fails the run even when everything else went well.
int check_standard_output(int code) {
  std::cout.flush();
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int e = errno;
  if (flushed && std::ferror(stdout) == 0 && !std::cout.bad()) return code;
  // An earlier flush may have met the failure and taken its reason with it.
  const int mode = ::fcntl(STDOUT_FILENO, F_GETFL);
  const char* why = e != 0                                        ? std::strerror(e)
                    : mode >= 0 && (mode & O_ACCMODE) == O_RDONLY ? "it is closed"
                                                                  : "a write to it failed";
  std::fprintf(stderr, "vostrel: cannot write the standard output: %s\n", why);
  return code == 0 ? 1 : code;
}

}  // namespace

int main(int argc, char** argv) {
  hold_closed_standard_streams();
  // A file-size limit is a full disk to a writer: the write fails and says so, instead of
  // the signal ending the program with its outputs half made.
  std::signal(SIGXFSZ, SIG_IGN);
  int code = 1;
  try {
    code = app::run_command_line(argc, argv);
  } catch (const std::exception& e) {
    // Nothing below should throw, but a failure must still end with a message, not a crash.
    platform::console::error(e.what());
  }
  return check_standard_output(code);
}
